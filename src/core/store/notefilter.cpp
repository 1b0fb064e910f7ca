#include "notefilter.h"

#include "sqlstatement.h"
#include "storecontext.h"

namespace pendra {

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
        return "n.isDelete = 1 AND n.realdelete IS NULL";
    case Node::Unsynced:
        return "((n.rid IS NULL AND n.isDelete = 0) OR (n.isUpdate = 1 AND n.isDelete = 0))";
    case Node::Recent:
        return "(n.isDelete = 0 AND n.lastviewdate IS NOT NULL)";
    case Node::Other:
        break;
    }
    return {};
}

QByteArray NoteFilter::accountCondition(Node node, const QVariant& arg, const StoreContext& ctx,
                                        QVariantList& binds) {
    QByteArray where = condition(node, arg, binds);
    if (where.isEmpty())
        return where;
    binds.append(ctx.accountUidValue());
    return where + " AND n.uid IS ?";
}

qint64 NoteFilter::count(StoreContext& ctx, Node node, const QVariant& arg) {
    QVariantList binds;
    const QByteArray where = accountCondition(node, arg, ctx, binds);
    if (where.isEmpty())
        return 0;
    SqlStatement st = ctx.prepare("SELECT count(*) FROM Note n WHERE " + where);
    for (int i = 0; i < binds.size(); ++i)
        st.bind(i + 1, binds[i]);
    return st.next() ? st.int64(0) : 0;
}

} // namespace pendra
