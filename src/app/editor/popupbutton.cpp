/*
 * Hides list rows in the list view and disables the matching items in a standard item model.
 * Painting draws the combo frame first and the label after it, putting in the button icon or a
 * grey placeholder between the two steps.
 */
#include "popupbutton.h"

#include <QListView>
#include <QStandardItemModel>
#include <QStylePainter>

namespace pendra {

PopUpButton::PopUpButton(QWidget* parent)
    : QComboBox(parent) {
    // A list view is what lets single rows be hidden, whatever the style would pick.
    setView(new QListView(this));
    setFocusPolicy(Qt::TabFocus);
}

// Both steps are needed. Hiding the row only drops it from the list, and disabling the item is
// what keeps the keyboard off it. With another kind of view or model, the matching step is
// skipped.
void PopUpButton::setItemHidden(int index, bool hidden) {
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setRowHidden(index, hidden);
    if (auto* standard = qobject_cast<QStandardItemModel*>(model())) {
        if (QStandardItem* item = standard->item(index))
            item->setEnabled(!hidden);
    }
}

// Only the view's state is read, so a view that is not a list view reports every item as shown.
bool PopUpButton::isItemHidden(int index) const {
    auto* list = qobject_cast<QListView*>(view());
    return list && list->isRowHidden(index);
}

void PopUpButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    p.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    if (!m_buttonIcon.isNull())
        opt.currentIcon = m_buttonIcon;
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    // The placeholder replaces only the label, drawn after the frame. It takes the disabled text
    // colours so it looks grey, and it is used only when the current item has no title and no
    // icon.
    if (opt.currentText.isEmpty() && opt.currentIcon.isNull() && !m_placeholder.isEmpty()) {
        opt.currentText = m_placeholder;
        opt.palette.setColor(QPalette::ButtonText,
                             palette().color(QPalette::Disabled, QPalette::ButtonText));
        opt.palette.setColor(QPalette::Text, palette().color(QPalette::Disabled, QPalette::Text));
    }
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

} // namespace pendra
