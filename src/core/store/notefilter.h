#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace pendra {

class StoreContext;

// Which notes each source-list node holds: one condition per node over the note table (aliased
// "n"), so the node counts and the note list can never disagree.
class NoteFilter {
public:
    enum class Node { Notebook, Tag, All, Starred, Trash, Unsynced, Recent, Other };

    // The node's condition, without the account; `arg` is the notebook's row id or the tag name
    // and lands in `binds`. Empty for a node without notes.
    static QByteArray condition(Node node, const QVariant& arg, QVariantList& binds);
    // The condition for the account of `ctx` as well; its parameters in `binds`.
    static QByteArray accountCondition(Node node, const QVariant& arg, const StoreContext& ctx,
                                       QVariantList& binds);
    // How many of the account's notes the node holds.
    static qint64 count(StoreContext& ctx, Node node, const QVariant& arg = QVariant());
    // The count of every tag in `names` by the tag node's rule, from one pass over the notes' tag
    // strings instead of one per tag: a name holds no comma, so it can only lie inside one item
    // of a tag string. (A name with a comma is counted on its own.)
    static QHash<QString, qint64> countTags(StoreContext& ctx, const QStringList& names);
};

} // namespace pendra
