#pragma once

#include "base/account.h"

#include <QMetaType>
#include <QRunnable>
#include <QString>
#include <QVariantMap>
#include <atomic>

namespace pendra {

// How a synchronisation run ended; every run reports it once, also one cancelled before it
// started.
struct SyncResult {
    enum class End {
        Completed, // "sync_operation_note_finish" with the counters was posted
        NoAccount, // nothing to synchronise; the notification came without counters
        Stopped,   // the account changed or the run was cancelled: no notification
    };
    End end = End::Stopped;
    QString userName;
    QVariantMap report; // the counters of a completed run
};

// One synchronisation run for one account, executed on iLeaf's thread pool. The account is
// captured when the task is created; cancel() stops the run at its next step (sign-out, a switch
// to another account).
class SyncTask : public QRunnable {
public:
    explicit SyncTask(const AccountKey& account);

    const AccountKey& account() const { return m_account; }
    // The display name of the account the task was created for.
    const QString& userName() const { return m_account.userName; }
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    bool hasStarted() const { return m_started.load(); }
    void markStarted() { m_started.store(true); }
    // Read on the main thread once run() has returned.
    const SyncResult& result() const { return m_result; }

protected:
    // Called by run() on the paths that end the run otherwise than stopped.
    void setResult(SyncResult::End end, const QVariantMap& report = {}) {
        m_result.end = end;
        m_result.report = report;
    }

private:
    AccountKey m_account;
    SyncResult m_result;
    std::atomic_bool m_cancelled{false};
    std::atomic_bool m_started{false};
};

// Reports the end of a run that found nothing to do; the task used until the program installs the
// real one (tests of the scheduling use it too).
class MinimalSyncTask : public SyncTask {
public:
    using SyncTask::SyncTask;
    void run() override;
};

} // namespace pendra

Q_DECLARE_METATYPE(pendra::SyncResult)
