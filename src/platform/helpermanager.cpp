/*
 * Manages the helper process from Pendra's side. The helper counts as running only when its bus
 * name is registered. Login-item state follows two preferences, and a running helper is told of
 * changes through posted system messages. A restart posts quit and waits for the name's
 * unregistration, or for a timer, before starting a new helper; m_watcher doubles as the
 * restart-in-progress flag.
 */
#include "helpermanager.h"

#include "base/preferences.h"
#include "base/settingskeys.h"
#include "ipc/messagenames.h"
#include "loginitem.h"
#include "systemmessagecenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QProcess>
#include <QTimer>

namespace pendra {

HelperManager::HelperManager(Preferences& prefs, const QString& helperPath, QObject* parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_helperPath(helperPath.isEmpty() ? siblingProgram(kHelperProgram) : helperPath) {}

HelperManager::~HelperManager() = default;

// For kHelperProgram this names PendraHelper in the running program's own folder.
QString HelperManager::siblingProgram(const QString& name) {
    return QCoreApplication::applicationDirPath() + u'/' + name;
}

// Without a session bus this always answers false.
bool HelperManager::isHelperRunning() const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered(kHelperServiceName).value();
}

bool HelperManager::startHelper() {
    // startDetached gives the helper its own process, so it keeps running after Pendra exits.
    if (!QProcess::startDetached(m_helperPath, {})) {
        qWarning().noquote() << "could not start the helper" << m_helperPath;
        return false;
    }
    return true;
}

void HelperManager::refeshHelperApp() {
    // running is taken before starting, so a helper started here gets its login item set directly
    // instead of being sent kHelperLaunch.
    const bool running = isHelperRunning();
    if (!running)
        startHelper();
    const bool background = m_prefs.boolForKey(settings::kHelperRunAtBgMode);
    const bool atLogin = m_prefs.boolForKey(settings::kHelperStartUpWithMachine);
    // If either option is off, the login item is removed, even when a helper was just started.
    if (!background || !atLogin) {
        LoginItem::setStartAtLogin(m_helperPath, false, m_prefs);
        return;
    }
    if (running)
        SystemMessageCenter::post(messages::kHelperLaunch);
    else
        LoginItem::setStartAtLogin(m_helperPath, true, m_prefs);
}

void HelperManager::loginItemSettingsChanged() {
    if (m_prefs.boolForKey(settings::kHelperRunAtBgMode) &&
        m_prefs.boolForKey(settings::kHelperStartUpWithMachine)) {
        if (isHelperRunning()) {
            SystemMessageCenter::post(messages::kHelperLaunch);
        } else {
            LoginItem::setStartAtLogin(m_helperPath, true, m_prefs);
            startHelper();
        }
    } else {
        LoginItem::setStartAtLogin(m_helperPath, false, m_prefs);
    }
}

void HelperManager::quitHelper() {
    SystemMessageCenter::post(messages::kHelperQuit);
}

// A second call during a restart returns at once, so restarted is emitted once per restart.
void HelperManager::restartHelper(int timeoutMs) {
    if (m_watcher)
        return; // a restart is under way; it will start the new helper
    if (!isHelperRunning()) {
        emit restarted(startHelper());
        return;
    }
    // The watcher and the timer are set up before quitHelper posts the quit, so the unregistration
    // cannot be missed.
    m_watcher = new QDBusServiceWatcher(kHelperServiceName, QDBusConnection::sessionBus(),
                                        QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &HelperManager::finishRestart);
    m_restartTimer = new QTimer(this);
    m_restartTimer->setSingleShot(true);
    connect(m_restartTimer, &QTimer::timeout, this, [this] {
        qWarning() << "the helper did not quit in time; starting a new one anyway";
        finishRestart();
    });
    m_restartTimer->start(timeoutMs);
    quitHelper();
    // It may have gone between the look-up and the watch.
    if (!isHelperRunning())
        finishRestart();
}

// This runs for whichever comes first: the unregistration, the time-out or the check after
// quitting. The null check turns later calls into no-ops. deleteLater is used because this may run
// inside the watcher's own signal.
void HelperManager::finishRestart() {
    if (!m_watcher)
        return;
    m_watcher->deleteLater();
    m_watcher = nullptr;
    m_restartTimer->deleteLater();
    m_restartTimer = nullptr;
    emit restarted(startHelper());
}

} // namespace pendra
