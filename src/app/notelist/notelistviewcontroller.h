#pragma once

#include "session/notelistquery.h"

#include <QList>
#include <QVariantMap>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace pendra {

class NoteListModel;
class NoteListView;

// The note list pane: a search field and the sort menu over the notes of the selected source-list
// node, grouped under headers. Tells which notes are selected (exactly one opens in the editor);
// rebuilds keep the selected notes, the scroll position and the text in the search field.
class NoteListViewController : public QWidget {
    Q_OBJECT

public:
    static inline const QString kStateNoteObjectId = QStringLiteral("last_view_note_object_id");
    // Menu positions of the sort items and the reverse item.
    static constexpr int kSortItemCount = 5;
    static constexpr int kReverseItemPosition = 6;

    explicit NoteListViewController(QWidget* parent = nullptr);
    ~NoteListViewController() override;

    NoteListView* tableView() const { return m_table; }
    NoteListModel* model() const { return m_model; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* sortButton() const { return m_sortButton; }
    QMenu* sortMenu() const { return m_sortMenu; }
    QWidget* trashBar() const { return m_trashBar; }
    QWidget* emptyView() const { return m_emptyView; }
    const NoteListQuery& query() const { return m_query; }

    // The node whose notes the list shows (applied at the next rebuild).
    void setSource(NoteFilter::Node node, const QVariant& argument);
    // The trash bar over the list while the Trash is shown.
    void toggleTrashView(bool trash);
    bool isTrashMode() const { return m_trashMode; }

    // Rebuilds the list. The selected notes stay selected while listed; otherwise the note the
    // editor shows (`shownNoteId`), else the first note, is selected.
    void reloadNoteTableView(qint64 shownNoteId = 0);
    // Selects and scrolls to a note's row; false when the note is not listed.
    bool selectRowByNote(qint64 noteId);
    bool scrollToRowByNote(qint64 noteId);
    // The note of row `row`, or nothing for a header or past the end.
    std::optional<Note> entityForRow(int row) const;
    std::optional<Note> selectedLasetNote() const;
    int selectedNoteCount() const;
    QList<Note> selectedNotes() const;
    // The notes listed now, in list order.
    QList<Note> listedNotes() const;

    // Puts the focus in the search field; also empties it and rebuilds.
    void startSearchAction();
    void resetSearchAction();
    // Empties the search field without a rebuild (another node is about to be shown).
    void clearSearchText();

    // The next rebuild is the one of a window being restored: it selects nothing by itself.
    void setRestoring(bool restoring) { m_restoring = restoring; }
    void encodeRestorableState(QVariantMap& state) const;

    // The trash bar's commands on the notes listed: delete them for good (after asking), or put
    // them back.
    void emptyTrashAction();
    void restoreTrashAction();

signals:
    // Exactly one note is selected.
    void noteSelected(const Note& note);
    // None or several notes are selected.
    void noteSelectionCleared(int selectedCount);
    void restorableStateChanged();
    // A command of the pane changed notes: the source list's counts are stale.
    void notesChanged();
    // A rebuild ended.
    void reloaded();

private:
    void initNoteOrderMenu();
    void sortItemChosen(int position);
    void tableViewSelectionDidChange();
    void announceSelection();
    void updateEmptyState();
    QList<qint64> selectedIds() const;
    void selectRows(const QList<int>& rows);

    NoteListQuery m_query;
    NoteListModel* m_model = nullptr;
    NoteListView* m_table = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_sortButton = nullptr;
    QMenu* m_sortMenu = nullptr;
    QList<QAction*> m_sortItems;
    QAction* m_reverseItem = nullptr;
    QWidget* m_trashBar = nullptr;
    QPushButton* m_emptyTrashButton = nullptr;
    QPushButton* m_restoreTrashButton = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_emptyView = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QList<qint64> m_announced; // the selection last told
    bool m_announcedOnce = false;
    bool m_reloading = false;
    bool m_restoring = false;
    bool m_trashMode = false;
};

} // namespace pendra
