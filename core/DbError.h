#pragma once

#include <QString>

#include <stdexcept>

// A failed database operation: what the server said, with its SQLCODE and Firebird error code.
// The data layer throws it; windows catch it where the user acts and show it (ShowDbError).
class EFIBError : public std::runtime_error
{
public:
    EFIBError(int sqlCode, long ibErrorCode, const QString &message)
        : std::runtime_error(message.toStdString()), m_sqlCode(sqlCode), m_ibErrorCode(ibErrorCode),
          m_message(message)
    {
    }

    int sqlCode() const { return m_sqlCode; }
    long ibErrorCode() const { return m_ibErrorCode; }
    const QString &message() const { return m_message; }

private:
    int m_sqlCode;
    long m_ibErrorCode;
    QString m_message;
};
