#pragma once

#include <QDialog>
#include <QString>

#include <deque>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

// The window shown while a card is expected ("Считываем карточку"). Keys typed by a keyboard-wedge reader
// and a card read on a serial reader are collected into CardStr; on close CardStr is normalised.
class TReadCard_fm : public QDialog
{
    Q_OBJECT
public:
    explicit TReadCard_fm(QWidget *parent = nullptr);

    // A card read on a serial reader: replaces what was typed, prefixed with the club name.
    void CardHandle(const QString &card);

    QString CardStr;
    QLabel *Label1;
    QProgressBar *apb;
    // Ends a wait for a card before its time (hidden where the window only shows progress); Escape does too.
    QPushButton *btCancel;
    // The wait ended by the person, or by a card read on a serial reader (taken at once).
    bool Cancelled = false;
    bool CardRead = false;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void done(int r) override;
};

extern TReadCard_fm *ReadCard_fm;

class IProgressWindow;
// The progress window of a long operation of a subsystem (the exchange's "Обмен данными"): a new card window
// with its animated bar and a Cancel button, shown without blocking and closed when freed.
std::unique_ptr<IProgressWindow> NewCardProgressWindow();

// Takes the card a keyboard-wedge reader is typing into a window: for ms milliseconds the window's keys
// (digits and capital letters, no modifier) are collected instead of reaching its controls; returns
// them normalised (PrepareCardInfo).
QString GetCardInfo(QWidget *window, int ms = 1000);

// Waits for a card: shows the card window for TimeOutInputInterval ms while events are processed, closes it
// and returns the normalised card (empty when none came). Logic calls it through CardWait().
class ICardWaitService
{
public:
    virtual ~ICardWaitService() = default;
    virtual QString readCard() = 0;
};
ICardWaitService &CardWait();
void setCardWaitService(ICardWaitService *service); // nullptr restores the card window

// Answers card waits from a script (empty when the script is used up).
class ScriptedCardWait : public ICardWaitService
{
public:
    QString readCard() override
    {
        ++calls;
        if (cards.empty())
            return {};
        QString c = cards.front();
        cards.pop_front();
        return c;
    }
    std::deque<QString> cards;
    int calls = 0;
};
