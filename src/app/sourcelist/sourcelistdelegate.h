#pragma once

#include <QStyledItemDelegate>
#include <functional>

namespace pendra {

// Draws the source list's rows (group headers; items with icon, name and count badge) and edits
// notebook and tag names in place. A name is checked when editing ends: the rename hook decides
// whether the edit is done, goes back to the stored name, or stays open.
class SourceListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class RenameVerdict { Done, Revert, KeepEditing };
    using RenameHook = std::function<RenameVerdict(const QModelIndex&, const QString&)>;

    explicit SourceListDelegate(QObject* parent = nullptr);
    void setRenameHook(RenameHook hook) { m_rename = std::move(hook); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // Ends the edit in `editor` through the rename hook; false when it stays open.
    bool finishEditing(QWidget* editor);

    RenameHook m_rename;
    bool m_finishing = false;
};

} // namespace pendra
