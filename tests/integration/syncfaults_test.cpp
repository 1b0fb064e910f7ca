// The sync against a service that misbehaves, and local edits made while a run is under way.
#include "base/notificationnames.h"
#include "servicetest.h"
#include "session/ileaf.h"
#include "session/noteedit.h"
#include "store/notevalues.h"
#include "store/pendrastorage.h"
#include "sync/pendrahttpapiv2.h"
#include "sync/pendrasynctask.h"

#include <QElapsedTimer>
#include <QJsonArray>

using namespace Qt::StringLiterals;
using namespace pendra;
namespace n = pendra::notifications;

namespace {

// Fixture for runs against a misbehaving service: faults are set through the service's control
// endpoint, runs start through iLeaf, and a run counts as ended when a new kSyncNoteFinish
// notification reaches the recorder.
class SyncFaults : public test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Must follow the base SetUp, so every run in these tests talks to the service.
        iLeaf::shareInstance().useServiceSync();
    }
    void TearDown() override {
        // Switches all faults off so the next test meets a well-behaved service; unlike faults(),
        // the status is not checked here.
        s_service->control(u"/_control/faults"_s, {});
        ServiceTest::TearDown();
    }
    // An empty object switches every fault off. Any status other than 204 fails the current test.
    static void faults(const QJsonObject& f) {
        ASSERT_EQ(s_service->control(u"/_control/faults"_s, f), 204);
    }
    // Starts a run; finished() tells when its final notification has arrived.
    void startSync() {
        // Remembers how many notifications had already arrived, so that finished() counts only
        // notifications from this run onward.
        m_before = m_recorder.received.size();
        iLeaf::shareInstance().startSyncRealAction();
    }
    // For example, with m_before 2 and three notifications received, this run has ended.
    bool finished() const { return m_recorder.received.size() > m_before; }
    // Waits up to 60 s for both the run's notification and an empty list of pending tasks. Returns
    // the userInfo of the first notification after m_before, or an empty map if it carried none.
    // Returns nullopt if no notification came; in that case the expectation has already failed.
    std::optional<QVariantMap> waitForSync() {
        EXPECT_TRUE(test::waitUntil(
            [&] { return finished() && iLeaf::shareInstance().pendingTaskUserNames().isEmpty(); },
            60000));
        if (!finished())
            return std::nullopt;
        return m_recorder.received[m_before].userInfo.value_or(QVariantMap());
    }
    std::optional<QVariantMap> syncOnce() {
        startSync();
        return waitForSync();
    }
    // Changes a note on the service, as another machine would.
    static void changeOnService(const QString& rid, const QString& content) {
        // Starts from the service's own copy, so the write keeps every other field and sends the
        // current version as its precondition.
        const QJsonObject current = serviceNote(rid);
        QJsonObject body = current;
        body.insert(u"content"_s, content);
        int status = 0;
        // The rid goes through pathSegment, so an id with reserved characters still addresses the
        // same note.
        direct(u"POST"_s, u"/v1/note/"_s + PendraHttpApiV2::pathSegment(rid), body,
               current.value(u"version"_s).toString(), &status);
        ASSERT_EQ(status, 200);
    }
    // If no local note has this rid, the test fails but an empty Note is returned, so the caller
    // can go on.
    Note local(const QString& rid) {
        auto note = PendraStorage::getNoteByEntityID(rid, ctx());
        EXPECT_TRUE(note) << rid.toStdString();
        return note.value_or(Note());
    }
    qint64 rows(const char* where, std::initializer_list<QVariant> binds) {
        return ctx().count("Note", where, binds);
    }

    // Records only the sync-finish notifications that startSync and finished() count.
    test::NotificationRecorder m_recorder{{n::kSyncNoteFinish}};
    qsizetype m_before = 0;
};

TEST_F(SyncFaults, EditMadeWhileTheRunDownloadsIsKept) {
    const QString rid = serviceOnlyNote(u"Shared"_s);
    syncOnce();
    changeOnService(rid, u"<p>theirs</p>"_s);
    // Slow answers: the run has read the note states long before the changed note arrives.
    faults({{u"latencyMs"_s, 1500}});
    startSync();
    QElapsedTimer t;
    t.start();
    // The predicate turns true only with time, so this waits about 700 ms, within the 2 s limit.
    test::waitUntil([&] { return t.elapsed() > 700; }, 2000);
    ASSERT_FALSE(finished());
    Note note = local(rid);
    NoteEdit edit;
    edit.content = u"<p>mine</p>"_s;
    ASSERT_EQ(edit.apply(note, ctx()), NoteEdit::Result::Saved);
    waitForSync();
    EXPECT_EQ(local(rid).content(), u"<p>mine</p>"_s) << "the edit was overwritten";
    // isUpdate 1: the edit is still marked as waiting to be uploaded.
    EXPECT_EQ(local(rid).isUpdate(), 1);

    // The next run settles it: both texts survive (the local one as a copy).
    faults({});
    syncOnce();
    EXPECT_EQ(rows("content = ?", {u"<p>mine</p>"_s}), 1);
    EXPECT_EQ(rows("content = ?", {u"<p>theirs</p>"_s}), 1);
}

