/*
 * Returns the program's fixed name and its build-supplied version as strings.
 */
#include "core/AppInfo.h"

namespace AppInfo
{
QString programName()
{
    return QStringLiteral("Tavernalink");
}
QString version()
{
    return QStringLiteral(TAVERNALINK_VERSION);
}
} // namespace AppInfo
