#pragma once

#include "fiscal/IksModel.h"

#include <QByteArray>

// The "MiniFP54" model: one member, t400me, takes a text command (a word and fields, each ended by ";",
// in the register's code page) and replaces it with the answer: its fields on success, the error number
// on failure. The object reads the commands byte for byte as the register does and acts on the register
// behind its channel; malformed commands (missing or surplus fields, bad numbers, stray bytes) get the
// register's error codes, never a crash.
class TMiniFp54Object : public IMiniFP54Printer
{
public:
    explicit TMiniFp54Object(TFiscalRegister &reg, const QString &accessCode = QStringLiteral("85937"));
    QString model() const override { return QStringLiteral("MiniFP54"); }

    bool t400me(QByteArray &command);
    int lastReceiptNo() const { return m_reg.lastReceiptNo(); }
    bool receiptOpen() const { return m_reg.receipt() != TFiscalRegister::Receipt::None; }

    // The service routines' form: the command's error code (0 done), in a session of its own when the
    // port is not open (on the port and speed given here).
    int SendCommand(const QString &command) override;
    void setPort(int port, int speed)
    {
        m_port = port;
        m_speed = speed;
    }
    QString ErrorText(int code) override;

private:
    // The answer's fields, or an error code in *error.
    QStringList execute(const QStringList &fields, int *error);
    int act(const QString &member, const QVariantList &args = {});
    TFiscalRegister &m_reg;
    TRegisterLink m_link;
    QString m_accessCode;
    bool m_portOpen = false, m_cashier = false;
    int m_port = 1, m_speed = 9600;
    int m_lastTax = 0;
};

// A text field of a command: ";" and control characters would shift the fields that follow.
QString MiniFP54Field(const QString &text);

// Sends a command inside a receipt: on failure the operator is asked to retry; No cancels the receipt.
bool SendCommandMiniFP54(TMiniFp54Object &prn, const QByteArray &command);
// The receipt of a check (the whole check or the row at currentRow; a sale or a return). True when all
// payments were accepted; a sale is then recorded as printed.
bool PrintReceiptMiniFP54(TMiniFp54Object &prn, const TCheckData &check, bool singleRow, bool toSale,
                          const TReceiptOptions &options, int currentRow = 0);
// The empty receipt of a check without rows.
bool PrintEmptyReceiptMiniFP54(TMiniFp54Object &prn, const TReceiptOptions &options);
