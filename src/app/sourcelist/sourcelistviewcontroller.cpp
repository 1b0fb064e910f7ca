/*
 * Owns the model, view and delegate, and keeps the selection and the expanded notebooks stable
 * across rebuilds from the store. The selected node is remembered as a key of its type and URI
 * (nodeKey), so it can be found again in a replaced tree. m_rebuilding mutes the selection and
 * expansion handlers while a rebuild runs, so changes made by the rebuild neither record state nor
 * emit signals. Expanded notebooks are kept by URI in m_expanded, and state being restored is held
 * in m_needExpOutlineItem; expandAfterRebuild applies both. Renames arrive through the delegate's
 * hook, go through NotebookOps or TagOps, and end with a queued reload.
 */
#include "sourcelistviewcontroller.h"

#include "base/preferences.h"
#include "common/strings.h"
#include "outlineviewtreenodebuilder.h"
#include "session/notebookops.h"
#include "session/tagops.h"
#include "sourcelistmodel.h"
#include "sourcelistview.h"
#include "store/pendrastorage.h"
#include "treenodeentity.h"

#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pendra {

SourceListViewController::SourceListViewController(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"sourceListController"_s);
    m_model = new SourceListModel(this);
    m_view = new SourceListView(this);
    m_view->setObjectName(u"sourceList"_s);
    m_view->setAccessibleName(Strings::text(u"SOURCE_LIST_ACCESSIBLE_NAME"_s));
    m_delegate = new SourceListDelegate(m_view);
    // The delegate asks the controller for a verdict on each committed name.
    m_delegate->setRenameHook(
        [this](const QModelIndex& index, const QString& text) { return renameNode(index, text); });
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(m_model);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(m_view);
    setFocusProxy(m_view);

    // selectionModel() is created by setModel, so this connection must come after it.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SourceListViewController::outlineViewSelectionDidChange);
    // Expansions made during a rebuild are ignored, so m_expanded holds only what the user opened.
    // Rows with an empty URI, such as groups, are never stored.
    connect(m_view, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        const QString uri = index.data(SourceListModel::ObjectUrlRole).toString();
        if (!uri.isEmpty() && !m_rebuilding) {
            m_expanded.insert(uri);
            emit restorableStateChanged();
        }
    });
    connect(m_view, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        const QString uri = index.data(SourceListModel::ObjectUrlRole).toString();
        if (!uri.isEmpty() && !m_rebuilding) {
            m_expanded.remove(uri);
            emit restorableStateChanged();
        }
    });
}

SourceListViewController::~SourceListViewController() = default;

// For example, a Starred node with no URI gives "4|", and a notebook gives "1|" followed by its
// URI.
QString SourceListViewController::nodeKey(const TreeNodeEntity* node) {
    if (!node)
        return {};
    return QString::number(node->type) + u'|' + node->objectIDURL;
}

TreeNodeEntity* SourceListViewController::nodeByKey(const QString& key) const {
    if (key.isEmpty())
        return nullptr;
    // For "4|" the bar is at 1, the type is 4 and the URI is empty, so the lookup goes by type
    // through nodeOfType.
    const qsizetype bar = key.indexOf(u'|');
    const int type = key.left(bar).toInt();
    const QString uri = key.mid(bar + 1);
    return uri.isEmpty() ? m_model->nodeOfType(type) : m_model->treeNodeByEntityID(uri);
}

// The walk goes by indexBelow, so children of collapsed rows are not counted. A row past the end
// gives an invalid index.
QModelIndex SourceListViewController::indexOfRow(int row) const {
    if (row < 0)
        return {};
    QModelIndex i = m_model->index(0, 0);
    for (int r = 0; i.isValid() && r < row; ++r)
        i = m_view->indexBelow(i);
    return i;
}

// Rows are counted the same way as in indexOfRow. An index that is not visible gives -1.
int SourceListViewController::rowOfIndex(const QModelIndex& index) const {
    int row = 0;
    for (QModelIndex i = m_model->index(0, 0); i.isValid(); i = m_view->indexBelow(i), ++row)
        if (i == index)
            return row;
    return -1;
}

void SourceListViewController::selectIndex(const QModelIndex& index) {
    if (!index.isValid())
        return;
    // Setting the current index with ClearAndSelect fires selectionChanged, and so reaches
    // outlineViewSelectionDidChange.
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_view->scrollTo(index);
}

void SourceListViewController::reloadOutlineAction() {
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    if (!ctx)
        return;
    // The key is taken before the rebuild, which may free the selected node.
    const QString selected = nodeKey(itemOfOutlineSelectRow());
    // Set before the model reset so the lost selection and the programmatic reselection are
    // ignored by outlineViewSelectionDidChange. This also keeps m_selectedKey unchanged and emits
    // no selectionDidChange.
    m_rebuilding = true;
    const OutlineViewTreeNodeBuilder builder(
        OutlineViewTreeNodeBuilder::Options::fromPreferences(Preferences::standard()));
    const bool replaced = m_model->rebuild(*ctx, builder);
    if (replaced) {
        // The view forgot its selection and expanded rows with the old nodes.
        if (TreeNodeEntity* again = nodeByKey(selected))
            selectIndex(m_model->indexOf(again));
    }
    // Runs after every rebuild, whether the tree was replaced or not.
    expandAfterRebuild();
    m_rebuilding = false;
    // When the selected node disappeared, the key is cleared so the next selection emits
    // selectionDidChange even if it has the same key.
    if (replaced && !selected.isEmpty() && !itemOfOutlineSelectRow())
        m_selectedKey.clear(); // the selected node is gone
}

