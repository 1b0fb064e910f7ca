#include "notelistquery.h"

#include "preferences.h"
#include "settingskeys.h"
#include "store/pendrastorage.h"
#include "store/sqlstatement.h"
#include "text/stringutil.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

// Columns the list shows, in the order read below.
const char* const kSelect =
    "SELECT n.id, n.title, n.abstracts, n.updatetime, n.createtime, n.ordercreatedatemonth, "
    "n.orderupdatedatemonth, n.category, n.accesslevel, n.encrypted, n.tag, n.pdimportance, n.rid, "
    "n.isDelete, n.isUpdate, n.realdelete, n.lastviewdate, n.uid, c.name "
    "FROM Note n LEFT JOIN PDCategory c ON c.id = n.category WHERE ";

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
    case AttrType::Date:
        return QDateTime::fromMSecsSinceEpoch(st.int64(column));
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

QList<NoteListQuery::Entry> NoteListQuery::fetchNotes(StoreContext& ctx) const {
    QByteArray where;
    QVariantList binds;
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
    int groupAttr = Note::Orderupdatedatemonth;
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
    SqlStatement st = ctx.prepare(kSelect + where + " ORDER BY " + sortKey + dir + ", n.id" + dir);
    for (qsizetype i = 0; i < binds.size(); ++i)
        st.bind(int(i + 1), binds[i]);

    // One pass: each note goes into the bucket of its group value; buckets keep note order and
    // come out in the order of the sorted group values, which is the order of first appearance.
    QList<QVariant> headers;
    QHash<QString, qsizetype> bucketOf;
    QList<QList<Note>> buckets;
    const EntityInfo& info = Note::entityInfo();
    while (st.next()) {
        Note note;
        int column = 1;
        for (int attr : kColumns)
            note.loadValue(attr, columnValue(st, column++, info.attributes[attr].type));
        note.setIdentity(st.int64(0));
        QVariant header;
        QString key;
        if (groupAttr == Note::Title) {
            key = titleLetter(note.title());
            header = key;
        } else if (groupAttr == -1) {
            header = st.isNull(18) ? QVariant() : QVariant(st.text(18));
            key = st.isNull(18) ? u"\x01null"_s : st.text(18);
        } else {
            const QDateTime month = note.date(groupAttr);
            header = month.isValid() ? QVariant(month) : QVariant();
            key = month.isValid() ? QString::number(month.toMSecsSinceEpoch()) : u"\x01null"_s;
        }
        auto it = bucketOf.constFind(key);
        if (it == bucketOf.constEnd()) {
            it = bucketOf.insert(key, buckets.size());
            buckets.append(QList<Note>());
            headers.append(header);
        }
        buckets[*it].append(std::move(note));
    }

    QList<Entry> out;
    for (qsizetype i = 0; i < buckets.size(); ++i) {
        out.append({true, headers[i], Note()});
        for (Note& n : buckets[i])
            out.append({false, QVariant(), std::move(n)});
    }
    return out;
}

} // namespace pendra
