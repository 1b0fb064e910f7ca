#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace pendra {

struct Notification {
    QString name;
    std::optional<QVariantMap> userInfo; // none when the poster sent no payload
};

// The in-process notification centre. Observers are bound to a receiver object: a post from the
// receiver's own thread is delivered at once, a post from any other thread is queued to the
// receiver's thread. Observers go away with their receiver.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    void addObserver(QObject* receiver, const QString& name, Handler handler);
    void removeObserver(QObject* receiver);
    void removeObserver(QObject* receiver, const QString& name);

    void post(const QString& name);
    void post(const QString& name, const QVariantMap& userInfo);

private:
    void deliver(const Notification& n);

    struct Observer {
        QPointer<QObject> receiver;
        QString name;
        Handler handler;
    };
    QMutex m_mutex;
    QList<Observer> m_observers;
};

} // namespace pendra
