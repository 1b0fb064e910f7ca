#pragma once

#include <QStyledItemDelegate>

namespace pendra {

// Draws the note list's rows: group headers on a bar, notes with their title, the last change
// date at the start of the abstract's two lines, and a paper clip for notes with attachments.
class NoteListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit NoteListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) const;
    void paintNote(QPainter* painter, const QStyleOptionViewItem& option,
                   const QModelIndex& index) const;
};

} // namespace pendra
