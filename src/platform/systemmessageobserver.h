#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace pendra {

// Listens for the bus-wide messages of the given names (SystemMessageCenter's signal) from any
// process of the user, this one included. Messages are delivered on the main thread.
class SystemMessageObserver : public QObject {
    Q_OBJECT

public:
    explicit SystemMessageObserver(const QStringList& names, QObject* parent = nullptr);
    ~SystemMessageObserver() override;

    // Whether the bus took the subscription (false without a session bus).
    bool isListening() const { return m_listening; }

signals:
    void received(const QString& name, const QVariantMap& userInfo);

private slots:
    void onMessage(const QString& name, const QVariantMap& userInfo);

private:
    QStringList m_names;
    bool m_listening = false;
};

} // namespace pendra
