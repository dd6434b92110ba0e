/*
 * Shows the progress of a transport run as lines of text and passes a click on the button back to
 * the manager as an abort. The run writes through AppendLine and ReplaceLastLine, and clicks get
 * through when events are processed. CloseView ends the display at once, while HoldOpen leaves it
 * to the user. The manager is held by reference, so it must outlive the window's use of it.
 */
#include "exchange/Msg1Form.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QVBoxLayout>

TMsg1_fm::TMsg1_fm(TTranspManager &manager, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), tm(manager)
{
    setObjectName(QStringLiteral("Msg1_fm"));
    setWindowTitle(QStringLiteral("Transfer"));
    // Closing also deletes the window, so a pointer from ShowFor must not be used after CloseView.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(367, 182);
    ed = new QPlainTextEdit(this);
    ed->setObjectName(QStringLiteral("ed"));
    ed->setReadOnly(true);
    ed->setGeometry(0, 0, 367, 143);
    ed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ed->setStyleSheet(QStringLiteral("QPlainTextEdit { color: navy; background: white; }"));
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setFlat(true);
    // Centres the button in the strip below the text: x = 147, y = 143 + 7 = 150.
    btCancel->setGeometry((367 - 73) / 2, 143 + (182 - 143 - 24) / 2, 73, 24);
    btCancel->setStyleSheet(QStringLiteral("QPushButton { color: maroon; }"));
    connect(btCancel, &QPushButton::clicked, this, &TMsg1_fm::btCancelClick);
}

TMsg1_fm *TMsg1_fm::ShowFor(TTranspManager &manager)
{
    auto *w = new TMsg1_fm(manager);
    if (QScreen *s = QGuiApplication::primaryScreen())
        w->move(s->availableGeometry().center() - w->rect().center());
    w->show();
    return w;
}

QString TMsg1_fm::LastLine() const
{
    return ed->document()->lastBlock().text();
}

void TMsg1_fm::ReplaceLastLine(const QString &text)
{
    QTextCursor c(ed->document()->lastBlock());
    // Selects the whole last block, so the insert replaces its text; earlier lines stay.
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(text);
    ed->moveCursor(QTextCursor::End);
}

void TMsg1_fm::AppendLine(const QString &text)
{
    // The first text fills the empty block that a new document already has.
    if (ed->document()->isEmpty())
        ed->setPlainText(text);
    else
        ed->appendPlainText(text);
    ed->moveCursor(QTextCursor::End);
}

void TMsg1_fm::ProcessEvents()
{
    QCoreApplication::processEvents();
}

void TMsg1_fm::CloseView()
{
    setCursor(Qt::ArrowCursor);
    close();
}

void TMsg1_fm::HoldOpen()
{
    // Nothing runs any more: the button closes the window, which stays until the reason was read.
    setCursor(Qt::ArrowCursor);
    // Must come before the new connect, which it would also remove; afterwards a click no longer
    // reaches tm.
    btCancel->disconnect();
    btCancel->setText(QStringLiteral("Закрыть"));
    connect(btCancel, &QPushButton::clicked, this, &QDialog::close);
    raise();
    activateWindow();
}

void TMsg1_fm::btCancelClick()
{
    AppendLine(QStringLiteral("Process canceled by user."));
    tm.Abort();
}
