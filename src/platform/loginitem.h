#pragma once

#include <QString>

namespace pendra {

class Preferences;

// The helper's login item: an XDG autostart entry in $XDG_CONFIG_HOME/autostart. It exists only
// while both "run in the background" and "start at login" are on: enabling re-reads both from the
// preferences just before writing, so either program may call it at any time.
class LoginItem {
public:
    static inline const QString kFileName = QStringLiteral("pendra-helper.desktop");

    static QString autostartPath();
    // The entry that starts the program at the path at login.
    static QString desktopEntry(const QString& programPath);
    // Enabling writes the entry when the preferences allow it and removes it otherwise;
    // disabling removes it. Answers whether the entry exists afterwards.
    static bool setStartAtLogin(const QString& programPath, bool enabled, Preferences& prefs);
    static bool isEnabled();
};

} // namespace pendra
