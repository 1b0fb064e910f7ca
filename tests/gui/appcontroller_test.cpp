// The program's controller: automatic synchronisation, the end-of-sync notification, switching
// accounts and signing out, against a real store, pendra-devservice and a private bus.

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "common/strings.h"
#include "guitest.h"
#include "mainwindow/mainwindowcontroller.h"
#include "mainwindow/syncbutton.h"
#include "servicetest.h"
#include "session/ileaf.h"
#include "session/syncscheduler.h"
#include "shell/appdelegate.h"
#include "shell/loginwindowcontroller.h"
#include "store/ioutils.h"
#include "store/note.h"
#include "store/pendrastorage.h"
#include "sync/pendrahttpapiv2.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;
namespace n = pendra::notifications;

namespace pendra::test {
namespace {

// Fixture whose launchSignedIn stores an account as signed in, sets the sync mode, launches the
// program and waits for its main window; m_uid and m_token keep that account for later seeding and
// per-account settings.
class AppController : public GuiTest {
protected:
    // An account on the service, stored as signed in, and the program started with it.
    Pendra_MacV3AppDelegate& launchSignedIn(const QString& login, int syncMode) {
        // The nickname is the login plus " (nick)"; the account-switch tests match pending tasks
        // against that name.
        const auto [uid, token] = s_service->addAccount(login, u"pw"_s, login + u" (nick)"_s);
        m_uid = uid;
        m_token = token;
        storeSignedIn(login, uid, token);
        setSyncMode(syncMode);
        auto& app = launch();
        // Returns the app even if the wait times out; the failed expectation is recorded.
        EXPECT_TRUE(waitUntil([&] { return app.mainWindowController() != nullptr; }));
        return app;
    }
    qint64 m_uid = 0;
    QString m_token;
};

TEST_F(AppController, SyncModeZeroNeverSyncsByItself) {
    NotificationRecorder starts({n::kSyncStart});
    auto& app = launchSignedIn(u"kim"_s, 0);
    // 2.5 s is well past the one-second delay of the first automatic sync in the next test, so no
    // start here means none was planned.
    idle(2500);
    EXPECT_TRUE(starts.received.isEmpty());
    EXPECT_FALSE(app.syncScheduler()->isTimerPending());
    // The manual command still works.
    app.mainWindowController()->syncActionHandler();
    // The start notification is counted right after the call, so the manual command posts it
    // before returning.
    EXPECT_EQ(starts.received.size(), 1);
}

TEST_F(AppController, NonZeroSyncModeSyncsAfterOneSecondAndAgainAfterThePeriod) {
    NotificationRecorder starts({n::kSyncStart, n::kSyncAllFinish});
    QList<qint64> at;
    QElapsedTimer clock;
    QObject probe;
    // Stamps every start with the time since before launch, which gives both the first delay and
    // the gap between runs.
    NotificationCenter::defaultCenter().addObserver(
        &probe, n::kSyncStart, [&](const Notification&) { at.append(clock.elapsed()); });
    clock.start();
    launchSignedIn(u"lee"_s, 2);
    ASSERT_TRUE(waitUntil([&] { return at.size() >= 2; }, 15000));
    // At least 900 ms, since the delay is counted from when the main window appeared, which comes
    // after the clock started.
    EXPECT_GE(at[0], 900); // one second after the main window appeared
    EXPECT_LT(at[0], 4000);
    // Then every SYNC_MODE seconds, on a very coarse timer (whole seconds, may fire early).
    EXPECT_EQ(m_app->syncScheduler()->timerIntervalMs(), 2000);
    // Only a 1000 ms lower bound for the 2000 ms period, as the coarse timer may fire early.
    EXPECT_GE(at[1] - at[0], 1000);
}

TEST_F(AppController, TwoManualRequestsQueueOneTask) {
    auto& app = launchSignedIn(u"mia"_s, 0);
    // 400 ms latency keeps the first run going while the second request arrives.
    s_service->control(u"/_control/faults"_s, QJsonObject{{u"latencyMs"_s, 400}});
    NotificationRecorder starts({n::kSyncStart});
    NotificationCenter::defaultCenter().post(n::kSyncBeginManual);
    NotificationCenter::defaultCenter().post(n::kSyncBeginManual);
    // The second request starts nothing and adds no second pending task.
    EXPECT_EQ(starts.received.size(), 1);
    EXPECT_EQ(iLeaf::shareInstance().pendingTaskUserNames().size(), 1);
    // The sync button shows the run and comes back when it ends.
    SyncButton* button = app.mainWindowController()->syncButton();
    EXPECT_TRUE(button->isBusy());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), Strings::text(u"SYNC_BTN_TITLE_ING"_s));
    screenshot(app.mainWindowController(), u"main-window-syncing"_s);
    ASSERT_TRUE(waitUntil([&] { return !button->isBusy(); }, 30000));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), Strings::text(u"SYNC_BTN_TITLE_NORMAL"_s));
}

