#pragma once

#include <QString>
#include <QVariantMap>

namespace pendra {

// Messages between Pendra and its helper, as a signal on the session bus carrying the message
// name and a string map. Every process of the user on that bus receives them.
class SystemMessageCenter {
public:
    static inline const QString kPath = QStringLiteral("/com/vexa/lo/note/messages");
    static inline const QString kInterface = QStringLiteral("com.vexa.lo.note.Messages");
    static inline const QString kMember = QStringLiteral("Message");

    // Sends a message at once; answers whether the bus took it.
    static bool post(const QString& name, const QVariantMap& userInfo = {});
};

} // namespace pendra
