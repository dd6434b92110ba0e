#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QStringList>

#include <functional>

class QWidget;

enum TCodeBarType { cbtNone, cbtSerialNo, cbtWeight };

// Turns the keystrokes of a scanner working as a keyboard into a barcode and looks it up among the
// article codes of the assortment.
class TReadCodeBar : public QObject
{
    Q_OBJECT
public:
    explicit TReadCodeBar(QWidget *owner);

    void Init();
    // Collects a scan that began with firstKey on the window (up to the terminator key or 5 seconds),
    // then decodes it.
    bool Read(QWidget *window, int firstKey, Qt::KeyboardModifiers modifiers, const QString &firstText = {});
    // Looks a code up; false only for a blank text.
    bool Decode(const QString &text);

    QString CodeBar;
    QString Origin;
    bool CodeExist = false;
    int CodeTov = 0;
    int CodeGrp = 0;
    TCodeBarType CodeBarType = cbtNone;
    int Count = 0;
    int MenuX = 0, MenuY = 0;
    QColor MenuColor;
    QFont MenuFont;

    // Chooses one of several article names (1-based line, 0 for none); a pop-up list by default.
    std::function<int(const QStringList &names, int x, int y)> chooser;
    // How long a scan may take (5000 ms).
    int scanTimeoutMs = 5000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_scan;
    bool m_done = false;
    class QEventLoop *m_loop = nullptr;
};
