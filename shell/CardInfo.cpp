#include "shell/CardInfo.h"

#include "core/DebugLog.h"
#include "core/ProgramLog.h"
#include "core/UiServices.h"
#include "shell/ShellMessages.h"
#include "shell/ShellSettings.h"

#include <QRegularExpression>

namespace
{

QStringList items(const QString &list, QChar term)
{
    return list.split(term.isNull() ? QLatin1Char(';') : term, Qt::KeepEmptyParts);
}

} // namespace

QString PrepareCardInfo(const QString &raw, const ShellSettings &st)
{
    QString s = raw;
    if (st.decodeMatrixSrc == QLatin1String("hex_to_dec")) {
        // Up to 16 hexadecimal digits fit in 64 bits; anything else is not a hexadecimal card number.
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,16}$"));
        if (hex.match(s).hasMatch()) {
            bool ok = false;
            const qulonglong v = s.toULongLong(&ok, 16);
            if (ok)
                s = QString::number(v);
        }
    }
    if (st.cardSkipFirst > 0)
        s = s.mid(st.cardSkipFirst);
    if (st.cardSkipLast > 0)
        s.chop(qMin<qsizetype>(st.cardSkipLast, s.size()));

    if (!st.cardPrefix.isEmpty()) {
        for (const QString &item : items(st.cardPrefix, st.prefixTerm)) {
            if (!item.isEmpty() && s.left(item.size()).toUpper() == item.toUpper())
                s.remove(0, item.size());
        }
        if (st.cardPrefix == QLatin1String(";") && s.startsWith(QLatin1Char(';')))
            s.remove(0, 1);
    }
    if (!st.cardPostfix.isEmpty()) {
        for (const QString &item : items(st.cardPostfix, st.prefixTerm)) {
            if (!item.isEmpty() && s.right(item.size()).toUpper() == item.toUpper())
                s.chop(item.size());
        }
        if (st.cardPostfix == QLatin1String(";") && s.endsWith(QLatin1Char(';')))
            s.chop(1);
    }
    const QString club = st.clubName;
    if (s.left(club.size()).toUpper() != club.toUpper() || s.size() < club.size()) {
        // What was read is a log-on secret (a card, or a code typed without the keypad): never shown, so
        // never logged either.
        MessageBoxes().show(MsgKind::Information,
                            ShellMessage(1008) + QLatin1Char(' ') + club.toUpper() + QLatin1Char('.'),
                            QString(), QMessageBox::Ok, QMessageBox::Ok);
        return {};
    }
    const QString card = s.mid(club.size());
    // The card is a secret wherever it appears in the log later (a client or a key named by it).
    RegisterLogSecret(card);
    return card;
}

QString PrepareCardInfo(const QString &raw)
{
    return PrepareCardInfo(raw, ShellConfig());
}

std::optional<QChar> WedgeKeyChar(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (modifiers &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier))
        return std::nullopt;
    // Qt's key values for these keys are their ASCII codes; the keypad is told apart by its modifier.
    if (qtKey < 43 || qtKey > 90)
        return std::nullopt;
    return QChar(qtKey);
}

bool IsCardLineEnd(int qtKey, const QString &text, int terminator)
{
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter)
        return true;
    if (terminator == 9)
        return qtKey == Qt::Key_Tab || qtKey == Qt::Key_Backtab;
    return terminator > 0 && !text.isEmpty() && text.at(0).unicode() == terminator;
}

std::optional<QString> ReaderPacketAssembler::feed(const QByteArray &bytes)
{
    bool complete = false;
    for (char c : bytes) {
        const int b = static_cast<quint8>(c);
        if (b == m_terminator || lengthReached()) {
            complete = true;
            break;
        }
        if (b > 32)
            m_buffer.append(QChar(b));
    }
    if (!complete && lengthReached())
        complete = true;
    if (!complete)
        return std::nullopt;
    QString packet = m_buffer;
    m_buffer.clear();
    return packet;
}
