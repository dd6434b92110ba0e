#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QStringList>

#include <functional>

class QWidget;

// What a barcode's group says about the code.
enum TCodeBarType { cbtNone, cbtSerialNo, cbtWeight };

// Turns the keystrokes of a scanner working as a keyboard into a barcode and looks it up among the
// article codes of the assortment. The one decoding of a barcode in the program: the order screen and
// the assortment window each create one and read the found article from its fields.
class TReadCodeBar : public QObject
{
    Q_OBJECT
public:
    explicit TReadCodeBar(QWidget *owner = nullptr);

    void Init();
    // Collects a scan that began with firstKey on the window (up to the terminator key, setting
    // DataTerminator, or 5 seconds), then decodes it. The prefix key (setting DataPrefix) pressed with
    // Shift, Ctrl or Alt is dropped.
    bool Read(QWidget *window, int firstKey, Qt::KeyboardModifiers modifiers, const QString &firstText = {});
    // Looks a code up; false only for a blank text. A code no article carries may be a scales label of a
    // weighed item (its weight in grams then comes in Weight).
    bool Decode(const QString &text);

    QString CodeBar;
    QString Origin;
    bool CodeExist = false;
    // Several articles carried the code and the user chose none of them (CodeExist stays false).
    bool ChoiceDismissed = false;
    int CodeTov = 0;
    int CodeGrp = 0;
    QString Weight;
    QString CodeSerialNo;
    TCodeBarType CodeBarType = cbtNone;
    int Count = 0;
    // The screen point, colour and font of the choice among several articles on one code.
    int MenuX = 0, MenuY = 0;
    QColor MenuColor;
    QFont MenuFont;

    // Chooses one of several article names (1-based line, 0 for none); the pop-up list by default.
    std::function<int(const QStringList &names, int x, int y)> chooser;
    // How long a scan may take (5000 ms).
    int scanTimeoutMs = 5000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_scan;
    bool m_done = false;
    QWidget *m_window = nullptr;
    class QEventLoop *m_loop = nullptr;
};
