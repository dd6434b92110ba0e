#pragma once

#include "core/CheckSeams.h"

class TfrxReport;

// The order entry's tickets and bills through the report manager: a catalogue report prepared, its
// variables set and printed on the named printer without a dialog. The report's statements (the marking
// of what it printed) run in the caller's unit of work.
class TCheckReportsService : public ICheckReports
{
public:
    ~TCheckReportsService() override;
    bool prepare(int reportId) override;
    bool setParam(const QString &name, const QVariant &value) override;
    void setPrinter(const QString &printerName) override;
    // False when the report's statements or the printer failed (the printer's error is logged).
    bool print() override;

private:
    void release();
    TfrxReport *m_report = nullptr;
};