TEST_F(SyncFaults, BatchAnswerAppliesOnlyTheNotesAskedFor) {
    const QString changed = serviceOnlyNote(u"Changed"_s);
    const QString inStep = serviceOnlyNote(u"In step"_s);
    const QString edited = serviceOnlyNote(u"Edited here"_s);
    syncOnce();
    changeOnService(changed, u"<p>new text</p>"_s);
    Note note = local(edited);
    NoteEdit edit;
    edit.content = u"<p>my edit</p>"_s;
    ASSERT_EQ(edit.apply(note, ctx()), NoteEdit::Result::Saved);
    // Every batch answer also carries the account's other notes, altered.
    faults({{u"extraBatchNotes"_s, true}});
    const auto result = syncOnce();
    ASSERT_TRUE(result);
    // Only the note changed on the service counts as downloaded; the local edit is not one of
    // them.
    EXPECT_EQ(result->value(n::kKeyLocalUploadDownloadCount).toInt(), 1);
    EXPECT_EQ(local(changed).content(), u"<p>new text</p>"_s);
    // The note that was already in step keeps the content it got in the first run, not the altered
    // copy.
    EXPECT_EQ(local(inStep).content(), u"<p>remote</p>"_s);
    EXPECT_EQ(local(edited).content(), u"<p>my edit</p>"_s);
    EXPECT_EQ(rows("content = ?", {u"<p>not asked for</p>"_s}), 0);
}

TEST_F(SyncFaults, ShortWriteAnswerKeepsWhatWasSent) {
    // The service answers note writes with only two fields.
    faults({{u"shortWriteReply"_s, true}}); // only "id" and "version"
    Note note = *PendraStorage::addNote(m_default, u"<p>body</p>"_s, u"red"_s, u"Kept"_s, ctx());
    syncOnce();
    // Reloads the note from storage, so the checks below see what the run wrote.
    ctx().refresh(note);
    // The rid and version come from the short answer; the fields that were sent must not be
    // blanked by the missing ones.
    EXPECT_FALSE(note.rid().isEmpty());
    EXPECT_FALSE(note.version().isEmpty());
    EXPECT_EQ(note.title(), u"Kept"_s);
    EXPECT_EQ(note.content(), u"<p>body</p>"_s);
    EXPECT_EQ(note.tag(), u"red"_s);
    EXPECT_EQ(note.category(), m_default.id());
    // isUpdate 0: the upload counts as done.
    EXPECT_EQ(note.isUpdate(), 0);
    // The version stored locally matches the version the service now holds.
    EXPECT_EQ(serviceNote(note.rid()).value(u"version"_s).toString(), note.version());
}

TEST_F(SyncFaults, NotesWithAnOddUserIdStillBelongToTheAccount) {
    // Each fault value is handed to the service as given, one form of odd userId per pass.
    for (const char* fault : {"null", "missing", "424242"}) {
        SCOPED_TRACE(fault);
        const QString rid = serviceOnlyNote(u"From %1"_s.arg(QLatin1StringView(fault)));
        faults({{u"replyUserId"_s, QString::fromLatin1(fault)}});
        // Three runs, so a note filed under the wrong account, or fetched again as new, would show
        // up as an extra row.
        for (int run = 0; run < 3; ++run)
            syncOnce();
        // One row, filed under the account; the notebooks too.
        EXPECT_EQ(rows("rid = ?", {rid}), 1);
        EXPECT_EQ(local(rid).uid(), QString::number(s_uid));
        // No notebook row may be filed under any uid other than the account's.
        EXPECT_EQ(ctx().count("PDCategory", "uid IS NOT ?", {QString::number(s_uid)}), 0);
        // A note written up comes back under the account as well.
        Note mine = *PendraStorage::addNote(m_default, u"<p>up</p>"_s, QString(),
                                            u"Up %1"_s.arg(QLatin1StringView(fault)), ctx());
        syncOnce();
        ctx().refresh(mine);
        EXPECT_EQ(mine.uid(), QString::number(s_uid));
        // The uploaded note must not come back as a second row.
        EXPECT_EQ(rows("title = ?", {mine.title()}), 1);
    }
}

