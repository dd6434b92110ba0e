#pragma once

#include <QString>

// The program's own name and version, from the build.
namespace AppInfo {
QString programName();
QString version();
} // namespace AppInfo
