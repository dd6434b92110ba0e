/*
 * Replaces the texts of windows and messages by translations kept in an SQLite file with one table
 * per language. A lookup goes by module and by number or name; when no row is found, the default
 * text is stored for translators and returned. TranslateComponent walks an object tree and
 * TranslateObject turns each object's properties into such lookups. The connection, language and
 * table check are shared state, so the store must be opened and the language set before windows
 * are translated. When the store, the table or a query fails, the default texts stay.
 */
#include "core/LocaleText.h"

#include "core/ProgramFolder.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>

namespace
{

// A connection name of its own keeps the store apart from the program's default database
// connection.
const QString kConnection = QStringLiteral("tl_locale_store");

// One instance serves the whole program. tableExists holds only while checkedLanguage equals
// language, so whoever changes the language or the store must clear checkedLanguage.
struct LocaleState {
    bool open = false;
    bool collecting = false;
    QString language = QStringLiteral("RU");
    // Whether the table of `checkedLanguage` exists; checked once per language and store.
    QString checkedLanguage;
    bool tableExists = false;
};

LocaleState &state()
{
    static LocaleState s;
    return s;
}

// The false keeps Qt from opening the connection as a side effect. The handle is invalid when no
// store was added, and it must not be kept beyond CloseLocaleStore.
QSqlDatabase db()
{
    return QSqlDatabase::database(kConnection, false);
}

// Stored form of a default: line breaks as '#', double quotes as apostrophes.
QString normalise(const QString &text)
{
    QString t = text;
    // The pair goes first; replacing the single '\n' before it would leave a stray '\r' in front
    // of each '#'.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("#"));
    t.replace(u'\n', u'#');
    t.replace(u'"', u'\'');
    return t;
}

// Undoes only the line breaks: "A#B" becomes two lines, while apostrophes that were double quotes
// stay. A '#' in a stored text thus cannot stand for itself.
QString restoreBreaks(const QString &text)
{
    QString t = text;
    t.replace(u'#', u'\n');
    return t;
}

// Gate for every use of the language table. The answer is remembered, a negative one too, so the
// table is looked up and the warning given once until the language or store changes.
bool tableReady()
{
    LocaleState &s = state();
    if (!s.open || !IsValidLanguageCode(s.language))
        return false;
    if (s.checkedLanguage != s.language) {
        s.checkedLanguage = s.language;
        QSqlQuery q(db());
        q.prepare(QStringLiteral("select 1 from sqlite_master where type='table' and lower(name)=lower(?)"));
        q.addBindValue(s.language);
        s.tableExists = q.exec() && q.next();
        if (!s.tableExists)
            qWarning("locale.s3db has no table for the language \"%s\": the default texts stay",
                     qPrintable(s.language));
    }
    return s.tableExists;
}

// Expects a query already prepared and bound on the store's connection. A failed write is logged
// and rolled back; the lookups that call this ignore the result, since they have their text
// anyway.
bool execInTransaction(QSqlQuery &q)
{
    QSqlDatabase d = db();
    d.transaction();
    if (!q.exec()) {
        qWarning("locale.s3db: %s", qPrintable(q.lastError().text()));
        d.rollback();
        return false;
    }
    return d.commit();
}

void warnQuery(const QSqlQuery &q)
{
    qWarning("locale.s3db: %s", qPrintable(q.lastError().text()));
}

// A group box counts when at least one radio button is its direct child; buttons nested deeper do
// not make it one.
bool isRadioGroup(const QObject *o)
{
    const auto *box = qobject_cast<const QGroupBox *>(o);
    if (!box)
        return false;
    return !box->findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
}

// Translations go back to the buttons by position, so the order must stay the one in which the
// texts were stored.
QList<QRadioButton *> radioItems(QObject *o)
{
    return o->findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly);
}

// Item lists are translated as one text, one item per line (each line ends with a line break).
QString joinItems(const QStringList &items)
{
    QString t;
    for (const QString &i : items)
        t += i + u'\n';
    return t;
}

QStringList splitItems(const QString &text)
{
    QStringList items = text.split(u'\n');
    // Drops just the piece after the final break. {"A", ""} is joined to "A\n\n", split into three
    // pieces and comes back as "A" and an empty item, so empty items keep their place.
    if (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    return items;
}

// An empty list does not count, and a single item without the flag is enough to leave all items of
// the list untranslated.
bool isCheckList(const QObject *o)
{
    const auto *list = qobject_cast<const QListWidget *>(o);
    if (!list || list->count() == 0)
        return false;
    for (int i = 0; i < list->count(); ++i)
        if (!(list->item(i)->flags() & Qt::ItemIsUserCheckable))
            return false;
    return true;
}

QTabWidget *tabWidgetOfPage(QWidget *w, int *index)
{
    // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
    // grandparent, not its parent.
    auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget());
    if (!stack)
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget());
    if (!tabs)
        return nullptr;
    *index = tabs->indexOf(w);
    // The index is of use only when a tab widget is returned; for a widget that is no page it is
    // -1.
    return *index >= 0 ? tabs : nullptr;
}

