#pragma once

#include <QWidget>

class QMenu;
class QSizeGrip;
class QToolButton;

namespace pendra {

class NoteEditor;
class PaneSplitter;
class SyncButton;
class TitleBarView;

// The main window: a drawn title bar with the toolbar buttons and the accounts menu over three
// panes (source list, note list, editor).
class MainWindowController : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTitleBarHeight = 78;
    static constexpr int kSourceListMinWidth = 220;
    static constexpr int kNoteListMinWidth = 220;
    static constexpr int kEditorMinWidth = 300;

    explicit MainWindowController(QWidget* parent = nullptr);
    ~MainWindowController() override;

    SyncButton* syncButton() const { return m_syncButton; }
    QToolButton* accountButton() const { return m_accountButton; }
    // The accounts menu, brought up to date first.
    QMenu* accountMenu();
    PaneSplitter* splitter() const { return m_splitter; }
    // The editor of the right pane; created after the window's first paint.
    NoteEditor* editor() const { return m_editor; }
    // Shows the account's most recently changed note in the editor (none without notes).
    void showLatestNote();

    void syncActionHandler();
    // Asks for confirmation, then signs the current account out and closes the window.
    void loginOutAction();
    void addUserAction();
    // Marks the accounts menu for a rebuild from the stored accounts; the rebuild happens when
    // the menu is next opened or asked for, so it costs nothing before the first paint.
    void refreshAccountMenu();
    // Rebuilds the source list (the panes are filled by the main window's list controllers).
    void reloadOutlineView();

signals:
    void addUserRequested();
    void windowClosed();
    void editorCreated();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* toolbarButton(const QString& name, const QString& titleKey, const QIcon& icon);
    void userChangeAction(const QString& loginName);
    void rebuildAccountMenu();
    void createEditor();

    TitleBarView* m_titleBar = nullptr;
    SyncButton* m_syncButton = nullptr;
    QToolButton* m_accountButton = nullptr;
    QMenu* m_accountMenu = nullptr;
    bool m_accountMenuStale = true;
    PaneSplitter* m_splitter = nullptr;
    QWidget* m_editorPane = nullptr;
    NoteEditor* m_editor = nullptr;
    QSizeGrip* m_grip = nullptr;
};

} // namespace pendra
