#pragma once

#include <QWidget>

class QLabel;
class QMenu;
class QSizeGrip;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace pendra {

class Note;
class NoteEditor;
class NoteListViewController;
class PaneSplitter;
class SourceListViewController;
class SyncButton;
class TitleBarView;
struct Notification;

// The main window: a drawn title bar with the toolbar buttons and the accounts menu over three
// panes (source list, note list, editor). The panes are filled after the window's first paint;
// the note selected in the list opens in the editor.
class MainWindowController : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTitleBarHeight = 78;
    static constexpr int kSourceListMinWidth = 220;
    static constexpr int kNoteListMinWidth = 220;
    static constexpr int kEditorMinWidth = 300;
    // The window's header title: the node's name, its count and the count's unit.
    static inline const QString kHeaderTitleFormat = QStringLiteral("%@ - %d%@");
    // Where the window's restorable state is kept between launches.
    static inline const QString kRestorableStateKey =
        QStringLiteral("MainWindowV1.restorableState");

    explicit MainWindowController(QWidget* parent = nullptr);
    ~MainWindowController() override;

    SyncButton* syncButton() const { return m_syncButton; }
    QToolButton* accountButton() const { return m_accountButton; }
    QToolButton* newNoteButton() const { return m_newNoteButton; }
    // The accounts menu, brought up to date first.
    QMenu* accountMenu();
    PaneSplitter* splitter() const { return m_splitter; }
    // The panes' controllers; made after the window's first paint.
    SourceListViewController* sourceList() const { return m_sourceList; }
    NoteListViewController* noteList() const { return m_noteList; }
    // The editor of the right pane; created after the window's first paint.
    NoteEditor* editor() const { return m_editor; }
    // Shown in the editor pane instead of the editor while no single note is selected.
    QWidget* emptyNoteView() const { return m_emptyNoteView; }
    bool isEditorShown() const;
    // The panes have been filled from the store (after the first paint).
    bool panesFilled() const { return m_panesFilled; }

    void syncActionHandler();
    // Asks for confirmation, then signs the current account out and closes the window.
    void loginOutAction();
    void addUserAction();
    // Marks the accounts menu for a rebuild from the stored accounts; the rebuild happens when
    // the menu is next opened or asked for, so it costs nothing before the first paint.
    void refreshAccountMenu();
    // Rebuilds both panes from the store (after an account switch: for the new account).
    void reloadOutlineView();
    // A new note in the selected notebook (tagged with the selected tag, starred in Starred).
    void addNewNoteAction();
    // Shows a note created elsewhere: selects it, in its notebook when the list does not hold it.
    void addNoteHandler(const Notification& n);
    // Writes the restorable state now.
    void saveRestorableState();

signals:
    void addUserRequested();
    void windowClosed();
    void editorCreated();
    // The panes were filled and the restored selection applied.
    void panesReady();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QToolButton* toolbarButton(const QString& name, const QString& titleKey, const QIcon& icon);
    void userChangeAction(const QString& loginName);
    void rebuildAccountMenu();
    void createPanes();
    void fillPanes();
    void createEditor();
    void sourceSelectionChanged();
    // Points the note list at the selected node; false without one.
    bool applySelectedSource();
    void showNote(const Note& note);
    void showEmptyNoteView(int selectedCount);
    void scheduleRebuild();
    void rebuildPanes();
    void updateHeaderTitle();
    void markRestorableStateChanged();
    qint64 shownNoteId() const;
    void selectNoteOfNotebook(const Note& note);

    TitleBarView* m_titleBar = nullptr;
    SyncButton* m_syncButton = nullptr;
    QToolButton* m_newNoteButton = nullptr;
    QToolButton* m_accountButton = nullptr;
    QMenu* m_accountMenu = nullptr;
    bool m_accountMenuStale = true;
    PaneSplitter* m_splitter = nullptr;
    QWidget* m_sourcePane = nullptr;
    QWidget* m_listPane = nullptr;
    SourceListViewController* m_sourceList = nullptr;
    NoteListViewController* m_noteList = nullptr;
    QWidget* m_editorPane = nullptr;
    QStackedWidget* m_editorStack = nullptr;
    QWidget* m_emptyNoteView = nullptr;
    QLabel* m_emptyNoteLabel = nullptr;
    NoteEditor* m_editor = nullptr;
    QSizeGrip* m_grip = nullptr;
    QTimer* m_stateTimer = nullptr;
    QString m_accountUid;
    bool m_panesFilled = false;
    bool m_panesSized = false;
    bool m_rebuildPending = false;
    bool m_restoring = false;
};

} // namespace pendra
