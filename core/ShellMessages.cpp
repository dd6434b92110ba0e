#include "ShellMessages.h"

#include "LocaleText.h"

#include <QHash>

QString ShellMessage(int id)
{
    static const QHash<int, QString> texts = {
        {1000, QStringLiteral("При установке программы не настроены параметры базы данных.")},
        {1001, QStringLiteral("Не могу открыть порт")},
        {1002, QStringLiteral("версия")},
        {1004, QStringLiteral("Не настроены параметры рабочей станции")},
        {1005, QStringLiteral("Вы не являетесь сотрудником клуба")},
        {1006, QStringLiteral("Доступ запрещен")},
        {1007, QStringLiteral("Вы хотите выйти из программы?")},
        {1008, QStringLiteral("То, что Вы вставили в ридер, не является картой клуба ")},
        {1009, QStringLiteral("Не найден путь к базе данных либо недоступна сеть. Обратитесь к администратору.")},
        {1015, QStringLiteral("Ошибка контрольной суммы")},
        {1016, QStringLiteral("Код команды не распознан или если указан несуществующий номер канала")},
        {1020, QStringLiteral("Стол %s: блюдо %s готово!")},
        {1022, QStringLiteral("Вы не имеете прав на эту операцию")},
        {1023, QStringLiteral("Не найдена окрытая смена.")},
        {1102, QStringLiteral("Открыть?")},
        {1109, QStringLiteral("Уход с работы сотрудника")},
        {1110, QStringLiteral("Повторный выход")},
        {1111, QStringLiteral("Приход на работу сотрудника")},
        {1112, QStringLiteral("Повторный вход")},
        {1144, QStringLiteral("Ошибка печати на фискальный регистратор")},
        {1161, QStringLiteral("В прошлой смене остались незакрытые чеки. Перенести их в новую смену?")},
        {1179, QStringLiteral("Вход")},
        {1180, QStringLiteral("Считываем карточку")},
        {1181, QStringLiteral("Ожидание считывания карты...")},
    };
    return GetLocaleText(QStringLiteral("Tavernalink"), id, texts.value(id));
}
