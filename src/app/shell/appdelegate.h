#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace pendra {

class DownLoadHelper;
class HelperManager;
class HelperMessageReceiver;
struct HelperMessage;
class LoginWindowController;
class MainWindowController;
class Note;
class NoteWindow;
class SyncAttachDownloadHelper;
class SyncScheduler;
struct Notification;

// The program's controller: start-up order, which window shows, the automatic synchronisation
// timer, the end-of-sync desktop notification, switching accounts, signing out and quitting.
class Pendra_MacV3AppDelegate : public QObject {
    Q_OBJECT

public:
    static inline const QString kNotificationName = QStringLiteral("MyNotification");

    // Subscribes to the notifications it answers and registers and writes out the factory
    // defaults, before any window exists. The helper's messages come through the receiver given
    // (made before the program took its bus name, so none sent during the start is lost), else
    // through one of its own.
    explicit Pendra_MacV3AppDelegate(HelperMessageReceiver* helperReceiver = nullptr);
    ~Pendra_MacV3AppDelegate() override;

    // Files handed to the program at start or by a later start. A list whose first item names a
    // helper command is that command; answers true then.
    bool openFiles(const QStringList& files);
    // Starts and keeps the helper through this manager (none: the helper is left alone).
    void setHelperManager(HelperManager* manager) { m_helperManager = manager; }
    HelperManager* helperManager() const { return m_helperManager; }
    HelperMessageReceiver* helperReceiver() const { return m_helperReceiver; }
    // The preferences' helper options changed.
    void helperIconOptionChanged();
    void helperLoginOptionsChanged();
    // Loads the current account, shows the right window and tells the helper it runs.
    void applicationDidFinishLaunching();
    // Restores the cookie policy and lets the helper go with the program.
    void applicationShouldTerminate();
    // Leaving the foreground: every open editor saves its note.
    void applicationDidResignActive();

    void initUserInfo();
    // Queued: runs after the current event.
    void showWindowUI();
    void showMainWindow();
    void showLoginWindow();
    void showAddUserLoginWindow();
    void toggleAutoSyncTimerAction();
    void syncAction();

    // The desktop notification text for a sync's counters ("" when all are zero).
    static QString syncNoteMessage(const QVariantMap& counters);
    // What the attachment downloads add to it ("" when nothing was fetched or failed).
    static QString attachDownloadMessage(const QVariantMap& counts);

    // A note in its own window: the window already open for it comes forward, else one opens.
    NoteWindow* showEditWindowByNote(const Note& note);
    QList<NoteWindow*> noteWindows() const;
    // Opens a note named by its identifier URI or by a "pendra:" link in its own window; false
    // when no such note of the current account exists.
    bool openNoteReference(const QString& reference);
    // Every open editor saves its note (before quitting, signing out, at the session's end).
    void saveAllEditors();
    // Saves every editor and quits.
    void terminate();
    // The preferences key holding the notes whose windows were open at the last quit.
    static inline const QString kOpenNoteWindowsKey = QStringLiteral("OPEN_NOTE_WINDOWS");

    MainWindowController* mainWindowController() const;
    LoginWindowController* loginWindowController() const;
    LoginWindowController* addUserWindowController() const;
    SyncScheduler* syncScheduler() const { return m_scheduler.get(); }

signals:
    // The main window was created and shown.
    void mainWindowShown();
    // A message from the helper (or a start request naming one) to act on.
    void helperMessageReceived(const pendra::HelperMessage& message);

private:
    void syncNoteFinishHandler(const Notification& n);
    void syncFinishHandler(const Notification& n);
    void changeUserInfoHandler(const Notification& n);
    void showSyncNotification(const QString& message);
    void restoreNoteWindows();
    // Closes every note window; each saves its note first.
    void closeNoteWindows();

    QPointer<MainWindowController> m_mainWindow;
    QPointer<LoginWindowController> m_loginWindow;
    QPointer<LoginWindowController> m_addUserWindow;
    std::unique_ptr<SyncScheduler> m_scheduler;
    std::unique_ptr<DownLoadHelper> m_downLoadhelper;
    std::unique_ptr<SyncAttachDownloadHelper> m_syncAttachHelper;
    QList<QPointer<NoteWindow>> m_noteWindows;
    bool m_noteWindowsRestored = false;
    QString m_oldSyncMessage;
    bool m_isHelperAction = false;
    HelperMessageReceiver* m_helperReceiver = nullptr;
    HelperManager* m_helperManager = nullptr;
    bool m_manageContentReady = false;
};

} // namespace pendra
