/*
 * Paints the quick-note panel's rounded card and the upward arrow above it, repainting whenever
 * the arrow's x changes.
 */
#include "backgroundview.h"

#include <QPainter>
#include <QPainterPath>

namespace pendra {

BackgroundView::BackgroundView(QWidget* parent)
    : QWidget(parent) {
    // Lets the area above the card and outside its rounded corners show through.
    setAttribute(Qt::WA_TranslucentBackground);
}

void BackgroundView::setArrowX(int x) {
    m_arrowX = x;
    update();
}

void BackgroundView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The card starts kArrowHeight down so that the arrow fits above it; the insets keep the
    // 1-point outline inside the widget.
    const QRectF card = QRectF(rect()).adjusted(1.5, kArrowHeight + 0.5, -1.5, -1.5);
    const qreal r = kCornerRadius;
    // Keep the arrow clear of the rounded corners.
    const qreal tip = qBound(card.left() + r + kArrowWidth / 2.0, qreal(m_arrowX),
                             card.right() - r - kArrowWidth / 2.0);
    // Traced from the top-left: the top edge with the arrow, then the four corner arcs. On a
    // 328-wide view the tip is held between 20.5 and 307.5.
    QPainterPath path;
    path.moveTo(card.left() + r, card.top());
    path.lineTo(tip - kArrowWidth / 2.0, card.top());
    path.lineTo(tip, card.top() - kArrowHeight);
    path.lineTo(tip + kArrowWidth / 2.0, card.top());
    path.arcTo(QRectF(card.right() - 2 * r, card.top(), 2 * r, 2 * r), 90, -90);
    path.arcTo(QRectF(card.right() - 2 * r, card.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
    path.arcTo(QRectF(card.left(), card.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
    path.arcTo(QRectF(card.left(), card.top(), 2 * r, 2 * r), 180, -90);
    path.closeSubpath();
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.setBrush(QColor(0xfb, 0xfa, 0xf6));
    p.drawPath(path);
}

} // namespace pendra