TEST_F(AppController, EndOfSyncShowsOneNotificationWithTheCounters) {
    FakeNotificationService notifications;
    ASSERT_TRUE(notifications.isRegistered());
    NotificationRecorder finished({n::kSyncAllFinish});
    launchSignedIn(u"nina"_s, 0);
    // Two local notes to upload, one note on the service to download.
    auto book = PendraStorage::addCategory(u"Inbox"_s, 0, QString(), nullptr, ctx());
    ASSERT_TRUE(book);
    PendraStorage::addNote(*book, u"<p>a</p>"_s, QString(), u"a"_s, ctx());
    PendraStorage::addNote(*book, u"<p>b</p>"_s, QString(), u"b"_s, ctx());
    // One notebook and one note are added on the service only, giving exactly one note to
    // download.
    s_service->control(u"/_control/seed"_s,
                       QJsonObject{{u"token"_s, m_token}, {u"notebooks"_s, 1}, {u"notes"_s, 1}});

    NotificationCenter::defaultCenter().post(n::kSyncBeginManual);
    ASSERT_TRUE(waitUntil([&] { return !notifications.shown.isEmpty(); }, 30000));
    // The extra 300 ms gives a stray second notification time to show up before the count is
    // checked.
    idle(300);
    ASSERT_EQ(notifications.shown.size(), 1);
    const auto& shown = notifications.shown.first();
    EXPECT_EQ(shown.title, Strings::text(u"SYNC_FINISH_NOTIFACTION_TITLE"_s));
    // The body joins the sentences in order: two notes uploaded, then one downloaded.
    EXPECT_EQ(shown.body, Strings::format(u"SYNC_MESSAGE_SYNC_NOTE_SUBMIT_INFO"_s, 2) +
                              Strings::format(u"SYNC_MESSAGE_SYNC_NOTE_DOWNLOAD_INFO"_s, 1));
    EXPECT_EQ(shown.hints.value(u"x-pendra-name"_s).toString(), u"MyNotification"_s);
    EXPECT_EQ(finished.received.size(), 1);
}

TEST_F(AppController, AttachmentDownloadsHoldTheNotificationUntilTheyEnd) {
    FakeNotificationService notifications;
    ASSERT_TRUE(notifications.isRegistered());
    // Registered before the controller, so each entry is taken as the notification goes out.
    QStringList order;
    // probe owns the observers, so they go away with it at the end of the test.
    QObject probe;
    for (const QString& name : {n::kAttachDownloadSyncFinish, n::kSyncAllFinish})
        NotificationCenter::defaultCenter().addObserver(
            &probe, name, [&, name](const Notification&) { order.append(name); });
    launchSignedIn(u"olga"_s, 0);
    // A first run brings the notebooks; then a note with two files on the service only.
    NotificationCenter::defaultCenter().post(n::kSyncBeginManual);
    // The first run fills the store with the service's notebooks, so the default notebook has a
    // service id before a note is posted into it.
    ASSERT_TRUE(waitUntil([&] { return order.contains(n::kSyncAllFinish); }, 30000));
    order.clear();
    auto book = PendraStorage::getDefaultCategory(settings::chosenDefaultNotebook(), ctx());
    ASSERT_TRUE(book && !book->rid().isEmpty());
    Note note = *PendraStorage::addNote(*book, u"<p>files</p>"_s, QString(), u"Files"_s, ctx());
    // The note goes to the service, then each attachment is uploaded and both of its local copies
    // are removed, so the two files exist only on the service.
    ASSERT_EQ(ServiceTest::currentApi().postRemoteNote(note, ctx()), 200);
    for (int i = 0; i < 2; ++i) {
        auto a = IOUtils::addDataToNote(note, u"f%1.txt"_s.arg(i), QByteArray("data"), ctx());
        ASSERT_TRUE(a);
        ServiceTest::currentApi().postRemoteAttach(*a, ctx());
        QFile::remove(IOUtils::localAttachPath(*a, ctx()));
        QFile::remove(IOUtils::remoteAttachPath(*a, ctx()));
    }
    notifications.shown.clear();
    // Turns on syncing with attachments for this account only, keyed by its uid.
    Preferences::standard().setObject(
        true, settings::perAccountKey(settings::kSyncWithAttachKey, QString::number(m_uid)));
    s_service->control(u"/_control/faults"_s, QJsonObject{{u"latencyMs"_s, 200}});

    // The end of the note phase is posted by hand with three uploads, which is the count the final
    // body must show.
    NotificationCenter::defaultCenter().post(n::kSyncNoteFinish,
                                             {{n::kKeyLocalUploadNoteCount, 3},
                                              {n::kKeyLocalUploadAttachCount, 0},
                                              {n::kKeyLocalUploadDownloadCount, 0},
                                              {n::kKeySyncTimeCost, u"0.5"_s}});
    // Nothing is recorded right after the post, so the end notification waits for the attachment
    // downloads.
    EXPECT_TRUE(order.isEmpty()) << "the run must wait for the downloads";
    ASSERT_TRUE(
        waitUntil([&] { return order.size() >= 2 && !notifications.shown.isEmpty(); }, 20000));
    idle(300);
    // Attachment download end comes first, then the overall end, and the single notification
    // carries both counts.
    EXPECT_EQ(order, (QStringList{n::kAttachDownloadSyncFinish, n::kSyncAllFinish}));
    // One notification, sent after the downloads: it carries their count too.
    ASSERT_EQ(notifications.shown.size(), 1);
    EXPECT_EQ(notifications.shown.first().body,
              Strings::format(u"SYNC_MESSAGE_SYNC_NOTE_SUBMIT_INFO"_s, 3) +
                  Strings::format(u"SYNC_MESSAGE_ATTACH_PART_INFO"_s, 2));
}

