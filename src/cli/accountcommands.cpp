// Accounts: signin, accounts, use, signout.
#include "cli.h"
#include "commands.h"

#include "base/preferences.h"
#include "session/accountops.h"
#include "session/ileaf.h"
#include "store/pendrastorage.h"
#include "sync/websignin.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace pendra::commands {

int signin(Cli& cli) {
    // The login is the first positional argument, trimmed of surrounding spaces.
    const QString login = cli.nextArg().trimmed();
    // Read before noArgsLeft, because flag takes the option out of the arguments and it would
    // otherwise count as left over.
    const bool withAttachments = cli.flag(u"--sync-attachments"_s);
    if (login.isEmpty() || !cli.noArgsLeft())
        return cli.fail(
            u"usage: pendra-cli signin LOGINNAME [--sync-attachments] (password on stdin)"_s);
    QString password = Cli::readStdin();
    // Only trailing line endings are removed, so spaces at either end of the password are kept;
    // trimming is used only to test for emptiness.
    while (password.endsWith(u'\n') || password.endsWith(u'\r'))
        password.chop(1);
    if (password.trimmed().isEmpty())
        return cli.fail(u"用户名和密码不能为空"_s);
    // signin is not marked to open the store in the command table, so it opens it here; a null
    // store exits with status 1.
    if (!cli.store())
        return 1;
    cli.progress(u"signing in as %1..."_s.arg(login));
    // The web sign-in comes first; nothing is stored unless it succeeds.
    const WebSignIn::Result r = WebSignIn::signIn(login, password);
    if (!r.ok())
        return cli.fail(r.error);
    // The service's user id, token and user name are stored with the login, the attachments choice
    // and the shared preferences.
    const auto stored =
        AccountOps::completeSignIn({r.userId, r.token, r.userName}, login, withAttachments,
                                   Preferences::standard(), cli.ctx());
    switch (stored.error) {
    case AccountOps::Error::None:
        break;
    case AccountOps::Error::BadAccountId:
        return cli.fail(u"the service's answer names no account"_s);
    // Every other error gives the same message.
    default:
        return cli.fail(u"the account could not be stored"_s);
    }
    cli.print(u"signed in as %1 (%2); \"pendra-cli sync\" fetches the notebooks and notes"_s.arg(
        r.userName, stored.value->vexaid()));
    return 0;
}

int accounts(Cli& cli) {
    // noArgsLeft has already printed the message, so only the status is returned.
    if (!cli.noArgsLeft())
        return 1;
    QJsonArray list;
    for (const UserInfo& u : PendraStorage::getAllUserInfo(cli.ctx())) {
        // The account whose selected field is 1 is the current one.
        const bool current = u.selected() == 1;
        if (cli.json())
            list.append(QJsonObject{{u"loginname"_s, u.loginname()},
                                    {u"name"_s, u.name()},
                                    {u"id"_s, u.vexaid()},
                                    {u"current"_s, current},
                                    {u"usedQuota"_s, u.usedquota()},
                                    {u"totalQuota"_s, u.totalquota()}});
        else
            cli.print(u"%1 %2\t%3\t%4"_s.arg(current ? u"*"_s : u" "_s, u.loginname(), u.name(),
                                             u.vexaid()));
    }
    if (cli.json())
        cli.printJson(list);
    return 0;
}

int use(Cli& cli) {
    const QString login = cli.nextArg();
    if (login.isEmpty() || !cli.noArgsLeft())
        return cli.fail(u"usage: pendra-cli use LOGINNAME"_s);
    // Any failure to switch is reported as the account being absent.
    if (!AccountOps::switchAccount(login, cli.ctx()).ok())
        return cli.fail(u"no account \"%1\" on this machine; sign in first"_s.arg(login));
    cli.print(u"now using %1"_s.arg(login));
    return 0;
}

int signout(Cli& cli) {
    if (!cli.noArgsLeft())
        return 1;
    // A failed sign-out is reported as no account being signed in; on success out.value is the
    // account signed out.
    const auto out = AccountOps::signOut();
    if (!out.ok())
        return cli.noAccount();
    cli.print(u"signed out %1"_s.arg(out.value->loginname()));
    return 0;
}

} // namespace pendra::commands
