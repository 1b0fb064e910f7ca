/*
 * Coordinates the application's lifecycle and windows: it creates and replaces the sign-in,
 * add-user and main windows, keeps one note window per note, and reopens at start-up the note
 * windows left open at the last quit. It listens on NotificationCenter for sign-out, account
 * switches and sync ends, and on the helper receiver for helper messages. A finished note sync
 * either shows its summary at once or, when attachments are synced too, keeps it until the
 * attachment download ends and then shows both as one desktop notification. kSyncAllFinish marks
 * the end of a whole sync for the rest of the program.
 */
#include "appdelegate.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "common/noteeditor.h"
#include "common/strings.h"
#include "desktopnotifier.h"
#include "helpermanager.h"
#include "helpermessagereceiver.h"
#include "ipc/messagenames.h"
#include "loginwindowcontroller.h"
#include "mainwindow/mainwindowcontroller.h"
#include "net/cookiestore.h"
#include "session/accountops.h"
#include "session/ileaf.h"
#include "session/syncscheduler.h"
#include "store/pendrastorage.h"
#include "store/storeerror.h"
#include "sync/attachdownloads.h"
#include "sync/pendrasynctask.h"
#include "systemmessagecenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace pendra {

namespace {
// Clears only the minimized bit, so a maximized or full-screen state is kept when the window comes
// back.
void bringToFront(QWidget* window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

// A missing or non-numeric value reads as 0.
qint64 counter(const QVariantMap& map, const QString& key) {
    return map.value(key).toLongLong();
}
} // namespace

Pendra_MacV3AppDelegate::Pendra_MacV3AppDelegate(HelperMessageReceiver* helperReceiver)
    : m_helperReceiver(helperReceiver ? helperReceiver : new HelperMessageReceiver(this)) {
    connect(m_helperReceiver, &HelperMessageReceiver::messageReceived, this,
            [this](const HelperMessage& message) {
                // A by-name helper message loads the stored user and sets m_isHelperAction, which
                // stops showWindowUI from opening the main window for it.
                if (message.byName) {
                    initUserInfo();
                    m_isHelperAction = true;
                }
                emit helperMessageReceived(message);
            });
    // Store failures are shown in a blocking critical box, with the failure reason appended after
    // a blank line only when there is one.
    PendraStorage::setErrorPresenter([](const StoreError& e) {
        QMessageBox::critical(nullptr, Strings::text(QStringLiteral("STORE_OPEN_FAILED_TITLE")),
                              e.failureReason.isEmpty()
                                  ? e.description
                                  : e.description + QStringLiteral("\n\n") + e.failureReason);
    });
    iLeaf::shareInstance().useServiceSync();
    m_downLoadhelper = std::make_unique<DownLoadHelper>();
    m_scheduler =
        std::make_unique<SyncScheduler>(Preferences::standard(), [this] { syncAction(); });

    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, notifications::kLoginOut, [this](const Notification&) {
        closeNoteWindows();
        showLoginWindow();
    });
    center.addObserver(this, notifications::kUserChangeOperationFinish,
                       [this](const Notification& n) { changeUserInfoHandler(n); });
    center.addObserver(this, notifications::kSyncNoteFinish,
                       [this](const Notification& n) { syncNoteFinishHandler(n); });
    center.addObserver(this, notifications::kAttachDownloadSyncFinish,
                       [this](const Notification& n) { syncFinishHandler(n); });
    // A run that did not complete posts no counters (or none at all): its end still ends the
    // sync as the window shows it.
    connect(&iLeaf::shareInstance(), &iLeaf::syncFinished, this, [](const SyncResult& r) {
        if (r.end != SyncResult::End::Completed)
            NotificationCenter::defaultCenter().post(notifications::kSyncAllFinish);
    });

    Preferences& prefs = Preferences::standard();
    // Defaults are registered before the first synchronize, so reads made after construction see
    // them for keys never set.
    settings::registerFactoryDefaults(prefs);
    prefs.synchronize();
}

Pendra_MacV3AppDelegate::~Pendra_MacV3AppDelegate() {
    // Observers are removed first so no notification can reach this object while its windows are
    // being deleted.
    NotificationCenter::defaultCenter().removeObserver(this);
    for (NoteWindow* window : noteWindows())
        delete window;
    // Each window pointer may already be null if that window closed and deleted itself; deleting
    // null does nothing.
    delete m_mainWindow.data();
    delete m_loginWindow.data();
    delete m_addUserWindow.data();
}

MainWindowController* Pendra_MacV3AppDelegate::mainWindowController() const {
    return m_mainWindow;
}
LoginWindowController* Pendra_MacV3AppDelegate::loginWindowController() const {
    return m_loginWindow;
}
LoginWindowController* Pendra_MacV3AppDelegate::addUserWindowController() const {
    return m_addUserWindow;
}