// A run with all-zero counters shows nothing yet still ends once, and a run with no payload adds
// no second end.
TEST_F(AppController, ZeroCountersShowNothingButStillFinishOnce) {
    FakeNotificationService notifications;
    ASSERT_TRUE(notifications.isRegistered());
    NotificationRecorder finished({n::kSyncAllFinish});
    launchSignedIn(u"pia"_s, 0);
    NotificationCenter::defaultCenter().post(n::kSyncNoteFinish,
                                             {{n::kKeyLocalUploadNoteCount, 0},
                                              {n::kKeyLocalUploadAttachCount, 0},
                                              {n::kKeyLocalUploadDownloadCount, 0}});
    // A run that found no usable account has no payload and changes nothing.
    NotificationCenter::defaultCenter().post(n::kSyncNoteFinish);
    idle(500);
    EXPECT_TRUE(notifications.shown.isEmpty());
    // Exactly one end over both posts: the payload-less run adds none.
    EXPECT_EQ(finished.received.size(), 1);
}

// Only counts above zero add a sentence, zero and -1 add nothing, and each sentence ends with a
// space, in the order notes, attachments, downloads.
TEST_F(AppController, NotificationMessagesFollowTheCounters) {
    Strings::setLanguage(u"en"_s);
    struct Case {
        QVariantMap counters;
        QString expected;
    } cases[] = {
        {{}, {}},
        {{{n::kKeyLocalUploadNoteCount, 0}, {n::kKeyLocalUploadDownloadCount, -1}}, {}},
        {{{n::kKeyLocalUploadAttachCount, 4}}, u"Uploaded 4 attachment(s). "_s},
        {{{n::kKeyLocalUploadNoteCount, 1},
          {n::kKeyLocalUploadAttachCount, 2},
          {n::kKeyLocalUploadDownloadCount, 3}},
         u"Uploaded 1 note(s). Uploaded 2 attachment(s). Downloaded 3 note(s). "_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pendra_MacV3AppDelegate::syncNoteMessage(c.counters), c.expected);
    EXPECT_EQ(Pendra_MacV3AppDelegate::attachDownloadMessage(
                  {{n::kKeyDownCount, 2}, {n::kKeyFailedCount, 1}}),
              u"Downloaded 2 attachment(s). 1 attachment(s) failed to download. "_s);
    // No downloaded attachments and no failures give an empty message.
    EXPECT_EQ(Pendra_MacV3AppDelegate::attachDownloadMessage({{n::kKeyDownCount, 0}}), QString());
    // The Chinese table fills the same keys.
    Strings::setLanguage(u"zh_CN"_s);
    EXPECT_EQ(Pendra_MacV3AppDelegate::syncNoteMessage({{n::kKeyLocalUploadNoteCount, 2}}),
              u"上传了 2 篇笔记。"_s);
    // English is restored so later tests read the English table.
    Strings::setLanguage(u"en"_s);
}

// The second account is made a stored account and the first is selected again before the menu is
// rebuilt, so the menu lists both with the first one current.
TEST_F(AppController, SwitchingAccountStopsTheRunningSyncAndLeavesTheOtherAccountAlone) {
    auto& app = launchSignedIn(u"quinn"_s, 0);
    const qint64 firstUid = m_uid;
    const QString firstName = u"quinn (nick)"_s;
    const auto [uid2, token2] = s_service->addAccount(u"rosa"_s, u"pw"_s, u"rosa (nick)"_s);
    // The account menu is rebuilt from the store: add the second account as a stored one.
    storeSignedIn(u"rosa"_s, uid2, token2);
    auto first = PendraStorage::getUserInfoByName(u"quinn"_s);
    ASSERT_TRUE(first);
    PendraStorage::changeSelectedUserInfo(*first, ctx());
    app.mainWindowController()->refreshAccountMenu();

    // A long download for the first account.
    s_service->control(u"/_control/seed"_s,
                       QJsonObject{{u"token"_s, m_token}, {u"notebooks"_s, 2}, {u"notes"_s, 200}});
    // 200 notes across two notebooks at 150 ms latency keep the first account's download running
    // for a long time.
    s_service->control(u"/_control/faults"_s, QJsonObject{{u"latencyMs"_s, 150}});
    NotificationRecorder parts({n::kSyncCountPartFinish, n::kUserChangeEvent});
    app.mainWindowController()->syncActionHandler();
    // Waits for the first batch to land, or for a user change, before counting.
    ASSERT_TRUE(waitUntil([&] { return !parts.received.isEmpty(); }, 30000));
    auto notesOfFirst = [&] {
        return ctx().fetch<Note>("uid = ?", {QString::number(firstUid)}).size();
    };
    const auto keptBefore = notesOfFirst();
    // At least ten notes for the first uid show that a batch was committed before the switch.
    EXPECT_GE(keptBefore, 10);

    QAction* other = nullptr;
    for (QAction* a : app.mainWindowController()->accountMenu()->actions())
        if (a->objectName() == u"account:rosa"_s)
            other = a;
    ASSERT_TRUE(other);
    // Chooses the second account through its menu entry, found by object name.
    other->trigger();
    // The current user has changed by the time trigger returns.
    EXPECT_EQ(iLeaf::currentUserID(), QString::number(uid2));
    // The first account's task stops long before its 20 batches would have finished.
    ASSERT_TRUE(waitUntil(
        [&] { return !iLeaf::shareInstance().pendingTaskUserNames().contains(firstName); }, 5000));
    // The store's selected user follows the switch as well.
    EXPECT_EQ(PendraStorage::getCurrentUser(&ctx())->loginname(), u"rosa"_s);
    // The second account syncs; the first one's committed notes stay as they were.
    s_service->control(u"/_control/faults"_s, {});
    ASSERT_TRUE(
        waitUntil([&] { return iLeaf::shareInstance().pendingTaskUserNames().isEmpty(); }, 30000));
    // Notes the first account had committed are not removed by stopping its run or by the second
    // account's sync.
    EXPECT_GE(notesOfFirst(), keptBefore);
    EXPECT_EQ(ctx().fetch<Note>("uid = ?", {QString::number(firstUid)}).size(), notesOfFirst());
}

// A run that ends without counters (stopped by an account switch whose own request was dropped,
// as both accounts carry the same name; or a failed summary) still ends the sync button's turn.
TEST_F(AppController, SyncButtonReturnsToNormalHoweverTheRunEnds) {
    // Both accounts share the nickname "uma (nick)", the case the comment above describes.
    auto& app = launchSignedIn(u"uma"_s, 0);
    const auto [uid2, token2] = s_service->addAccount(u"uma2"_s, u"pw"_s, u"uma (nick)"_s);
    storeSignedIn(u"uma2"_s, uid2, token2);
    auto first = PendraStorage::getUserInfoByName(u"uma"_s);
    ASSERT_TRUE(first);
    PendraStorage::changeSelectedUserInfo(*first, ctx());
    app.mainWindowController()->refreshAccountMenu();
    SyncButton* button = app.mainWindowController()->syncButton();
    // The run counts as finished only when no task is pending and the button has stopped turning.
    auto idleAgain = [&] {
        return waitUntil(
            [&] {
                return iLeaf::shareInstance().pendingTaskUserNames().isEmpty() && !button->isBusy();
            },
            30000);
    };

    // Stopped by the switch; the second account's request is dropped while the first one's run
    // is still winding down.
    s_service->control(u"/_control/seed"_s,
                       QJsonObject{{u"token"_s, m_token}, {u"notebooks"_s, 1}, {u"notes"_s, 100}});
    // 150 ms latency over 100 notes keeps the first run going until the switch.
    s_service->control(u"/_control/faults"_s, QJsonObject{{u"latencyMs"_s, 150}});
    NotificationRecorder parts({n::kSyncCountPartFinish});
    app.mainWindowController()->syncActionHandler();
    ASSERT_TRUE(waitUntil([&] { return !parts.received.isEmpty(); }, 30000));
    EXPECT_TRUE(button->isBusy());
    QAction* other = nullptr;
    for (QAction* a : app.mainWindowController()->accountMenu()->actions())
        if (a->objectName() == u"account:uma2"_s)
            other = a;
    ASSERT_TRUE(other);
    other->trigger();
    // The switch stops the first run, and the second account's request for the same name is
    // dropped; the button must still come back.
    EXPECT_TRUE(idleAgain()) << "still turning after a stopped run";
    screenshot(app.mainWindowController(), u"sync-button-after-stopped-run"_s);

    // A summary that cannot be read: the run completes with failures.
    s_service->control(u"/_control/faults"_s, QJsonObject{{u"notJson"_s, true}});
    // The notJson fault makes the summary unreadable, so this run ends with failures.
    app.mainWindowController()->syncActionHandler();
    EXPECT_TRUE(idleAgain()) << "still turning after a failed summary";
    s_service->control(u"/_control/faults"_s, {});
}

TEST_F(AppController, SigningOutShowsTheSignInWindowAndKeepsTheData) {
    auto& app = launchSignedIn(u"sam"_s, 0);
    auto book = PendraStorage::addCategory(u"Kept"_s, 0, QString(), nullptr, ctx());
    ASSERT_TRUE(book);
    PendraStorage::addNote(*book, u"<p>kept</p>"_s, QString(), u"kept"_s, ctx());
    const auto notesBefore = ctx().fetch<Note>("uid = ?", {QString::number(m_uid)}).size();
    // Records the user change and the sign-out, in the order they are posted.
    NotificationRecorder events({n::kUserChangeEvent, n::kLoginOut});

    // Answer the confirmation with its default button once it is up.
    QTimer::singleShot(200, [] {
        // Clicks the default button only if a message box is the active modal widget; anything
        // else is left alone.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->defaultButton())
            box->defaultButton()->click();
    });
    // The click is scheduled before this call because the events are checked right after it
    // returns, so the timer must fire while the confirmation is open inside the call.
    app.mainWindowController()->loginOutAction();

    EXPECT_EQ(events.names(), (QStringList{n::kUserChangeEvent, n::kLoginOut}));
    ASSERT_TRUE(waitUntil(
        [&] { return app.loginWindowController() && app.loginWindowController()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return app.mainWindowController() == nullptr; }));
    // Neither the session nor the store keeps a current user after signing out.
    EXPECT_FALSE(iLeaf::shareInstance().currentUser());
    EXPECT_FALSE(PendraStorage::getCurrentUser(&ctx()));
    // The account and its notes stay in the store for the next sign-in.
    EXPECT_TRUE(PendraStorage::getUserInfoByName(u"sam"_s));
    // The note count for the signed-out uid is the same as before signing out.
    EXPECT_EQ(ctx().fetch<Note>("uid = ?", {QString::number(m_uid)}).size(), notesBefore);
}

TEST_F(AppController, CancellingTheSignOutChangesNothing) {
    auto& app = launchSignedIn(u"tom"_s, 0);
    // Rejects the confirmation, which must leave the window and the signed-in user unchanged.
    QTimer::singleShot(200, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box)
            box->reject();
    });
    app.mainWindowController()->loginOutAction();
    idle(200);
    // After 200 ms of idling the main window is still there, so a cancel does not tear it down
    // later.
    EXPECT_TRUE(app.mainWindowController());
    EXPECT_EQ(iLeaf::currentUserLoginName(), u"tom"_s);
}

} // namespace
} // namespace pendra::test
