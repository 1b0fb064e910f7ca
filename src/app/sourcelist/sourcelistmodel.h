#pragma once

#include "treenodeentity.h"

#include <QAbstractItemModel>

namespace pendra {

class OutlineViewTreeNodeBuilder;
class StoreContext;

// The source list's tree as an item model: the four groups at the top level, their nodes below.
// A rebuild keeps the nodes (and so the view's selection and expanded rows) while the tree's
// structure is unchanged, redrawing only the rows whose count or name changed.
class SourceListModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role {
        CountRole = Qt::UserRole + 1,
        TypeRole,
        ObjectUrlRole,
        GroupRole, // true for a group header
    };

    explicit SourceListModel(QObject* parent = nullptr);
    ~SourceListModel() override;

    // Rebuilds from the store; true when the rows were replaced (the structure changed).
    bool rebuild(StoreContext& ctx, const OutlineViewTreeNodeBuilder& builder);
    // Recounts the given nodes and redraws them.
    void recount(const QList<TreeNodeEntity*>& nodes, StoreContext& ctx);
    void setNodeName(TreeNodeEntity* node, const QString& name);

    const OutlineTree& contents() const { return m_contents; }
    TreeNodeEntity* node(const QModelIndex& index) const;
    QModelIndex indexOf(const TreeNodeEntity* node) const;
    // The notebook or tag node of a record's identifier URI, among groups' children and
    // grandchildren.
    TreeNodeEntity* treeNodeByEntityID(const QString& uri) const;
    // The first node of a kind (a special list), or null.
    TreeNodeEntity* nodeOfType(int type) const;

    // The name a node shows: the localised text of a group's or special list's key.
    static QString displayName(const TreeNodeEntity& node);

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    OutlineTree m_contents;
};

} // namespace pendra
