/*
 * Searches datasets by field text and implements a dataset held in memory with its edit cycle. The
 * searches run on the virtual interface: they read rows through fieldText and move with
 * setCurrentRow. In memory, open filters and sorts m_rows, insert or edit fills the one buffer
 * m_buffer, setValue changes it, and post stores it or cancel drops it. Reading lays the buffer
 * over the rows, so a pending record looks like an ordinary row. Moving, inserting, editing and
 * deleting need the Browse state and otherwise do nothing.
 */
#include "uikit/eDbGridDataSet.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <functional>

#include <algorithm>

int TeGridDataSet::fieldIndex(const QString &name) const
{
    for (int f = 0; f < fieldCount(); ++f)
        if (fieldName(f).compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return -1;
}

// A null matches nothing here, not even an empty text. The comparison uses the plain text of the
// value, so a date is matched in ISO form and not as fieldText writes it.
bool TeGridDataSet::locateExact(int f, const QString &text)
{
    if (f < 0 || f >= fieldCount())
        return false;
    const int n = rowCount();
    for (int r = 0; r < n; ++r) {
        const QVariant v = value(r, f);
        if (!v.isNull() && v.toString() == text) {
            setCurrentRow(r);
            return true;
        }
    }
    return false;
}

// The date formats are fixed and do not follow the program's settings, so a search value means the
// same everywhere. A null gives empty text, which an ExtLocate for an empty value therefore
// matches.
QString TeGridDataSet::fieldText(int row, int f) const
{
    const QVariant v = value(row, f);
    if (v.isNull())
        return QString();
    switch (fieldKind(f)) {
    case TeFieldKind::Date:
        return v.toDate().toString("dd.MM.yyyy");
    case TeFieldKind::DateTime:
        return v.toDateTime().toString("dd.MM.yyyy HH:mm:ss");
    default:
        return v.toString();
    }
}

int TeGridDataSet::fieldSqlType(int f) const
{
    switch (fieldKind(f)) {
    case TeFieldKind::Text:
        return 37;
    case TeFieldKind::Integer:
        return 8;
    case TeFieldKind::Float:
        return 27;
    case TeFieldKind::Date:
        return 12;
    case TeFieldKind::DateTime:
        return 35;
    default:
        return 0;
    }
}

namespace
{
// A matcher of one located value: the wildcards become a pattern, everything else is literal.
std::function<bool(const QString &)> locateMatcher(const QString &value, int options)
{
    const Qt::CaseSensitivity cs =
        (options & TeGridDataSet::loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (options & TeGridDataSet::loWildcards) {
        // Example: "a.b%_" becomes the pattern "a\.b.*." with the first point escaped and both
        // wildcards translated.
        QString pattern;
        for (const QChar ch : value) {
            if (ch == '%')
                pattern += ".*";
            else if (ch == '_')
                pattern += '.';
            else
                pattern += QRegularExpression::escape(QString(ch));
        }
        // The pattern is anchored at both ends, so a search by prefix needs this open tail.
        if (options & TeGridDataSet::loPartialKey)
            pattern += ".*";
        // The point must match line breaks too, or "%" would stop at the first line of a longer
        // text.
        QRegularExpression re(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::DotMatchesEverythingOption |
                                  (cs == Qt::CaseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                             : QRegularExpression::NoPatternOption));
        return [re](const QString &t) { return re.match(t).hasMatch(); };
    }
    if (options & TeGridDataSet::loPartialKey)
        return [value, cs](const QString &t) { return t.startsWith(value, cs); };
    return [value, cs](const QString &t) { return t.compare(value, cs) == 0; };
}
} // namespace

static bool locateFrom(TeGridDataSet *ds, const QString &fieldName, const QString &value, int options,
                       int from, int step)
{
    const int f = ds->fieldIndex(fieldName);
    if (f < 0 || !ds->isActive())
        return false;
    const auto match = locateMatcher(value, options);
    const int n = ds->rowCount();
    // A start outside the rows ends the loop at once: ExtLocatePrior on row 0 starts at -1 and
    // returns false, and ExtLocateNext on the last row does likewise.
    for (int r = from; r >= 0 && r < n; r += step) {
        if (match(ds->fieldText(r, f))) {
            ds->setCurrentRow(r);
            return true;
        }
    }
    return false;
}

bool TeGridDataSet::ExtLocate(const QString &fieldName, const QString &value, int options)
{
    return locateFrom(this, fieldName, value, options, 0, 1);
}

bool TeGridDataSet::ExtLocateNext(const QString &fieldName, const QString &value, int options)
{
    return locateFrom(this, fieldName, value, options, currentRow() + 1, 1);
}

bool TeGridDataSet::ExtLocatePrior(const QString &fieldName, const QString &value, int options)
{
    return locateFrom(this, fieldName, value, options, currentRow() - 1, -1);
}

void TeMemDataSet::open()
{
    // The hook runs before anything changes, so an exception from it leaves the dataset as it was.
    if (failOpen)
        failOpen(m_where);
    ++opens;
    m_active = true;
    m_state = DsState::Browse;
    if (m_recordFilter) {
        // Rows are moved, not copied: the refused ones wait in m_hidden until close. The filter
        // sees a null for a field index outside the row.
        std::vector<Row> shown;
        for (Row &r : m_rows) {
            const bool keep =
                m_recordFilter([&r](int f) { return f >= 0 && f < int(r.size()) ? r[f] : QVariant(); });
            (keep ? shown : m_hidden).push_back(std::move(r));
        }
        m_rows = std::move(shown);
    }
    sortRows();
    m_cur = m_rows.empty() ? -1 : 0;
    emit dataReset();
    emit currentRowChanged(m_cur);
}

void TeMemDataSet::close()
{
    // Rows a client-side condition hid come back (after the others) for the next open.
    for (Row &r : m_hidden)
        m_rows.push_back(std::move(r));
    m_hidden.clear();
    // The state is cleared before the signal, so listeners already find zero rows.
    m_active = false;
    m_state = DsState::Inactive;
    m_cur = -1;
    emit dataReset();
}

// ORDER BY over field names or 1-based positions, each optionally followed by "desc".
void TeMemDataSet::sortRows()
{
    struct Key {
        int f;
        bool desc;
    };
    // Example: "2 desc, name" gives the keys {1, true} and {index of name, false}. Unknown names
    // and positions out of range are skipped.
    std::vector<Key> keys;
    for (const QString &part : m_order.split(',', Qt::SkipEmptyParts)) {
        const QStringList words = part.simplified().split(' ');
        if (words.isEmpty())
            continue;
        bool num = false;
        int f = words[0].toInt(&num);
        f = num ? f - 1 : fieldIndex(words[0]);
        if (f < 0 || f >= fieldCount())
            continue;
        keys.push_back({f, words.size() > 1 && words[1].compare("desc", Qt::CaseInsensitive) == 0});
    }
    if (keys.empty())
        return;
    // A null is less than any value, so nulls come first ascending and last descending. Values
    // that cannot be compared count as equal.
    auto less = [](const QVariant &a, const QVariant &b) {
        if (a.isNull() || b.isNull())
            return a.isNull() && !b.isNull();
        return QVariant::compare(a, b) == QPartialOrdering::Less;
    };
    // The sort is stable, so rows equal in every key keep their order. Equal rows must return
    // false in both directions, as the sort requires a strict order.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Row &a, const Row &b) {
        for (const Key &k : keys) {
            if (less(a[k.f], b[k.f]))
                return !k.desc;
            if (less(b[k.f], a[k.f]))
                return k.desc;
        }
        return false;
    });
}

