/*
 * Integration tests for full synchronisation runs that iLeaf starts on its task queue against the
 * service fixture. They watch notifications through NotificationRecorder and then inspect the
 * local store and the service. Sync::SetUp switches iLeaf to service sync. syncOnce starts one
 * run, waits until iLeaf's pending-task list is empty and then for kSyncNoteFinish, and returns
 * that notification's count payload. The tests cover batch downloads, uploads, conflict copies,
 * the trash, deletions read from the service summary, summary faults, notebook deletion and
 * account switches during a run. AttachDownloads adds a helper that leaves uploaded attachments
 * uncached, for the account-wide and on-demand downloaders.
 */
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "servicetest.h"
#include "session/ileaf.h"
#include "store/ioutils.h"
#include "store/pendrastorage.h"
#include "sync/attachdownloads.h"
#include "sync/pendrahttpapiv2.h"
#include "sync/pendrasynctask.h"

#include <QFile>
#include <QJsonArray>

using namespace Qt::StringLiterals;
using namespace pendra;
namespace n = pendra::notifications;

namespace {

class Sync : public test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Runs after the base SetUp, so each run in these tests goes to the service fixture.
        iLeaf::shareInstance().useServiceSync();
    }
    // Runs one synchronisation and returns the final notification's payload (empty optional
    // when the run posted none).
    std::optional<QVariantMap> syncOnce(test::NotificationRecorder* recorder = nullptr) {
        // Used when the caller passes no recorder. A caller's own recorder lets the test count
        // part and category notifications across the run.
        test::NotificationRecorder own(
            {n::kSyncNoteFinish, n::kSyncCountPartFinish, n::kSyncStart, n::kSyncCategoryFinish});
        test::NotificationRecorder& rec = recorder ? *recorder : own;
        // Only notifications after this index belong to this run, so earlier runs logged in a
        // shared recorder are not mistaken for its end.
        const qsizetype before = rec.received.size();
        iLeaf::shareInstance().startSyncRealAction();
        auto finished = [&] {
            for (qsizetype i = before; i < rec.received.size(); ++i)
                if (rec.received[i].name == n::kSyncNoteFinish)
                    return true;
            return false;
        };
        // The task leaves iLeaf's list on the main thread after it ran; wait for both.
        test::waitUntil([&] { return iLeaf::shareInstance().pendingTaskUserNames().isEmpty(); },
                        60000);
        // A short extra wait, because the final notification may arrive just after the task leaves
        // the list; if none arrives, the result is nullopt.
        test::waitUntil(finished, 500);
        // The first kSyncNoteFinish of this run is returned. A notification without userInfo
        // becomes an empty map, which tells "ended without counts" apart from "no notification at
        // all".
        for (qsizetype i = before; i < rec.received.size(); ++i)
            if (rec.received[i].name == n::kSyncNoteFinish)
                return rec.received[i].userInfo.value_or(QVariantMap{});
        return std::nullopt;
    }
    int count(const QList<Notification>& list, const QString& name) {
        return int(std::count_if(list.begin(), list.end(),
                                 [&](const Notification& x) { return x.name == name; }));
    }
};

TEST(SyncFormat, TimeCostHasAtMostTwoDecimals) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{3.5, "3.5"}, {12.25, "12.25"}, {12.0, "12"},
                 {0.004, "0"}, {1.999, "2"},     {0.1, "0.1"}};
    for (const Case& c : cases)
        EXPECT_EQ(PendraSyncTask::formatTimeCost(c.seconds), QString::fromLatin1(c.text))
            << c.seconds;
}

TEST_F(Sync, NoAccountEndsAtOnceWithoutCounts) {
    // With no current user, the run still posts its final notification, but with an empty payload
    // and no writes.
    iLeaf::shareInstance().setCurrentUser(std::nullopt);
    const int before = noteWrites();
    const auto result = syncOnce();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isEmpty());
    EXPECT_EQ(noteWrites(), before);
}

