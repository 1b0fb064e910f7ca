/*
 * Carries out account changes across the store, the preferences and the program-wide iLeaf
 * instance, and returns the user record or an error code. completeSignIn writes the store first; a
 * store failure returns before the preferences or the current account change. switchAccount looks
 * up the account by login name among all stored users before it selects anything.
 */
#include "accountops.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "ileaf.h"
#include "store/pendrastorage.h"

using namespace Qt::StringLiterals;

namespace pendra {

AccountOps::Result AccountOps::completeSignIn(const SignIn& answer, const QString& loginName,
                                              bool syncAttachments, Preferences& prefs,
                                              StoreContext& ctx) {
    bool numeric = false;
    // toLongLong rejects text that is not a whole number in qint64 range. For example, "42" gives
    // 42, while "42a" ends in BadAccountId.
    const qint64 id = answer.userId.toLongLong(&numeric);
    if (!numeric)
        return Result::failed(Error::BadAccountId);
    const auto user = PendraStorage::loginUserInfoByDict({{u"nickName"_s, answer.userName},
                                                          {u"token"_s, answer.token},
                                                          {u"id"_s, id},
                                                          {u"loginname"_s, loginName}},
                                                         &ctx);
    if (!user)
        return Result::failed(Error::StoreFailed, ctx.lastErrorMessage());
    // The setting is keyed by the decimal id. Id 42 is stored under the key for "42", which is the
    // uid syncsAttachments is later asked with.
    prefs.setObject(syncAttachments,
                    settings::perAccountKey(settings::kSyncWithAttachKey, QString::number(id)));
    iLeaf::shareInstance().setCurrentUser(user);
    return Result::done(*user);
}

bool AccountOps::syncsAttachments(const QString& uid, Preferences& prefs) {
    // An empty uid gives false without consulting the preferences.
    return !uid.isEmpty() &&
           prefs.boolForKey(settings::perAccountKey(settings::kSyncWithAttachKey, uid));
}

AccountOps::Result AccountOps::switchAccount(const QString& loginName, StoreContext& ctx) {
    std::optional<UserInfo> account;
    // Every stored record is scanned, not just the first match, so that a duplicate login name is
    // caught.
    for (const UserInfo& u : PendraStorage::getAllUserInfo(ctx)) {
        if (u.loginname() != loginName)
            continue;
        if (account) // two records of one login name: neither is meant
            return Result::failed(Error::UnknownAccount);
        account = u;
    }
    if (!account)
        return Result::failed(Error::UnknownAccount);
    // Nothing is posted when the login name is unknown or ambiguous.
    NotificationCenter::defaultCenter().post(notifications::kUserChangeEvent);
    const UserInfo selected = PendraStorage::changeSelectedUserInfo(*account, ctx);
    iLeaf::shareInstance().setCurrentUser(selected);
    return Result::done(selected);
}

AccountOps::Result AccountOps::signOut() {
    const auto user = iLeaf::shareInstance().currentUser();
    // With nobody signed in, loginOut is never called.
    if (!user)
        return Result::failed(Error::NoAccount);
    iLeaf::shareInstance().loginOut();
    return Result::done(*user);
}

} // namespace pendra
