/*
 * Paints each row of the note list by hand. paint() saves the painter, picks the header or note
 * painter by the model's IsHeaderRole, then restores it so one row's pens and fonts never reach
 * the next. Note rows read their title, date, abstract and attachment flag from the model's roles
 * and lay them out in fixed-height rows from the theme. The date shares the abstract's first line:
 * the abstract's leading spaces reserve the room, and that line is indented past the date.
 */
#include "notelistdelegate.h"

#include "common/strings.h"
#include "notelistmodel.h"
#include "notelisttheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

// Draws a small paper clip as one open path in a frame moved to at and turned 35 degrees, so the
// path's coordinates are local; save and restore keep the turn off the caller's painter.
void drawPaperClip(QPainter* p, const QPointF& at, const QColor& color) {
    p->save();
    p->translate(at);
    p->rotate(35);
    p->setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->setBrush(Qt::NoBrush);
    QPainterPath clip;
    clip.moveTo(2, 9);
    clip.lineTo(2, 2.5);
    clip.arcTo(QRectF(-1.5, -1, 7, 7), 0, 180);
    clip.lineTo(-1.5, 11);
    clip.arcTo(QRectF(-1.5, 8.5, 5, 5), 180, 180);
    clip.lineTo(3.5, 4);
    p->drawPath(clip);
    p->restore();
}

} // namespace

NoteListDelegate::NoteListDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

QSize NoteListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const bool header = index.data(NoteListModel::IsHeaderRole).toBool();
    // Width follows the view, and height is fixed by the kind of row: 24 pixels for headers and 80
    // for notes.
    return QSize(option.rect.width(),
                 header ? notelisttheme::kHeaderRowHeight : notelisttheme::kNoteRowHeight);
}

void NoteListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    painter->save();
    if (index.data(NoteListModel::IsHeaderRole).toBool())
        paintHeader(painter, option, index);
    else
        paintNote(painter, option, index);
    painter->restore();
}

void NoteListDelegate::paintHeader(QPainter* p, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const QRect r = option.rect;
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, notelisttheme::kHeaderTop);
    g.setColorAt(1, notelisttheme::kHeaderBottom);
    p->fillRect(r, g);
    p->setPen(notelisttheme::kHeaderLine);
    p->drawLine(r.bottomLeft(), r.bottomRight());
    QFont f = option.font;
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 0.9);
    p->setFont(f);
    p->setPen(notelisttheme::kHeaderText);
    // The text is inset by the side padding at both ends and cut with an ellipsis to fit.
    const QRect text = r.adjusted(notelisttheme::kSidePadding, 0, -notelisttheme::kSidePadding, 0);
    p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(f).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
}

