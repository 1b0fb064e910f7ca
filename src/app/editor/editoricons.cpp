/*
 * Draws each toolbar icon with QPainter commands on a 24 x 24 grid, through a QIconEngine that
 * scales that grid to whatever rectangle Qt asks for. editorIcon wraps a new DrawnIconEngine,
 * which holds only the icon kind. Its paint centres and scales the grid, picks the ink from the
 * icon mode, and hands the painter to draw. The switch in draw issues the shapes for each kind,
 * using the small helpers above it. Nothing is cached: each paint or pixmap request draws afresh.
 */
#include "editoricons.h"

#include "editortheme.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pendra {

namespace {

// Every icon is drawn on a 24 x 24 grid.
constexpr qreal kGrid = 24;
// Pen width in grid units; at 16 pixels it scales to about 1.1 pixels.
constexpr qreal kStroke = 1.7;

// Centres one letter in the grid, raised by one unit; the serif style hint lets Qt pick another
// serif font when DejaVu Serif is missing.
void drawLetter(QPainter& p, const QString& letter, bool bold, bool italic) {
    QFont f(QStringLiteral("DejaVu Serif"));
    f.setStyleHint(QFont::Serif);
    f.setPixelSize(17);
    f.setBold(bold);
    f.setItalic(italic);
    p.setFont(f);
    p.drawText(QRectF(0, -1, kGrid, kGrid), Qt::AlignCenter, letter);
}

void drawLines(QPainter& p, std::initializer_list<std::pair<qreal, qreal>> spans) {
    // Rows start at 5.5 and step 4.3, so four spans sit at y 5.5, 9.8, 14.1 and 18.4; each span
    // gives a row's left and right x.
    qreal y = 5.5;
    for (const auto& [from, to] : spans) {
        p.drawLine(QPointF(from, y), QPointF(to, y));
        y += 4.3;
    }
}

void drawArrowHead(QPainter& p, QPointF tip, qreal dx, qreal dy) {
    // Draws an open chevron whose arms run from the tip by dx across and dy up and down; a
    // positive dx opens it to the right, so the tip points left.
    p.drawPolyline(QPolygonF({tip + QPointF(dx, -dy), tip, tip + QPointF(dx, dy)}));
}

// A curved arrow turning back to the left (undo); mirrored it points right (redo).
void drawTurnArrow(QPainter& p, bool mirrored) {
    // Maps x to 24 - x, so the arrow's tip at x 5 lands at 19. The transform is left on the
    // painter, and the engine's paint restores it.
    if (mirrored) {
        p.translate(kGrid, 0);
        p.scale(-1, 1);
    }
    QPainterPath path;
    path.moveTo(5, 9);
    path.lineTo(14, 9);
    path.cubicTo(18.5, 9, 20.5, 11.5, 20.5, 14);
    path.cubicTo(20.5, 16.5, 18.5, 19, 14, 19);
    path.lineTo(9, 19);
    p.drawPath(path);
    drawArrowHead(p, QPointF(5, 9), 3.5, 3.5);
}

void draw(QPainter& p, EditorIcon kind, const QColor& ink) {
    QPen pen(ink, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A translucent fill of the ink (alpha 45 of 255) for the shaded areas of Table and
    // BackgroundColor.
    QColor wash = ink;
    wash.setAlpha(45);
    switch (kind) {
    case EditorIcon::Bold:
        drawLetter(p, QStringLiteral("B"), true, false);
        break;
    case EditorIcon::Italic:
        drawLetter(p, QStringLiteral("I"), false, true);
        break;
    case EditorIcon::Underline:
        p.save();
        // Raises the letter 1.5 units to make room for the underline bar at y 20.5.
        p.translate(0, -1.5);
        drawLetter(p, QStringLiteral("U"), false, false);
        p.restore();
        p.drawLine(QPointF(6.5, 20.5), QPointF(17.5, 20.5));
        break;
    case EditorIcon::AlignLeft:
        // All rows here start at x 4. In the centred icon below each row is centred on x 12, and
        // in the right-aligned one each row ends at x 20.
        drawLines(p, {{4, 20}, {4, 14}, {4, 20}, {4, 16}});
        break;
    case EditorIcon::AlignCenter:
        drawLines(p, {{4, 20}, {7.5, 16.5}, {4, 20}, {6, 18}});
        break;
    case EditorIcon::AlignRight:
        drawLines(p, {{4, 20}, {10, 20}, {4, 20}, {8, 20}});
        break;
    case EditorIcon::AlignJustify:
        drawLines(p, {{4, 20}, {4, 20}, {4, 20}, {4, 13}});
        break;
    case EditorIcon::BulletedList:
        for (qreal y : {6.5, 12.0, 17.5}) {
            // The saved state lets the dot be filled with no outline while the line beside it
            // keeps the stroked pen.
            p.save();
            p.setBrush(ink);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(5, y), 1.6, 1.6);
            p.restore();
            p.drawLine(QPointF(9.5, y), QPointF(20.5, y));
        }
        break;
    case EditorIcon::NumberedList: {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(6);
        f.setBold(true);
        p.setFont(f);
        const char* digits[] = {"1", "2", "3"};
        int i = 0;
        for (qreal y : {6.5, 12.0, 17.5}) {
            // Each digit is centred in a 6 x 8 box left of its line, at the same y values as the
            // bullets.
            p.drawText(QRectF(1.5, y - 4, 6, 8), Qt::AlignCenter, QString::fromLatin1(digits[i++]));
            p.drawLine(QPointF(9.5, y), QPointF(20.5, y));
        }
        break;
    }
    case EditorIcon::Outdent:
    case EditorIcon::Indent: {
        p.drawLine(QPointF(4, 5), QPointF(20, 5));
        p.drawLine(QPointF(11, 10), QPointF(20, 10));
        p.drawLine(QPointF(11, 14), QPointF(20, 14));
        p.drawLine(QPointF(4, 19), QPointF(20, 19));
        p.save();
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        // Both kinds share the four lines; only the filled triangle differs, pointing left for
        // Outdent and right for Indent.
        if (kind == EditorIcon::Outdent)
            p.drawPolygon(QPolygonF({QPointF(3.5, 12), QPointF(8, 8.8), QPointF(8, 15.2)}));
        else
            p.drawPolygon(QPolygonF({QPointF(8.5, 12), QPointF(4, 8.8), QPointF(4, 15.2)}));
        p.restore();
        break;
    }
    case EditorIcon::CheckList:
        p.drawRoundedRect(QRectF(3.5, 3.5, 7, 7), 1.2, 1.2);
        p.drawPolyline(QPolygonF({QPointF(5.2, 7), QPointF(6.8, 8.6), QPointF(9.6, 4.8)}));
        p.drawLine(QPointF(13.5, 7), QPointF(20.5, 7));
        p.drawRoundedRect(QRectF(3.5, 13.5, 7, 7), 1.2, 1.2);
        p.drawLine(QPointF(13.5, 17), QPointF(20.5, 17));
        break;
    case EditorIcon::Table: {
        const QRectF r(3.5, 4.5, 17, 15);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        // The header band is painted first, then the outline and grid lines over it.
        p.drawRect(QRectF(r.left(), r.top(), r.width(), 5));
        p.restore();
        p.drawRoundedRect(r, 1.5, 1.5);
        p.drawLine(QPointF(r.left(), 9.5), QPointF(r.right(), 9.5));
        p.drawLine(QPointF(r.left(), 14.5), QPointF(r.right(), 14.5));
        p.drawLine(QPointF(9.2, r.top()), QPointF(9.2, r.bottom()));
        p.drawLine(QPointF(14.8, r.top()), QPointF(14.8, r.bottom()));
        break;
    }
    case EditorIcon::HorizontalRule: {
        // Two faint, thinner lines stand for text above and below a heavier rule.
        QPen faint = pen;
        QColor c = ink;
        c.setAlpha(110);
        faint.setColor(c);
        faint.setWidthF(1.3);
        p.setPen(faint);
        p.drawLine(QPointF(4, 5.5), QPointF(16, 5.5));
        p.drawLine(QPointF(4, 18.5), QPointF(14, 18.5));
        QPen thick = pen;
        thick.setWidthF(2.4);
        p.setPen(thick);
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        break;
    }
    case EditorIcon::InsertTime:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawPolyline(QPolygonF({QPointF(12, 6.5), QPointF(12, 12), QPointF(15.5, 14.5)}));
        break;
    case EditorIcon::FontColor: {
        QPainterPath a;
        a.moveTo(6, 19);
        a.lineTo(12, 4);
        a.lineTo(18, 19);
        p.drawPath(a);
        p.drawLine(QPointF(8.4, 13.5), QPointF(15.6, 13.5));
        break;
    }
    case EditorIcon::BackgroundColor: {
        p.save();
        p.setBrush(wash);
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 3.5, 3.5);
        p.restore();
        QPainterPath a;
        a.moveTo(8, 17);
        a.lineTo(12, 7);
        a.lineTo(16, 17);
        p.drawPath(a);
        p.drawLine(QPointF(9.6, 13.2), QPointF(14.4, 13.2));
        break;
    }
    case EditorIcon::Undo:
        drawTurnArrow(p, false);
        break;
    case EditorIcon::Redo:
        drawTurnArrow(p, true);
        break;
    case EditorIcon::Print:
        p.drawRect(QRectF(7, 3.5, 10, 5));
        p.drawRoundedRect(QRectF(3, 8.5, 18, 9), 2, 2);
        p.save();
        // An opaque paper colour, drawn after the printer body, hides the body's lower edge where
        // the sheet overlaps it.
        p.setBrush(QColor(255, 253, 246));
        p.drawRect(QRectF(7, 13.5, 10, 7));
        p.restore();
        p.drawLine(QPointF(9, 16.5), QPointF(15, 16.5));
        break;
    case EditorIcon::Info:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(12, 7.8), 1.25, 1.25);
        p.restore();
        p.drawLine(QPointF(12, 11), QPointF(12, 16.8));
        break;
    case EditorIcon::Attachment: {
        // Rotates the paper clip 40 degrees about the grid centre (12, 12); like the mirror above,
        // this stays until paint restores the painter.
        p.translate(12, 12);
        p.rotate(40);
        p.translate(-12, -12);
        QPainterPath clip;
        clip.moveTo(15, 8);
        clip.lineTo(15, 17);
        clip.arcTo(QRectF(9, 14, 6, 6), 0, -180);
        clip.lineTo(9, 5.5);
        clip.arcTo(QRectF(9, 3.5, 4, 4), 180, -180);
        clip.lineTo(13, 16.5);
        clip.arcTo(QRectF(11, 15.5, 2, 2), 0, -180);
        clip.lineTo(11, 8);
        p.drawPath(clip);
        break;
    }
    case EditorIcon::LineHeight:
        p.drawLine(QPointF(5.5, 4), QPointF(5.5, 20));
        p.drawPolyline(QPolygonF({QPointF(3, 6.5), QPointF(5.5, 4), QPointF(8, 6.5)}));
        p.drawPolyline(QPolygonF({QPointF(3, 17.5), QPointF(5.5, 20), QPointF(8, 17.5)}));
        p.drawLine(QPointF(11, 6), QPointF(21, 6));
        p.drawLine(QPointF(11, 10), QPointF(21, 10));
        p.drawLine(QPointF(11, 14), QPointF(21, 14));
        p.drawLine(QPointF(11, 18), QPointF(21, 18));
        break;
    case EditorIcon::Lock: {
        QPainterPath shackle;
        shackle.moveTo(8, 11);
        shackle.lineTo(8, 8);
        shackle.arcTo(QRectF(8, 4, 8, 8), 180, -180);
        shackle.lineTo(16, 11);
        p.drawPath(shackle);
        p.save();
        p.setBrush(QColor(255, 253, 246));
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        p.restore();
        p.drawLine(QPointF(12, 14.5), QPointF(12, 17));
        break;
    }
    case EditorIcon::FindPrevious:
        p.drawPolyline(QPolygonF({QPointF(6.5, 14.5), QPointF(12, 9), QPointF(17.5, 14.5)}));
        break;
    case EditorIcon::FindNext:
        p.drawPolyline(QPolygonF({QPointF(6.5, 9.5), QPointF(12, 15), QPointF(17.5, 9.5)}));
        break;
    case EditorIcon::Close:
        p.drawLine(QPointF(7.5, 7.5), QPointF(16.5, 16.5));
        p.drawLine(QPointF(16.5, 7.5), QPointF(7.5, 16.5));
        break;
    case EditorIcon::DeleteForever: {
        p.drawLine(QPointF(4.5, 6.5), QPointF(19.5, 6.5));
        p.drawPolyline(
            QPolygonF({QPointF(9.5, 6.5), QPointF(10, 4), QPointF(14, 4), QPointF(14.5, 6.5)}));
        QPainterPath can;
        can.moveTo(6.5, 9);
        can.lineTo(8, 21);
        can.lineTo(16, 21);
        can.lineTo(17.5, 9);
        p.drawPath(can);
        p.drawLine(QPointF(10, 11.5), QPointF(14, 17.5));
        p.drawLine(QPointF(14, 11.5), QPointF(10, 17.5));
        break;
    }
    case EditorIcon::Restore: {
        QPainterPath path;
        path.moveTo(5, 8);
        path.lineTo(13, 8);
        path.cubicTo(17.5, 8, 20, 11, 20, 14);
        path.cubicTo(20, 17, 17.5, 20, 13, 20);
        path.lineTo(7, 20);
        p.drawPath(path);
        drawArrowHead(p, QPointF(5, 8), 3.5, 3.5);
        break;
    }
    }
}

class DrawnIconEngine : public QIconEngine {
public:
    explicit DrawnIconEngine(EditorIcon kind)
        : m_kind(kind) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        // The grid is scaled to the shorter side and centred in the longer one: for a 32 x 20 rect
        // the side is 20, the origin moves right by 6, and the scale is 20/24.
        const qreal side = qMin(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0,
                           rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / kGrid, side / kGrid);
        // Only the Disabled mode changes the ink; Active and Selected draw like Normal, and the
        // on/off state is ignored.
        draw(*painter, m_kind,
             mode == QIcon::Disabled ? editortheme::kInkDisabled : editortheme::kInk);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // Drawing into a transparent pixmap of exactly the size asked keeps the image sharp at any
        // size, instead of scaling a cached bitmap.
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // Qt calls this when a QIcon is detached; the kind is all the state there is to copy.
    QIconEngine* clone() const override { return new DrawnIconEngine(m_kind); }

private:
    EditorIcon m_kind;
};

} // namespace

QIcon editorIcon(EditorIcon kind) {
    // The QIcon takes ownership of the engine.
    return QIcon(new DrawnIconEngine(kind));
}

} // namespace pendra