bool Pendra_MacV3AppDelegate::openFiles(const QStringList& files) {
    // When the helper receiver takes the list, nothing else here looks at it.
    if (m_helperReceiver->openByName(files))
        return true;
    // "--note REFERENCE" and "pendra:" links open notes; turning other files into notes belongs
    // to note intake, and until then they are only acknowledged.
    QStringList others;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // "--note" takes the next argument as its reference and skips over it; a trailing "--note"
        // with nothing after it is counted with the other files.
        if (files[i] == QLatin1String("--note") && i + 1 < files.size()) {
            const QString reference = files[++i];
            // Queued so the note opens after the current event finishes, not in the middle of
            // handling the launch request.
            QMetaObject::invokeMethod(
                this, [this, reference] { openNoteReference(reference); }, Qt::QueuedConnection);
        } else if (files[i].startsWith(QLatin1String("pendra:"), Qt::CaseInsensitive)) {
            const QString reference = files[i];
            QMetaObject::invokeMethod(
                this, [this, reference] { openNoteReference(reference); }, Qt::QueuedConnection);
        } else {
            others.append(files[i]);
        }
    }
    if (!others.isEmpty())
        qInfo() << "received" << others.size() << "file(s) to open";
    // False whenever the receiver did not take the list, even if note references were queued.
    return false;
}

bool Pendra_MacV3AppDelegate::openNoteReference(const QString& reference) {
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    // Needs a signed-in user, since a note is accepted only if it belongs to the current account.
    if (!ctx || !iLeaf::shareInstance().currentUser())
        return false;
    std::optional<Note> note;
    // A note link is looked up by its entity id; otherwise a store URI is resolved directly, and
    // any other text finds nothing.
    const QString rid = NoteEditor::noteLinkId(QUrl(reference));
    if (!rid.isEmpty())
        note = PendraStorage::getNoteByEntityID(rid, *ctx);
    else if (reference.startsWith(PendraStorage::kUriScheme))
        note = PendraStorage::existingObject<Note>(reference, *ctx);
    // Rejects a missing note, a note of another user, and a note whose realdelete is 1.
    if (!note || note->uid() != iLeaf::currentUserID() || note->realdelete().toInt() == 1) {
        qWarning().noquote() << "no note" << reference << "in the current account";
        return false;
    }
    showEditWindowByNote(*note);
    return true;
}

NoteWindow* Pendra_MacV3AppDelegate::showEditWindowByNote(const Note& note) {
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    if (!ctx)
        return nullptr;
    const QString uri = PendraStorage::uriRepresentation(note, *ctx);
    // Drops entries whose window has been destroyed, so only live windows are matched below.
    m_noteWindows.removeAll(nullptr);
    for (const auto& window : std::as_const(m_noteWindows)) {
        // Windows are matched by store URI, so each note has at most one window and opening it
        // again raises the existing one.
        if (window->noteUri() == uri) {
            bringToFront(window);
            return window;
        }
    }
    EditorModule* module = EditorModule::instance();
    if (!module)
        return nullptr;
    NoteWindow* window = module->createNoteWindow(note);
    m_noteWindows.append(window);
    bringToFront(window);
    return window;
}

QList<NoteWindow*> Pendra_MacV3AppDelegate::noteWindows() const {
    QList<NoteWindow*> out;
    for (const auto& window : m_noteWindows)
        if (window)
            out.append(window);
    return out;
}

void Pendra_MacV3AppDelegate::closeNoteWindows() {
    for (NoteWindow* window : noteWindows())
        window->close();
}

void Pendra_MacV3AppDelegate::saveAllEditors() {
    NotificationCenter::defaultCenter().post(notifications::kNoteSaveNote);
}

void Pendra_MacV3AppDelegate::terminate() {
    saveAllEditors();
    QCoreApplication::quit();
}

void Pendra_MacV3AppDelegate::restoreNoteWindows() {
    // Runs once per run of the program, even though editorCreated is connected again whenever a
    // new main window is made.
    if (m_noteWindowsRestored)
        return;
    m_noteWindowsRestored = true;
    const QStringList uris =
        Preferences::standard().objectForKey(kOpenNoteWindowsKey).toStringList();
    for (const QString& uri : uris)
        openNoteReference(uri);
}

void Pendra_MacV3AppDelegate::applicationDidFinishLaunching() {
    initUserInfo();
    showWindowUI();
    if (m_helperManager)
        m_helperManager->refeshHelperApp();
    SystemMessageCenter::post(messages::kMainIsRunFinish);
}

void Pendra_MacV3AppDelegate::helperIconOptionChanged() {
    if (m_helperManager)
        m_helperManager->restartHelper();
}

void Pendra_MacV3AppDelegate::helperLoginOptionsChanged() {
    if (m_helperManager)
        m_helperManager->loginItemSettingsChanged();
}

