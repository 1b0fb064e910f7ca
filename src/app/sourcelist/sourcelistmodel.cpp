/*
 * Presents the owned OutlineTree as a one-column Qt item model. Each index's internal pointer is
 * the TreeNodeEntity itself, so index() and parent() walk childNodes and the parent links
 * directly. rebuild hands the current tree to the builder. Only when the builder returns a new
 * tree is the model reset. Otherwise the builder's list of changed nodes is redrawn row by row,
 * and the node pointers held in the view's indexes stay valid. recount and setNodeName change a
 * node in place and emit dataChanged for that one row.
 */
#include "sourcelistmodel.h"

#include "common/strings.h"
#include "outlineviewtreenodebuilder.h"

namespace pendra {

SourceListModel::SourceListModel(QObject* parent)
    : QAbstractItemModel(parent) {}

SourceListModel::~SourceListModel() = default;

// The builder reads the current tree through &m_contents and may append the nodes it updated in
// place to changed. Those nodes are only used when no new tree comes back.
bool SourceListModel::rebuild(StoreContext& ctx, const OutlineViewTreeNodeBuilder& builder) {
    QList<TreeNodeEntity*> changed;
    std::optional<OutlineTree> fresh =
        builder.requeryOutLineViewContents(ctx, &m_contents, &changed);
    if (fresh) {
        // The reset brackets the move so views drop every index into the old nodes before the move
        // frees them. Without it, persistent indexes would keep pointers to deleted nodes.
        beginResetModel();
        m_contents = std::move(*fresh);
        endResetModel();
        return true;
    }
    // The nodes in changed are still owned by m_contents, so a per-row dataChanged is enough, and
    // the view keeps its selection and expanded rows.
    for (TreeNodeEntity* n : std::as_const(changed)) {
        const QModelIndex i = indexOf(n);
        emit dataChanged(i, i);
    }
    return false;
}

void SourceListModel::recount(const QList<TreeNodeEntity*>& nodes, StoreContext& ctx) {
    for (TreeNodeEntity* n : nodes) {
        // The row is repainted only when the count actually moves. For example, a count that stays
        // 12 emits nothing.
        const qint64 before = n->nodeCount;
        n->refreshCount(ctx);
        if (n->nodeCount != before) {
            const QModelIndex i = indexOf(n);
            emit dataChanged(i, i);
        }
    }
}

void SourceListModel::setNodeName(TreeNodeEntity* n, const QString& name) {
    // A null node or an unchanged name emits nothing.
    if (!n || n->nodeName == name)
        return;
    n->nodeName = name;
    const QModelIndex i = indexOf(n);
    emit dataChanged(i, i);
}

TreeNodeEntity* SourceListModel::node(const QModelIndex& index) const {
    // The pointer is the one createIndex stored, either a group from m_contents or a child from
    // childNodes.
    return index.isValid() ? static_cast<TreeNodeEntity*>(index.internalPointer()) : nullptr;
}

QModelIndex SourceListModel::indexOf(const TreeNodeEntity* n) const {
    if (!n)
        return {};
    // Top-level groups have no parent, so their row is found by scanning m_contents. A parentless
    // node that is not in m_contents gives an invalid index.
    if (!n->parent) {
        for (size_t g = 0; g < m_contents.size(); ++g)
            if (m_contents[g].get() == n)
                return createIndex(int(g), 0, const_cast<TreeNodeEntity*>(n));
        return {};
    }
    return createIndex(n->indexInParent(), 0, const_cast<TreeNodeEntity*>(n));
}

// Only groups' children and grandchildren are searched, so deeper nodes are never found. An empty
// uri returns null at once, so nodes whose objectIDURL is empty never match.
TreeNodeEntity* SourceListModel::treeNodeByEntityID(const QString& uri) const {
    if (uri.isEmpty())
        return nullptr;
    for (const auto& group : m_contents)
        for (const auto& child : group->childNodes) {
            if (child->objectIDURL == uri)
                return child.get();
            for (const auto& grandchild : child->childNodes)
                if (grandchild->objectIDURL == uri)
                    return grandchild.get();
        }
    return nullptr;
}

// Only direct children of the groups are checked, and the first match in group order wins.
TreeNodeEntity* SourceListModel::nodeOfType(int type) const {
    for (const auto& group : m_contents)
        for (const auto& child : group->childNodes)
            if (child->type == type)
                return child.get();
    return nullptr;
}

// Group and special-list names are string-table keys resolved through Strings::text. Notebook and
// tag names are shown as stored.
QString SourceListModel::displayName(const TreeNodeEntity& n) {
    if (n.type == TreeNodeEntity::Group || n.isSpecial())
        return Strings::text(n.nodeName);
    return n.nodeName;
}

// A nonzero column or a negative row gives an invalid index. Top-level rows come from m_contents,
// and other rows come from the parent node's childNodes.
QModelIndex SourceListModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < int(m_contents.size()) ? createIndex(row, 0, m_contents[row].get())
                                            : QModelIndex();
    TreeNodeEntity* p = node(parent);
    if (!p || row >= int(p->childNodes.size()))
        return {};
    return createIndex(row, 0, p->childNodes[row].get());
}

QModelIndex SourceListModel::parent(const QModelIndex& child) const {
    TreeNodeEntity* n = node(child);
    // A top-level node's parent is null, and indexOf(nullptr) returns an invalid index, as Qt
    // expects for the root.
    return n ? indexOf(n->parent) : QModelIndex();
}

int SourceListModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return int(m_contents.size());
    // Only column 0 has children.
    if (parent.column() != 0)
        return 0;
    TreeNodeEntity* n = node(parent);
    return n ? int(n->childNodes.size()) : 0;
}

int SourceListModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant SourceListModel::data(const QModelIndex& index, int role) const {
    const TreeNodeEntity* n = node(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return displayName(*n);
    case Qt::EditRole:
        return n->nodeName;
    case Qt::ToolTipRole:
        // Group headers carry no tooltip.
        return n->type == TreeNodeEntity::Group ? QVariant() : QVariant(displayName(*n));
    case Qt::AccessibleTextRole:
        if (n->type == TreeNodeEntity::Group)
            return displayName(*n);
        // The count is formatted into the localised pattern first, and the display name is then
        // substituted with arg.
        return Strings::format(QStringLiteral("SOURCE_LIST_ACCESSIBLE_NODE"), n->nodeCount)
            .arg(displayName(*n));
    case CountRole:
        return n->nodeCount;
    case TypeRole:
        return n->type;
    case ObjectUrlRole:
        return n->objectIDURL;
    case GroupRole:
        return n->type == TreeNodeEntity::Group;
    default:
        return {};
    }
}

// Group rows are enabled but not selectable. Other rows start as childless and lose
// ItemNeverHasChildren when they have children, so the view can expand them.
Qt::ItemFlags SourceListModel::flags(const QModelIndex& index) const {
    const TreeNodeEntity* n = node(index);
    if (!n)
        return Qt::NoItemFlags;
    if (n->type == TreeNodeEntity::Group)
        return Qt::ItemIsEnabled; // headers are never selected by the user
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (!n->childNodes.empty())
        f &= ~Qt::ItemNeverHasChildren;
    if (n->isEditable())
        f |= Qt::ItemIsEditable;
    return f;
}

} // namespace pendra
