/*
 * Paints the source-list rows and runs in-place renames of their names. Each editor keeps its own
 * state in dynamic properties: its persistent index, whether it was filled, and whether it is
 * closed. An edit ends along three paths: Return or Enter, focus loss in eventFilter, and
 * setModelData when the view commits. Every path goes through finishEditing, which asks the rename
 * hook and marks the editor closed. m_finishing is set while the hook runs, so that a focus change
 * or commit caused by the hook does not start a second finish.
 */
#include "sourcelistdelegate.h"

#include "sourcelisticons.h"
#include "sourcelistmodel.h"
#include "sourcelisttheme.h"
#include "treenodeentity.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPersistentModelIndex>

namespace pendra {

namespace {
// Dynamic property names on each editor widget: the row it edits, whether its text was filled in,
// and whether its edit is over.
const char* const kIndexProperty = "pendraEditedIndex";
const char* const kFilledProperty = "pendraFilled";
const char* const kClosedProperty = "pendraClosed";

constexpr int kIconLeft = 4;
constexpr int kIconSize = 16;
// Name text starts 4 + 16 + 6 = 26 px from the row's left edge; the editor is placed from this
// value too.
constexpr int kTextLeft = kIconLeft + kIconSize + 6;
constexpr int kBadgeRightMargin = 8;

bool isSelected(const QStyleOptionViewItem& option) {
    return option.state & QStyle::State_Selected;
}
} // namespace

SourceListDelegate::SourceListDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

QSize SourceListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    // Group headers and item rows take their heights from the theme and always span the full width
    // the view offers.
    const bool group = index.data(SourceListModel::GroupRole).toBool();
    return QSize(option.rect.width(),
                 group ? sourcelisttheme::kGroupRowHeight : sourcelisttheme::kItemRowHeight);
}

void SourceListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    const QString name = index.data(Qt::DisplayRole).toString();

    if (index.data(SourceListModel::GroupRole).toBool()) {
        QFont f = option.font;
        f.setBold(true);
        // Headers draw bold capitals at 85% of the row font; the elide width of r.width() - 18
        // matches the 10 px left and 8 px right inset.
        f.setPointSizeF(f.pointSizeF() * 0.85);
        f.setCapitalization(QFont::AllUppercase);
        f.setLetterSpacing(QFont::PercentageSpacing, 106);
        painter->setFont(f);
        painter->setPen(sourcelisttheme::kGroupText);
        painter->drawText(r.adjusted(10, 4, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(f).elidedText(name, Qt::ElideRight, r.width() - 18));
        painter->restore();
        return;
    }

    const bool selected = isSelected(option);
    const int type = index.data(SourceListModel::TypeRole).toInt();
    // The device's pixel ratio selects the cached icon; 1.0 is used when the painter has no
    // device.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap icon = sourceListIcon(type, selected, dpr);
    // The icon is centred vertically: a 24 px row puts its top 4 px below the row's.
    painter->drawPixmap(QPoint(r.left() + kIconLeft, r.top() + (r.height() - kIconSize) / 2), icon);

    // The count on a pill at the right.
    const qint64 count = index.data(SourceListModel::CountRole).toLongLong();
    QFont countFont = option.font;
    countFont.setPointSizeF(countFont.pointSizeF() * 0.85);
    countFont.setBold(selected);
    const QString countText = QString::number(count);
    const QFontMetrics cfm(countFont);
    // The badge is the count's width plus 6 px on each side, but never under 22 px: text 30 px
    // wide gives 42, text 8 px wide gives 22.
    const int badgeWidth = std::max(22, cfm.horizontalAdvance(countText) + 12);
    const int badgeHeight = 16;
    const QRectF badge(r.right() - kBadgeRightMargin - badgeWidth,
                       r.top() + (r.height() - badgeHeight) / 2.0, badgeWidth, badgeHeight);
    painter->setPen(selected ? Qt::NoPen : QPen(sourcelisttheme::kBadgeNormalBorder, 1));
    painter->setBrush(selected ? sourcelisttheme::kBadgeSelected : sourcelisttheme::kBadgeNormal);
    // The half-pixel inset keeps the 1 px border inside the badge rectangle; a radius of half the
    // 16 px height rounds the ends fully.
    painter->drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), badgeHeight / 2.0,
                             badgeHeight / 2.0);
    painter->setFont(countFont);
    painter->setPen(selected ? sourcelisttheme::kCountSelected : sourcelisttheme::kCountNormal);
    painter->drawText(badge, Qt::AlignCenter, countText);

    // The name between icon and badge.
    QFont nameFont = option.font;
    if (selected)
        nameFont.setBold(true);
    painter->setFont(nameFont);
    painter->setPen(selected ? sourcelisttheme::kNameSelected : sourcelisttheme::kNameNormal);
    // The name ends 6 px before the badge: with the row at x 0 and the badge at x 150, the text
    // gets 150 - 6 - 26 = 118 px.
    const QRect text(r.left() + kTextLeft, r.top(), int(badge.left()) - 6 - (r.left() + kTextLeft),
                     r.height());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, text.width()));
    painter->restore();
}

