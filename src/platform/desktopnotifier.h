#pragma once

#include <QString>

namespace pendra {

// Desktop notifications through org.freedesktop.Notifications on the session bus. When no
// notification service runs, nothing is shown and nothing else changes.
class DesktopNotifier {
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

    // Shows one transient notification; `name` is the kind of notification (sent as a hint).
    // Answers whether the request was handed to a notification service.
    static bool notify(const QString& title, const QString& text, const QString& name);
};

} // namespace pendra
