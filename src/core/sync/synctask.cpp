/*
 * The base task keeps the account and turns off auto-deletion, so the pool leaves it alive for
 * result() to be read after run() returns.
 */
#include "sync/synctask.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"

namespace pendra {

SyncTask::SyncTask(const AccountKey& account)
    : m_account(account) {
    setAutoDelete(false);
    m_result.userName = account.userName;
}

void MinimalSyncTask::run() {
    setResult(SyncResult::End::NoAccount);
    NotificationCenter::defaultCenter().post(notifications::kSyncNoteFinish);
}

} // namespace pendra