TEST_F(Sync, FirstSyncDownloadsInBatchesOfTenAndSetsTheMark) {
    QStringList ids;
    for (int i = 0; i < 23; ++i)
        ids.append(serviceOnlyNote(u"Remote %1"_s.arg(i)));
    test::NotificationRecorder rec(
        {n::kSyncNoteFinish, n::kSyncCountPartFinish, n::kSyncCategoryFinish});
    const auto result = syncOnce(&rec);
    ASSERT_TRUE(result && !result->isEmpty());
    // The download count is at least the 23 created notes; the batch check below uses whichever
    // count was reported.
    EXPECT_GE(result->value(n::kKeyLocalUploadDownloadCount).toInt(), 23);
    const int batches = count(rec.received, n::kSyncCountPartFinish);
    // One part notification per batch of ten, rounded up: a count of 23 gives (23 + 9) / 10 = 3.
    EXPECT_EQ(batches, (result->value(n::kKeyLocalUploadDownloadCount).toInt() + 9) / 10);
    EXPECT_EQ(count(rec.received, n::kSyncCategoryFinish), 1);
    for (const QString& id : ids)
        EXPECT_TRUE(PendraStorage::getNoteByEntityID(id, ctx())) << id.toStdString();
    // Every notebook's stored count is its number of live notes.
    for (const PDCategory& c : PendraStorage::getLocalCategoryRidList(ctx()))
        EXPECT_EQ(c.count(), ctx().count("Note", "category = ? AND isDelete = 0", {c.id()}))
            << c.name().toStdString();
    // The last-success mark is stored per account, keyed by the uid as a string.
    EXPECT_TRUE(Preferences::standard()
                    .dateForKey(settings::lastSuccessUpdatedKey(QString::number(s_uid)))
                    .isValid());
    // The reported time cost must have the shape formatTimeCost produces: digits, then optionally
    // one or two decimals.
    EXPECT_TRUE(result->value(n::kKeySyncTimeCost)
                    .toString()
                    .contains(QRegularExpression(u"^\\d+(\\.\\d{1,2})?$"_s)));

    // Nothing changed: nothing is downloaded again.
    const auto second = syncOnce();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value(n::kKeyLocalUploadDownloadCount).toInt(), 0);
    EXPECT_EQ(second->value(n::kKeyLocalUploadNoteCount).toInt(), 0);
}

TEST_F(Sync, LocalEditGoesUpOnceAndIsNotDownloadedBack) {
    // A first run settles the fixture's state, so the counts below cover only the new note.
    syncOnce();
    Note note = *PendraStorage::addNote(m_default, u"<p>mine</p>"_s, QString(), u"Mine"_s, ctx());
    const auto first = syncOnce();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value(n::kKeyLocalUploadNoteCount).toInt(), 1);
    EXPECT_EQ(first->value(n::kKeyLocalUploadDownloadCount).toInt(), 0);
    // The run stored the service id in the store, not in this copy, so the copy is reloaded.
    ctx().refresh(note);
    ASSERT_FALSE(note.rid().isEmpty());
    note.setContent(u"<p>mine, edited</p>"_s);
    // updateNoteBystatus marks the edit for upload; the run must upload it without downloading it
    // back.
    PendraStorage::updateNoteBystatus(note, ctx());
    const auto second = syncOnce();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value(n::kKeyLocalUploadNoteCount).toInt(), 1);
    EXPECT_EQ(second->value(n::kKeyLocalUploadDownloadCount).toInt(), 0);
    EXPECT_EQ(serviceNote(note.rid()).value(u"content"_s).toString(), u"<p>mine, edited</p>"_s);
    ctx().refresh(note);
    EXPECT_EQ(note.isUpdate(), 0);
}

TEST_F(Sync, ConflictCopyWhosePostFailedGoesUpAtTheNextSync) {
    syncOnce();
    // A conflict copy keeps the old version for its If-Match; when its post failed it has no
    // service id but a version.
    Note copy =
        *PendraStorage::addNote(m_default, u"<p>my side</p>"_s, QString(), u"Draft 复件"_s, ctx());
    copy.setVersion(u"105"_s);
    copy.setIsUpdate(1);
    copy.setIsFinish(1);
    ctx().save(copy);
    // The copy is uploaded as one note and receives a service id.
    const auto result = syncOnce();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value(n::kKeyLocalUploadNoteCount).toInt(), 1);
    ctx().refresh(copy);
    ASSERT_FALSE(copy.rid().isEmpty());
    EXPECT_EQ(serviceNote(copy.rid()).value(u"content"_s).toString(), u"<p>my side</p>"_s);
}

