/*
 * Draws the source-list icons as vector shapes in a 16-unit square, one drawing function per node
 * type. The shapes are painted into pixmaps sized for the device pixel ratio. A static hash keeps
 * every pixmap made, keyed by type, active state and ratio, and never evicts any of them. Pen and
 * brush are set once before the switch, so all shapes share a 1.3-wide round-capped stroke and the
 * theme fill; only the active star changes its brush. A type the switch does not know gets a
 * transparent pixmap, which is cached as well.
 */
#include "sourcelisticons.h"

#include "sourcelisttheme.h"
#include "treenodeentity.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace pendra {

namespace {

void drawBook(QPainter& p) {
    QPainterPath cover;
    cover.addRoundedRect(QRectF(3.5, 1.5, 10, 13), 1.5, 1.5);
    p.drawPath(cover);
    p.drawLine(QPointF(6, 1.5), QPointF(6, 14.5));
    p.drawLine(QPointF(8, 5), QPointF(11.5, 5));
}

void drawTag(QPainter& p) {
    QPainterPath tag;
    tag.moveTo(1.5, 2.5);
    tag.lineTo(8, 2.5);
    tag.lineTo(14.5, 9);
    tag.lineTo(9, 14.5);
    tag.lineTo(1.5, 7);
    tag.closeSubpath();
    p.drawPath(tag);
    p.drawEllipse(QPointF(5, 6), 1.2, 1.2);
}

void drawAllNotes(QPainter& p) {
    p.drawRoundedRect(QRectF(4.5, 1.5, 9, 11), 1, 1);
    QPainterPath back;
    back.moveTo(2.5, 4);
    back.lineTo(2.5, 14.5);
    back.lineTo(11, 14.5);
    p.drawPath(back);
    p.drawLine(QPointF(7, 5), QPointF(11, 5));
    p.drawLine(QPointF(7, 8), QPointF(11, 8));
}

void drawStar(QPainter& p) {
    QPainterPath star;
    const QPointF c(8, 8.5);
    // Ten points alternate between radius 7 and radius 3, 36° apart, starting straight up: i = 0
    // gives (8, 1.5), and i = 1 at -54° gives about (9.76, 6.07).
    for (int i = 0; i < 10; ++i) {
        const qreal r = i % 2 == 0 ? 7 : 3;
        const qreal a = qDegreesToRadians(-90.0 + i * 36.0);
        const QPointF pt(c.x() + r * qCos(a), c.y() + r * qSin(a));
        if (i == 0)
            star.moveTo(pt);
        else
            star.lineTo(pt);
    }
    star.closeSubpath();
    p.drawPath(star);
}

void drawRecent(QPainter& p) {
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.drawPolyline(QPolygonF({QPointF(8, 4), QPointF(8, 8), QPointF(11, 10)}));
}

void drawUnsynced(QPainter& p) {
    QPainterPath cloud;
    cloud.moveTo(4.5, 12.5);
    // Angles are in degrees counterclockwise from three o'clock, so negative sweeps run clockwise:
    // the left lobe goes from bottom to top, then the middle arc, then the right lobe down to its
    // bottom.
    cloud.arcTo(QRectF(1, 6.5, 6, 6), 270, -180);
    cloud.arcTo(QRectF(4, 3, 8, 8), 180, -150);
    cloud.arcTo(QRectF(9.5, 6.5, 6, 6), 90, -180);
    cloud.closeSubpath();
    p.drawPath(cloud);
    p.drawLine(QPointF(8.2, 7), QPointF(8.2, 11));
    // An upward arrowhead on the line above, marking the unsynced state.
    p.drawPolyline(QPolygonF({QPointF(6.5, 8.7), QPointF(8.2, 7), QPointF(9.9, 8.7)}));
}

void drawTrash(QPainter& p) {
    p.drawLine(QPointF(2.5, 4), QPointF(13.5, 4));
    p.drawPolyline(QPolygonF({QPointF(6, 4), QPointF(6.5, 2), QPointF(9.5, 2), QPointF(10, 4)}));
    QPainterPath can;
    can.moveTo(4, 5.5);
    can.lineTo(5, 14.5);
    can.lineTo(11, 14.5);
    can.lineTo(12, 5.5);
    p.drawPath(can);
    p.drawLine(QPointF(7, 7.5), QPointF(7, 12));
    p.drawLine(QPointF(9, 7.5), QPointF(9, 12));
}

} // namespace

QPixmap sourceListIcon(int nodeType, bool active, qreal dpr) {
    static QHash<QString, QPixmap> cache;
    // The ratio is part of the key, so moving to a screen with another ratio draws new pixmaps
    // instead of scaling the old ones.
    const QString key = QStringLiteral("%1/%2/%3").arg(nodeType).arg(active).arg(dpr);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;

    constexpr int kSize = 16;
    // The pixmap is sized in device pixels: at ratio 2 it is 32 × 32 and still paints as 16
    // logical pixels.
    QPixmap pm(QSize(kSize, kSize) * dpr);
    pm.setDevicePixelRatio(dpr);
    // The pixmap is cleared to transparent, so only the strokes and fills show over the row
    // background.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = active ? sourcelisttheme::kIconActive : sourcelisttheme::kIconNormal;
    p.setPen(QPen(ink, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QColor fill = active ? sourcelisttheme::kIconActiveFill : sourcelisttheme::kIconNormalFill;
    p.setBrush(fill);
    switch (nodeType) {
    case TreeNodeEntity::Notebook:
        drawBook(p);
        break;
    case TreeNodeEntity::Tag:
        drawTag(p);
        break;
    case TreeNodeEntity::AllNotes:
        drawAllNotes(p);
        break;
    case TreeNodeEntity::Starred:
        // Only the active star swaps to the theme's star fill; inactive stars keep the normal
        // fill.
        if (active)
            p.setBrush(sourcelisttheme::kStarFill);
        drawStar(p);
        break;
    case TreeNodeEntity::RecentlyViewed:
        drawRecent(p);
        break;
    case TreeNodeEntity::Unsynced:
        drawUnsynced(p);
        break;
    case TreeNodeEntity::Trash:
        drawTrash(p);
        break;
    default:
        break;
    }
    // The painter is ended before the pixmap is stored and returned, so the pixmap holds the
    // finished drawing.
    p.end();
    cache.insert(key, pm);
    return pm;
}

} // namespace pendra
