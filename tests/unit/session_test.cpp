/*
 * Checks session handling around iLeaf: the current-account accessors, one sync task per account,
 * the sign-out order with task cancelling, SyncScheduler's response to kSyncMode, and
 * NotificationCenter delivery. The fixture swaps the sync task factory for GatedTask. Each task
 * releases `entered` when it starts and then blocks on `gate`, so a test decides when tasks end.
 * TearDown opens the gate and waits for the tasks before clearing the user, so no task outlives
 * the test that started it.
 */
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "session/ileaf.h"
#include "session/syncscheduler.h"
#include "sync/synctask.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>

using namespace pendra;
using namespace pendra::test;
using namespace Qt::StringLiterals;

namespace {

// Runs the event loop for at least ms milliseconds so queued events and timers are delivered. Each
// processEvents call waits at most 20 ms.
void processEventsFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A task that runs until the test lets it finish.
class GatedTask : public SyncTask {
public:
    // The semaphores belong to the Session fixture. The task only keeps pointers, so the fixture
    // must outlive every task, which TearDown makes sure of by waiting.
    GatedTask(const AccountKey& account, QSemaphore* gate, QSemaphore* entered)
        : SyncTask(account)
        , m_gate(gate)
        , m_entered(entered) {}
    // Releasing `entered` first lets the test know the task has begun. It then blocks until the
    // test releases `gate`.
    void run() override {
        m_entered->release();
        m_gate->acquire();
    }

private:
    QSemaphore* m_gate;
    QSemaphore* m_entered;
};

class Session : public StoreTest {
protected:
    // Starts with no permits, so every task blocks until the test releases one.
    QSemaphore gate;
    QSemaphore entered; // one per task that has begun to run
    void SetUp() override {
        StoreTest::SetUp();
        iLeaf& leaf = iLeaf::shareInstance();
        // Makes the store context take its user id from iLeaf's current account.
        StoreContext::setCurrentUserIdSource([] { return iLeaf::currentUserID(); });
        leaf.setSyncTaskFactory(
            [this](const AccountKey& a) { return new GatedTask(a, &gate, &entered); });
        // Account id "5", nickname "Ann", token "tok": the values the accessor test reads back.
        auto account = PendraStorage::loginUserInfoByDict({{u"id"_s, u"5"_s},
                                                           {u"nickName"_s, u"Ann"_s},
                                                           {u"token"_s, u"tok"_s},
                                                           {u"loginname"_s, u"ann@x"_s}});
        leaf.setCurrentUser(account);
    }
    void TearDown() override {
        // 100 permits is more than any test starts tasks for, so every blocked task can finish
        // within the 5 s wait.
        gate.release(100);
        iLeaf::shareInstance().waitForSyncTasks(5000);
        // Delivers queued events before the user is cleared.
        QCoreApplication::processEvents();
        iLeaf::shareInstance().setCurrentUser(std::nullopt);
        StoreTest::TearDown();
    }
};

TEST_F(Session, AccessorsReadTheCurrentAccount) {
    EXPECT_EQ(iLeaf::currentUserID(), u"5"_s);
    EXPECT_EQ(iLeaf::currentToken(), u"tok"_s);
    EXPECT_EQ(iLeaf::currentUserName(), u"Ann"_s);
    EXPECT_EQ(iLeaf::currentUserLoginName(), u"ann@x"_s);
    iLeaf::shareInstance().setCurrentUser(std::nullopt);
    // Without an account the id is a null QString, not just an empty one.
    EXPECT_TRUE(iLeaf::currentUserID().isNull());
}

TEST_F(Session, OneSyncTaskPerAccount) {
    NotificationRecorder events({notifications::kSyncStart});
    NotificationCenter::defaultCenter().post(notifications::kSyncBeginManual);
    // Ann already has a pending task, so this second request must not start another one.
    NotificationCenter::defaultCenter().post(notifications::kSyncBeginManual);
    EXPECT_EQ(iLeaf::shareInstance().pendingTaskUserNames(), QStringList{u"Ann"_s});
    EXPECT_EQ(events.received.size(), 1) << "the second request posts nothing";

    // One permit lets the single gated task finish. Processing events afterwards is what the empty
    // pending list is checked against.
    gate.release();
    iLeaf::shareInstance().waitForSyncTasks(5000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(iLeaf::shareInstance().pendingTaskUserNames().isEmpty());
    // Calls startSyncRealAction directly instead of posting a request, and still expects a second
    // kSyncStart.
    iLeaf::shareInstance().startSyncRealAction();
    EXPECT_EQ(events.received.size(), 2) << "a finished run does not block the next one";
}

TEST_F(Session, LoginOutAnnouncesThenClearsAndCancelsWaitingTasks) {
    iLeaf& leaf = iLeaf::shareInstance();
    // With a single thread, Bob's task cannot run while Ann's holds the thread, so it stays
    // queued.
    leaf.threadPool()->setMaxThreadCount(1);
    leaf.startSyncRealAction(); // runs, held by the gate
    // Begun before the sign-out, which would otherwise drop it as a waiting task.
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    auto other = PendraStorage::loginUserInfoByDict(
        {{u"id"_s, u"6"_s}, {u"nickName"_s, u"Bob"_s}, {u"loginname"_s, u"bob@x"_s}});
    leaf.setCurrentUser(other);
    leaf.startSyncRealAction(); // waits behind the first
    // Ann's task is running and Bob's is waiting, which gives two pending names.
    ASSERT_EQ(leaf.pendingTaskUserNames().size(), 2);

    QStringList order;
    QString idDuringChangeEvent;
    NotificationRecorder events({notifications::kUserChangeEvent, notifications::kLoginOut});
    // Records the current id at the moment kUserChangeEvent arrives. The expected "6" shows the
    // event is posted before the account is cleared.
    NotificationCenter::defaultCenter().addObserver(
        &events, notifications::kUserChangeEvent,
        [&](const Notification&) { idDuringChangeEvent = iLeaf::currentUserID(); });
    leaf.loginOut();
    EXPECT_EQ(events.names(),
              (QStringList{notifications::kUserChangeEvent, notifications::kLoginOut}));
    EXPECT_EQ(idDuringChangeEvent, u"6"_s);
    EXPECT_FALSE(leaf.currentUser());
    EXPECT_FALSE(PendraStorage::getCurrentUser());
    EXPECT_EQ(leaf.pendingTaskUserNames(), QStringList{u"Ann"_s}) << "the running task stays";
    // The thread pool belongs to the shared iLeaf instance, so its size is restored for later
    // tests.
    leaf.threadPool()->setMaxThreadCount(QThread::idealThreadCount());
}

TEST_F(Session, SchedulerFollowsSyncMode) {
    Preferences& prefs = Preferences::standard();
    settings::registerFactoryDefaults(prefs);
    int syncs = 0;
    // The callback counts syncs in place of posting a request.
    SyncScheduler scheduler(prefs, [&] { ++syncs; });

    prefs.setObject(qint64(0), settings::kSyncMode);
    // A mode of 0 means no automatic sync: no immediate sync and no timer.
    scheduler.toggleAutoSyncTimerAction();
    EXPECT_EQ(syncs, 0);
    EXPECT_FALSE(scheduler.isTimerPending());

    prefs.setObject(qint64(300), settings::kSyncMode);
    scheduler.toggleAutoSyncTimerAction();
    EXPECT_EQ(syncs, 1) << "0 to 300 syncs at once";
    EXPECT_TRUE(scheduler.isTimerPending());
    // The mode is in seconds: 300 becomes 300 × 1000 = 300000 ms.
    EXPECT_EQ(scheduler.timerIntervalMs(), 300000);

    // Each firing re-reads the setting: 1 s fires and re-arms, then 0 stops it.
    prefs.setObject(qint64(1), settings::kSyncMode);
    scheduler.toggleAutoSyncTimerAction();
    EXPECT_EQ(syncs, 2);
    // With a 1 s interval, 2.6 s leaves room for at least one more firing. Only a lower bound is
    // checked because timer delivery is not exact.
    processEventsFor(2600);
    EXPECT_GE(syncs, 3);
    // toggleAutoSyncTimerAction is not called again here, so only the timer's own re-read of the
    // setting can stop it. The count must not grow over the next 2.1 s.
    prefs.setObject(qint64(0), settings::kSyncMode);
    const int before = syncs;
    processEventsFor(2100);
    EXPECT_LE(syncs, before);
    EXPECT_FALSE(scheduler.isTimerPending());
}

TEST_F(Session, DefaultSchedulerPostsTheManualSyncRequest) {
    Preferences& prefs = Preferences::standard();
    settings::registerFactoryDefaults(prefs);
    NotificationRecorder events({notifications::kSyncBeginManual});
    // Without a callback the scheduler posts kSyncBeginManual. The factory value of 300 makes the
    // first toggle sync at once, giving one post.
    SyncScheduler scheduler(prefs);
    scheduler.toggleAutoSyncTimerAction();
    EXPECT_EQ(events.received.size(), 1);
}

TEST(NotificationCenterTest, PayloadOrNoneAndObserversGoWithTheirReceiver) {
    // The receiver is created on the heap so that deleting it later shows its observer is removed
    // along with it.
    auto* receiver = new QObject;
    QList<Notification> got;
    NotificationCenter::defaultCenter().addObserver(receiver, u"x"_s,
                                                    [&](const Notification& n) { got.append(n); });
    NotificationCenter::defaultCenter().post(u"x"_s);
    // A post without a payload reaches the observer with an empty userInfo. A post with a map
    // delivers that map. The "y" post matches no observer.
    NotificationCenter::defaultCenter().post(u"x"_s, {{u"k"_s, 1}});
    NotificationCenter::defaultCenter().post(u"y"_s);
    ASSERT_EQ(got.size(), 2);
    EXPECT_FALSE(got[0].userInfo.has_value());
    EXPECT_EQ(got[1].userInfo->value(u"k"_s), QVariant(1));
    delete receiver;
    // After the receiver is deleted this post must not reach the lambda, so the count stays at 2.
    NotificationCenter::defaultCenter().post(u"x"_s);
    EXPECT_EQ(got.size(), 2);
}

} // namespace
