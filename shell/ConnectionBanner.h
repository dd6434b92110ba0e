#pragma once

#include <QLabel>

class TConnectionWatch;

// The "connection lost, waiting" notice: a small window above the others while the database connection is
// away, also while a window waits for it to come back. It blocks nothing; it goes when the connection is
// back.
class TConnectionBanner : public QLabel
{
    Q_OBJECT
public:
    explicit TConnectionBanner(TConnectionWatch *watch, QWidget *parent = nullptr);
    ~TConnectionBanner() override;

    static QString waitingText();

private:
    void place();
};
