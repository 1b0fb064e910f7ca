/*
 * Paints a fixed-size colour square and turns a left-button release inside it into a clicked
 * signal.
 */
#include "colorswatch.h"

#include "editortheme.h"

#include <QMouseEvent>
#include <QPainter>

namespace pendra {

ColorSwatch::ColorSwatch(const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_color(color) {
    // Fixed at sizeHint, 14 x 14.
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

void ColorSwatch::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel border lies on pixel centres and stays crisp when
    // antialiased.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(
        QPen(isEnabled() ? editortheme::kPanelBorder.darker(120) : editortheme::kPanelBorder, 1));
    QColor fill = m_color;
    if (!isEnabled())
        fill.setAlphaF(0.35f);
    p.setBrush(fill);
    p.drawRoundedRect(r, 3, 3);
}

void ColorSwatch::mouseReleaseEvent(QMouseEvent* event) {
    // A release dragged outside the square does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

} // namespace pendra
