#include "app/ExchangeProgress.h"

#include "core/UiServices.h"
#include "exchange/DirectSync.h"
#include "shell/ReadCard.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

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

private:
    TReadCard_fm *m_window;
};
} // namespace

void RegisterExchange()
{
    setProgressWindowFactory([] { return std::make_unique<CardWindowProgress>(); });
}
