/*
 * A QTreeView subclass that paints the selection across the full row width and draws its own
 * disclosure triangles. The constructor makes the palette's highlight transparent, so the gradient
 * drawRow paints first stays visible under what the base class draws. drawBranches replaces the
 * default branch drawing and draws nothing for top-level group rows or for rows without children.
 */
#include "sourcelistview.h"

#include "sourcelisttheme.h"

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>

namespace pendra {

SourceListView::SourceListView(QWidget* parent)
    : QTreeView(parent) {
    // With no root decoration the groups get no branch indicator. Expansion on double-click is
    // turned off because double-click starts editing.
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(sourcelisttheme::kIndentation);
    setUniformRowHeights(false);
    setExpandsOnDoubleClick(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette p = palette();
    p.setColor(QPalette::Base, sourcelisttheme::kBackground);
    p.setColor(QPalette::Window, sourcelisttheme::kBackground);
    // The row's selection is drawn here, across the whole row; the style draws none of its own.
    p.setColor(QPalette::Highlight, Qt::transparent);
    setPalette(p);
}

void SourceListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    if (selectionModel() && selectionModel()->isSelected(index)) {
        // The rect spans from x 0 to the viewport's width rather than option.rect, so indented
        // rows are highlighted right up to the left edge.
        const QRect r(0, option.rect.top(), viewport()->width(), option.rect.height());
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, sourcelisttheme::kSelectionTop);
        g.setColorAt(1, sourcelisttheme::kSelectionBottom);
        painter->fillRect(r, g);
        painter->setPen(sourcelisttheme::kSelectionLine);
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
    }
    // The base class paints the row's contents after the background, on top of the gradient.
    QTreeView::drawRow(painter, option, index);
}

void SourceListView::drawBranches(QPainter* painter, const QRect& rect,
                                  const QModelIndex& index) const {
    // Top-level rows and rows without children get no triangle.
    if (!index.parent().isValid() || !model()->hasChildren(index))
        return;
    // A triangle at the right of the indentation, pointing down when expanded.
    const qreal cx = rect.right() - indentation() / 2.0 + 2;
    const qreal cy = rect.center().y() + 0.5;
    QPainterPath tri;
    // Expanded rows get a 7-wide triangle pointing down. Collapsed rows get one pointing right.
    if (isExpanded(index)) {
        tri.moveTo(cx - 3.5, cy - 2);
        tri.lineTo(cx + 3.5, cy - 2);
        tri.lineTo(cx, cy + 2.5);
    } else {
        tri.moveTo(cx - 2, cy - 3.5);
        tri.lineTo(cx + 2.5, cy);
        tri.lineTo(cx - 2, cy + 3.5);
    }
    tri.closeSubpath();
    // save and restore keep the antialiasing, pen and brush from leaking into later drawing.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(sourcelisttheme::kDisclosure);
    painter->drawPath(tri);
    painter->restore();
}

} // namespace pendra