void SourceListViewController::expandAfterRebuild() {
    // Every group is expanded first, then the remembered notebooks, then the queued ones. The
    // queued ones join m_expanded, and the queue is emptied even for URIs not found.
    for (int g = 0; g < m_model->rowCount(); ++g)
        m_view->expand(m_model->index(g, 0));
    for (const QString& uri : std::as_const(m_expanded))
        if (TreeNodeEntity* n = m_model->treeNodeByEntityID(uri))
            m_view->expand(m_model->indexOf(n));
    for (const QString& uri : std::as_const(m_needExpOutlineItem)) {
        if (TreeNodeEntity* n = m_model->treeNodeByEntityID(uri)) {
            m_view->expand(m_model->indexOf(n));
            m_expanded.insert(uri);
        }
    }
    m_needExpOutlineItem.clear();
}

void SourceListViewController::reloadOutlineView() {
    // Read before the reload, whose selection changes do not update it. For example, if the
    // notebook on row 9 is deleted, row 9 is selected when it is selectable; otherwise All notes
    // is selected.
    const int rememberedRow = m_oldeSelectTreeIndex;
    reloadOutlineAction();
    if (itemOfOutlineSelectRow())
        return;
    const QModelIndex atRow = indexOfRow(rememberedRow);
    if (atRow.isValid() && (m_model->flags(atRow) & Qt::ItemIsSelectable))
        selectIndex(atRow);
    else
        selectNodeOfType(TreeNodeEntity::AllNotes);
}

// Only the first group's children are recounted.
void SourceListViewController::reloadTopTreeNodeItemCount() {
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    if (!ctx || m_model->contents().empty())
        return;
    QList<TreeNodeEntity*> specials;
    for (const auto& n : m_model->contents().front()->childNodes)
        specials.append(n.get());
    m_model->recount(specials, *ctx);
}

void SourceListViewController::reloadRectViewTreeNode() {
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    if (TreeNodeEntity* n = m_model->nodeOfType(TreeNodeEntity::RecentlyViewed); ctx && n)
        m_model->recount({n}, *ctx);
}

TreeNodeEntity* SourceListViewController::treeNodeByEntityID(const QString& uri) const {
    return m_model->treeNodeByEntityID(uri);
}

bool SourceListViewController::selectTreeNodeByEntityID(const QString& uri) {
    TreeNodeEntity* n = m_model->treeNodeByEntityID(uri);
    if (!n)
        return false;
    // A node with a grandparent sits under a notebook, so its parent row is expanded to make it
    // visible.
    if (n->parent && n->parent->parent)
        m_view->expand(m_model->indexOf(n->parent));
    selectIndex(m_model->indexOf(n));
    return true;
}

bool SourceListViewController::selectNodeOfType(int type) {
    // Selecting the first header goes through outlineViewSelectionDidChange, which turns it into
    // All notes.
    if (type == TreeNodeEntity::Group && !m_model->contents().empty()) {
        selectIndex(m_model->index(0, 0)); // turns into All notes
        return true;
    }
    TreeNodeEntity* n = m_model->nodeOfType(type);
    if (!n)
        return false;
    selectIndex(m_model->indexOf(n));
    return true;
}

TreeNodeEntity* SourceListViewController::itemOfOutlineSelectRow() const {
    // In single selection with one column, at most one index is selected.
    const QModelIndexList rows = m_view->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? nullptr : m_model->node(rows.last());
}

void SourceListViewController::clearSelection() {
    m_view->selectionModel()->clearSelection();
    m_selectedKey.clear();
}

void SourceListViewController::outlineViewSelectionDidChange() {
    if (m_rebuilding)
        return;
    const QModelIndexList rows = m_view->selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        return;
    TreeNodeEntity* n = m_model->node(rows.last());
    // A header selected by the program is swapped for All notes, and the rest of this handler is
    // skipped.
    if (n && n->type == TreeNodeEntity::Group) {
        // Only the program selects a header: the special lists' group opens on All notes.
        if (!m_model->contents().empty())
            m_view->expand(m_model->index(0, 0));
        selectNodeOfType(TreeNodeEntity::AllNotes);
        return;
    }
    // The row is recorded even when the key is unchanged, so reloadOutlineView falls back to where
    // the node last sat.
    m_oldeSelectTreeIndex = rowOfIndex(rows.last());
    const QString key = nodeKey(n);
    // Reselecting the same node emits nothing.
    if (key == m_selectedKey)
        return;
    m_selectedKey = key;
    emit selectionDidChange();
    emit restorableStateChanged();
}