int TeMemDataSet::rowCount() const
{
    if (!m_active)
        return 0;
    return int(m_rows.size()) + (m_state == DsState::Insert ? 1 : 0);
}

QVariant TeMemDataSet::value(int row, int f) const
{
    if (!m_active || row < 0 || f < 0 || f >= fieldCount())
        return {};
    // While inserting, rows below the new one are shifted by one. With m_insertAt 2, row 1 is
    // m_rows[1], row 2 is the buffer and row 3 is m_rows[2].
    if (m_state == DsState::Insert) {
        if (row == m_insertAt)
            return m_buffer[f];
        if (row > m_insertAt)
            --row;
    } else if (m_state == DsState::Edit && row == m_cur) {
        return m_buffer[f];
    }
    if (row >= int(m_rows.size()))
        return {};
    return m_rows[row][f];
}

void TeMemDataSet::setCurrentRow(int row)
{
    // The current row must not move during an edit, because post and value use m_cur to place the
    // buffer.
    if (!m_active || m_state != DsState::Browse)
        return;
    // With three rows 9 becomes 2 and -5 becomes 0; without rows the result is -1.
    row = std::clamp(row, m_rows.empty() ? -1 : 0, int(m_rows.size()) - 1);
    if (row == m_cur)
        return;
    m_cur = row;
    emit currentRowChanged(m_cur);
}