// Objects with these names are not looked up themselves, so they add no rows to the store;
// translateTree still visits their children.
bool generatedName(const QString &name)
{
    static const QStringList actions = {QStringLiteral("acIC"), QStringLiteral("acIR"),
                                        QStringLiteral("acIM"), QStringLiteral("acIS"),
                                        QStringLiteral("acIN"), QStringLiteral("acIX")};
    return name.startsWith(QLatin1String("itg_")) || name.startsWith(QLatin1String("itf_")) ||
           name.startsWith(QLatin1String("itt_")) || actions.contains(name);
}

// Depth first, parent before children. The parent is not null: TranslateComponent checks the root
// and the rest comes from child lists.
void translateTree(const QString &module, QObject *component)
{
    if (!generatedName(component->objectName()))
        TranslateObject(module, component);
    // Such a widget handles everything below it, so going on would translate its children a second
    // time.
    if (auto *t = dynamic_cast<ILocaleTranslatable *>(component); t && t->translatesChildren())
        return;
    // The buttons were already translated as the group's items; visiting them would store each
    // again under a caption key.
    if (isRadioGroup(component))
        return;
    const QObjectList children = component->children();
    for (QObject *child : children) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && w->isWindow())
            continue; // a window of its own is translated when it is loaded
        translateTree(module, child);
    }
}

// Rises whenever the store is opened, closed or given a language, so text fetched earlier can be
// recognised as outdated. Opening also closes and raises it twice: compare for equality, not by
// difference.
int &storeGeneration()
{
    static int g = 0;
    return g;
}

} // namespace

// The code becomes a table name in SQL, and a name cannot be bound as a parameter, so its
// characters are restricted here. "en_US" passes, "en-US" does not.
bool IsValidLanguageCode(const QString &code)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,31}$"));
    return re.match(code).hasMatch();
}

// May be called again at any time: the old connection is closed first, because its name is reused.
// The language set before is kept.
void OpenLocaleStore(bool collecting)
{
    CloseLocaleStore();
    LocaleState &s = state();
    s.collecting = collecting;
    const QString path = ProgramFile(QStringLiteral("locale.s3db"));
    // SQLite would create an empty database for a missing file, so a missing one leaves the store
    // closed, without a warning.
    if (QFileInfo::exists(path)) {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        d.setDatabaseName(path);
        if (d.open())
            s.open = true;
        else
            qWarning("locale.s3db cannot be opened: %s", qPrintable(d.lastError().text()));
    }
    ++storeGeneration();
}

void CloseLocaleStore()
{
    LocaleState &s = state();
    s.open = false;
    // Another store may have other tables, so the remembered answer must not outlive this one.
    s.checkedLanguage.clear();
    if (QSqlDatabase::contains(kConnection)) {
        {
            // The inner block ends this handle's life before removeDatabase, which needs all
            // handles to the connection gone.
            QSqlDatabase d = db();
            if (d.isOpen())
                d.close();
        }
        QSqlDatabase::removeDatabase(kConnection);
    }
    ++storeGeneration();
}

bool LocaleStoreOpen()
{
    return state().open;
}
bool LocaleCollecting()
{
    return state().collecting;
}

// With "RU" the program's own texts are used as they are; when collecting, lookups run all the
// same, so that missing rows get written. The comparison is case-sensitive.
bool LocaleTranslationActive()
{
    const LocaleState &s = state();
    return s.open && (s.language != QLatin1String("RU") || s.collecting);
}

// The code is not checked here. An invalid one makes tableReady answer false, and the default
// texts stay.
void SetLocaleLanguage(const QString &code)
{
    state().language = code;
    state().checkedLanguage.clear();
    ++storeGeneration();
}

int LocaleStoreGeneration()
{
    return storeGeneration();
}

QString LocaleLanguage()
{
    return state().language;
}

QSqlDatabase LocaleDatabase()
{
    return db();
}

// The result already carries its quotes, ready to be put into a statement: EN gives "en". SQLite
// ignores case in table names, so lower case finds the table however it was created. Empty when
// there is no table to use.
QString LocaleTableSql()
{
    if (!tableReady())
        return QString();
    return u'"' + state().language.toLower() + u'"';
}

// "Orders_2" gives "Orders", so numbered copies of a window share one set of translations. A name
// without an underscore is used whole.
QString LocaleModuleOf(const QString &objectName)
{
    const int pos = objectName.indexOf(u'_');
    return pos < 0 ? objectName : objectName.left(pos);
}