void Pendra_MacV3AppDelegate::applicationShouldTerminate() {
    // The note windows still open come back at the next start.
    QStringList open;
    // Only visible windows with a note URI are saved; the list replaces whatever was stored
    // before.
    for (NoteWindow* window : noteWindows())
        if (window->isVisible() && !window->noteUri().isEmpty())
            open.append(window->noteUri());
    Preferences::standard().setObject(open, kOpenNoteWindowsKey);
    Preferences::standard().synchronize();
    // A Never cookie policy is not carried over to the next start.
    if (CookieStore::shared().acceptPolicy() == CookieStore::AcceptPolicy::Never)
        CookieStore::shared().setAcceptPolicy(CookieStore::AcceptPolicy::Always);
    // The helper is asked to quit unless it is set to keep running in the background.
    if (!Preferences::standard().boolForKey(settings::kHelperRunAtBgMode))
        SystemMessageCenter::post(messages::kHelperQuit);
}

void Pendra_MacV3AppDelegate::applicationDidResignActive() {
    NotificationCenter::defaultCenter().post(notifications::kNoteSaveNote);
}

void Pendra_MacV3AppDelegate::initUserInfo() {
    // Does nothing once a user is current or the stored user has already been loaded.
    if (m_manageContentReady || iLeaf::shareInstance().currentUser())
        return;
    if (auto user = PendraStorage::getCurrentUser()) {
        m_manageContentReady = true;
        iLeaf::shareInstance().setCurrentUser(user);
    }
}

void Pendra_MacV3AppDelegate::showWindowUI() {
    // Queued so the choice of window is made after the current event, for example after the
    // sign-in window's signal handler has returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const auto user = iLeaf::shareInstance().currentUser();
            if (!user) {
                showLoginWindow();
                return;
            }
            if (m_mainWindow) {
                bringToFront(m_mainWindow);
                return;
            }
            m_manageContentReady = true;
            iLeaf::shareInstance().setCurrentUser(user);
            // A helper-triggered start sets the user but leaves the main window closed.
            if (!m_isHelperAction)
                showMainWindow();
        },
        Qt::QueuedConnection);
}

void Pendra_MacV3AppDelegate::showMainWindow() {
    if (m_mainWindow) {
        bringToFront(m_mainWindow);
        return;
    }
    m_mainWindow = new MainWindowController;
    // Deletes itself on close; m_mainWindow becomes null once that happens.
    m_mainWindow->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_mainWindow, &MainWindowController::addUserRequested, this,
            &Pendra_MacV3AppDelegate::showAddUserLoginWindow);
    bringToFront(m_mainWindow);
    // The sign-in window goes away only after the main window is up.
    if (m_loginWindow) {
        m_loginWindow->close();
        m_loginWindow->deleteLater();
    }
    emit mainWindowShown();
    // Note windows come back once the main window has painted and made its own editor.
    connect(m_mainWindow, &MainWindowController::editorCreated, this,
            &Pendra_MacV3AppDelegate::restoreNoteWindows);
    // Auto-sync is set up one second after the main window appears.
    QTimer::singleShot(1000, this, [this] { toggleAutoSyncTimerAction(); });
}

void Pendra_MacV3AppDelegate::showLoginWindow() {
    if (m_loginWindow) {
        bringToFront(m_loginWindow);
    } else {
        // Built with false here; the same controller built with true serves as the add-user
        // window.
        m_loginWindow = new LoginWindowController(false);
        m_loginWindow->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_loginWindow, &LoginWindowController::signedIn, this,
                &Pendra_MacV3AppDelegate::showWindowUI);
        bringToFront(m_loginWindow);
    }
    // The sign-in window is up before the main window goes, so the program never has no window.
    if (m_mainWindow) {
        m_mainWindow->close();
        // Cleared at once rather than left to wait for the deferred delete, so showMainWindow
        // builds a fresh window next time.
        m_mainWindow = nullptr;
    }
}

void Pendra_MacV3AppDelegate::showAddUserLoginWindow() {
    if (m_addUserWindow) {
        bringToFront(m_addUserWindow);
        return;
    }
    m_addUserWindow = new LoginWindowController(true);
    m_addUserWindow->setAttribute(Qt::WA_DeleteOnClose);
    // showWindowUI is queued, so the refresh below runs on the existing main window before the
    // queued call reaches it.
    connect(m_addUserWindow, &LoginWindowController::signedIn, this, [this] {
        showWindowUI();
        // The new account is current: the main window shows it.
        if (m_mainWindow) {
            m_mainWindow->refreshAccountMenu();
            m_mainWindow->reloadOutlineView();
        }
    });
    bringToFront(m_addUserWindow);
}

void Pendra_MacV3AppDelegate::toggleAutoSyncTimerAction() {
    m_scheduler->toggleAutoSyncTimerAction();
}

