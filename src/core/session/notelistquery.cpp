/*
 * Builds the middle list's SQL from the query's node, search text and sort settings, then turns
 * the sorted rows into a flat list of group headers, each followed by its notes. fetchNotes reads
 * every listed column at once into Note objects. fetchRows reads only ids and group values;
 * Rows::note later loads notes in batches of up to a hundred through the same store context, which
 * must outlive the Rows. Both paths share statement for the WHERE and ORDER BY clauses and Grouper
 * for assigning rows to groups in the order the groups first appear.
 */
#include "notelistquery.h"

#include "store/notefilter.h"

#include "base/preferences.h"
#include "base/settingskeys.h"
#include "store/pendrastorage.h"
#include "store/sqlstatement.h"
#include "text/stringutil.h"

#include <QHash>
#include <QTimeZone>
#include <deque>
#include <limits>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

// Columns the list shows, in the order read below.
const char* const kColumnsSql =
    "n.id, n.title, n.abstracts, n.updatetime, n.createtime, n.ordercreatedatemonth, "
    "n.orderupdatedatemonth, n.category, n.accesslevel, n.encrypted, n.tag, n.pdimportance, n.rid, "
    "n.isDelete, n.isUpdate, n.realdelete, n.lastviewdate, n.uid, c.name";
constexpr int kBatchSize = 100;

// Attributes for result columns 1 to 17, in kColumnsSql's order after n.id, which is column 0.
// Column 18, c.name, is read only for grouping. Reordering one list without the other loads values
// into the wrong attributes.
const int kColumns[] = {Note::Title,
                        Note::Abstracts,
                        Note::Updatetime,
                        Note::Createtime,
                        Note::Ordercreatedatemonth,
                        Note::Orderupdatedatemonth,
                        Note::Category,
                        Note::Accesslevel,
                        Note::Encrypted,
                        Note::Tag,
                        Note::Pdimportance,
                        Note::Rid,
                        Note::IsDelete,
                        Note::IsUpdate,
                        Note::Realdelete,
                        Note::Lastviewdate,
                        Note::Uid};

// Numbers the rows' groups in order of first appearance, which is the order of the sorted group
// values. Reads the group value from the row's columns: the title, the month start, or the
// notebook's name.
class Grouper {
public:
    // Month grouping uses the create-month column only for Ordercreatedatemonth and the
    // update-month column otherwise. Title groups by Title. -1, or any value that is neither a
    // month nor Title, groups by notebook name.
    Grouper(int groupAttr, int titleColumn, int createMonthColumn, int updateMonthColumn,
            int nameColumn)
        : m_byMonth(groupAttr == Note::Ordercreatedatemonth ||
                    groupAttr == Note::Orderupdatedatemonth)
        , m_byTitle(groupAttr == Note::Title)
        , m_titleColumn(titleColumn)
        , m_monthColumn(groupAttr == Note::Ordercreatedatemonth ? createMonthColumn
                                                                : updateMonthColumn)
        , m_nameColumn(nameColumn) {}

    qsizetype groupOf(const SqlStatement& st) {
        if (m_byMonth) {
            const bool none = st.isNull(m_monthColumn);
            // A null month gets the smallest qint64 as its key and a null header.
            const qint64 key = none ? std::numeric_limits<qint64>::min() : st.int64(m_monthColumn);
            auto it = m_ofMonth.constFind(key);
            if (it == m_ofMonth.constEnd()) // local time: headers show local months
                it = m_ofMonth.insert(
                    key, add(none ? QVariant() : QVariant(QDateTime::fromMSecsSinceEpoch(key))));
            return *it;
        }
        const QVariant header =
            m_byTitle ? QVariant(NoteListQuery::titleLetter(st.text(m_titleColumn)))
                      : (st.isNull(m_nameColumn) ? QVariant() : QVariant(st.text(m_nameColumn)));
        // A null notebook name gets its own key, so it does not share a group with an empty name.
        // A title letter is never null; an empty title groups under "".
        const QString key = header.isNull() ? u"\x01null"_s : header.toString();
        auto it = m_ofText.constFind(key);
        if (it == m_ofText.constEnd())
            it = m_ofText.insert(key, add(header));
        return *it;
    }