QWidget* SourceListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("sourceListNameEditor"));
    edit->setAccessibleName(index.data(Qt::DisplayRole).toString());
    // A persistent index follows the row through model changes and turns invalid if the row is
    // removed, which finishEditing checks.
    edit->setProperty(kIndexProperty, QVariant::fromValue(QPersistentModelIndex(index)));
    return edit;
}

void SourceListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // Filled once: a rebuild that redraws the row leaves what is being typed alone.
    if (editor->property(kFilledProperty).toBool())
        return;
    // The flag is set before the text goes in, so later calls of this method return at once.
    editor->setProperty(kFilledProperty, true);
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(index.data(Qt::EditRole).toString());
        edit->selectAll();
    }
}

// The model and index are not used; the hook does the rename. const_cast is needed because
// finishEditing sets m_finishing, and while a finish is running the call does nothing.
void SourceListDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                      const QModelIndex&) const {
    // The view ends an edit this way when the selection moves: the name is taken as typed when
    // it is acceptable, else the stored one stays.
    auto* self = const_cast<SourceListDelegate*>(this);
    if (!self->m_finishing)
        self->finishEditing(editor);
}

void SourceListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const {
    const QRect r = option.rect;
    // The editor sits 3 px left of the name text with 1 px above and below, and reaches over the
    // badge area to 2 px short of the row's width after kTextLeft.
    editor->setGeometry(r.left() + kTextLeft - 3, r.top() + 1, r.width() - kTextLeft - 2,
                        r.height() - 2);
}

bool SourceListDelegate::finishEditing(QWidget* editor) {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    const QPersistentModelIndex index =
        editor->property(kIndexProperty).value<QPersistentModelIndex>();
    // A closed editor answers true without asking the hook again, so a later Return, focus loss or
    // commit does not rename twice.
    if (!edit || editor->property(kClosedProperty).toBool())
        return true;
    // When the row is gone or no hook is set, the edit just closes and nothing is renamed.
    if (!index.isValid() || !m_rename) {
        editor->setProperty(kClosedProperty, true);
        return true;
    }
    // The flag brackets the hook so that focus loss or a commit caused by its alert is ignored
    // instead of re-entering.
    m_finishing = true;
    const RenameVerdict verdict = m_rename(index, edit->text());
    m_finishing = false;
    // KeepEditing beeps and puts focus back in the field. Done and Revert both close it; what name
    // remains is left to the hook.
    if (verdict == RenameVerdict::KeepEditing) {
        QApplication::beep();
        edit->setFocus();
        return false;
    }
    editor->setProperty(kClosedProperty, true);
    return true;
}

bool SourceListDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QWidget*>(object);
    if (!editor)
        return QStyledItemDelegate::eventFilter(object, event);
    // Once closed, the editor swallows focus loss and key presses until the view removes it; other
    // events pass on to the widget unfiltered.
    if (editor->property(kClosedProperty).toBool())
        return event->type() == QEvent::FocusOut || event->type() == QEvent::KeyPress;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return true; // Tab does nothing inside the field
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return is always consumed, so the standard handler never commits on its own; a
            // Return pressed while the hook runs does nothing.
            if (!m_finishing && finishEditing(editor))
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            return true;
        default:
            break;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // An alert of the rename takes the focus for a moment; a window that loses the focus
        // keeps the field open.
        if (m_finishing || !editor->isActiveWindow())
            return true;
        // While the window is active, losing focus ends the edit just like Return; a KeepEditing
        // verdict leaves it open with the focus taken back.
        if (finishEditing(editor))
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        return true;
    }
    // Other keys and events, Escape among them, get the standard delegate handling.
    return QStyledItemDelegate::eventFilter(object, event);
}

} // namespace pendra
