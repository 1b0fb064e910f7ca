// The accounts of the store: sign-in, selection, sign-out.
#include "pendrastorage.h"

#include "text/stringutil.h"

#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace pendra {

// --- accounts ---

QList<UserInfo> PendraStorage::getAllUserInfo(StoreContext& ctx) {
    // No filter and ordered by id, so every stored account is returned whatever its selection
    // state.
    return ctx.fetch<UserInfo>(nullptr, {}, "id");
}

namespace {
// Zero matches and several matches both give nothing, so an ambiguous lookup counts as absent
// instead of picking one of the rows.
std::optional<UserInfo> single(QList<UserInfo> rows) {
    if (rows.size() != 1)
        return std::nullopt;
    return rows.first();
}
} // namespace

std::optional<UserInfo> PendraStorage::getCurrentUser(StoreContext* ctx) {
    // A null context falls back to the calling thread's managed context; if the thread has none
    // either, there is no current user.
    if (!ctx)
        ctx = managedObjectContextByThread();
    if (!ctx)
        return std::nullopt;
    // Exactly one row must carry selected = 1; if two accounts are flagged, single() reports no
    // current user.
    return single(ctx->fetch<UserInfo>("selected = 1"));
}

std::optional<UserInfo> PendraStorage::getUserInfoByName(const QString& loginName) {
    StoreContext* ctx = managedObjectContextByThread();
    if (!ctx)
        return std::nullopt;
    return single(ctx->fetch<UserInfo>("loginname IS ?", {loginName}));
}

std::optional<UserInfo> PendraStorage::getUserInfoByVexaID(const QString& vexaid,
                                                           StoreContext& ctx) {
    return single(ctx.fetch<UserInfo>("vexaid IS ?", {vexaid}));
}

std::optional<UserInfo> PendraStorage::loginUserInfoByDict(const QVariantMap& dict,
                                                           StoreContext* ctx) {
    if (!ctx)
        ctx = managedObjectContextByThread();
    const QString id = stringValue(dict.value(u"id"_s));
    if (!ctx || id.isEmpty())
        return std::nullopt; // a sign-in without an account id selects nothing
    // Deselecting every account and saving the signed-in one commit together. If the save or the
    // commit fails, the uncommitted guard rolls back in its destructor and the previous selection
    // survives.
    StoreTransaction tx(*ctx);
    ctx->prepare("UPDATE UserInfo SET selected = 0").exec();
    // An existing row with this vexaid is reused (lowest id first), so signing in again updates
    // that account instead of inserting a duplicate. Otherwise a new record is inserted by save.
    QList<UserInfo> existing = ctx->fetch<UserInfo>("vexaid = ?", {id}, "id", 1);
    UserInfo account = existing.isEmpty() ? UserInfo() : existing.first();
    account.setName(stringValue(dict.value(u"nickName"_s)));
    account.setToken(stringValue(dict.value(u"token"_s)));
    account.setVexaid(id);
    account.setSelected(1);
    account.setLoginname(stringValue(dict.value(u"loginname"_s)));
    if (!ctx->save(account) || !tx.commit())
        return std::nullopt;
    return account;
}

void PendraStorage::updateUserInfoByDict(const QVariantMap& dict, StoreContext& ctx) {
    // Unlike sign-in, the id is read from "userId". With no id, or no matching account, nothing is
    // written.
    const QString id = stringValue(dict.value(u"userId"_s));
    if (id.isEmpty())
        return;
    QList<UserInfo> rows = ctx.fetch<UserInfo>("vexaid = ?", {id}, "id", 1);
    if (rows.isEmpty())
        return;
    UserInfo& account = rows.first();
    // The text is parsed with kWireDateFormat and then declared UTC, so it is taken as a UTC wall
    // time rather than converted from local time.
    if (dict.contains(u"createTime"_s)) {
        QDateTime t =
            QDateTime::fromString(dict.value(u"createTime"_s).toString(), kWireDateFormat);
        t.setTimeZone(QTimeZone::utc());
        account.setCreatetime(t);
    }
    const QVariant vip = dict.value(u"isVip"_s);
    // A missing or null isVip stores NULL. Any other value is stored as an integer.
    account.setIsvip(vip.isValid() && !vip.isNull() ? QVariant(vip.toLongLong()) : QVariant());
    // Name and quotas are overwritten from dict on every call, whether or not the keys are
    // present.
    account.setName(stringValue(dict.value(u"nickName"_s)));
    account.setTotalquota(stringValue(dict.value(u"totalQuota"_s)));
    account.setUsedquota(stringValue(dict.value(u"usedQuota"_s)));
    ctx.save(account);
}

UserInfo PendraStorage::changeSelectedUserInfo(UserInfo& account, StoreContext& ctx) {
    // Deselecting the others and selecting this account commit together. The inner block destroys
    // st before commit, so the borrowed statement is reset first.
    StoreTransaction tx(ctx);
    {
        SqlStatement st = ctx.prepare("UPDATE UserInfo SET selected = 0 WHERE id <> ?");
        st.bind(1, account.id());
        st.exec();
    }
    account.setSelected(1);
    ctx.save(account);
    tx.commit();
    return account;
}

void PendraStorage::loginOutByUserInfo(UserInfo& account, StoreContext& ctx) {
    // Only this account's flag is cleared and no other is selected, so getCurrentUser finds no
    // account until one is selected again.
    account.setSelected(0);
    ctx.save(account);
}

} // namespace pendra