TEST_F(SyncFaults, IdsThatNeedEscapingTravelWhole) {
    const QString plain = serviceOnlyNote(u"Odd id"_s);
    // This id holds a slash, dot segments, '#', '?', '=', a space, a comma and a percent escape,
    // and each must survive both ways.
    const QString odd = u"a/../b#c?d=e f,g%41"_s;
    // Renames the service's note to the odd id; the control endpoint must answer 204.
    ASSERT_EQ(s_service->control(u"/_control/rename-note"_s,
                                 {{u"token"_s, s_token}, {u"from"_s, plain}, {u"to"_s, odd}}),
              204);
    syncOnce();
    Note note = local(odd);
    EXPECT_EQ(note.title(), u"Odd id"_s);
    NoteEdit edit;
    edit.content = u"<p>edited</p>"_s;
    ASSERT_EQ(edit.apply(note, ctx()), NoteEdit::Result::Saved);
    const auto result = syncOnce();
    ASSERT_TRUE(result);
    // If this fails, the failure messages are printed joined.
    EXPECT_EQ(result->value(n::kKeySyncFailedCount).toInt(), 0)
        << result->value(n::kKeySyncFailures).toStringList().join(u"; "_s).toStdString();
    // Fetches from the service by the escaped path segment, so the check reaches the same note the
    // run wrote.
    EXPECT_EQ(serviceNote(PendraHttpApiV2::pathSegment(odd)).value(u"content"_s).toString(),
              u"<p>edited</p>"_s);
    // The edit was uploaded and is no longer marked as pending.
    EXPECT_EQ(local(odd).isUpdate(), 0);
}

TEST_F(SyncFaults, FailuresAreReportedAndNotCountedAsUploads) {
    PendraStorage::addNote(m_default, u"<p>x</p>"_s, QString(), u"Refused"_s, ctx());
    // Every request to the service fails with 503.
    faults({{u"failEvery"_s, 1}, {u"failStatus"_s, 503}});
    const auto result = syncOnce();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value(n::kKeyLocalUploadNoteCount).toInt(), 1); // attempts, as before
    EXPECT_EQ(result->value(n::kKeyAcceptedNoteCount).toInt(), 0);
    EXPECT_GE(result->value(n::kKeySyncFailedCount).toInt(), 3); // the note, summary, figures
    // The first failure message names the HTTP status.
    EXPECT_TRUE(result->value(n::kKeySyncFailures).toStringList().first().contains(u"HTTP 503"_s));
    // A 503 must not be taken for a rejected login.
    EXPECT_FALSE(result->value(n::kKeySyncUnauthorized).toBool());
}

// A batch that fails as a whole is asked for note by note: a note too large for a batch answer
// still arrives, and the one note the service cannot send fails alone and is reported.
TEST_F(SyncFaults, OneNoteThatCannotComeDownHoldsBackNoOther) {
    // The content is 40,000,000 'b' characters inside <p></p>, which is 40,000,007 characters in
    // all.
    const QString big = serviceOnlyNote(
        u"Big"_s, {{u"content"_s, QString(u"<p>"_s + QString(40'000'000, u'b') + u"</p>"_s)}});
    ASSERT_FALSE(big.isEmpty());
    const QString broken = serviceOnlyNote(u"Broken"_s);
    QStringList small;
    for (int i = 0; i < 8; ++i)
        small.append(serviceOnlyNote(u"Small %1"_s.arg(i)));
    // Counts the notes the service lists, so that the expected download count is every note except
    // the broken one.
    const qsizetype onService = direct(u"GET"_s, u"/v1/metadata-and-note-categories"_s)
                                    .value(u"metadata"_s)
                                    .toArray()
                                    .size();
    // Makes the service unable to send this one note.
    faults({{u"unservableNote"_s, broken}});
    const auto result = syncOnce();
    ASSERT_TRUE(result);
    // For example, with ten notes listed, nine are downloaded: the big one, the eight small ones
    // and any others the account holds.
    EXPECT_EQ(result->value(n::kKeyLocalUploadDownloadCount).toInt(), onService - 1);
    EXPECT_EQ(local(big).content().size(), 40'000'007);
    for (const QString& rid : small)
        EXPECT_TRUE(PendraStorage::getNoteByEntityID(rid, ctx())) << rid.toStdString();
    EXPECT_FALSE(PendraStorage::getNoteByEntityID(broken, ctx()));
    EXPECT_EQ(result->value(n::kKeySyncFailedCount).toInt(), 1);
    EXPECT_TRUE(result->value(n::kKeySyncFailures).toStringList().value(0).contains(broken));

    // Once the service can send it, the next run brings it and nothing else.
    faults({});
    const auto next = syncOnce();
    ASSERT_TRUE(next);
    // Only the note that failed before is downloaded now.
    EXPECT_EQ(next->value(n::kKeyLocalUploadDownloadCount).toInt(), 1);
    EXPECT_TRUE(PendraStorage::getNoteByEntityID(broken, ctx()));
}