TEST_F(Sync, NoteTrashedBeforeItsFirstUploadStaysLocalUntilRestored) {
    syncOnce();
    Note note = *PendraStorage::addNote(m_default, u"<p>draft</p>"_s, QString(), u"Draft"_s, ctx());
    // The note is trashed before its first upload: the run makes no write for it and keeps it
    // locally in the trash, without a service id.
    PendraStorage::deleteNoteByStatus(note, ctx());
    const int before = noteWrites();
    const auto result = syncOnce();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value(n::kKeyLocalUploadNoteCount).toInt(), 0);
    EXPECT_EQ(noteWrites(), before);
    ctx().refresh(note);
    EXPECT_TRUE(note.rid().isEmpty());
    EXPECT_EQ(note.isDelete(), 1) << "kept in the trash";

    QList<Note> restored{note};
    // Restoring puts the note into the chosen default notebook, and the next run uploads it.
    PendraStorage::restoreNoteFromTrash(restored, settings::chosenDefaultNotebook(), ctx());
    syncOnce();
    ctx().refresh(note);
    ASSERT_FALSE(note.rid().isEmpty());
    EXPECT_EQ(serviceNote(note.rid()).value(u"content"_s).toString(), u"<p>draft</p>"_s);
}

TEST_F(Sync, ServiceDeletionsArriveAndNeverUploadedNotesStay) {
    const QString gone = serviceOnlyNote(u"Soon gone"_s);
    serviceOnlyNote(u"Stays"_s); // an empty service list would remove nothing
    syncOnce();
    ASSERT_TRUE(PendraStorage::getNoteByEntityID(gone, ctx()));
    // The note is deleted straight on the service using its current version, so the next summary
    // no longer lists it.
    direct(u"DELETE"_s, u"/v1/note/"_s + gone, {},
           serviceNote(gone).value(u"version"_s).toString());
    // A local note without service id that is not selected for upload either.
    Note local =
        *PendraStorage::addNote(m_default, u"<p>local only</p>"_s, QString(), u"Local"_s, ctx());
    // A version with no rid keeps this note out of the upload set; it must survive the removal
    // pass, which removes only notes missing from the summary.
    local.setVersion(u"local"_s);
    ctx().save(local);
    syncOnce();
    EXPECT_FALSE(PendraStorage::getNoteByEntityID(gone, ctx()));
    EXPECT_TRUE(ctx().fetchById<Note>(local.id()));
}

TEST_F(Sync, SummaryWithAnUnreadableEntryRemovesNothing) {
    const QString gone = serviceOnlyNote(u"Deleted on the service"_s);
    const QString kept = serviceOnlyNote(u"Kept"_s);
    syncOnce();
    direct(u"DELETE"_s, u"/v1/note/"_s + gone, {},
           serviceNote(gone).value(u"version"_s).toString());
    const QString added = serviceOnlyNote(u"Added on the service"_s);
    // oddSummaryEntry makes one summary entry unreadable. The run then removes nothing locally,
    // but readable new entries are still downloaded.
    s_service->control(u"/_control/faults"_s, {{u"oddSummaryEntry"_s, true}});
    ASSERT_TRUE(syncOnce());
    EXPECT_TRUE(PendraStorage::getNoteByEntityID(gone, ctx()));
    EXPECT_TRUE(PendraStorage::getNoteByEntityID(kept, ctx()));
    EXPECT_TRUE(PendraStorage::getNoteByEntityID(added, ctx())); // readable entries still arrive
    // Once the faults are cleared, a normal summary lets the next run remove the deleted note.
    s_service->control(u"/_control/faults"_s, {});
    syncOnce();
    EXPECT_FALSE(PendraStorage::getNoteByEntityID(gone, ctx()));
    EXPECT_TRUE(PendraStorage::getNoteByEntityID(kept, ctx()));
}

