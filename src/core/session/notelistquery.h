#pragma once

#include "store/note.h"
#include "store/notefilter.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

namespace pendra {

class StoreContext;

// What the middle list shows: the notes of one source-list node, filtered by the search text,
// sorted by one of five orders and divided into groups, as a flat sequence of headers and notes.
// Shared by the main window and pendra-cli. Notes come with the list's columns only (no content).
class NoteListQuery {
public:
    using Node = NoteFilter::Node;
    // Sort indexes as stored under "KEY_NOTE_SORT_INDEX": 0 and 1 title, 2 notebook, 3 created,
    // 4 and more updated.
    enum SortIndex {
        SortTitle = 0,
        SortTitle2 = 1,
        SortNotebook = 2,
        SortCreated = 3,
        SortUpdated = 4
    };

    struct Entry {
        bool isHeader = false;
        QVariant header; // a string, or a date for the month orders (null when the notes have none)
        Note note;
    };

    Node node = Node::All;
    qint64 notebookId = 0; // Node::Notebook
    QString tagName;       // Node::Tag
    QString search;        // untrimmed; blank means no filter
    int sortIndex = SortUpdated;
    bool reverse = true;

    // The list with its notes loaded on demand, a hundred at a time, as a window shows them.
    class Rows {
    public:
        qsizetype size() const { return m_rows.size(); }
        bool isHeader(qsizetype row) const { return m_rows[row].noteId == 0; }
        const QVariant& header(qsizetype row) const { return m_rows[row].header; }
        qint64 noteId(qsizetype row) const { return m_rows[row].noteId; }
        // The note of a row (an empty note for a header), loading its batch on first use.
        const Note& note(qsizetype row) const;

    private:
        friend class NoteListQuery;
        struct Row {
            QVariant header;
            qint64 noteId = 0;
        };
        StoreContext* m_ctx = nullptr;
        QList<Row> m_rows;
        mutable QHash<qint64, Note> m_loaded;
    };

    // Sort order and direction from the preferences.
    void loadSortPreferences();
    Rows fetchRows(StoreContext& ctx) const;
    // The whole list with every note loaded.
    QList<Entry> fetchNotes(StoreContext& ctx) const;
    // The notes only, in list order.
    static QList<Note> notesOf(const QList<Entry>& entries);
    // The first letter header of a title: its first character after trimming spaces and tabs,
    // upper-cased; empty for an empty title.
    static QString titleLetter(const QString& title);

private:
    // The list's statement with the given columns, or an invalid one for a node without notes.
    QByteArray statement(const char* columns, const QVariant& uid, QVariantList& binds,
                         int& groupAttr) const;
    static Note readNote(const class SqlStatement& st);
};

} // namespace pendra
