#pragma once

#include "session/notelistquery.h"

#include <QAbstractListModel>
#include <QDate>
#include <QHash>

namespace pendra {

// The middle list as an item model over the note-list query's rows: group headers and notes,
// the notes read from the store a batch at a time as the view asks for them.
class NoteListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IsHeaderRole = Qt::UserRole + 1,
        NoteIdRole,
        AbstractRole, // 19 spaces, then the abstract or the encrypted-note tip
        DateTextRole, // the last change, with today and yesterday by name
        HasAttachmentRole,
        EncryptedRole,
    };
    // The width of the date at the start of the abstract line, in spaces.
    static inline const QString kAbstractIndent = QString(19, u' ');

    explicit NoteListModel(QObject* parent = nullptr);

    void setRows(NoteListQuery::Rows rows);
    const NoteListQuery::Rows& rows() const { return m_rows; }

    bool isHeader(int row) const;
    qint64 noteId(int row) const;
    // The note of a row (an empty note for a header or a row past the end).
    const Note& note(int row) const;
    // The row of a note, or -1.
    int rowOfNote(qint64 noteId) const;
    int firstNoteRow() const;
    // Redraws a note's row.
    void noteChanged(qint64 noteId);

    // A header as shown: the text, or a month "yyyy-MM"; empty for notes without one.
    static QString headerText(const QVariant& header);
    static QString abstractLine(const Note& note);
    static QString relativeDateText(const QDateTime& when, const QDate& today);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool hasAttachment(qint64 noteId) const;

    NoteListQuery::Rows m_rows;
    mutable QHash<qint64, bool> m_hasAttachment;
};

} // namespace pendra