void SourceListViewController::encodeRestorableState(QVariantMap& state) const {
    if (const TreeNodeEntity* n = itemOfOutlineSelectRow()) {
        state.insert(kStateTreeType, n->type);
        if (!n->objectIDURL.isEmpty())
            state.insert(kStateTreeObjectId, n->objectIDURL);
    }
    // Sorted so the saved list does not depend on the set's order.
    QStringList expanded(m_expanded.begin(), m_expanded.end());
    expanded.sort();
    state.insert(kStateExpandedItems, expanded);
}

void SourceListViewController::restoreStateWithCoder(const QVariantMap& state) {
    // Only entries with the store's URI scheme are queued. They are applied now against the
    // current tree, and any URI not found is dropped because expandAfterRebuild clears the queue.
    for (const QString& item : state.value(kStateExpandedItems).toStringList())
        if (item.startsWith(PendraStorage::kUriScheme))
            m_needExpOutlineItem.append(item);
    expandAfterRebuild();

    // Clearing m_selectedKey here makes the coming selection emit selectionDidChange even if it
    // picks the same node.
    clearSelection();
    if (!state.contains(kStateTreeType)) {
        selectNodeOfType(TreeNodeEntity::AllNotes);
        return;
    }
    const int type = state.value(kStateTreeType).toInt();
    switch (type) {
    case TreeNodeEntity::Notebook:
    case TreeNodeEntity::Tag:
        // If the URI is not found, nothing is selected.
        selectTreeNodeByEntityID(state.value(kStateTreeObjectId).toString());
        break;
    case TreeNodeEntity::Starred:
    case TreeNodeEntity::RecentlyViewed:
    case TreeNodeEntity::Unsynced:
    case TreeNodeEntity::Trash:
        selectNodeOfType(type);
        break;
    default:
        selectNodeOfType(TreeNodeEntity::AllNotes);
        break;
    }
}

bool SourceListViewController::editNodeName(const QString& uri) {
    TreeNodeEntity* n = m_model->treeNodeByEntityID(uri);
    if (!n || !n->isEditable())
        return false;
    const QModelIndex index = m_model->indexOf(n);
    // The row being edited becomes the current row first.
    m_view->setCurrentIndex(index);
    m_view->edit(index);
    return true;
}

void SourceListViewController::showRenameAlert(const QString& key) {
    // exec blocks until the user dismisses the box.
    QMessageBox box(QMessageBox::Information, Strings::text(u"APP_NAME"_s), Strings::text(key),
                    QMessageBox::NoButton, window());
    box.setObjectName(u"renameAlert"_s);
    box.addButton(Strings::text(u"OK"_s), QMessageBox::AcceptRole);
    box.exec();
}

SourceListDelegate::RenameVerdict SourceListViewController::renameNode(const QModelIndex& index,
                                                                       const QString& text) {
    using V = SourceListDelegate::RenameVerdict;
    TreeNodeEntity* n = m_model->node(index);
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    // A missing node or context, a non-editable node, or an unchanged name restores the old text.
    if (!n || !ctx || !n->isEditable())
        return V::Revert;
    if (text == n->nodeName)
        return V::Revert;

    QString stored;
    // The only other editable kind is a tag.
    if (n->type == TreeNodeEntity::Notebook) {
        auto book = ctx->fetchById<PDCategory>(n->recordId);
        if (!book)
            return V::Revert;
        const NotebookOps::Result r = NotebookOps::rename(*book, text, *ctx);
        switch (r.error) {
        case NotebookOps::Error::None:
            // The name is read back from the record, so the row shows what the rename stored
            // rather than the raw typed text.
            stored = book->name();
            break;
        case NotebookOps::Error::EmptyName:
            // KeepEditing leaves the field open for the user to correct the name.
            return V::KeepEditing;
        case NotebookOps::Error::NameTaken:
            showRenameAlert(u"ERROR_ALERT_SAME_NAME_NOTEBOOK"_s);
            return V::KeepEditing;
        case NotebookOps::Error::IsDefault: // the default notebook keeps its name
        case NotebookOps::Error::StoreFailed:
            return V::Revert;
        }
    } else {
        auto tag = ctx->fetchById<PDTag>(n->recordId);
        if (!tag)
            return V::Revert;
        const TagOps::Result r = TagOps::rename(*tag, text, *ctx);
        switch (r.error) {
        case TagOps::Error::None:
            stored = tag->tagname();
            break;
        case TagOps::Error::EmptyName:
            return V::KeepEditing;
        case TagOps::Error::NameTaken:
            showRenameAlert(u"ERROR_ALERT_SAME_NAME_TAG"_s);
            return V::KeepEditing;
        case TagOps::Error::HasComma:
            showRenameAlert(u"ERROR_ALERT_TAG_NAME_COMMA"_s);
            return V::KeepEditing;
        case TagOps::Error::StoreFailed:
            return V::Revert;
        }
    }
    // Updated now so the row shows the new name before the queued reload.
    m_model->setNodeName(n, stored);
    // The rebuild runs after the edit has ended, never under the field's own event.
    QMetaObject::invokeMethod(
        this,
        [this] {
            reloadOutlineView();
            emit nodeRenamed();
        },
        Qt::QueuedConnection);
    return V::Done;
}

} // namespace pendra
