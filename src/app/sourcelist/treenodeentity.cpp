/*
 * One node's data and ownership. Children are owned through unique_ptr, and each child points back
 * to its parent. The node kind is turned into a NoteFilter query that produces its count. addChild
 * sets the parent link that indexInParent and the model's parent() depend on. refreshCount
 * combines filterNode and filterArgument into a single count call.
 */
#include "treenodeentity.h"

#include "store/pendrastorage.h"

namespace pendra {

TreeNodeEntity::TreeNodeEntity(int type, const QString& nodeName, const QString& objectIDURL,
                               qint64 recordId)
    : type(type)
    , nodeName(nodeName)
    , objectIDURL(objectIDURL)
    , recordId(recordId) {}

// Takes ownership of the child. The returned pointer stays valid while this node keeps the child.
TreeNodeEntity* TreeNodeEntity::addChild(std::unique_ptr<TreeNodeEntity> child) {
    child->parent = this;
    childNodes.push_back(std::move(child));
    return childNodes.back().get();
}

NoteFilter::Node TreeNodeEntity::filterNode() const {
    switch (type) {
    case Notebook:
        return NoteFilter::Node::Notebook;
    case Tag:
        return NoteFilter::Node::Tag;
    case AllNotes:
        return NoteFilter::Node::All;
    case Starred:
        return NoteFilter::Node::Starred;
    case Trash:
        return NoteFilter::Node::Trash;
    case Unsynced:
        return NoteFilter::Node::Unsynced;
    case RecentlyViewed:
        return NoteFilter::Node::Recent;
    default:
        return NoteFilter::Node::Other;
    }
}

// Notebooks are filtered by row id and tags by name. Every other kind passes an empty argument.
QVariant TreeNodeEntity::filterArgument() const {
    if (type == Notebook)
        return recordId;
    if (type == Tag)
        return nodeName;
    return {};
}

bool TreeNodeEntity::isSpecial() const {
    return type == AllNotes || type == Starred || type == Trash || type == Unsynced ||
           type == RecentlyViewed;
}

// Groups and any unlisted type map to Other and count 0 without querying the store.
void TreeNodeEntity::refreshCount(StoreContext& ctx) {
    const NoteFilter::Node node = filterNode();
    nodeCount =
        node == NoteFilter::Node::Other ? 0 : NoteFilter::count(ctx, node, filterArgument());
}

// A linear scan of the parent's children. It returns -1 when there is no parent or this node is
// not among them.
int TreeNodeEntity::indexInParent() const {
    if (!parent)
        return -1;
    for (size_t i = 0; i < parent->childNodes.size(); ++i)
        if (parent->childNodes[i].get() == this)
            return int(i);
    return -1;
}

} // namespace pendra