    QList<QVariant> headers;
    QList<QList<qint64>> members; // per group, what the caller files there

private:
    // Headers and members always grow together, so one group number indexes both.
    qsizetype add(const QVariant& header) {
        headers.append(header);
        members.append(QList<qint64>());
        return headers.size() - 1;
    }

    bool m_byMonth, m_byTitle;
    int m_titleColumn, m_monthColumn, m_nameColumn;
    QHash<QString, qsizetype> m_ofText;
    QHash<qint64, qsizetype> m_ofMonth;
};

} // namespace

// Values are taken as stored: statement sorts by title for any index up to 1 (negatives included),
// by notebook for 2, by creation for 3 and by update time for anything else.
void NoteListQuery::loadSortPreferences() {
    Preferences& p = Preferences::standard();
    sortIndex = int(p.integerForKey(settings::kNoteSortIndex));
    reverse = p.boolForKey(settings::kNoteSortByReverse);
}

QString NoteListQuery::titleLetter(const QString& title) {
    const QString trimmed = trimSpacesAndTabs(title);
    if (trimmed.isEmpty())
        return u""_s;
    // A leading surrogate pair is kept whole so a supplementary character is not split; for
    // example "  apple" gives "A".
    const qsizetype n = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(n).toUpper();
}

QList<Note> NoteListQuery::notesOf(const QList<Entry>& entries) {
    QList<Note> out;
    for (const Entry& e : entries)
        if (!e.isHeader)
            out.append(e.note);
    return out;
}

QByteArray NoteListQuery::statement(const char* columns, const QVariant& uid, QVariantList& binds,
                                    int& groupAttr) const {
    const QVariant arg = node == Node::Notebook ? QVariant(notebookId)
                         : node == Node::Tag    ? QVariant(tagName)
                                                : QVariant();
    // The filter's placeholders come first in binds, then the account uid, then the search text
    // three times, matching their order in the SQL.
    QByteArray where = NoteFilter::condition(node, arg, binds);
    if (where.isEmpty())
        return {};
    where += " AND n.uid IS ?";
    binds.append(uid);
    // A search of only spaces and tabs adds no filter; any other search is passed to pd_contains
    // untrimmed, surrounding spaces included.
    if (!trimSpacesAndTabs(search).isEmpty()) {
        where +=
            " AND (pd_contains(n.title, ?) OR pd_contains(n.content, ?) OR pd_contains(n.tag, ?))";
        binds << search << search << search;
    }

    const char* sortKey = "n.updatetime";
    groupAttr = Note::Orderupdatedatemonth;
    if (sortIndex <= SortTitle2) {
        sortKey = "n.title";
        groupAttr = Note::Title;
    } else if (sortIndex == SortNotebook) {
        sortKey = "c.name";
        groupAttr = -1; // the notebook's name
    } else if (sortIndex == SortCreated) {
        sortKey = "n.createtime";
        groupAttr = Note::Ordercreatedatemonth;
    }
    const QByteArray dir = reverse ? " DESC" : " ASC";
    // n.id as a second key, in the same direction, makes the order total, so notes with equal
    // titles or times always list the same way.
    return QByteArray("SELECT ") + columns +
           " FROM Note n LEFT JOIN PDCategory c ON c.id = n.category WHERE " + where +
           " ORDER BY " + sortKey + dir + ", n.id" + dir;
}

// Column 0 holds the id, set last as the note's identity; attributes start at column 1 in kColumns
// order.
Note NoteListQuery::readNote(const SqlStatement& st) {
    Note note;
    const EntityInfo& info = Note::entityInfo();
    int column = 1;
    for (int attr : kColumns)
        note.loadValue(attr, StoreContext::columnValue(st, column++, info.attributes[attr].type));
    note.setIdentity(st.int64(0));
    return note;
}

