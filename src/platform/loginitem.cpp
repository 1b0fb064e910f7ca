/*
 * Writes or removes the helper's XDG autostart entry. The requested state is combined with two
 * preference flags, and the file is written atomically through QSaveFile.
 */
#include "loginitem.h"

#include "base/preferences.h"
#include "base/settingskeys.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {
// A desktop entry's Exec argument: always quoted, with the four reserved characters escaped.
QString quoteArgument(const QString& arg) {
    // For a"b the loop gives "a\"b" and the final replace doubles the backslash, giving "a\\"b".
    QString out = u"\""_s;
    for (QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    // The entry's own escape rules double every backslash of the value.
    return out.replace(u"\\"_s, u"\\\\"_s);
}
} // namespace

QString LoginItem::autostartPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/autostart/"_s + kFileName;
}

QString LoginItem::desktopEntry(const QString& programPath) {
    QString line = programPath;
    // An entry value is one line, so newlines in the path become spaces.
    line.replace(u'\n', u' ');
    return u"[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pendra Helper\n"
           "Comment=Quick notes and global hotkeys for Pendra\n"
           "Exec="_s +
           quoteArgument(line) +
           u"\n"
           "Icon=pendra\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n"_s;
}

bool LoginItem::setStartAtLogin(const QString& programPath, bool enabled, Preferences& prefs) {
    const QString path = autostartPath();
    const bool allowed = enabled && prefs.boolForKey(settings::kHelperRunAtBgMode) &&
                         prefs.boolForKey(settings::kHelperStartUpWithMachine);
    if (!allowed) {
        QFile::remove(path);
        // Here the result is false once the file is gone, which is the wanted state.
        return QFile::exists(path);
    }
    // Creates the autostart directory if needed. QSaveFile writes to a temporary file and commit()
    // replaces the target, so no partial entry is left behind.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(desktopEntry(programPath).toUtf8());
    return file.commit();
}

bool LoginItem::isEnabled() {
    return QFile::exists(autostartPath());
}

} // namespace pendra
