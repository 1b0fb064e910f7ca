#include "notelistquery.h"

#include "preferences.h"
#include "settingskeys.h"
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

QVariant columnValue(const SqlStatement& st, int column, AttrType type) {
    if (st.isNull(column))
        return {};
    switch (type) {
    case AttrType::String:
        return st.text(column);
    case AttrType::Real:
        return st.real(column);
    case AttrType::Date: // UTC: the same instant, without a local-time conversion per row
        return QDateTime::fromMSecsSinceEpoch(st.int64(column), Qt::UTC);
    default:
        return st.int64(column);
    }
}

} // namespace

void NoteListQuery::loadSortPreferences() {
    Preferences& p = Preferences::standard();
    sortIndex = int(p.integerForKey(settings::kNoteSortIndex));
    reverse = p.boolForKey(settings::kNoteSortByReverse);
}

QString NoteListQuery::titleLetter(const QString& title) {
    const QString trimmed = trimSpacesAndTabs(title);
    if (trimmed.isEmpty())
        return u""_s;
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

QByteArray NoteListQuery::statement(const char* columns, QVariantList& binds,
                                    int& groupAttr) const {
    QByteArray where;
    switch (node) {
    case Node::Notebook:
        where = "n.isDelete = 0 AND n.category = ?";
        binds.append(notebookId);
        break;
    case Node::Tag:
        where = "n.isDelete = 0 AND pd_contains(n.tag, ?)";
        binds.append(tagName);
        break;
    case Node::All:
        where = "n.isDelete = 0";
        break;
    case Node::Starred:
        where = "n.isDelete = 0 AND n.pdimportance = '1'";
        break;
    case Node::Trash:
        where = "n.isDelete = 1 AND n.realdelete IS NULL";
        break;
    case Node::Unsynced:
        where = "((n.rid IS NULL AND n.isDelete = 0) OR (n.isUpdate = 1 AND n.isDelete = 0))";
        break;
    case Node::Recent:
        where = "(n.isDelete = 0 AND n.lastviewdate IS NOT NULL)";
        break;
    case Node::Other:
        return {};
    }
    const QString uid = PendraStorage::currentUid();
    where += " AND n.uid IS ?";
    binds.append(uid.isNull() ? QVariant() : QVariant(uid));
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
    return QByteArray("SELECT ") + columns +
           " FROM Note n LEFT JOIN PDCategory c ON c.id = n.category WHERE " + where +
           " ORDER BY " + sortKey + dir + ", n.id" + dir;
}

Note NoteListQuery::readNote(const SqlStatement& st) {
    Note note;
    const EntityInfo& info = Note::entityInfo();
    int column = 1;
    for (int attr : kColumns)
        note.loadValue(attr, columnValue(st, column++, info.attributes[attr].type));
    note.setIdentity(st.int64(0));
    return note;
}

QList<NoteListQuery::Entry> NoteListQuery::fetchNotes(StoreContext& ctx) const {
    QVariantList binds;
    int groupAttr = 0;
    const QByteArray sql = statement(kColumnsSql, binds, groupAttr);
    if (sql.isEmpty())
        return {};
    SqlStatement st = ctx.prepare(sql);
    for (qsizetype i = 0; i < binds.size(); ++i)
        st.bind(int(i + 1), binds[i]);

    // One pass: each note is read in list order and its group value looked up; groups come out
    // in the order of the sorted group values, which is their order of first appearance.
    std::deque<Note> notes; // grows without moving what it holds
    QList<QVariant> headers;
    QList<QList<qsizetype>> members;
    QHash<QString, qsizetype> groupOfText;
    QHash<qint64, qsizetype> groupOfMonth;
    const bool monthGroups =
        groupAttr == Note::Ordercreatedatemonth || groupAttr == Note::Orderupdatedatemonth;
    const int monthColumn = groupAttr == Note::Ordercreatedatemonth ? 5 : 6; // in kSelect
    while (st.next()) {
        Note& note = notes.emplace_back(readNote(st));
        qsizetype group = -1;
        auto newGroup = [&](const QVariant& header) {
            headers.append(header);
            members.append(QList<qsizetype>());
            return headers.size() - 1;
        };
        if (monthGroups) {
            const qint64 key =
                st.isNull(monthColumn) ? std::numeric_limits<qint64>::min() : st.int64(monthColumn);
            auto it = groupOfMonth.constFind(key);
            if (it == groupOfMonth.constEnd()) // local time: headers show local months
                it = groupOfMonth.insert(
                    key, newGroup(st.isNull(monthColumn)
                                      ? QVariant()
                                      : QVariant(QDateTime::fromMSecsSinceEpoch(key))));
            group = *it;
        } else {
            const bool byTitle = groupAttr == Note::Title;
            const QVariant header = byTitle ? QVariant(titleLetter(note.title()))
                                            : (st.isNull(18) ? QVariant() : QVariant(st.text(18)));
            const QString key = header.isNull() ? u"\x01null"_s : header.toString();
            auto it = groupOfText.constFind(key);
            if (it == groupOfText.constEnd())
                it = groupOfText.insert(key, newGroup(header));
            group = *it;
        }
        members[group].append(qsizetype(notes.size()) - 1);
    }

    QList<Entry> out;
    out.reserve(qsizetype(notes.size()) + headers.size());
    for (qsizetype g = 0; g < headers.size(); ++g) {
        Entry& h = out.emplace_back();
        h.isHeader = true;
        h.header = headers[g];
        for (qsizetype i : std::as_const(members[g])) {
            Entry& e = out.emplace_back();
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
    const QByteArray sql = statement(
        "n.id, n.title, n.ordercreatedatemonth, n.orderupdatedatemonth, c.name", binds, groupAttr);
    if (sql.isEmpty())
        return rows;
    SqlStatement st = ctx.prepare(sql);
    for (qsizetype i = 0; i < binds.size(); ++i)
        st.bind(int(i + 1), binds[i]);
    QList<QVariant> headers;
    QList<QList<qint64>> members;
    QHash<QString, qsizetype> groupOfText;
    QHash<qint64, qsizetype> groupOfMonth;
    const bool monthGroups =
        groupAttr == Note::Ordercreatedatemonth || groupAttr == Note::Orderupdatedatemonth;
    const int monthColumn = groupAttr == Note::Ordercreatedatemonth ? 2 : 3;
    qsizetype count = 0;
    auto newGroup = [&](const QVariant& header) {
        headers.append(header);
        members.append(QList<qint64>());
        return headers.size() - 1;
    };
    while (st.next()) {
        qsizetype group = -1;
        if (monthGroups) {
            const bool none = st.isNull(monthColumn);
            const qint64 key = none ? std::numeric_limits<qint64>::min() : st.int64(monthColumn);
            auto it = groupOfMonth.constFind(key);
            if (it == groupOfMonth.constEnd())
                it = groupOfMonth.insert(
                    key,
                    newGroup(none ? QVariant() : QVariant(QDateTime::fromMSecsSinceEpoch(key))));
            group = *it;
        } else {
            const QVariant header = groupAttr == Note::Title
                                        ? QVariant(titleLetter(st.text(1)))
                                        : (st.isNull(4) ? QVariant() : QVariant(st.text(4)));
            const QString key = header.isNull() ? u"\x01null"_s : header.toString();
            auto it = groupOfText.constFind(key);
            if (it == groupOfText.constEnd())
                it = groupOfText.insert(key, newGroup(header));
            group = *it;
        }
        members[group].append(st.int64(0));
        ++count;
    }
    rows.m_rows.reserve(count + headers.size());
    for (qsizetype g = 0; g < headers.size(); ++g) {
        rows.m_rows.append({headers[g], 0});
        for (qint64 id : std::as_const(members[g]))
            rows.m_rows.append({QVariant(), id});
    }
    return rows;
}

const Note& NoteListQuery::Rows::note(qsizetype row) const {
    static const Note none;
    const qint64 id = m_rows[row].noteId;
    if (id == 0)
        return none;
    if (auto it = m_loaded.constFind(id); it != m_loaded.constEnd())
        return *it;
    // Load this row's batch: the next hundred note rows from here.
    QByteArray ids;
    for (qsizetype r = row, taken = 0; r < m_rows.size() && taken < kBatchSize; ++r) {
        if (m_rows[r].noteId == 0 || m_loaded.contains(m_rows[r].noteId))
            continue;
        ids += (ids.isEmpty() ? "" : ",") + QByteArray::number(m_rows[r].noteId);
        ++taken;
    }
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
