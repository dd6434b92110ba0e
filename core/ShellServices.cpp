/*
 * Links the shell to the services and card handlers that other code registers. Each accessor
 * returns the registered service or a default object of its type, so callers need no null test. A
 * card goes to the handler of the active window's class, and two of the classes fall back to the
 * sales service.
 */
#include "ShellServices.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QWidget>

bool CanAdjustLayout = false;

void IExchangeService::Init(const QString &logType)
{
    if (logType.isEmpty() || logType == QLatin1String("none"))
        return;
    static QFile *log = nullptr;
    // Once the log is open, later calls change nothing, even with another logType. After a failed
    // opening the next call drops the old object and tries again.
    if (log && log->isOpen())
        return;
    delete log;
    log = new QFile(QDir::current().filePath(QStringLiteral("tm.log")));
    const auto mode = logType == QLatin1String("replace") ? (QIODevice::WriteOnly | QIODevice::Truncate)
                                                          : (QIODevice::WriteOnly | QIODevice::Append);
    log->open(mode | QIODevice::Text);
}

namespace
{

TShellServices g_services;

template <class T> T &serviceOr(T *registered)
{
    // Each service type gets its own default object, so a type used here must be
    // default-constructible.
    static T standIn;
    return registered ? *registered : standIn;
}

// The order in which active windows are tried: the first match wins.
const char *const kCardRouteOrder[] = {"TMakeSalesFrm",   "TCloseCheckFrm", "TChecksJournalFrm",
                                       "TWorkTimeRegFrm", "TEmpEnterFrm",   "TTimeReservFrm",
                                       "TTablesMapFrm",   "TClientCardFrm", "TReadCard_fm"};

QHash<QByteArray, CardHandler> &cardHandlers()
{
    static QHash<QByteArray, CardHandler> h;
    return h;
}

} // namespace

ISalesService &SalesService()
{
    return serviceOr(g_services.sales);
}
IFiscalService &FiscalService()
{
    return serviceOr(g_services.fiscal);
}
IDictionaryService &DictionaryService()
{
    return serviceOr(g_services.dictionaries);
}
IExchangeService &ExchangeService()
{
    return serviceOr(g_services.exchange);
}
IAdminPanelService &AdminPanelService()
{
    return serviceOr(g_services.adminPanel);
}

// Replaces the whole table: a service left null goes back to its default object.
void RegisterShellServices(const TShellServices &services)
{
    g_services = services;
}

// An empty handler removes the entry. The class name must be one of kCardRouteOrder, or the
// handler is never looked up.
void RegisterCardHandler(const char *className, CardHandler handler)
{
    if (handler)
        cardHandlers().insert(QByteArray(className), std::move(handler));
    else
        cardHandlers().remove(QByteArray(className));
}

bool RouteCardToWindow(QWidget *active, const QString &card)
{
    if (!active)
        return false;
    for (const char *name : kCardRouteOrder) {
        // inherits() also accepts derived classes. The first match decides: if it has neither
        // handler nor fallback, the card is reported as not taken and later names are not tried.
        if (!active->inherits(name))
            continue;
        // A copy, so it stays valid if the handler changes its own registration while it runs.
        const auto h = cardHandlers().value(QByteArray(name));
        if (!h) {
            // The order entry takes the cards of its own check closing dialog.
            if (qstrcmp(name, "TMakeSalesFrm") == 0 || qstrcmp(name, "TCloseCheckFrm") == 0) {
                SalesService().ProximityHandle(card);
                return true;
            }
            return false;
        }
        h(active, card);
        return true;
    }
    return false;
}
