// Notebooks, and the note counts of the source-list nodes.
#include "pendrastorage.h"

#include "notefilter.h"
#include "text/stringutil.h"

using namespace Qt::StringLiterals;

namespace pendra {

// --- notebooks ---

std::optional<PDCategory> PendraStorage::addCategory(const QString& name, int accessLevel,
                                                     const QString& /*pid*/,
                                                     const PDCategory* parent, StoreContext& ctx) {
    // The new notebook takes the context's account uid. The parent is optional, and without one
    // the parent field stays unset.
    PDCategory category;
    category.setName(name);
    category.setAccesslevel(accessLevel);
    if (parent)
        category.setParent(parent->id());
    category.setUid(ctx.accountUid());
    if (!ctx.save(category))
        return std::nullopt;
    return category;
}

void PendraStorage::updateCategory(PDCategory& category, const QString& name, int accessLevel,
                                   StoreContext& ctx) {
    category.setName(name);
    category.setAccesslevel(accessLevel);
    ctx.save(category);
}

void PendraStorage::updateCategoryBystatus(PDCategory& category, StoreContext& ctx) {
    // Only the two flags are set here; save writes them together with any other pending changes of
    // the record.
    category.setIsUpdate(1);
    category.setIsFinish(1);
    ctx.save(category);
}

void PendraStorage::deleteCategoryAndNote(PDCategory& category, StoreContext& ctx) {
    // The notebook's flags and its notes' flags change in one transaction, and roll back together
    // if the guard is left uncommitted.
    StoreTransaction tx(ctx);
    category.setIsDelete(1);
    category.setIsFinish(1);
    ctx.save(category);
    // Its own notes go to the trash with it; sub-notebooks are not touched.
    SqlStatement st = ctx.prepare("UPDATE Note SET isDelete = 1, isFinish = CASE WHEN rid IS NULL "
                                  "THEN 0 ELSE 1 END WHERE category = ?");
    // Notes without an rid get isFinish 0 and the others 1. This is the same rule
    // deleteNoteByStatus applies to a single note.
    st.bind(1, category.id());
    st.exec();
    // Resetting st releases the borrowed statement before the commit.
    st = SqlStatement();
    tx.commit();
}

std::optional<PDCategory> PendraStorage::getCategoryByEntityID(const QString& rid,
                                                               StoreContext& ctx) {
    QList<PDCategory> rows =
        ctx.fetch<PDCategory>("rid IS ? AND uid IS ?", {rid, ctx.accountUidValue()}, nullptr, 1);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

qint64 PendraStorage::categoryIdByEntityID(const QString& rid, StoreContext& ctx) {
    SqlStatement st = ctx.prepare("SELECT id FROM PDCategory WHERE rid IS ? AND uid IS ? LIMIT 1");
    st.bind(1, rid);
    st.bind(2, ctx.accountUidValue());
    // Returns 0 when nothing matches; fetchById also treats ids of 0 or less as absent.
    return st.next() ? st.int64(0) : 0;
}

std::optional<PDCategory> PendraStorage::getDefaultCategory(const QString& chosenId,
                                                            StoreContext& ctx) {
    // A chosen id made only of spaces and tabs counts as no choice.
    const QString chosen = trimSpacesAndTabs(chosenId);
    if (!chosen.isEmpty()) {
        // A chosen notebook whose row no longer exists falls back to the account's default.
        if (auto category = existingObject<PDCategory>(chosen, ctx))
            return category;
    }
    QList<PDCategory> rows;
    // toInt() gives -1 only for the uid text "-1"; a null or non-numeric uid gives 0. A uid of
    // "-1" takes the lowest-id accesslevel-0 notebook, while any other uid takes the one flagged
    // ndefault.
    if (ctx.accountUid().toInt() != -1)
        rows = ctx.fetch<PDCategory>("ndefault = 1 AND accesslevel = 0 AND uid IS ?",
                                     {ctx.accountUidValue()}, nullptr, 1);
    else
        rows =
            ctx.fetch<PDCategory>("accesslevel = 0 AND uid IS ?", {ctx.accountUidValue()}, "id", 1);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

QList<PDCategory> PendraStorage::getCategoryListByAccesslevel(int accessLevel, const QString& order,
                                                              StoreContext& ctx) {
    const char* orderBy = "ndefault DESC";
    // A null order or "name" sorts by name. "count" sorts by count descending with ties by name
    // descending. Any other text sorts only by ndefault.
    if (order.isNull() || order == u"name"_s)
        orderBy = "name ASC, ndefault DESC";
    else if (order == u"count"_s)
        orderBy = "count DESC, name DESC, ndefault DESC";
    // Notebooks flagged deleted are left out.
    return ctx.fetch<PDCategory>("uid IS ? AND accesslevel = ? AND isDelete = 0",
                                 {ctx.accountUidValue(), accessLevel}, orderBy);
}

// --- counts ---

namespace {
// A null ctx falls back to the thread's context; without either, the count is 0.
qint64 countNotes(StoreContext* ctx, NoteFilter::Node node, const QVariant& arg = QVariant()) {
    if (!ctx)
        ctx = PendraStorage::managedObjectContextByThread();
    return ctx ? NoteFilter::count(*ctx, node, arg) : 0;
}
} // namespace

qint64 PendraStorage::queryNoteCountByUserID(StoreContext* ctx) {
    return countNotes(ctx, NoteFilter::Node::All);
}

qint64 PendraStorage::queryTrashCountByUserID(StoreContext* ctx) {
    return countNotes(ctx, NoteFilter::Node::Trash);
}

qint64 PendraStorage::queryStaredCountByUserID(StoreContext* ctx) {
    return countNotes(ctx, NoteFilter::Node::Starred);
}

qint64 PendraStorage::queryUnSyncCountByUserID(StoreContext* ctx) {
    return countNotes(ctx, NoteFilter::Node::Unsynced);
}

qint64 PendraStorage::queryRecentOpenCountByUserID(StoreContext* ctx) {
    return countNotes(ctx, NoteFilter::Node::Recent);
}

qint64 PendraStorage::getNoteCountByTag(const QString& tagName, StoreContext* ctx) {
    return countNotes(ctx, NoteFilter::Node::Tag, tagName);
}

// Only counts; updateNoteCountByCategory also stores the result on the record, which stays unsaved
// until the caller saves it.
qint64 PendraStorage::getNoteCountByCategory(const PDCategory& category, StoreContext& ctx) {
    return NoteFilter::count(ctx, NoteFilter::Node::Notebook, category.id());
}

qint64 PendraStorage::updateNoteCountByCategory(PDCategory& category, StoreContext& ctx) {
    const qint64 n = NoteFilter::count(ctx, NoteFilter::Node::Notebook, category.id());
    category.setCount(n);
    return n;
}

} // namespace pendra