TEST_F(Sync, FailedSummaryDeletesNothingAndStillSetsTheMark) {
    const QString kept = serviceOnlyNote(u"Kept"_s);
    syncOnce();
    const qint64 notes = ctx().count("Note", "1", {});
    const qint64 books = ctx().count("PDCategory", "1", {});
    // The mark is removed first, so its presence at the end shows that this failed-summary run set
    // it again.
    Preferences::standard().removeObjectForKey(
        settings::lastSuccessUpdatedKey(QString::number(s_uid)));
    // A non-JSON summary: no downloads, no note or notebook removed, yet the run completes.
    s_service->control(u"/_control/faults"_s, {{u"notJson"_s, true}});
    const auto result = syncOnce();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value(n::kKeyLocalUploadDownloadCount).toInt(), 0);
    EXPECT_EQ(ctx().count("Note", "1", {}), notes);
    EXPECT_EQ(ctx().count("PDCategory", "1", {}), books);
    EXPECT_TRUE(PendraStorage::getNoteByEntityID(kept, ctx()));
    EXPECT_TRUE(Preferences::standard()
                    .dateForKey(settings::lastSuccessUpdatedKey(QString::number(s_uid)))
                    .isValid());
}

TEST_F(Sync, DeletedNotebookGoesAsDeleteAndDisappearsInTheSameRun) {
    auto book = PendraStorage::addCategory(u"Short-lived"_s, 0, QString(), nullptr, ctx());
    syncOnce();
    ctx().refresh(*book);
    const QString rid = book->rid();
    ASSERT_FALSE(rid.isEmpty());
    // isDelete and isFinish set together make the run send the notebook as a delete. It is gone
    // locally and from the service's list after that same run.
    book->setIsDelete(1);
    book->setIsFinish(1);
    ctx().save(*book);
    syncOnce();
    EXPECT_FALSE(PendraStorage::getCategoryByEntityID(rid, ctx()));
    const QJsonArray listed =
        direct(u"GET"_s, u"/v1/metadata-and-note-categories"_s).value(u"categories"_s).toArray();
    for (const QJsonValue& c : listed)
        EXPECT_NE(c.toObject().value(u"id"_s).toString(), rid);
}

TEST_F(Sync, AccountSwitchStopsTheRunWithoutTheFinalNotification) {
    for (int i = 0; i < 40; ++i)
        serviceOnlyNote(u"Many %1"_s.arg(i));
    // total is how many notes the service lists for the account, so the stored count can be
    // compared with it.
    const qsizetype total = direct(u"GET"_s, u"/v1/metadata-and-note-categories"_s)
                                .value(u"metadata"_s)
                                .toArray()
                                .size();
    // 100 ms of latency per request keeps the run busy long enough for the switch to land between
    // batches.
    s_service->control(u"/_control/faults"_s, {{u"latencyMs"_s, 100}});
    test::NotificationRecorder rec({n::kSyncNoteFinish, n::kSyncCountPartFinish});
    const auto other = s_service->addAccount(u"dave"_s, u"pw"_s, u"Dave"_s);
    bool switched = false;
    // guard owns the observer so it can be removed once the run is over.
    QObject guard;
    NotificationCenter::defaultCenter().addObserver(
        &guard, n::kSyncCountPartFinish, [&](const Notification&) {
            // Only the first part notification switches the account; later ones return at once.
            if (switched)
                return;
            switched = true;
            // Switch in memory only: a store write here would wait for the task's open batch.
            UserInfo dave;
            dave.setVexaid(QString::number(other.first));
            dave.setName(u"dave"_s);
            dave.setToken(other.second);
            iLeaf::shareInstance().setCurrentUser(dave);
            NotificationCenter::defaultCenter().post(n::kUserChangeEvent);
        });
    iLeaf::shareInstance().startSyncRealAction();
    test::waitUntil([&] { return iLeaf::shareInstance().pendingTaskUserNames().isEmpty(); }, 60000);
    NotificationCenter::defaultCenter().removeObserver(&guard);
    EXPECT_TRUE(switched);
    // The switched run ends without kSyncNoteFinish, yet at least one committed batch of ten stays
    // and not all notes arrive.
    EXPECT_EQ(count(rec.received, n::kSyncNoteFinish), 0);
    setUid(QString::number(s_uid));
    const qint64 stored = ctx().count("Note", "uid = ?", {QString::number(s_uid)});
    EXPECT_GE(stored, 10) << "the batches committed before the switch stay";
    EXPECT_LT(stored, total);
}

