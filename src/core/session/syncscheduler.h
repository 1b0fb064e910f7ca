#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace pendra {

class Preferences;

// Automatic synchronisation: "SYNC_MODE" 0 syncs only on request; any other value syncs now and
// arms a one-shot timer of that many seconds whose firing re-reads the setting.
class SyncScheduler : public QObject {
public:
    // syncAction runs for each automatic synchronisation (by default it posts
    // "sync_operation_begin_manual").
    explicit SyncScheduler(Preferences& prefs, std::function<void()> syncAction = {},
                           QObject* parent = nullptr);

    void toggleAutoSyncTimerAction();
    bool isTimerPending() const { return m_timer.isActive(); }
    int timerIntervalMs() const { return m_timer.interval(); }

private:
    Preferences& m_prefs;
    std::function<void()> m_syncAction;
    QTimer m_timer;
};

} // namespace pendra
