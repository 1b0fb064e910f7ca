#include "synctask.h"

#include "notificationcenter.h"
#include "notificationnames.h"

namespace pendra {

SyncTask::SyncTask(const QString& userName)
    : m_userName(userName) {
    setAutoDelete(false);
}

void MinimalSyncTask::run() {
    NotificationCenter::defaultCenter().post(notifications::kSyncNoteFinish);
}

} // namespace pendra
