#include "shell/ReadCard.h"

#include "core/DebugLog.h"
#include "core/GeneralUtils.h"
#include "core/UiServices.h"
#include "shell/CardInfo.h"
#include "shell/ShellMessages.h"
#include "shell/ShellSettings.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TReadCard_fm *ReadCard_fm = nullptr;

TReadCard_fm::TReadCard_fm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ReadCard_fm"));
    setWindowTitle(QStringLiteral("Считываем карточку"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(431, 119);
    Label1 = new QLabel(QStringLiteral("Ожидание считывания карты..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);
    apb = new QProgressBar(this);
    apb->setObjectName(QStringLiteral("apb"));
    apb->setRange(0, 0);
    apb->hide();
    btCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setMinimumHeight(40);
    // Only a tap or Escape gives the wait up: a reader's Enter after the card must never press it.
    btCancel->setAutoDefault(false);
    btCancel->setDefault(false);
    btCancel->setFocusPolicy(Qt::NoFocus);
    btCancel->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(apb);
    layout->addWidget(btCancel);
    connect(btCancel, &QPushButton::clicked, this, [this] {
        Cancelled = true;
        reject();
    });
    RegisterCardWindow(this, [this](const QString &card) { CardHandle(card); });
}

void TReadCard_fm::CardHandle(const QString &card)
{
    CardStr = ShellConfig().clubName + card;
    CardRead = true;
}

void TReadCard_fm::showEvent(QShowEvent *e)
{
    CardStr.clear();
    Cancelled = CardRead = false;
    setWindowTitle(ShellMessage(1180));
    Label1->setText(ShellMessage(1181));
    QDialog::showEvent(e);
}

void TReadCard_fm::keyPressEvent(QKeyEvent *e)
{
    if (const auto c = WedgeKeyChar(e->key(), e->modifiers())) {
        CardStr.append(*c);
        return;
    }
    // The reader's line end completes the card typed so far: the wait ends with it.
    if (IsCardLineEnd(e->key(), e->text(), ShellConfig().dataTerminator)) {
        if (!CardStr.isEmpty())
            CardRead = true;
        return;
    }
    if (e->key() == Qt::Key_Escape)
        Cancelled = true;
    QDialog::keyPressEvent(e);
}

void TReadCard_fm::done(int r)
{
    // Closed twice (by the person, then by the wait that ends): normalised once.
    if (isVisible())
        CardStr = Cancelled ? QString() : PrepareCardInfo(CardStr);
    QDialog::done(r);
}

namespace
{

class WedgeKeyCollector : public QObject
{
public:
    QString keys;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *ke = static_cast<QKeyEvent *>(event);
        if (const auto c = WedgeKeyChar(ke->key(), ke->modifiers()))
            keys.append(*c);
        return true;
    }
};

} // namespace

QString GetCardInfo(QWidget *window, int ms)
{
    WedgeKeyCollector collector;
    QList<QPointer<QWidget>> watched;
    if (window) {
        watched << window;
        for (QWidget *child : window->findChildren<QWidget *>())
            watched << child;
        for (QWidget *w : watched)
            w->installEventFilter(&collector);
    }
    DelayWithMessages(ms);
    for (QWidget *w : watched) {
        if (w)
            w->removeEventFilter(&collector);
    }
    WriteDebug(QStringLiteral("считано ") + HiddenSecret(collector.keys) + QStringLiteral(" ."));
    return PrepareCardInfo(collector.keys);
}

namespace
{

class CardWindowWait : public ICardWaitService
{
public:
    QString readCard() override
    {
        if (!ReadCard_fm)
            ReadCard_fm = new TReadCard_fm;
        // Waited for from a modal window (the closing window), the card window must be modal too: a
        // window behind a modal one gets no keys, and the wedge reader's digits would be lost. Kept on top
        // of the window that waits for it.
        QWidget *over = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                          : QApplication::activeWindow();
        if (over == ReadCard_fm)
            over = nullptr;
        if (ReadCard_fm->parentWidget() != over)
            ReadCard_fm->setParent(over, ReadCard_fm->windowFlags());
        ReadCard_fm->setWindowModality(Qt::ApplicationModal);
        ReadCard_fm->btCancel->show();
        ReadCard_fm->show();
        ReadCard_fm->raise();
        ReadCard_fm->activateWindow();
        // The wait lasts its setting; a card read on a serial reader ends it at once, and so does the
        // person who gives up (Escape, "Отмена").
        QEventLoop loop;
        QTimer check;
        check.setInterval(20);
        const qint64 start = Clock().monotonicMs();
        const int interval = ShellConfig().timeOutInputInterval;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (!ReadCard_fm->isVisible() || ReadCard_fm->CardRead ||
                Clock().monotonicMs() - start >= interval)
                loop.quit();
        });
        check.start();
        loop.exec();
        ReadCard_fm->close();
        ReadCard_fm->btCancel->hide();
        // The window lives for the run; the one it stood over may not.
        ReadCard_fm->setParent(nullptr, ReadCard_fm->windowFlags());
        return ReadCard_fm->CardStr;
    }
};

ICardWaitService *g_cardWait = nullptr;

} // namespace

ICardWaitService &CardWait()
{
    static CardWindowWait window;
    return g_cardWait ? *g_cardWait : window;
}

void setCardWaitService(ICardWaitService *service)
{
    g_cardWait = service;
}

namespace
{
// A new card window, owned by the application, shown without blocking, closed when freed.
class CardWindowProgress : public IProgressWindow
{
public:
    CardWindowProgress() : m_window(new TReadCard_fm(nullptr))
    {
        m_window->setWindowTitle(QStringLiteral("Обмен данными"));
        m_window->Label1->clear();
        m_window->apb->setVisible(true);
        // A request that takes long can be stopped between its waits.
        m_cancel = new QPushButton(QStringLiteral("Отмена"), m_window);
        m_cancel->setObjectName(QStringLiteral("btCancel"));
        m_cancel->setMinimumHeight(40);
        if (m_window->layout())
            m_window->layout()->addWidget(m_cancel);
        QObject::connect(m_cancel, &QPushButton::clicked, [this] { m_cancelled = true; });
        m_window->show();
        QApplication::processEvents();
    }
    ~CardWindowProgress() override
    {
        m_window->hide();
        delete m_window;
    }
    void setCaption(const QString &caption) override { m_window->setWindowTitle(caption); }
    void setLabel(const QString &text) override
    {
        m_window->Label1->setText(text);
        m_window->repaint();
        QApplication::processEvents();
    }
    bool cancelRequested() override
    {
        QApplication::processEvents();
        return m_cancelled;
    }

private:
    TReadCard_fm *m_window;
    QPushButton *m_cancel = nullptr;
    bool m_cancelled = false;
};
} // namespace

std::unique_ptr<IProgressWindow> NewCardProgressWindow()
{
    return std::make_unique<CardWindowProgress>();
}