QString GetLocaleText(const QString &module, int id, const QString &defaultText)
{
    // The first test alone spares the database when translation is off; the second makes sure that
    // the table name below is not empty.
    if (!LocaleTranslationActive() || !tableReady())
        return defaultText;
    const QString table = LocaleTableSql();
    QSqlQuery q(db());
    q.prepare(QStringLiteral("select text from %1 where module=? and string_id=?").arg(table));
    q.addBindValue(module);
    q.addBindValue(id);
    if (!q.exec()) {
        warnQuery(q);
        return defaultText;
    }
    if (!q.next()) {
        // Ends the select before a write starts on the same connection.
        q.finish();
        // Blank defaults are not stored, as there is nothing to translate; they are looked up
        // again each time.
        if (!defaultText.trimmed().isEmpty()) {
            QSqlQuery ins(db());
            ins.prepare(QStringLiteral("insert into %1 (module, string_id, text, origin) values (?, ?, ?, ?)")
                            .arg(table));
            ins.addBindValue(module);
            ins.addBindValue(id);
            ins.addBindValue(normalise(defaultText));
            ins.addBindValue(defaultText);
            execInTransaction(ins);
        }
        return defaultText;
    }
    const QString text = restoreBreaks(q.value(0).toString());
    // An empty translation counts as not yet translated, so a control never loses its text through
    // one.
    return text.isEmpty() ? defaultText : text;
}

// Works like GetLocaleText but by name. The object type is not part of the search: two objects
// with the same module and key share a row whatever their class.
QString GetLocaleObjText(const QString &module, const QString &objectType, const QString &key,
                         const QString &defaultText)
{
    if (!LocaleTranslationActive() || !tableReady())
        return defaultText;
    const QString table = LocaleTableSql();
    QSqlQuery q(db());
    q.prepare(
        QStringLiteral("select rowid, text, object_type from %1 where module=? and string_nm=?").arg(table));
    q.addBindValue(module);
    q.addBindValue(key);
    if (!q.exec()) {
        warnQuery(q);
        return defaultText;
    }
    if (!q.next()) {
        q.finish();
        if (!defaultText.trimmed().isEmpty()) {
            QSqlQuery ins(db());
            ins.prepare(QStringLiteral("insert into %1 (module, string_nm, text, origin, object_type) "
                                       "values (?, ?, ?, ?, ?)")
                            .arg(table));
            ins.addBindValue(module);
            ins.addBindValue(key);
            ins.addBindValue(defaultText);
            ins.addBindValue(normalise(defaultText));
            ins.addBindValue(objectType);
            execInTransaction(ins);
        }
        return defaultText;
    }
    // The row's values are copied out here because q.finish() below lets go of the row.
    const qlonglong rowid = q.value(0).toLongLong();
    const QString text = restoreBreaks(q.value(1).toString());
    // Fills in the type for a row that lacks one; a type already there is left alone, even if it
    // differs.
    if (q.value(2).toString().isEmpty()) {
        QSqlQuery upd(db());
        upd.prepare(QStringLiteral("update %1 set object_type=? where rowid=?").arg(table));
        upd.addBindValue(objectType);
        upd.addBindValue(rowid);
        q.finish();
        execInTransaction(upd);
    }
    return text.isEmpty() ? defaultText : text;
}