// The run keeps the account it started for: a switch while it uploads never sends that account's
// notes with the new account's token, nor stores anything under the new account.
TEST_F(Sync, AccountSwitchMidRunNeverLendsTheRunTheNewAccount) {
    // Six local notes give the run several uploads, so the switch falls in the middle of them.
    for (int i = 0; i < 6; ++i)
        PendraStorage::addNote(m_default, u"<p>mine %1</p>"_s.arg(i), QString(),
                               u"Mine %1"_s.arg(i), ctx());
    const auto other = s_service->addAccount(u"erin"_s, u"pw"_s, u"Erin"_s);
    // Requests already logged are skipped, so only this run's requests are checked for the token.
    const qsizetype logged = s_service->controlGet(u"/_control/requests"_s).array().size();
    // Each write reply is delayed by 300 ms, so the run is still uploading when the account
    // changes.
    s_service->control(u"/_control/faults"_s, {{u"writeReplyDelayMs"_s, 300}});
    const int writesBefore = noteWrites();
    iLeaf::shareInstance().startSyncRealAction();
    ASSERT_TRUE(test::waitUntil([&] { return noteWrites() > writesBefore; }, 20000));
    // The account changes in memory first; its announcement follows later, as the program's
    // own switch stores the account in between.
    UserInfo erin;
    erin.setVexaid(QString::number(other.first));
    erin.setName(u"erin"_s);
    erin.setToken(other.second);
    iLeaf::shareInstance().setCurrentUser(erin);
    // A predicate that is never true makes this a plain 700 ms wait between the in-memory switch
    // and its announcement.
    test::waitUntil([] { return false; }, 700);
    NotificationCenter::defaultCenter().post(n::kUserChangeEvent);
    ASSERT_TRUE(test::waitUntil(
        [&] { return iLeaf::shareInstance().pendingTaskUserNames().isEmpty(); }, 60000));

    const QJsonArray requests = s_service->controlGet(u"/_control/requests"_s).array();
    ASSERT_GT(requests.size(), logged);
    // Every request of the run must carry the first account's token s_token.
    for (qsizetype i = logged; i < requests.size(); ++i) {
        const QJsonObject r = requests[i].toObject();
        EXPECT_EQ(r.value(u"token"_s).toString(), s_token)
            << r.value(u"method"_s).toString().toStdString() << " "
            << r.value(u"path"_s).toString().toStdString();
    }
    int status = 0;
    // Erin's token reads Erin's list on the service, which must be empty; locally nothing is
    // stored under Erin's uid either.
    const QJsonObject erinsNotes =
        direct(u"GET"_s, u"/v1/metadata-and-note-categories"_s, {}, {}, &status, other.second);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(erinsNotes.value(u"metadata"_s).toArray().isEmpty());
    EXPECT_EQ(ctx().count("Note", "uid = ?", {QString::number(other.first)}), 0);
    EXPECT_EQ(ctx().count("PDCategory", "uid = ?", {QString::number(other.first)}), 0);
}

