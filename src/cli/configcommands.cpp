// config: the preferences Pendra and pendra-cli share, such as the service hosts.
#include "cli.h"
#include "commands.h"

#include "base/preferences.h"

using namespace Qt::StringLiterals;

namespace pendra::commands {

int config(Cli& cli) {
    // The action and key are the first two positional arguments; a missing one reads as an empty
    // string.
    const QString action = cli.nextArg();
    const QString key = cli.nextArg();
    Preferences& prefs = Preferences::standard();
    if (key.isEmpty())
        return cli.fail(u"usage: pendra-cli config get KEY | set KEY VALUE | unset KEY"_s);
    // With get and a leftover argument, noArgsLeft prints its message and control reaches the
    // usage failure at the end.
    if (action == u"get"_s && cli.noArgsLeft()) {
        const QVariant v = prefs.objectForKey(key);
        if (!v.isValid())
            return cli.fail(u"%1 is not set"_s.arg(key));
        // Dates are printed in ISO 8601; every other value through QVariant::toString.
        cli.print(v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODate)
                                                     : v.toString());
        return 0;
    }
    if (action == u"set"_s) {
        const QString value = cli.nextArg();
        if (!cli.noArgsLeft())
            return 1;
        // The value comes first in setObject; a false result means the preferences file could not
        // be written.
        return prefs.setObject(value, key) ? 0
                                           : cli.fail(u"cannot write %1"_s.arg(prefs.filePath()));
    }
    if (action == u"unset"_s && cli.noArgsLeft())
        return prefs.removeObjectForKey(key) ? 0
                                             : cli.fail(u"cannot write %1"_s.arg(prefs.filePath()));
    // Reached for an unknown action and for get or unset with arguments left over.
    return cli.fail(u"usage: pendra-cli config get KEY | set KEY VALUE | unset KEY"_s);
}

} // namespace pendra::commands
