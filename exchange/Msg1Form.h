#pragma once

#include "exchange/Transport.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// The "Transfer" window: the progress texts of a transport run and a Cancel button that stops the run at its
// next check. It frees itself when closed.
class TMsg1_fm : public QDialog, public ITransferView
{
    Q_OBJECT
public:
    explicit TMsg1_fm(TTranspManager &manager, QWidget *parent = nullptr);
    // Makes the window for a run and shows it (not modal).
    static TMsg1_fm *ShowFor(TTranspManager &manager);

    TTranspManager &tm;
    QPlainTextEdit *ed = nullptr;
    QPushButton *btCancel = nullptr;

    QString LastLine() const override;
    void ReplaceLastLine(const QString &text) override;
    void AppendLine(const QString &text) override;
    void ProcessEvents() override;
    void CloseView() override;
    void HoldOpen() override;

    void btCancelClick();
};
