/*
 * Builds the SQL condition for each source-list node and counts notes with it. condition gives the
 * bare fragment and appends its parameter, and accountCondition adds the account match after it.
 * count and countTags prepare statements over Note aliased n and bind the collected values in
 * order to positions 1, 2, and so on. countTags reads the account's live tag strings once and
 * answers every requested name from that in-memory index.
 */
#include "notefilter.h"

#include "sqlstatement.h"
#include "storecontext.h"

#include <QList>
#include <sqlite3.h>

namespace pendra {

// A fragment with a '?' appends exactly one value to binds, and the others append nothing, so
// binds stays in the same order as the placeholders.
QByteArray NoteFilter::condition(Node node, const QVariant& arg, QVariantList& binds) {
    switch (node) {
    case Node::Notebook:
        binds.append(arg);
        return "n.isDelete = 0 AND n.category = ?";
    case Node::Tag:
        binds.append(arg);
        return "n.isDelete = 0 AND pd_contains(n.tag, ?)";
    case Node::All:
        return "n.isDelete = 0";
    case Node::Starred:
        return "n.isDelete = 0 AND n.pdimportance = '1'";
    case Node::Trash:
        // Soft-deleted notes whose realdelete is still null, meaning they have not been deleted
        // for good.
        return "n.isDelete = 1 AND n.realdelete IS NULL";
    case Node::Unsynced:
        // Live notes that either have no rid yet or are flagged as updated.
        return "((n.rid IS NULL AND n.isDelete = 0) OR (n.isUpdate = 1 AND n.isDelete = 0))";
    case Node::Recent:
        return "(n.isDelete = 0 AND n.lastviewdate IS NOT NULL)";
    // Other yields an empty condition, which callers read as "this node holds no notes".
    case Node::Other:
        break;
    }
    return {};
}

QByteArray NoteFilter::accountCondition(Node node, const QVariant& arg, const StoreContext& ctx,
                                        QVariantList& binds) {
    QByteArray where = condition(node, arg, binds);
    // An empty condition is returned as is, with no account parameter added to binds.
    if (where.isEmpty())
        return where;
    // Appended after the node's own parameter because the uid placeholder comes last; SQL IS also
    // matches a null uid against a null account value.
    binds.append(ctx.accountUidValue());
    return where + " AND n.uid IS ?";
}

qint64 NoteFilter::count(StoreContext& ctx, Node node, const QVariant& arg) {
    QVariantList binds;
    const QByteArray where = accountCondition(node, arg, ctx, binds);
    // A node without notes counts 0 without touching the database.
    if (where.isEmpty())
        return 0;
    SqlStatement st = ctx.prepare("SELECT count(*) FROM Note n WHERE " + where);
    // SQLite parameter positions start at 1.
    for (int i = 0; i < binds.size(); ++i)
        st.bind(i + 1, binds[i]);
    return st.next() ? st.int64(0) : 0;
}

QHash<QString, qint64> NoteFilter::countTags(StoreContext& ctx, const QStringList& names) {
    QHash<QString, qint64> counts;
    // With no names, the tag query is never run.
    if (names.isEmpty())
        return counts;
    QVariantList binds;
    const QByteArray where = accountCondition(Node::All, QVariant(), ctx, binds);
    SqlStatement st =
        ctx.prepare("SELECT n.tag FROM Note n WHERE " + where + " AND length(n.tag) > 0");
    for (int i = 0; i < binds.size(); ++i)
        st.bind(i + 1, binds[i]);

    // Every distinct item of the tag strings, case-folded once, with the notes that carry it.
    QHash<QByteArray, qsizetype> itemOfBytes;
    QList<QString> items;
    QList<QList<qint32>> notesOfItem;
    // The ordinal of the current row, not the note's id, used to index seenFor.
    qint32 notes = 0;
    while (st.next()) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), 0));
        const int size = sqlite3_column_bytes(st.handle(), 0);
        // For "a,,b" (size 4), the items "a" (0..1) and "b" (3..4) are taken, and the empty item
        // at 2 is skipped; a trailing comma ends the loop because begin reaches size.
        for (int begin = 0; begin < size;) {
            int end = begin;
            while (end < size && text[end] != ',')
                ++end;
            if (end > begin) {
                // A view into SQLite's buffer, which the next step replaces, so the key stored at
                // insert is a deep copy.
                const QByteArray bytes = QByteArray::fromRawData(text + begin, end - begin);
                auto it = itemOfBytes.constFind(bytes);
                if (it == itemOfBytes.constEnd()) {
                    it = itemOfBytes.insert(QByteArray(bytes.constData(), bytes.size()),
                                            items.size());
                    items.append(QString::fromUtf8(bytes).toCaseFolded());
                    notesOfItem.append(QList<qint32>());
                }
                QList<qint32>& carriers = notesOfItem[*it];
                // Ordinals only grow, so checking the last entry suffices: "x,x" in row 3 records
                // 3 only once.
                if (carriers.isEmpty() || carriers.last() != notes) // an item twice in one note
                    carriers.append(notes);
            }
            begin = end + 1;
        }
        ++notes;
    }

    // One slot per row; a fresh stamp for each name avoids clearing the array between names.
    QList<quint32> seenFor(notes, 0);
    quint32 stamp = 0;
    for (const QString& name : names) {
        // A name listed twice is computed only once.
        if (counts.contains(name))
            continue;
        if (name.contains(u',')) {
            // Such a name can span several items, so it falls back to one count query for the Tag
            // node.
            counts.insert(name, count(ctx, Node::Tag, name));
            continue;
        }
        const QString needle = name.toCaseFolded();
        qint64 n = 0;
        ++stamp;
        // Matching is case-folded substring search, so "ab" matches the item "Tab"; an empty name
        // counts 0.
        if (!needle.isEmpty()) {
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (!items[i].contains(needle))
                    continue;
                for (qint32 note : std::as_const(notesOfItem[i])) {
                    if (seenFor[note] != stamp) { // a note with two matching items counts once
                        seenFor[note] = stamp;
                        ++n;
                    }
                }
            }
        }
        counts.insert(name, n);
    }
    return counts;
}

} // namespace pendra