class AttachDownloads : public Sync {
protected:
    // A note with n uploaded attachments whose local copies are then removed.
    QList<Attach> remoteAttachments(int n) {
        // The note is posted before its attachments, so each attachment can be uploaded against
        // its rid.
        Note note =
            *PendraStorage::addNote(m_default, u"<p>files</p>"_s, QString(), u"Files"_s, ctx());
        EXPECT_EQ(currentApi().postRemoteNote(note, ctx()), 200);
        QList<Attach> out;
        for (int i = 0; i < n; ++i) {
            auto a = IOUtils::addDataToNote(note, u"f%1.txt"_s.arg(i),
                                            QByteArray("data ") + QByteArray::number(i), ctx());
            currentApi().postRemoteAttach(*a, ctx());
            // Both the local and the remote-cache paths are removed, so the attachment counts as
            // not cached and the downloaders must fetch it again.
            QFile::remove(IOUtils::localAttachPath(*a, ctx()));
            QFile::remove(IOUtils::remoteAttachPath(*a, ctx()));
            EXPECT_FALSE(IOUtils::checkNoteAttachIsCached(*a, ctx()));
            out.append(*a);
        }
        return out;
    }
};

TEST_F(AttachDownloads, AccountRunFetchesMissingFilesAndAlwaysReportsItsEnd) {
    SyncAttachDownloadHelper helper;
    test::NotificationRecorder rec({n::kAttachDownloadSyncFinish});
    helper.startSyncAttachByCurrentUser(iLeaf::currentAccount());
    ASSERT_TRUE(test::waitUntil([&] { return rec.received.size() == 1; }));
    // With nothing to fetch, the end notification still arrives, but without a payload.
    EXPECT_FALSE(rec.received[0].userInfo) << "nothing to fetch: no payload";

    const QList<Attach> files = remoteAttachments(3);
    helper.startSyncAttachByCurrentUser(iLeaf::currentAccount());
    ASSERT_TRUE(test::waitUntil([&] { return rec.received.size() == 2; }));
    ASSERT_TRUE(rec.received[1].userInfo);
    // Three missing files: three downloaded and none failed, and each is cached afterwards.
    EXPECT_EQ(rec.received[1].userInfo->value(n::kKeyDownCount).toInt(), 3);
    EXPECT_EQ(rec.received[1].userInfo->value(n::kKeyFailedCount).toInt(), 0);
    for (const Attach& a : files)
        EXPECT_TRUE(IOUtils::checkNoteAttachIsCached(a, ctx()));

    // A run whose only request fails still reports its end.
    Attach broken = remoteAttachments(1).first();
    // The URL points at a local port where the request cannot succeed, so the run reports one
    // failure.
    broken.setUrl(u"http://127.0.0.1:1/files/none"_s);
    ctx().save(broken);
    helper.startSyncAttachByCurrentUser(iLeaf::currentAccount());
    ASSERT_TRUE(test::waitUntil([&] { return rec.received.size() == 3; }));
    ASSERT_TRUE(rec.received[2].userInfo);
    EXPECT_EQ(rec.received[2].userInfo->value(n::kKeyFailedCount).toInt(), 1);
}

TEST_F(AttachDownloads, OnDemandDownloadsOncePerUrlWithSlashesAndProgress) {
    Attach a = remoteAttachments(1).first();
    const QString url = a.url();
    a.setUrl(QString(url).replace(u'/', u'\\').replace(u"http:\\\\"_s, u"http://"_s));
    ctx().save(a);
    DownLoadHelper helper;
    test::NotificationRecorder rec({n::kAttachDownloadFinish});
    QObject receiver;
    qint64 progress = 0;
    helper.pushNewAttachRequest(a, iLeaf::currentAccount(), &receiver,
                                [&](qint64 received, qint64) { progress = received; });
    // A second request for the same attachment does not add a download, so one request stays
    // pending.
    helper.pushNewAttachRequest(a, iLeaf::currentAccount());
    EXPECT_EQ(helper.pendingCount(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !rec.received.isEmpty(); }));
    EXPECT_EQ(rec.received[0].userInfo->value(n::kKeyUrl).toString(), url);
    EXPECT_TRUE(IOUtils::checkNoteAttachIsCached(a, ctx()));
    // Progress goes to the callback registered with receiver; the wait allows it to come after the
    // finish notification.
    test::waitUntil([&] { return progress > 0; }, 1000);
    EXPECT_GT(progress, 0);
}

} // namespace
