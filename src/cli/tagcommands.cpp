// Tags: tags, tag rename|delete.
#include "cli.h"
#include "commands.h"

#include "session/tagops.h"
#include "store/pendrastorage.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace pendra::commands {

namespace {

// Returns the tag, or an empty optional after printing "no tag named"; callers then just return 1.
std::optional<PDTag> findTag(Cli& cli, const QString& name) {
    auto tag = TagOps::findByName(name, cli.ctx());
    if (!tag)
        cli.fail(u"no tag named \"%1\""_s.arg(name));
    return tag;
}

} // namespace

int tags(Cli& cli) {
    if (!cli.requireAccount() || !cli.noArgsLeft())
        return 1;
    QJsonArray list;
    for (const PDTag& t : PendraStorage::getTagArrayFromDB(cli.ctx())) {
        // The count is looked up by tag name, once per tag.
        const qint64 count = PendraStorage::getNoteCountByTag(t.tagname(), &cli.ctx());
        if (cli.json())
            list.append(QJsonObject{{u"name"_s, t.tagname()}, {u"notes"_s, count}});
        else
            cli.print(u"%1\t%2"_s.arg(t.tagname()).arg(count));
    }
    if (cli.json())
        cli.printJson(list);
    return 0;
}

int tag(Cli& cli) {
    if (!cli.requireAccount())
        return 1;
    const QString action = cli.nextArg();
    // --clean-only is read for every action; only delete uses it.
    const bool cleanOnly = cli.flag(u"--clean-only"_s);
    if (action == u"rename"_s) {
        const QString from = cli.nextArg();
        // Only the new name is trimmed; the old name is matched exactly as typed.
        const QString to = cli.nextArg().trimmed();
        if (from.isEmpty() || to.isEmpty() || !cli.noArgsLeft())
            return cli.fail(u"usage: pendra-cli tag rename OLD NEW"_s);
        auto t = findTag(cli, from);
        if (!t)
            return 1;
        // Any failed rename gets one message, which asks whether the new name is taken, whatever
        // the actual cause.
        if (!TagOps::rename(*t, to, cli.ctx()).ok())
            return cli.fail(u"the tag could not be renamed (is \"%1\" taken?)"_s.arg(to));
        cli.print(u"renamed tag %1 to %2"_s.arg(from, to));
        return 0;
    }
    if (action == u"delete"_s) {
        const QString name = cli.nextArg();
        if (name.isEmpty() || !cli.noArgsLeft())
            return cli.fail(u"usage: pendra-cli tag delete NAME [--clean-only]"_s);
        auto t = findTag(cli, name);
        if (!t)
            return 1;
        // With --clean-only, TagOps::clean runs instead of TagOps::remove, and both report through
        // ok().
        const auto done = cleanOnly ? TagOps::clean(*t, cli.ctx()) : TagOps::remove(*t, cli.ctx());
        if (!done.ok())
            return cli.fail(u"the tag could not be deleted"_s);
        cli.print(u"deleted tag %1"_s.arg(name));
        return 0;
    }
    // A missing or unknown action gives the usage line.
    return cli.fail(u"usage: pendra-cli tag rename|delete ..."_s);
}

} // namespace pendra::commands
