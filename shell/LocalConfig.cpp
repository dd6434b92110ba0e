#include "shell/LocalConfig.h"

#include "core/UiServices.h"

void ShowLocalConfig()
{
    ShowInfo(QStringLiteral("Эта функция в данной версии программы недоступна."));
}