// Deleting what the service no longer has (deleted there meanwhile) reaches the wanted end, and
// is no failure that would be reported at every later run.
TEST_F(SyncFaults, DeletingWhatTheServiceNoLongerHasIsNoFailure) {
    auto book = PendraStorage::addCategory(u"Gone twice"_s, 0, QString(), nullptr, ctx());
    Note note = *PendraStorage::addNote(m_default, u"<p>n</p>"_s, QString(), u"Holder"_s, ctx());
    auto attach = PendraStorage::addAttch(note, u"a.txt"_s, 1, ctx());
    ASSERT_TRUE(book && attach);
    // Attaches the attachment to the note, so the first run uploads the notebook, the note and the
    // attachment.
    ASSERT_TRUE(NoteValues::addAttach(note, *attach, "a", ctx()));
    syncOnce();
    ctx().refresh(*book);
    ctx().refresh(*attach);
    ASSERT_FALSE(book->rid().isEmpty());
    ASSERT_FALSE(attach->rid().isEmpty());
    const QString categoryPath = u"/v1/note-category/"_s + book->rid();
    const QString attachPath = u"/v1/note-attachment/"_s + attach->rid();
    // Each object is deleted on the service with the version the run stored, so the service
    // accepts the delete (200).
    const std::pair<QString, QString> deletions[] = {{categoryPath, book->version()},
                                                     {attachPath, attach->version()}};
    for (const auto& [path, version] : deletions) {
        int status = 0;
        direct(u"DELETE"_s, path, {}, version, &status);
        ASSERT_EQ(status, 200) << path.toStdString();
    }
    // Marks the notebook as deleted and finished locally, so the next run tries to delete it on
    // the service, which no longer has it.
    book->setIsDelete(1);
    book->setIsFinish(1);
    ctx().save(*book);
    // Sets the attachment up for deletion the same way, through storage.
    PendraStorage::deleteAttachByStatus(*attach, ctx());

    const auto result = syncOnce();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value(n::kKeySyncFailedCount).toInt(), 0)
        << result->value(n::kKeySyncFailures).toStringList().join(u"; "_s).toStdString();
    // Both local rows are gone once the run ends.
    EXPECT_FALSE(ctx().fetchById<PDCategory>(book->id()));
    EXPECT_FALSE(ctx().fetchById<Attach>(attach->id()));
}

// A notebook changed here and on the service at once: the service's state wins within the run,
// and the refused write is no failure (it would otherwise fail every later run too).
TEST_F(SyncFaults, NotebookConflictsAreSettledByTheServiceState) {
    // Each case changes the same notebook on both sides; staysHere tells whether the local row may
    // survive the run.
    struct Case {
        const char* name;
        bool deleteHere;  // else renamed here
        bool deleteThere; // else renamed there
        bool staysHere;
    } cases[] = {{"renamed here, deleted there", false, true, false},
                 {"deleted here, renamed there", true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is cut to at most 20 characters.
        auto book = PendraStorage::addCategory(QString::fromLatin1(c.name).left(20), 0, QString(),
                                               nullptr, ctx());
        ASSERT_TRUE(book);
        syncOnce();
        ctx().refresh(*book);
        const QString path = u"/v1/note-category/"_s + book->rid();
        int status = 0;
        // The service side is changed with the version from the first run, so the write is
        // accepted and the local version becomes stale.
        if (c.deleteThere)
            direct(u"DELETE"_s, path, {}, book->version(), &status);
        else
            direct(u"POST"_s, path,
                   {{u"name"_s, u"Their name"_s}, {u"accessLevel"_s, u"private"_s}},
                   book->version(), &status);
        ASSERT_EQ(status, 200);
        if (c.deleteHere) {
            book->setIsDelete(1);
            book->setIsFinish(1);
            ctx().save(*book);
        } else {
            PendraStorage::updateCategory(*book, u"My name"_s, 0, ctx());
        }
        const auto result = syncOnce();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->value(n::kKeySyncFailedCount).toInt(), 0)
            << result->value(n::kKeySyncFailures).toStringList().join(u"; "_s).toStdString();
        const auto after = ctx().fetchById<PDCategory>(book->id());
        // The notebook stays only when it was renamed on the service; it then carries that name
        // and is no longer marked deleted.
        EXPECT_EQ(bool(after), c.staysHere);
        if (after) {
            EXPECT_EQ(after->name(), u"Their name"_s);
            EXPECT_EQ(after->isDelete(), 0);
        }
    }
}

} // namespace
