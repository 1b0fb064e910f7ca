/*
 * Runs the sync action and rearms a one-shot timer whose timeout calls this same method, so each
 * interval re-reads the sync-mode setting; zero or less stops the timer instead. When no action is
 * given, a manual-sync notification is posted as the action.
 */
#include "syncscheduler.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/settingskeys.h"

namespace pendra {

SyncScheduler::SyncScheduler(Preferences& prefs, std::function<void()> syncAction, QObject* parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_syncAction(std::move(syncAction)) {
    if (!m_syncAction)
        m_syncAction = [] {
            NotificationCenter::defaultCenter().post(notifications::kSyncBeginManual);
        };
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SyncScheduler::toggleAutoSyncTimerAction);
}

void SyncScheduler::toggleAutoSyncTimerAction() {
    const qint64 seconds = m_prefs.integerForKey(settings::kSyncMode);
    if (seconds <= 0) {
        m_timer.stop();
        return;
    }
    m_syncAction();
    m_timer.stop();
    // The interval is capped at one day: a setting of 90000 seconds gives 86400000 ms, which still
    // fits an int.
    m_timer.start(int(qMin<qint64>(seconds, 24 * 3600) * 1000));
}

} // namespace pendra
