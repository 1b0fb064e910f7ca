/*
 * Draws each toolbar image with QPainter on a transparent 48-pixel pixmap, using one brown pen
 * with round caps and joins, and wraps the pixmap in a QIcon. A switch on the kind picks the
 * strokes: two opposed arcs with arrow heads for sync, a page with a cut corner and a plus for a
 * new note, a can with a lid and handle for delete, and an envelope for mail.
 */
#include "toolbaricons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pendra {

QIcon toolbarIcon(ToolbarIcon kind) {
    constexpr int kSize = 48; // drawn at twice the shown size, sharp on dense screens too
    QPixmap pm(kSize, kSize);
    // A new QPixmap has undefined contents, so it is cleared before drawing.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(89, 65, 38), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case ToolbarIcon::Sync: {
        const QRectF r(10, 10, 28, 28);
        // QPainter angles are in sixteenths of a degree: this arc starts at 40° and spans 150°,
        // and the second starts 180° further on, leaving two gaps opposite each other.
        p.drawArc(r, 40 * 16, 150 * 16);
        p.drawArc(r, 220 * 16, 150 * 16);
        // Arrow heads at the ends of both arcs.
        QPainterPath a;
        a.moveTo(37, 9);
        a.lineTo(36, 18);
        a.lineTo(27, 16);
        QPainterPath b;
        b.moveTo(11, 39);
        b.lineTo(12, 30);
        b.lineTo(21, 32);
        p.drawPath(a);
        p.drawPath(b);
        break;
    }
    case ToolbarIcon::NewNote: {
        QPainterPath page;
        page.moveTo(12, 6);
        page.lineTo(28, 6);
        page.lineTo(36, 14);
        page.lineTo(36, 42);
        page.lineTo(12, 42);
        // Closing joins back to (12, 6); the edge from (28, 6) to (36, 14) cuts the page's
        // top-right corner.
        page.closeSubpath();
        // The light brush fills the closed page outline; the plus drawn afterwards is plain lines.
        p.setBrush(QColor(255, 253, 246));
        p.drawPath(page);
        p.drawLine(QPointF(24, 20), QPointF(24, 34));
        p.drawLine(QPointF(17, 27), QPointF(31, 27));
        break;
    }
    case ToolbarIcon::Delete: {
        p.drawLine(QPointF(10, 12), QPointF(38, 12));
        p.drawLine(QPointF(19, 12), QPointF(20, 7));
        p.drawLine(QPointF(20, 7), QPointF(28, 7));
        p.drawLine(QPointF(28, 7), QPointF(29, 12));
        QPainterPath can;
        can.moveTo(13, 16);
        can.lineTo(16, 42);
        can.lineTo(32, 42);
        can.lineTo(35, 16);
        p.drawPath(can);
        p.drawLine(QPointF(21, 20), QPointF(21, 37));
        p.drawLine(QPointF(27, 20), QPointF(27, 37));
        break;
    }
    case ToolbarIcon::Mail: {
        // The brush fills the envelope's rounded body; the flap is an open polyline and gets no
        // fill.
        p.setBrush(QColor(255, 253, 246));
        p.drawRoundedRect(QRectF(7, 12, 34, 24), 3, 3);
        p.drawPolyline(QPolygonF({QPointF(8, 14), QPointF(24, 27), QPointF(40, 14)}));
        break;
    }
    }
    // Painting is ended before the pixmap is handed to QIcon.
    p.end();
    return QIcon(pm);
}

} // namespace pendra