void TeMemDataSet::insert()
{
    if (!m_active || m_state != DsState::Browse)
        return;
    m_insertAt = m_cur < 0 ? 0 : m_cur + 1;
    m_buffer.assign(m_fields.size(), QVariant());
    // Set before rowsInsertedAt, so that rowCount already includes the new row when listeners ask.
    // The row enters m_rows at post.
    m_state = DsState::Insert;
    emit rowsInsertedAt(m_insertAt, 1);
    m_cur = m_insertAt;
    emit currentRowChanged(m_cur);
    emit stateChanged();
}

void TeMemDataSet::edit()
{
    if (!m_active || m_state != DsState::Browse || m_cur < 0)
        return;
    // The edit works on a copy, so cancel has nothing to restore in m_rows.
    m_buffer = m_rows[m_cur];
    m_state = DsState::Edit;
    emit stateChanged();
}

void TeMemDataSet::setValue(int f, const QVariant &v)
{
    if (m_state != DsState::Edit && m_state != DsState::Insert)
        return;
    if (failSetValue)
        failSetValue(f, v);
    m_buffer[f] = v;
    emit rowUpdated(m_cur);
}

void TeMemDataSet::post()
{
    if (m_state == DsState::Browse || m_state == DsState::Inactive)
        return;
    // An exception from the hook leaves state and buffer untouched, so the record can be corrected
    // and posted again or cancelled.
    if (failPost)
        failPost(m_buffer);
    if (m_state == DsState::Insert)
        m_rows.insert(m_rows.begin() + m_insertAt, m_buffer);
    else
        m_rows[m_cur] = m_buffer;
    // After an insert m_rows has grown by one while the extra row of the Insert state goes away.
    // The row count stays the same, so rowUpdated is enough.
    m_state = DsState::Browse;
    if (m_autoCommit)
        ++commits;
    emit rowUpdated(m_cur);
    emit stateChanged();
}

void TeMemDataSet::cancel()
{
    if (m_state == DsState::Insert) {
        // Left before the signal, so that rowCount no longer counts the dropped row.
        m_state = DsState::Browse;
        const int at = m_insertAt;
        emit rowsRemovedAt(at, 1);
        // Returns to the row the insert started from. With three rows and an insert at 2, min
        // gives 2 and the next step 1; with an insert at 3, min already gives 2.
        m_cur = m_rows.empty() ? -1 : std::min(at, int(m_rows.size()) - 1);
        if (at > 0 && m_cur >= at)
            m_cur = at - 1;
        emit currentRowChanged(m_cur);
        emit stateChanged();
    } else if (m_state == DsState::Edit) {
        m_state = DsState::Browse;
        emit rowUpdated(m_cur);
        emit stateChanged();
    }
}

void TeMemDataSet::deleteCurrent()
{
    if (!m_active || m_state != DsState::Browse || m_cur < 0)
        return;
    if (failDelete)
        failDelete(m_rows[m_cur]);
    const int at = m_cur;
    m_rows.erase(m_rows.begin() + at);
    emit rowsRemovedAt(at, 1);
    // The following row moves up into the gap; after deleting the last row the one before it
    // becomes current. The signal below is sent even if the index is unchanged, since another row
    // now stands there.
    m_cur = m_rows.empty() ? -1 : std::min(at, int(m_rows.size()) - 1);
    if (m_autoCommit)
        ++commits;
    emit currentRowChanged(m_cur);
}
