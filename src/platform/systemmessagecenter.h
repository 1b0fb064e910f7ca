#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace pendra {

// Messages between Pendra and its helper, as a signal on the session bus carrying the message
// name and a string map. Every process of the user on that bus receives them.
class SystemMessageCenter : public QObject {
    Q_OBJECT

public:
    static inline const QString kPath = QStringLiteral("/com/vexa/lo/note/messages");
    static inline const QString kInterface = QStringLiteral("com.vexa.lo.note.Messages");
    static inline const QString kMember = QStringLiteral("Message");

    explicit SystemMessageCenter(QObject* parent = nullptr);

    // Sends a message at once; answers whether the bus took it.
    static bool post(const QString& name, const QVariantMap& userInfo = {});
    // Starts delivering the messages of these names through received().
    void observe(const QStringList& names);

signals:
    void received(const QString& name, const QVariantMap& userInfo);

private slots:
    void onMessage(const QString& name, const QVariantMap& userInfo);

private:
    QStringList m_names;
    bool m_connected = false;
};

} // namespace pendra
