#pragma once

#include "store/userinfo.h"
#include "sync/synctask.h"

#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

namespace pendra {

// The process-wide current account and the synchronisation queue. Lives on the main thread;
// the class accessors may be read from any thread.
class iLeaf : public QObject {
    Q_OBJECT
public:
    static iLeaf& shareInstance();
    ~iLeaf() override;

    std::optional<UserInfo> currentUser() const;
    void setCurrentUser(const std::optional<UserInfo>& user);

    static QString currentUserID();
    static QString currentToken();
    static QString currentUserName();
    static QString currentUserLoginName();
    // The current account as work captures it when it starts.
    static AccountKey currentAccount();

    QThreadPool* threadPool() { return &m_threadPool; }

    // Queues a synchronisation for the current account unless one is already queued or running
    // for it; posts "sync_operation_start" when it queues.
    void startSyncRealAction();
    // Signs the current account out: announces the change, clears the selection in the store,
    // cancels the waiting tasks, and announces the sign-out.
    void loginOut();

    using TaskFactory = std::function<SyncTask*(const AccountKey& account)>;
    void setSyncTaskFactory(TaskFactory factory);
    // Synchronises with the service (the default task only reports that it had nothing to do),
    // and lets exports fetch missing attachment files with the current account's token.
    void useServiceSync();
    // Account names of the tasks queued or running.
    QStringList pendingTaskUserNames() const;
    bool waitForSyncTasks(int msecs);

signals:
    // The end of every synchronisation run, once, on the main thread: completed, without an
    // account, or stopped (also a queued run dropped at sign-out).
    void syncFinished(const pendra::SyncResult& result);

private:
    iLeaf();
    void taskFinished(SyncTask* task);

    mutable QMutex m_mutex;
    std::optional<UserInfo> m_currentUser;
    QThreadPool m_threadPool;
    TaskFactory m_factory;
    QList<std::shared_ptr<SyncTask>> m_tasks;
};

} // namespace pendra
