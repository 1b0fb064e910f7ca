#pragma once

#include "sourcelistdelegate.h"

#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class QModelIndex;

namespace pendra {

class SourceListModel;
class SourceListView;
class StoreContext;
class TreeNodeEntity;

// The source list pane: the special lists, notebooks and tags with their counts. Rebuilds keep
// the selected node, the expanded notebooks and a name being edited; notebook and tag names are
// renamed in place through the shared notebook and tag operations.
class SourceListViewController : public QWidget {
    Q_OBJECT

public:
    // Keys of the window's restorable state.
    static inline const QString kStateTreeType = QStringLiteral("last_view_tree_type");
    static inline const QString kStateTreeObjectId = QStringLiteral("last_view_tree_object_id");
    static inline const QString kStateExpandedItems = QStringLiteral("source_list_expanded_items");

    explicit SourceListViewController(QWidget* parent = nullptr);
    ~SourceListViewController() override;

    SourceListView* outlineView() const { return m_view; }
    SourceListModel* model() const { return m_model; }

    // Rebuilds from the store, keeping the current selection when its node still exists.
    void reloadOutlineAction();
    // Rebuilds and makes sure a node is selected: the one before, else the row it was on, else
    // All notes.
    void reloadOutlineView();
    // Recounts the special lists only; the Recently viewed list only.
    void reloadTopTreeNodeItemCount();
    void reloadRectViewTreeNode();

    TreeNodeEntity* treeNodeByEntityID(const QString& uri) const;
    bool selectTreeNodeByEntityID(const QString& uri);
    // Selects a special list (All notes, Starred, …) or a group header, which selects All notes.
    bool selectNodeOfType(int type);
    TreeNodeEntity* itemOfOutlineSelectRow() const;
    void clearSelection();

    // The selected node's kind and record, and the expanded notebooks.
    void encodeRestorableState(QVariantMap& state) const;
    // Selects the saved node: a notebook or tag by its record, a special list by kind, anything
    // else (or nothing) All notes; a saved notebook that is gone leaves nothing selected. Queues
    // the saved expanded notebooks for the next rebuild.
    void restoreStateWithCoder(const QVariantMap& state);

    // Starts editing the name of the node of a record's identifier URI.
    bool editNodeName(const QString& uri);

signals:
    // Another node was selected (by the user or the program; not by a rebuild keeping it).
    void selectionDidChange();
    // A notebook or tag was renamed: the note list may show other notes.
    void nodeRenamed();
    void restorableStateChanged();

private:
    void outlineViewSelectionDidChange();
    SourceListDelegate::RenameVerdict renameNode(const QModelIndex& index, const QString& text);
    void showRenameAlert(const QString& key);
    void expandAfterRebuild();
    static QString nodeKey(const TreeNodeEntity* node);
    TreeNodeEntity* nodeByKey(const QString& key) const;
    // The node of a visible row, counting every row from the top, or null.
    QModelIndex indexOfRow(int row) const;
    int rowOfIndex(const QModelIndex& index) const;
    void selectIndex(const QModelIndex& index);

    SourceListView* m_view = nullptr;
    SourceListModel* m_model = nullptr;
    SourceListDelegate* m_delegate = nullptr;
    QString m_selectedKey; // the selected node as the last selection change left it
    int m_oldeSelectTreeIndex = -1;
    QSet<QString> m_expanded;         // identifier URIs of expanded notebooks
    QStringList m_needExpOutlineItem; // to expand after the next rebuild
    bool m_rebuilding = false;
};

} // namespace pendra
