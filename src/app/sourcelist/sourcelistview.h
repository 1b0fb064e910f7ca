#pragma once

#include <QTreeView>

namespace pendra {

// The source list's outline: the selection drawn across the whole row, a small disclosure
// triangle for notebooks with sub-notebooks, group rows without any.
class SourceListView : public QTreeView {
    Q_OBJECT

public:
    explicit SourceListView(QWidget* parent = nullptr);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;
};

} // namespace pendra
