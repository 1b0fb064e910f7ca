/*
 * Tasks stay owned by their creator after running; the minimal one records a no-account end and
 * posts the note-finish notification.
 */
#include "synctask.h"

#include "notificationcenter.h"
#include "notificationnames.h"

namespace pendra {

SyncTask::SyncTask(const QString& userName)
    : m_userName(userName) {
    setAutoDelete(false);
    m_result.userName = userName;
}

void MinimalSyncTask::run() {
    setResult(SyncResult::End::NoAccount);
    NotificationCenter::defaultCenter().post(notifications::kSyncNoteFinish);
}

} // namespace pendra
