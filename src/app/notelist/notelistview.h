#pragma once

#include <QTreeView>

namespace pendra {

// The note list's table: one column, rows of two heights, scrolled a row at a time so that a list
// of any length lays out without measuring every row.
class NoteListView : public QTreeView {
    Q_OBJECT

public:
    explicit NoteListView(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace pendra
