#pragma once

#include <QRunnable>
#include <QString>
#include <atomic>

namespace pendra {

// One synchronisation run for one account, executed on iLeaf's thread pool.
class SyncTask : public QRunnable {
public:
    explicit SyncTask(const QString& userName);

    // The display name of the account the task was created for.
    const QString& userName() const { return m_userName; }
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    bool hasStarted() const { return m_started.load(); }
    void markStarted() { m_started.store(true); }

private:
    QString m_userName;
    std::atomic_bool m_cancelled{false};
    std::atomic_bool m_started{false};
};

// Stands in until the real two-way synchronisation is wired in: reports the end of a run that
// found nothing to do.
class MinimalSyncTask : public SyncTask {
public:
    using SyncTask::SyncTask;
    void run() override;
};

} // namespace pendra
