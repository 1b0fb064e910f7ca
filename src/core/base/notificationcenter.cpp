/*
 * Delivers named notifications to observers, each registered with a receiver QObject and a
 * handler. Registration, removal and delivery share one list guarded by a mutex. deliver copies
 * the matching observers while holding the lock and calls them after releasing it, so a handler
 * may add or remove observers without deadlocking. Observers whose receiver has been destroyed are
 * pruned on the next post.
 */
#include "notificationcenter.h"

#include <QThread>

namespace pendra {

// A function-local static: one centre per process, created on first use.
NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(QObject* receiver, const QString& name, Handler handler) {
    Q_ASSERT(receiver);
    QMutexLocker lock(&m_mutex);
    m_observers.append({receiver, name, std::move(handler)});
}

void NotificationCenter::removeObserver(QObject* receiver) {
    QMutexLocker lock(&m_mutex);
    // Drops every observer of the receiver, whatever its name.
    m_observers.removeIf([receiver](const Observer& o) { return o.receiver == receiver; });
}

void NotificationCenter::removeObserver(QObject* receiver, const QString& name) {
    QMutexLocker lock(&m_mutex);
    m_observers.removeIf(
        [&](const Observer& o) { return o.receiver == receiver && o.name == name; });
}

void NotificationCenter::post(const QString& name) {
    deliver({name, std::nullopt});
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo) {
    deliver({name, userInfo});
}

void NotificationCenter::deliver(const Notification& n) {
    QList<Observer> targets;
    {
        QMutexLocker lock(&m_mutex);
        // Prunes the observers whose QPointer has gone null because their receiver was destroyed.
        m_observers.removeIf([](const Observer& o) { return o.receiver.isNull(); });
        for (const Observer& o : std::as_const(m_observers)) {
            if (o.name == n.name)
                targets.append(o);
        }
    }
    for (const Observer& o : std::as_const(targets)) {
        QObject* receiver = o.receiver.data();
        // The receiver may be destroyed between the copy under the lock and this point.
        if (!receiver)
            continue;
        // On the receiver's own thread the handler runs synchronously. Otherwise the queued call
        // carries copies of the handler and the notification, so removing the observer afterwards
        // does not cancel a call already queued.
        if (receiver->thread() == QThread::currentThread()) {
            o.handler(n);
        } else {
            QMetaObject::invokeMethod(
                receiver, [handler = o.handler, n] { handler(n); }, Qt::QueuedConnection);
        }
    }
}

} // namespace pendra
