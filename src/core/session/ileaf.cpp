/*
 * Holds the process-wide signed-in account behind a mutex and runs synchronisation tasks on a
 * private thread pool, one per account at a time. A manual-sync notification, or a direct call,
 * reaches startSyncRealAction. It builds a task through the replaceable factory, records it in the
 * shared task list and hands it to the pool. When a task ends on a pool thread, its end is posted
 * back to this object's thread, where taskFinished removes it and emits syncFinished. Changing or
 * clearing the user cancels other accounts' tasks; sign-out also drops queued tasks and reports
 * their end itself.
 */
#include "ileaf.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "store/ioutils.h"
#include "store/pendrastorage.h"
#include "sync/pendrahttpapiv2.h"
#include "sync/pendrasynctask.h"
#include "sync/synctask.h"

#include <QCoreApplication>

namespace pendra {

// A function-local static is initialised once even when several threads make the first call
// together, so only one instance is ever built.
iLeaf& iLeaf::shareInstance() {
    static iLeaf* instance = new iLeaf; // never destroyed: tasks may still run at exit
    return *instance;
}

// Registering SyncResult lets syncFinished carry it across queued connections. Moving to the
// application's thread, when an application exists, makes the queued taskFinished calls from pool
// threads run there. MinimalSyncTask is the factory until useServiceSync or setSyncTaskFactory
// replaces it.
iLeaf::iLeaf() {
    qRegisterMetaType<SyncResult>();
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
    IOUtils::initPendraFileSystem();
    m_factory = [](const AccountKey& account) { return new MinimalSyncTask(account); };
    // The store gets the current user's id through this lambda, which reaches the instance through
    // shareInstance each time it is called.
    StoreContext::setCurrentUserIdSource([] { return iLeaf::currentUserID(); });
    NotificationCenter::defaultCenter().addObserver(
        this, notifications::kSyncBeginManual,
        [this](const Notification&) { startSyncRealAction(); });
}

iLeaf::~iLeaf() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

std::optional<UserInfo> iLeaf::currentUser() const {
    QMutexLocker lock(&m_mutex);
    return m_currentUser;
}

// Cancelling happens under the same lock that guards the task list, so no task is added or removed
// while names are compared. Setting the same account again cancels nothing. Setting none gives an
// empty name, which cancels every task whose account name is not empty.
void iLeaf::setCurrentUser(const std::optional<UserInfo>& user) {
    QMutexLocker lock(&m_mutex);
    m_currentUser = user;
    // A run of another account stops at its next step; it never goes on for the new one.
    const QString name = user ? user->name() : QString();
    for (const auto& task : std::as_const(m_tasks))
        if (task->userName() != name)
            task->cancel();
}

namespace {
// Reads one field of the copy that currentUser takes under the lock; with no user every accessor
// below returns an empty string.
QString fromCurrent(QString (UserInfo::*getter)() const) {
    const auto user = iLeaf::shareInstance().currentUser();
    return user ? ((*user).*getter)() : QString();
}
} // namespace

QString iLeaf::currentUserID() {
    return fromCurrent(&UserInfo::vexaid);
}
QString iLeaf::currentToken() {
    return fromCurrent(&UserInfo::token);
}
QString iLeaf::currentUserName() {
    return fromCurrent(&UserInfo::name);
}
QString iLeaf::currentUserLoginName() {
    return fromCurrent(&UserInfo::loginname);
}

// With no user a default-built key is returned, and startSyncRealAction still queues a task for
// it.
AccountKey iLeaf::currentAccount() {
    const auto user = shareInstance().currentUser();
    if (!user)
        return {};
    return {user->vexaid(), user->token(), user->name()};
}

// Only tasks created after this call use the new factory; tasks already listed keep their type.
void iLeaf::setSyncTaskFactory(TaskFactory factory) {
    QMutexLocker lock(&m_mutex);
    m_factory = std::move(factory);
}

void iLeaf::useServiceSync() {
    setSyncTaskFactory([](const AccountKey& account) { return new PendraSyncTask(account); });
    // The token is read when each fetch runs, not when the fetcher is installed, so it follows
    // account changes; a failed fetch yields an empty byte array.
    IOUtils::setAttachFetcher([](const QUrl& url) {
        return PendraHttpApiV2(currentToken()).getAttachFileData(url).value_or(QByteArray());
    });
}

// A copy taken under the lock; it may be out of date as soon as the lock is released.
QStringList iLeaf::pendingTaskUserNames() const {
    QMutexLocker lock(&m_mutex);
    QStringList names;
    for (const auto& task : m_tasks)
        names.append(task->userName());
    return names;
}

void iLeaf::startSyncRealAction() {
    // The account is captured once and handed to the factory, so a later account change does not
    // redirect this task; setCurrentUser cancels it instead.
    const AccountKey account = currentAccount();
    const QString& name = account.userName;
    if (pendingTaskUserNames().contains(name))
        return; // one synchronisation per account: the request is dropped
    NotificationCenter::defaultCenter().post(notifications::kSyncStart);
    std::shared_ptr<SyncTask> task;
    {
        QMutexLocker lock(&m_mutex);
        // The list holds one owner of the task and the runnable captures another.
        task.reset(m_factory(account));
        m_tasks.append(task);
    }
    // The pool deletes the runnable after it has run, since runnables made by QRunnable::create
    // delete themselves by default.
    m_threadPool.start(QRunnable::create([this, task]() mutable {
        task->markStarted();
        task->run();
        // The list keeps the task: it ends, and is destroyed, on the main thread.
        SyncTask* ran = task.get();
        // After this reset the list is the only owner, so the raw pointer posted below stays valid
        // until taskFinished removes it. loginOut removes only tasks that never started, so a task
        // that reached this point is still listed.
        task.reset();
        QMetaObject::invokeMethod(
            this, [this, ran] { taskFinished(ran); }, Qt::QueuedConnection);
    }));
}

// The matching entry is copied out before removal, so the task outlives its list entry and its
// result is read after unlocking. Emitting outside the lock lets slots call back into this object
// without locking the non-recursive mutex twice. A task no longer listed emits nothing.
void iLeaf::taskFinished(SyncTask* task) {
    std::shared_ptr<SyncTask> ended; // kept until its end is reported
    {
        QMutexLocker lock(&m_mutex);
        for (const auto& t : std::as_const(m_tasks))
            if (t.get() == task)
                ended = t;
        m_tasks.removeIf([task](const std::shared_ptr<SyncTask>& t) { return t.get() == task; });
    }
    if (ended)
        emit syncFinished(ended->result());
}

// The store sign-out runs while the user is still set. Clearing the user then cancels the old
// account's running tasks, and kLoginOut is posted last, after every dropped task's end has been
// emitted.
void iLeaf::loginOut() {
    // Announced while the account is still current, so a running task of this account goes on.
    NotificationCenter::defaultCenter().post(notifications::kUserChangeEvent);
    if (auto user = currentUser()) {
        // Skipped when the calling thread has no store context.
        if (StoreContext* ctx = PendraStorage::managedObjectContextByThread())
            PendraStorage::loginOutByUserInfo(*user, *ctx);
    }
    setCurrentUser(std::nullopt);
    m_threadPool.clear(); // drops the waiting tasks; a running one is not interrupted
    QList<std::shared_ptr<SyncTask>> dropped; // never started: their end is reported here
    {
        QMutexLocker lock(&m_mutex);
        for (const auto& task : std::as_const(m_tasks)) {
            task->cancel();
            if (!task->hasStarted())
                dropped.append(task);
        }
        // Started tasks stay listed so that their queued taskFinished can still find them and
        // report their end.
        m_tasks.removeIf([](const std::shared_ptr<SyncTask>& t) { return !t->hasStarted(); });
    }
    for (const auto& task : std::as_const(dropped))
        emit syncFinished(task->result());
    NotificationCenter::defaultCenter().post(notifications::kLoginOut);
}

// Waits for every runnable in the pool, running or still queued. A negative msecs waits without
// limit, and false means the time ran out first.
bool iLeaf::waitForSyncTasks(int msecs) {
    return m_threadPool.waitForDone(msecs);
}

} // namespace pendra
