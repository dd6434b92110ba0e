/*
 * Keeps one replaceable host pointer; while it is null, callers get a do-nothing object.
 */
#include "core/CashWindowHost.h"

namespace
{
ICashWindowHost *installed = nullptr;
}

ICashWindowHost &CashWindowHost()
{
    static ICashWindowHost standIn;
    return installed ? *installed : standIn;
}

void RegisterCashWindowHost(ICashWindowHost *host)
{
    installed = host;
}