QList<NoteListQuery::Entry> NoteListQuery::fetchNotes(StoreContext& ctx) const {
    QVariantList binds;
    int groupAttr = 0;
    const QByteArray sql = statement(kColumnsSql, ctx.accountUidValue(), binds, groupAttr);
    if (sql.isEmpty())
        return {};
    SqlStatement st = ctx.prepare(sql);
    for (qsizetype i = 0; i < binds.size(); ++i)
        st.bind(int(i + 1), binds[i]);

    // One pass: each note is read in list order and filed under its group.
    std::deque<Note> notes; // grows without moving what it holds
    // Positions in kColumnsSql of the title, create month, update month and notebook name.
    Grouper groups(groupAttr, 1, 5, 6, 18);
    while (st.next()) {
        notes.emplace_back(readNote(st));
        // The group is computed from the row the note was just read from, before next() moves on;
        // the stored number is the note's position in notes.
        groups.members[groups.groupOf(st)].append(qint64(notes.size()) - 1);
    }

    QList<Entry> out;
    out.reserve(qsizetype(notes.size()) + groups.headers.size());
    for (qsizetype g = 0; g < groups.headers.size(); ++g) {
        Entry& h = out.emplace_back();
        h.isHeader = true;
        h.header = groups.headers[g];
        for (qint64 i : std::as_const(groups.members[g])) {
            Entry& e = out.emplace_back();
            // Each note is listed under exactly one group, so it can be moved out.
            e.note = std::move(notes[i]);
        }
    }
    return out;
}

NoteListQuery::Rows NoteListQuery::fetchRows(StoreContext& ctx) const {
    Rows rows;
    rows.m_ctx = &ctx;
    QVariantList binds;
    int groupAttr = 0;
    // Only the ids and the group values; the notes come later, a batch at a time.
    const QByteArray sql =
        statement("n.id, n.title, n.ordercreatedatemonth, n.orderupdatedatemonth, c.name",
                  ctx.accountUidValue(), binds, groupAttr);
    if (sql.isEmpty())
        return rows;
    SqlStatement st = ctx.prepare(sql);
    for (qsizetype i = 0; i < binds.size(); ++i)
        st.bind(int(i + 1), binds[i]);
    // Positions in this narrower select: title 1, the two months 2 and 3, notebook name 4.
    Grouper groups(groupAttr, 1, 2, 3, 4);
    qsizetype count = 0;
    while (st.next()) {
        groups.members[groups.groupOf(st)].append(st.int64(0));
        ++count;
    }
    rows.m_rows.reserve(count + groups.headers.size());
    for (qsizetype g = 0; g < groups.headers.size(); ++g) {
        // A note id of 0 marks a header row; isHeader and note() rely on it.
        rows.m_rows.append({groups.headers[g], 0});
        for (qint64 id : std::as_const(groups.members[g]))
            rows.m_rows.append({QVariant(), id});
    }
    return rows;
}

// The row must be in range. The returned reference points into m_loaded or to a static empty note,
// and a later call that loads another batch may rehash m_loaded.
const Note& NoteListQuery::Rows::note(qsizetype row) const {
    static const Note none;
    const qint64 id = m_rows[row].noteId;
    if (id == 0)
        return none;
    if (auto it = m_loaded.constFind(id); it != m_loaded.constEnd())
        return *it;
    // Load this row's batch: the next hundred note rows from here.
    QByteArray ids;
    // From the requested row onward, up to 100 note ids not yet loaded are gathered, skipping
    // headers. For example, from row 5 with a header at row 40, rows 5–39 and 41–105 are taken.
    for (qsizetype r = row, taken = 0; r < m_rows.size() && taken < kBatchSize; ++r) {
        if (m_rows[r].noteId == 0 || m_loaded.contains(m_rows[r].noteId))
            continue;
        ids += (ids.isEmpty() ? "" : ",") + QByteArray::number(m_rows[r].noteId);
        ++taken;
    }
    // The ids are joined into the SQL as numbers rather than bound. There is no account or trash
    // condition, so every listed id that still exists comes back.
    SqlStatement st = m_ctx->prepare(
        QByteArray("SELECT ") + kColumnsSql +
        " FROM Note n LEFT JOIN PDCategory c ON c.id = n.category WHERE n.id IN (" + ids + ")");
    while (st.next()) {
        Note n = readNote(st);
        m_loaded.insert(n.id(), std::move(n));
    }
    if (auto it = m_loaded.constFind(id); it != m_loaded.constEnd())
        return *it;
    return none; // removed meanwhile
}

} // namespace pendra
