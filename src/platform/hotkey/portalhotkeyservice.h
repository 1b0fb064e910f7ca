#pragma once

#include "ipc/pthotkeycenter.h"

#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QVariantMap>

namespace pendra {

// Global hotkeys through the desktop portal's GlobalShortcuts interface, for sessions where X11
// grabs reach no other program (Wayland). Shortcuts are bound for the whole session at once, so
// every registration or removal binds the current set again; the desktop may let the user change
// the keys, and reports presses and releases by shortcut id.
class PortalHotKeyService : public QObject, public HotKeyService {
    Q_OBJECT

public:
    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kInterface =
        QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

    explicit PortalHotKeyService(QObject* parent = nullptr);
    ~PortalHotKeyService() override;

    // Whether the session's portal offers global shortcuts.
    static bool isOffered();
    // Opens the portal session; false when the portal refused it or did not answer in time.
    bool start(int timeoutMs = 5000);
    bool isStarted() const { return !m_session.path().isEmpty(); }

    quintptr registerHotKey(const PTKeyCombo& combo, quint32 signature, quint32 number) override;
    void unregisterHotKey(quintptr handle) override;
    void setEventHandler(EventHandler handler) override;

    // The trigger the portal is asked for, in the portal's shortcut form ("CTRL+SHIFT+n").
    static QString preferredTrigger(const PTKeyCombo& combo);

signals:
    // The portal answered a bind request (true: bound).
    void bound(bool ok);

private slots:
    void onActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);
    void onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                       const QVariantMap& options);
    void onBindResponse(uint response, const QVariantMap& results);

private:
    struct Shortcut {
        quintptr handle;
        PTKeyCombo combo;
        quint32 signature;
        quint32 number;
        QString id() const;
    };
    QString requestPath(const QString& token) const;
    void scheduleBind();
    void bind();
    void dispatch(const QString& id, bool pressed);

    QDBusObjectPath m_session;
    QList<Shortcut> m_shortcuts;
    quintptr m_nextHandle = 1;
    bool m_bindScheduled = false;
    bool m_pendingSession = false;
    QStringList m_bindPaths;
    int m_tokenCounter = 0;
    EventHandler m_handler;
};

} // namespace pendra