// Each text shown at the time of the call serves as the default and, without a row, goes into the
// store. Call it while controls still hold their original texts, before data is filled in.
void TranslateObject(const QString &module, QObject *object)
{
    if (!object || !LocaleTranslationActive())
        return;
    const QString name = object->objectName();
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
        return; // parts Qt creates inside its widgets carry no texts of ours
    auto *widget = qobject_cast<QWidget *>(object);
    // A window is keyed by its module name, so "Orders_2" uses "Orders_Caption"; another widget
    // keeps its full name, so "lbl_1" uses "lbl_1_Caption".
    const QString owner = widget && widget->isWindow() ? LocaleModuleOf(name) : name;
    const QString type = QString::fromLatin1(object->metaObject()->className());
    auto tr = [&](const QString &property, const QString &current) {
        return GetLocaleObjText(module, type, owner + u'_' + property, current);
    };
    auto trItems = [&](const QString &property, const QStringList &items) {
        // The list goes through the store as a single row, so translators must keep the number and
        // order of the lines.
        return splitItems(tr(property, joinItems(items)));
    };

    // The properties in the order of their names: Caption, Hint, Items, Text.
    if (auto *action = qobject_cast<QAction *>(object)) {
        const QString plain = action->text();
        if (!plain.isEmpty())
            action->setText(tr(QStringLiteral("Caption"), plain));
        const QString hint = action->toolTip();
        if (!hint.isEmpty() && hint != QString(plain).remove(u'&'))
            action->setToolTip(tr(QStringLiteral("Hint"), hint));
        return;
    }
    if (!widget)
        return;

    // Returns early, so neither the box's tool tip nor its typed text is looked up.
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        // An item list is the box's only translated text.
        if (combo->count() > 0) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            const QStringList tr_ = trItems(QStringLiteral("Items"), items);
            // Bounded by both sizes: with three items and the translation "A#B#" the first two
            // change and the third keeps its text; surplus lines are ignored.
            for (int i = 0; i < combo->count() && i < tr_.size(); ++i)
                combo->setItemText(i, tr_.at(i));
        }
        return;
    }
    if (isCheckList(widget)) {
        auto *list = static_cast<QListWidget *>(widget);
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        const QStringList tr_ = trItems(QStringLiteral("Items"), items);
        for (int i = 0; i < list->count() && i < tr_.size(); ++i)
            list->item(i)->setText(tr_.at(i));
        return;
    }

    // Decided first because a radio group is also a QGroupBox: its items are handled in the first
    // branch below and its title further down.
    const bool radioGroup = isRadioGroup(widget);
    int tabIndex = -1;
    QTabWidget *tabs = tabWidgetOfPage(widget, &tabIndex);
    // Caption
    if (radioGroup) {
        const QList<QRadioButton *> buttons = radioItems(widget);
        QStringList items;
        for (auto *b : buttons)
            items << b->text();
        const QStringList tr_ = trItems(QStringLiteral("Items"), items);
        for (int i = 0; i < buttons.size() && i < tr_.size(); ++i)
            buttons.at(i)->setText(tr_.at(i));
    } else if (widget->isWindow()) {
        if (!widget->windowTitle().isEmpty())
            widget->setWindowTitle(tr(QStringLiteral("Caption"), widget->windowTitle()));
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        if (!label->text().isEmpty())
            label->setText(tr(QStringLiteral("Caption"), label->text()));
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        if (!button->text().isEmpty())
            button->setText(tr(QStringLiteral("Caption"), button->text()));
    } else if (auto *box = qobject_cast<QGroupBox *>(widget)) {
        if (!box->title().isEmpty())
            box->setTitle(tr(QStringLiteral("Caption"), box->title()));
    } else if (auto *menu = qobject_cast<QMenu *>(widget)) {
        if (!menu->title().isEmpty())
            menu->setTitle(tr(QStringLiteral("Caption"), menu->title()));
    } else if (tabs) {
        // The title belongs to the tab widget, but its key uses the page's name, so moving a tab
        // does not lose its translation.
        if (!tabs->tabText(tabIndex).isEmpty())
            tabs->setTabText(tabIndex, tr(QStringLiteral("Caption"), tabs->tabText(tabIndex)));
    }
    // Hint
    if (!widget->toolTip().isEmpty())
        widget->setToolTip(tr(QStringLiteral("Hint"), widget->toolTip()));
    // Text: an edit's text, but never the text of an edit with an input mask.
    auto *edit = qobject_cast<QLineEdit *>(widget);
    if (edit && edit->inputMask().isEmpty() && !edit->text().isEmpty())
        edit->setText(tr(QStringLiteral("Text"), edit->text()));
    // The text of a control whose caption is not one of the properties above.
    if (radioGroup) {
        // The title uses the same Caption key as that of an ordinary group box; a blank one is
        // skipped.
        auto *box = static_cast<QGroupBox *>(widget);
        if (!box->title().trimmed().isEmpty())
            box->setTitle(tr(QStringLiteral("Caption"), box->title()));
    } else if (edit && edit->inputMask().isEmpty() && !edit->text().trimmed().isEmpty()) {
        edit->setText(tr(QStringLiteral("Caption"), edit->text()));
    }
    // A list view: each item's caption by its index.
    if (auto *tree = qobject_cast<QTreeWidget *>(widget)) {
        // Only top-level items and their first column are covered. The key carries the position,
        // as in "Items0" and "Items1", so a new item placed in front shifts the translations of
        // those after it.
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = tree->topLevelItem(i);
            item->setText(0, tr(QStringLiteral("Items") + QString::number(i), item->text(0)));
        }
    }
    // Comes last, after the standard properties, and passes the owner on so that the widget can
    // build its keys in the same manner.
    if (auto *t = dynamic_cast<ILocaleTranslatable *>(widget))
        t->translateTexts(module, owner);
}

// Checking here saves the whole walk through the tree when translation is off.
void TranslateComponent(const QString &module, QObject *component)
{
    if (!component || !LocaleTranslationActive())
        return;
    translateTree(module, component);
}