void Pendra_MacV3AppDelegate::syncAction() {
    // The scheduler's timer calls this, so automatic syncs start the same way a manual one does.
    NotificationCenter::defaultCenter().post(notifications::kSyncBeginManual);
}

QString Pendra_MacV3AppDelegate::syncNoteMessage(const QVariantMap& counters) {
    // Each counter with a positive value adds its formatted line, in this order. For example, 3
    // uploaded notes, 0 attachments and 2 downloads give the note and download lines, and all
    // zeros give an empty message.
    static const std::pair<const QString*, const char*> parts[] = {
        {&notifications::kKeyLocalUploadNoteCount, "SYNC_MESSAGE_SYNC_NOTE_SUBMIT_INFO"},
        {&notifications::kKeyLocalUploadAttachCount, "SYNC_MESSAGE_SYNC_ATTACH_SUBMIT_INFO"},
        {&notifications::kKeyLocalUploadDownloadCount, "SYNC_MESSAGE_SYNC_NOTE_DOWNLOAD_INFO"},
    };
    QString message;
    for (const auto& [key, format] : parts) {
        const qint64 value = counter(counters, *key);
        if (value > 0)
            message += Strings::format(QString::fromLatin1(format), value);
    }
    return message;
}

QString Pendra_MacV3AppDelegate::attachDownloadMessage(const QVariantMap& counts) {
    QString message;
    const qint64 down = counter(counts, notifications::kKeyDownCount);
    const qint64 failed = counter(counts, notifications::kKeyFailedCount);
    if (down > 0)
        message += Strings::format(QStringLiteral("SYNC_MESSAGE_ATTACH_PART_INFO"), down);
    // Failures add a second line only when at least one download failed.
    if (failed >= 1)
        message += Strings::format(QStringLiteral("SYNC_MESSAGE_ATTACH_DOWN_FINAL"), failed);
    return message;
}

void Pendra_MacV3AppDelegate::syncNoteFinishHandler(const Notification& n) {
    if (!n.userInfo)
        return;
    const QString message = syncNoteMessage(*n.userInfo);
    // When attachments are synced for this account, the note summary is kept and kSyncAllFinish is
    // left to syncFinishHandler, which runs when the attachment download ends.
    if (AccountOps::syncsAttachments(iLeaf::currentUserID(), Preferences::standard())) {
        m_oldSyncMessage = message;
        if (!m_syncAttachHelper)
            m_syncAttachHelper = std::make_unique<SyncAttachDownloadHelper>();
        m_syncAttachHelper->startSyncAttachByCurrentUser(iLeaf::currentAccount());
        return;
    }
    NotificationCenter::defaultCenter().post(notifications::kSyncAllFinish);
    // An empty summary (nothing moved) shows no notification.
    if (!message.isEmpty())
        showSyncNotification(message);
}

void Pendra_MacV3AppDelegate::syncFinishHandler(const Notification& n) {
    // With counts present, the kept summary and the attachment lines are shown together and the
    // kept text is cleared; if the attachment part is empty, nothing is shown and the kept text
    // stays. Without counts, the kept summary is shown as it is.
    if (n.userInfo) {
        const QString extra = attachDownloadMessage(*n.userInfo);
        if (!extra.isEmpty()) {
            m_oldSyncMessage += extra;
            showSyncNotification(m_oldSyncMessage);
            m_oldSyncMessage.clear();
        }
    } else if (!m_oldSyncMessage.isEmpty()) {
        showSyncNotification(m_oldSyncMessage);
    }
    // Posted in every case, ending the sync that syncNoteFinishHandler left open.
    NotificationCenter::defaultCenter().post(notifications::kSyncAllFinish);
}

void Pendra_MacV3AppDelegate::showSyncNotification(const QString& message) {
    DesktopNotifier::notify(Strings::text(QStringLiteral("SYNC_FINISH_NOTIFACTION_TITLE")), message,
                            kNotificationName);
}

void Pendra_MacV3AppDelegate::changeUserInfoHandler(const Notification& n) {
    const QString login =
        n.userInfo ? n.userInfo->value(notifications::kKeyUserName).toString() : QString();
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    // Stops before any window closes when there is no store context or no stored account for that
    // login.
    if (!ctx || !PendraStorage::getUserInfoByName(login))
        return;
    // Windows are closed before the switch is attempted, so they stay closed even if the switch
    // fails.
    closeNoteWindows(); // their notes belong to the account being left
    if (!AccountOps::switchAccount(login, *ctx).ok())
        return;
    if (m_mainWindow)
        m_mainWindow->reloadOutlineView();
    // A successful switch starts a manual sync for the new account.
    NotificationCenter::defaultCenter().post(notifications::kSyncBeginManual);
    if (m_mainWindow)
        m_mainWindow->refreshAccountMenu();
}

} // namespace pendra
