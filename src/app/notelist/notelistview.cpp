/*
 * Sets up a header-less tree view as a flat, multi-select list of whole rows styled by the
 * note-list theme, and makes the mouse wheel move one row per notch.
 */
#include "notelistview.h"

#include "notelisttheme.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace pendra {

NoteListView::NoteListView(QWidget* parent)
    : QTreeView(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(false);
    // Scroll bar values count rows, which wheelEvent() relies on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setAllColumnsShowFocus(true);
    QPalette p = palette();
    p.setColor(QPalette::Base, notelisttheme::kBackground);
    p.setColor(QPalette::Highlight, Qt::transparent); // the delegate draws the selection
    setPalette(p);
}

void NoteListView::wheelEvent(QWheelEvent* event) {
    // A row is 80 pixels: one row per notch of the wheel.
    const int notches = event->angleDelta().y() / 120;
    // Partial notches, such as small touchpad deltas, and wheel turns with modifiers keep the
    // default scrolling.
    if (notches == 0 || event->modifiers() != Qt::NoModifier) {
        QTreeView::wheelEvent(event);
        return;
    }
    // Turning the wheel up gives positive notches and moves toward the top.
    verticalScrollBar()->setValue(verticalScrollBar()->value() - notches);
    event->accept();
}

} // namespace pendra