void NoteListDelegate::paintNote(QPainter* p, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, notelisttheme::kSelectionTop);
        g.setColorAt(1, notelisttheme::kSelectionBottom);
        p->fillRect(r, g);
        p->setPen(notelisttheme::kSelectionLine);
        p->drawLine(r.topLeft(), r.topRight());
    }
    p->setPen(notelisttheme::kSeparator);
    // The separator is inset on the left under unselected rows and runs the full width under a
    // selected one, joining its highlight.
    p->drawLine(r.bottomLeft() + QPoint(selected ? 0 : notelisttheme::kSidePadding, 0),
                r.bottomRight());
    p->setRenderHint(QPainter::Antialiasing);

    const int left = r.left() + notelisttheme::kSidePadding;
    const int right = r.right() - notelisttheme::kSidePadding;
    int titleRight = right;
    if (index.data(NoteListModel::HasAttachmentRole).toBool()) {
        // For an 80-pixel row, (80 - 56) / 2 + 2 puts the clip's origin 14 pixels below the row's
        // top and 6 pixels in from the padded right edge.
        drawPaperClip(p, QPointF(right - 6, r.top() + (r.height() - 56) / 2.0 + 2),
                      notelisttheme::kAttachmentMark);
        // Keeps the title clear of the clip.
        titleRight -= 16;
    }

    QFont titleFont = option.font;
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.05);
    const QFontMetrics tfm(titleFont);
    QFont small = option.font;
    small.setPointSizeF(small.pointSizeF() * 0.92);
    const QFontMetrics sfm(small);
    constexpr int kLines = 2;
    constexpr int kGap = 5;
    // Title, then two lines, in the middle of the row.
    const int contentHeight = tfm.height() + kGap + kLines * sfm.lineSpacing();
    // Content never starts less than 6 pixels below the row's top; content too tall to centre
    // starts there.
    const int top = r.top() + std::max(6, (r.height() - contentHeight) / 2);

    // A note without a title says so, quietly; the row's text stays empty.
    QString title = index.data().toString();
    QColor titleColor = selected ? notelisttheme::kTitleSelected : notelisttheme::kTitle;
    // Whitespace-only titles also get the placeholder, drawn in italic in the abstract colour even
    // on a selected row.
    if (title.trimmed().isEmpty()) {
        title = Strings::text(u"UNDEFINE_TITLE"_s);
        titleFont.setBold(false);
        titleFont.setItalic(true);
        titleColor = notelisttheme::kAbstract;
    }
    p->setFont(titleFont);
    p->setPen(titleColor);
    const QRect titleRect(left, top, titleRight - left, tfm.height());
    p->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                tfm.elidedText(title, Qt::ElideRight, titleRect.width()));

    // Two lines under it: the date where the abstract leaves room for it, then the abstract.
    const QString date = index.data(NoteListModel::DateTextRole).toString();
    QString abstract = index.data(NoteListModel::AbstractRole).toString();
    qsizetype lead = 0;
    // The model prefixes the abstract with spaces; they are counted here and turned into a
    // measured indent instead of being drawn.
    while (lead < abstract.size() && abstract[lead] == u' ')
        ++lead;
    const int indentWidth = sfm.horizontalAdvance(abstract.left(lead));
    abstract = abstract.mid(lead);
    const int dateWidth = sfm.horizontalAdvance(date);
    // The first line starts after the wider of the spaces and the date plus two spaces, so a long
    // date pushes the abstract right instead of overlapping it.
    const int firstIndent = std::max(indentWidth, dateWidth + sfm.horizontalAdvance(u"  "_s));
    const int bodyTop = titleRect.bottom() + kGap;
    const int width = right - left;

    QFont dateFont = small;
    p->setFont(dateFont);
    p->setPen(selected ? notelisttheme::kDateSelected : notelisttheme::kDate);
    p->drawText(QRect(left, bodyTop, dateWidth + 2, sfm.height()), Qt::AlignLeft | Qt::AlignTop,
                date);

    // simplified() folds newlines and runs of whitespace into single spaces before wrapping.
    QTextLayout layout(abstract.simplified(), small, p->device());
    QTextOption opt;
    // Words with no break point are split anywhere, so a line never runs past its width.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    QList<QTextLine> lines;
    qreal y = 0;
    // At most two lines are laid out. Their positions are relative to the layout, and the first
    // line is shifted and narrowed by the indent.
    for (int i = 0; i < kLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        const int indent = i == 0 ? firstIndent : 0;
        line.setLineWidth(width - indent);
        line.setPosition(QPointF(indent, y));
        y += sfm.lineSpacing();
        lines.append(line);
    }
    layout.endLayout();
    p->setPen(selected ? notelisttheme::kAbstractSelected : notelisttheme::kAbstract);
    const QString text = layout.text();
    for (int i = 0; i < lines.size(); ++i) {
        const QTextLine& line = lines[i];
        const QPointF at(left + line.position().x(), bodyTop + line.position().y());
        const bool last = i == lines.size() - 1;
        // Only when text remains past the last line is that line redrawn by hand with an ellipsis;
        // otherwise the laid-out line is drawn as it is.
        if (last && line.textStart() + line.textLength() < text.size()) {
            // The last line shows what is left, cut with an ellipsis.
            const QString rest = text.mid(line.textStart());
            // drawText with a point takes the baseline, hence the ascent added to the line's top.
            p->drawText(QPointF(at.x(), at.y() + sfm.ascent()),
                        sfm.elidedText(rest, Qt::ElideRight, int(line.width())));
        } else {
            // draw() adds the line's own position, so only the block's origin is passed.
            line.draw(p, QPointF(left, bodyTop));
        }
    }
}

} // namespace pendra
