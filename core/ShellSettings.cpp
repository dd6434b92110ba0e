#include "ShellSettings.h"

ShellSettings &ShellConfig()
{
    static ShellSettings settings;
    return settings;
}
