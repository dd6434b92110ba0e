#pragma once

#include "core/Errors.h"

#include <QList>
#include <QString>

// A failed database operation: what the server said, with its SQLCODE and Firebird error codes. The data
// layer throws it and never shows it; windows catch it (as EAppError) where the user acts and show it
// (ShowDbError / ShowAppError). Its kind tells a conflict with another workstation and a lost connection
// from any other refusal.
class EFIBError : public EAppError
{
public:
    // codes: every Firebird error code of the status, first the main one (ibErrorCode).
    EFIBError(int sqlCode, long ibErrorCode, const QString &message, const QList<long> &codes = {})
        : EAppError(kindOf(ibErrorCode, codes), message), m_sqlCode(sqlCode), m_ibErrorCode(ibErrorCode),
          m_codes(codes.isEmpty() && ibErrorCode ? QList<long>{ibErrorCode} : codes)
    {
    }

    int sqlCode() const { return m_sqlCode; }
    long ibErrorCode() const { return m_ibErrorCode; }
    const QList<long> &codes() const { return m_codes; }
    bool hasCode(long code) const { return m_codes.contains(code); }
    // Of a lock or update conflict: the number of the transaction that holds the row (0: not told).
    qint64 concurrentTransaction() const { return m_concurrentTransaction; }
    void setConcurrentTransaction(qint64 id) { m_concurrentTransaction = id; }
    // A conflict after the lock wait ran out: the rows were waited for already, running again waits again.
    bool lockWaitEnded() const;

    // The kind of a failure with these Firebird codes.
    static ErrorKind kindOf(long ibErrorCode, const QList<long> &codes);

private:
    int m_sqlCode;
    long m_ibErrorCode;
    QList<long> m_codes;
    qint64 m_concurrentTransaction = 0;
};
