#pragma once

#include "core/UiServices.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

// The dictionaries as the shell and the administrator panel reach them.
class TDictionaryService : public IDictionaryService
{
public:
    ~TDictionaryService() override;
    // The seventeen long-lived windows in their fixed order.
    void createWindows() override;
    // A code scanned while the assortment window is the active window.
    bool AssortmentBarcodeHandle(const QString &code) override;
    void showWindow(const QString &globalName, int tag = 0) override;
    bool provides(const QString &globalName) const override;
    void showClientPhoto() override;
    void showClientPhoto(int clientId) override;
    void closeClientPhoto() override;
    void showAssortPhoto(int assortId, QWidget *parent) override;

    // The window behind a global name (nullptr when it does not exist now).
    QWidget *window(const QString &globalName) const;
    // Creates (or returns) the window of a global name without showing it.
    QWidget *ensureWindow(const QString &globalName);

    static QStringList LongLivedNames();

private:
    QHash<QString, QPointer<QWidget>> m_windows;
    QPointer<QWidget> m_clientPhoto;
};

// Creates a dictionary window by its global name (nullptr for a name no window has); the caller owns it.
QWidget *CreateDictionaryWindow(const QString &globalName, QWidget *parent = nullptr);
