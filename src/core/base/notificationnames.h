/*
 * String constants shared by the code that posts notifications and the code that observes them,
 * plus the keys of their payloads. A post reaches an observer only when the two names compare
 * equal, so both sides must use the same constant. The sync command observes the batch, notebook,
 * waiting and attachment-finish names, and reads its report through the kKey constants. Each
 * constant is an inline variable, so there is one object per program rather than one per
 * translation unit.
 */
#pragma once

#include <QString>

// Names of the in-process notifications and the keys of their payloads.
namespace pendra::notifications {

inline const QString kSyncBeginManual = QStringLiteral("sync_operation_begin_manual");
inline const QString kSyncStart = QStringLiteral("sync_operation_start");
// The sync command prints "notebooks up to date" when this one arrives.
inline const QString kSyncCategoryFinish = QStringLiteral("sync_operation_category_finish");
// Posted once per downloaded batch; the sync command numbers the batches from 1.
inline const QString kSyncCountPartFinish =
    QStringLiteral("NOTIFACTION_SYNC_OPERATION_COUNT_PART_FINISH");
inline const QString kSyncNoteFinish = QStringLiteral("sync_operation_note_finish");
// A run waits for another synchronisation of the same store (another program's) to end.
inline const QString kSyncWaiting = QStringLiteral("sync_operation_waiting");
// Marks the end of an attachment download run. Its payload is read through kKeyDownCount and
// kKeyFailedCount.
inline const QString kAttachDownloadSyncFinish =
    QStringLiteral("NOTIFACTION_ATTACH_DOWNLOAD_SYNC_FINISH");
inline const QString kSyncAllFinish = QStringLiteral("sync_operation_all_finish");
inline const QString kUserChangeOperationFinish =
    QStringLiteral("NOTIFACTION_USER_CHANGE_OPERATION_FINISH");
inline const QString kUserChangeEvent = QStringLiteral("NOTIFACTION_USER_CHANGE_EVENT");
inline const QString kLoginOut = QStringLiteral("pendraLoginOut");
inline const QString kNewNote = QStringLiteral("new_note");
inline const QString kNoteSaveNote = QStringLiteral("note_save_note");
inline const QString kNoteEditSave = QStringLiteral("NOTIFACTION_NOTE_EDIT_SAVA");
inline const QString kNoteViewUpdateSelectItem = QStringLiteral("note_view_update_select_item");
inline const QString kNoteViewDeleteOrChangeEditItem =
    QStringLiteral("NOTIFACTION_NOTE_VIEW_DELEATE_OR_CHANGE_EDIT_ITEM");
inline const QString kNoteChangeFinish = QStringLiteral("NOTIFACTION_NOTE_CHANGE_FINISH");
inline const QString kEditNoteAddAttach = QStringLiteral("edit_note_add_attach");
inline const QString kNoteAddNoteHrefLink = QStringLiteral("NOTIFACTION_NOTE_ADD_NOTE_HREF_link");
inline const QString kNoteAddAttachHrefLink =
    QStringLiteral("NOTIFACTION_NOTE_ADD_ATTACH_HREF_LINK");
inline const QString kAttachDownloadFinish = QStringLiteral("NOTIFACTION_ATTACH_DOWNLOAD_FINISH");

// Payload keys.
inline const QString kKeyNote = QStringLiteral("note");
inline const QString kKeyNoteId = QStringLiteral("note_id");
inline const QString kKeyList = QStringLiteral("list");
inline const QString kKeyObjectId = QStringLiteral("objectid");
inline const QString kKeyUserName = QStringLiteral("USER_NAME");
inline const QString kKeyUrl = QStringLiteral("url");
// Read from the attachment download finish payload as an int; a missing key counts as 0.
inline const QString kKeyDownCount = QStringLiteral("downCount");
inline const QString kKeyFailedCount = QStringLiteral("failedCount");
inline const QString kKeyLocalUploadNoteCount = QStringLiteral("LOCAL_UPLOAD_NOTE_COUNT");
inline const QString kKeyLocalUploadAttachCount = QStringLiteral("LOCAL_UPLOAD_ATTCH_COUNT");
// The sync command reports this count as downloaded notes.
inline const QString kKeyLocalUploadDownloadCount = QStringLiteral("LOCAL_UPLOAD_DOWNLOAD_COUNT");
// Read as a string and printed as the number of seconds.
inline const QString kKeySyncTimeCost = QStringLiteral("SYNC_OPEA_TIME_COST");
// Beside the counts of attempts: what the service accepted, and what failed (a count, the first
// messages, and whether the service refused the account's token).
inline const QString kKeyAcceptedNoteCount = QStringLiteral("SYNC_ACCEPTED_NOTE_COUNT");
// The sync command reports the accepted counts as uploaded notes and attachments.
inline const QString kKeyAcceptedAttachCount = QStringLiteral("SYNC_ACCEPTED_ATTACH_COUNT");
// The total number of failures, which can exceed the number of messages stored under
// kKeySyncFailures.
inline const QString kKeySyncFailedCount = QStringLiteral("SYNC_FAILED_COUNT");
inline const QString kKeySyncFailures = QStringLiteral("SYNC_FAILURES");
// Read as a bool; when set, the sync command tells the user to sign in again.
inline const QString kKeySyncUnauthorized = QStringLiteral("SYNC_UNAUTHORIZED");

} // namespace pendra::notifications
