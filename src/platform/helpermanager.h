#pragma once

#include <QObject>
#include <QString>

class QDBusServiceWatcher;
class QTimer;

namespace pendra {

class Preferences;

// How Pendra keeps its helper: starts it, keeps its login item as the preferences say, tells it
// to quit, and restarts it once its bus name is free.
class HelperManager : public QObject {
    Q_OBJECT

public:
    static inline const QString kHelperServiceName = QStringLiteral("com.vexa.lo.note.mac.helper");
    static inline const QString kHelperProgram = QStringLiteral("PendraHelper");

    // The helper program beside this one unless a path is given.
    explicit HelperManager(Preferences& prefs, const QString& helperPath = QString(),
                           QObject* parent = nullptr);
    ~HelperManager() override;

    // A program of the given name in this program's folder.
    static QString siblingProgram(const QString& name);
    const QString& helperPath() const { return m_helperPath; }

    // Whether some process owns the helper's bus name.
    bool isHelperRunning() const;
    // Starts the helper as a process of its own; false when it could not be started.
    bool startHelper();
    // At start-up: starts the helper when it does not run, then keeps its login item only while
    // both background mode and start-at-login are on (a helper that already ran is asked to
    // register itself).
    void refeshHelperApp();
    // The background or start-at-login option changed.
    void loginItemSettingsChanged();
    void quitHelper();
    // The icon option changed: the helper quits and, once its bus name is free (or after the
    // time-out), a new one starts with the new setting. Ends with restarted().
    void restartHelper(int timeoutMs = 5000);

signals:
    void restarted(bool started);

private:
    void finishRestart();

    Preferences& m_prefs;
    QString m_helperPath;
    QDBusServiceWatcher* m_watcher = nullptr;
    QTimer* m_restartTimer = nullptr;
};

} // namespace pendra
