// Notebooks: notebooks, notebook add|rename|delete.
#include "cli.h"
#include "commands.h"

#include "session/notebookops.h"
#include "store/pendrastorage.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace pendra::commands {

namespace {

// add: the options are read first. NAME is then the one positional word, and noArgsLeft rejects
// any extra word with the usage line.
int add(Cli& cli) {
    const auto parentName = cli.option(u"--parent"_s);
    const bool shared = cli.flag(u"--shared"_s);
    const QString name = cli.nextArg().trimmed();
    // The name is trimmed, so a name of only spaces counts as missing.
    if (name.isEmpty() || !cli.noArgsLeft())
        return cli.fail(u"usage: pendra-cli notebook add NAME [--parent NAME] [--shared]"_s);
    std::optional<PDCategory> parent;
    // The assignment sits inside the condition. A --parent that finds no notebook returns 1 and
    // adds nothing; without --parent, parent stays empty.
    if (parentName && !(parent = cli.findNotebook(*parentName)))
        return 1;
    // A null parent pointer is passed when no --parent was given.
    const auto added = NotebookOps::add(name, shared, parent ? &*parent : nullptr, cli.ctx());
    // NameTaken is checked before ok() so that a duplicate name gets its own message. Any other
    // failure gets the storage message.
    if (added.error == NotebookOps::Error::NameTaken)
        return cli.fail(u"a notebook named \"%1\" exists already"_s.arg(name));
    if (!added.ok())
        return cli.fail(u"the notebook could not be stored"_s);
    cli.print(u"added notebook %1"_s.arg(name));
    return 0;
}

int rename(Cli& cli) {
    const QString from = cli.nextArg();
    // Only the new name is trimmed; the old name is looked up exactly as typed.
    const QString to = cli.nextArg().trimmed();
    if (from.isEmpty() || to.isEmpty() || !cli.noArgsLeft())
        return cli.fail(u"usage: pendra-cli notebook rename OLD NEW"_s);
    auto book = cli.findNotebook(from);
    if (!book)
        return 1;
    // Only None goes on to the printed line. The default branch gives every error other than
    // IsDefault and NameTaken the storage message.
    switch (NotebookOps::rename(*book, to, cli.ctx()).error) {
    case NotebookOps::Error::None:
        break;
    case NotebookOps::Error::IsDefault:
        return cli.fail(u"the default notebook keeps its name"_s);
    case NotebookOps::Error::NameTaken:
        return cli.fail(u"a notebook named \"%1\" exists already"_s.arg(to));
    default:
        return cli.fail(u"the notebook could not be stored"_s);
    }
    cli.print(u"renamed notebook %1 to %2"_s.arg(from, to));
    return 0;
}

int remove(Cli& cli) {
    const QString name = cli.nextArg();
    if (name.isEmpty() || !cli.noArgsLeft())
        return cli.fail(u"usage: pendra-cli notebook delete NAME"_s);
    auto book = cli.findNotebook(name);
    if (!book)
        return 1;
    // Only an IsDefault result stops the command here; any other result reaches the printed line.
    if (NotebookOps::remove(*book, cli.ctx()).error == NotebookOps::Error::IsDefault)
        return cli.fail(u"the default notebook cannot be deleted"_s);
    cli.print(u"deleted notebook %1 (its notes went to the trash)"_s.arg(name));
    return 0;
}

} // namespace

// notebooks: one entry per notebook with its note count and its parent's name, either as a single
// JSON array or as one tab-separated line each.
int notebooks(Cli& cli) {
    if (!cli.requireAccount() || !cli.noArgsLeft())
        return 1;
    QJsonArray list;
    for (const PDCategory& c : NotebookOps::list(cli.ctx())) {
        const qint64 count = PendraStorage::getNoteCountByCategory(c, cli.ctx());
        QString parent;
        // A parent id that fetches nothing leaves parent empty, and the text line then omits the
        // "in" part.
        if (auto p = cli.ctx().fetchById<PDCategory>(c.parent()))
            parent = p->name();
        // In text mode a line reads like "Work\t12\tshared\tin Projects"; %3 and %4 are empty
        // strings for an unshared or top-level notebook.
        if (cli.json())
            list.append(QJsonObject{{u"name"_s, c.name()},
                                    {u"notes"_s, count},
                                    {u"shared"_s, c.accesslevel() != 0},
                                    {u"default"_s, c.ndefault() == 1},
                                    {u"parent"_s, parent},
                                    {u"rid"_s, c.rid()}});
        else
            cli.print(u"%1\t%2%3%4"_s.arg(c.name())
                          .arg(count)
                          .arg(c.accesslevel() != 0 ? u"\tshared"_s : QString())
                          .arg(parent.isEmpty() ? QString() : u"\tin "_s + parent));
    }
    // The JSON array is printed once, after every notebook has been added.
    if (cli.json())
        cli.printJson(list);
    return 0;
}

int notebook(Cli& cli) {
    if (!cli.requireAccount())
        return 1;
    // A missing or unknown action falls through to the usage line.
    const QString action = cli.nextArg();
    if (action == u"add"_s)
        return add(cli);
    if (action == u"rename"_s)
        return rename(cli);
    if (action == u"delete"_s)
        return remove(cli);
    return cli.fail(u"usage: pendra-cli notebook add|rename|delete ..."_s);
}

} // namespace pendra::commands
