#pragma once

#include "common/noteeditor.h"
#include "store/note.h"
#include "store/pdcategory.h"

#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QStackedLayout;
class QStackedWidget;
class QWebEngineProfile;
class QWebEngineView;

namespace pendra {

class EditorBridge;
class EditorPage;
class EditorSearchBar;
class EditorToolBar;
class LockPanel;
class TrashBar;
enum class EditorAction;
struct Notification;

// The note editor: title and tag fields over the editor page in a web view. Opens a note into
// the page and saves the page back into the note; follows outside changes of the shown note;
// handles trashed and encrypted notes. One per host: the main window's editor pane or a note
// window.
class NoteEditViewController : public NoteEditor {
    Q_OBJECT

public:
    // How long a call whose value is needed waits for the page.
    static constexpr int kPageAnswerMs = 3000;
    static constexpr int kTitleMaxLength = 100;

    explicit NoteEditViewController(QWidget* parent = nullptr);
    ~NoteEditViewController() override;

    // Opens a note (nothing happens when it is the one shown); the shown note is saved first.
    void beginEditNoteAction(const Note& note) override;
    // Saves the page into the shown note. False when the page held edits that could not be
    // read back (the page did not answer in time).
    bool saveNoteAction() override;
    // Whether each load asks the main window's list to select the note (not for a note window).
    void setAnnouncesSelection(bool announce) { m_announcesSelection = announce; }
    // Focuses the title field with its text selected (a note just created).
    void becomeAddAction() override;
    // Shows no note.
    void clearNote() override;

    const std::optional<Note>& selectNote() const override { return m_note; }
    // The shown note's identifier URI, or empty.
    QString shownNoteUri() const override { return m_noteUri; }
    bool isPageReady() const { return m_pageReady; }
    // The page holds the shown note's content (its last load took).
    bool pageHoldsShownNote() const { return !m_noteUri.isEmpty() && m_pageNoteUri == m_noteUri; }
    bool isLocked() const { return m_isLock; }
    bool isTrashMode() const { return m_isDelete; }

    QLineEdit* titleField() const { return m_titleField; }
    EditorToolBar* toolBar() const { return m_toolBar; }
    LockPanel* lockPanel() const { return m_lockPanel; }
    TrashBar* trashBar() const { return m_trashBar; }
    EditorSearchBar* searchBar() const { return m_searchBar; }
    QLineEdit* tagField() const { return m_tagField; }
    QWebEngineView* webView() const { return m_webView; }

    // Runs a command script of the editor page ("KE.…"), then refreshes the tool-bar state.
    void runEditorScript(const QString& script);
    // Inserts an HTML fragment at the caret, passed to the page as an escaped string literal.
    void insertHtml(const QString& html);
    void createLink(const QString& address);
    void unlink();
    // Inserts a link to each note that has a service id.
    void insertNoteLinks(const QList<Note>& notes);

    // Unlocks the shown encrypted note with a password: the service is asked off the main
    // thread; unlockFinished tells the outcome.
    void enterNotePwdAction(const QString& password);
    void deleteRealNoteAction();
    void restoreNoteAction();

    // Calls a page function or evaluates a script and waits for its value (at most `msecs`);
    // nothing when the page did not answer.
    std::optional<QVariant> evaluate(const QString& script, int msecs = kPageAnswerMs);

    // A tool-bar action on the page (formatting, insertions, undo, print, information).
    void performAction(EditorAction action);
    // Shows the find bar with the page's selected text, or hides it when shown.
    void toggleSearchBarViewAction();
    // Asks for a link address (the link under the pointer's, or "http://") and sets it on the
    // selection; a blank address removes the link.
    void editLinkAction(const QUrl& current = QUrl());
    void findNextItem();
    void findPrevItem();
    void printAction();
    void showNoteInfoPopoverAction();
    // Shows the tag box instead of the tool box (or the other way round).
    void showTagBox(bool show);
    bool isTagBoxShown() const;

signals:
    // The page's formatting at the caret, as the page reports it ("--"-joined fields).
    void statusChanged(const QString& status);
    void lockChanged(bool locked);
    // The outcome of an unlock attempt: the password was refused or not checked.
    void unlockFailed();
    void unlockBusy(bool busy);
    void attachmentOpenRequested(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pageReady();
    void openNote(const Note& note, bool saveShown);
    void loadAnswered(const QVariant& answer, quint64 generation, const QString& uri, bool readOnly,
                      bool isRetry);
    // Writes the page's HTML (as "saveNote" answered) into the shown note by the save rule.
    bool savePageHtml(const QVariant& answer);
    void reloadNoteView();
    void beginFillEditorContent();
    void reloadNoteContent(bool isRetry);
    void showLockView();
    void hideLockView();
    void noteChanged(const Notification& n);
    void refreshEditorStatus();
    void followNoteLink(const QString& rid);
    // Keeps text typed over a note that changed elsewhere as a note of its own.
    void keepAsConflictCopy(const QString& html);
    void applyEditableState();
    void reloadCategoryMenu();
    void applyStyle(const QString& property, const QString& value);
    void hideSearchBar();
    void focusChanged(QWidget* now);
    void showContextMenu(const QPoint& at);
    static QWebEngineProfile* profile();

    QLineEdit* m_titleField = nullptr;
    QLineEdit* m_tagField = nullptr;
    QStackedWidget* m_boxes = nullptr;
    QWidget* m_tagBox = nullptr;
    EditorToolBar* m_toolBar = nullptr;
    TrashBar* m_trashBar = nullptr;
    EditorSearchBar* m_searchBar = nullptr;
    LockPanel* m_lockPanel = nullptr;
    QStackedLayout* m_bodyStack = nullptr;
    QWebEngineView* m_webView = nullptr;
    EditorPage* m_page = nullptr;
    EditorBridge* m_bridge = nullptr;

    std::optional<Note> m_note;
    QString m_noteUri;
    std::optional<qint64> m_selectCategory;
    QString m_lastNotePwd; // null until a password opened the shown note
    QString m_loadedChecksum;
    // The note whose content the page holds, and the page's HTML right after that load.
    QString m_pageNoteUri;
    QString m_pageHtmlAtLoad;
    quint64 m_loadGeneration = 0;
    bool m_pageReady = false;
    bool m_isDelete = false;
    bool m_isLock = false;
    bool m_isChangeBySelf = false;
    bool m_saving = false;
    bool m_unlocking = false;
    bool m_destroying = false;
    bool m_announcesSelection = true;
};

} // namespace pendra
