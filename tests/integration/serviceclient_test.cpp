/*
 * Integration tests that drive the HTTP client returned by currentApi() against a running service
 * and check the results in two places: the client's local store, and the service's own records
 * read through serviceNote, direct and the control endpoints. ServiceTest supplies a signed-in
 * account, its default notebook m_default and the store context ctx(). Each test builds its local
 * state, makes one or more client calls, and compares the result codes and stored fields with what
 * the service now holds. Faults are switched on by posting to /_control/faults; they stay active
 * until the next such post.
 */
#include "devserviceprocess.h"
#include "net/asihttprequest.h"
#include "servicetest.h"
#include "session/ileaf.h"
#include "store/ioutils.h"
#include "sync/jsonparserv2.h"
#include "sync/pendrahttpapiv2.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using namespace pendra;

namespace {

// The client against a running service, with a signed-in account and a real store.
class ServiceClient : public test::ServiceTest {
protected:
    // Adds a note with no tags to m_default and returns it by value. Later changes to this copy
    // reach the store only through ctx().save or the API calls that take the note by reference.
    Note localNote(const QString& title, const QString& content = u"<p>local</p>"_s) {
        return *PendraStorage::addNote(m_default, content, QString(), title, ctx());
    }
    // Gives a test a note that already has a service id and a version. EXPECT rather than ASSERT
    // means a failed post lets the test continue with a note that lacks both.
    Note postedNote(const QString& title) {
        Note n = localNote(title);
        EXPECT_EQ(currentApi().postRemoteNote(n, ctx()), 200);
        return n;
    }
};

// The note starts in a notebook the service has never seen, yet it is expected under m_default's
// service id. The comma-separated tag string "alpha,beta" must arrive as a two-element JSON array.
TEST_F(ServiceClient, NewNoteGoesUpWithTheDefaultNotebookAndComesBackWithItsIds) {
    auto unsynced = PendraStorage::addCategory(u"Not yet uploaded"_s, 0, QString(), nullptr, ctx());
    ASSERT_TRUE(unsynced);
    Note note =
        *PendraStorage::addNote(*unsynced, u"<p>body</p>"_s, u"alpha,beta"_s, u"First"_s, ctx());
    // Precondition: the post below is a create, because the note has no service id yet.
    ASSERT_TRUE(note.rid().isEmpty());
    EXPECT_EQ(currentApi().postRemoteNote(note, ctx()), 200);
    EXPECT_FALSE(note.rid().isEmpty());
    EXPECT_FALSE(note.version().isEmpty());
    // isUpdate 0 after a 200 means the note is no longer marked for upload.
    EXPECT_EQ(note.isUpdate(), 0);
    const QJsonObject remote = serviceNote(note.rid());
    EXPECT_EQ(remote.value(u"categoryId"_s).toString(), m_default.rid());
    EXPECT_EQ(remote.value(u"tags"_s).toArray(), (QJsonArray{u"alpha"_s, u"beta"_s}));
    EXPECT_EQ(remote.value(u"content"_s).toString(), u"<p>body</p>"_s);

    // v1 is kept to show that the second post, an update of the same rid, moves the version on.
    const QString v1 = note.version();
    note.setTitle(u"First, edited"_s);
    ctx().save(note);
    EXPECT_EQ(currentApi().postRemoteNote(note, ctx()), 200);
    EXPECT_NE(note.version(), v1);
    EXPECT_EQ(serviceNote(note.rid()).value(u"title"_s).toString(), u"First, edited"_s);
}

TEST_F(ServiceClient, StaleVersionWithTheSameTextAdoptsTheServiceVersion) {
    Note note = postedNote(u"Same"_s);
    const QString rid = note.rid();
    // Another device saves the same text: the service version moves.
    QJsonObject body = serviceNote(rid);
    // The fetched body is written back as is, except that categoryId is set to the default
    // notebook's service id.
    body.insert(u"categoryId"_s, m_default.rid());
    direct(u"POST"_s, u"/v1/note/"_s + rid, body, note.version());
    note.setTitle(u"Same, renamed here"_s);
    ctx().save(note);
    // The stale version still yields 412. The client then keeps its rid, takes over the service's
    // current version, and its rename reaches the service, as the next three checks show.
    EXPECT_EQ(currentApi().postRemoteNote(note, ctx()), 412);
    EXPECT_EQ(note.rid(), rid);
    EXPECT_EQ(note.version(), serviceNote(rid).value(u"version"_s).toString());
    EXPECT_EQ(serviceNote(rid).value(u"title"_s).toString(), u"Same, renamed here"_s);
}

// When the texts differ, the 412 ends with the local text posted as a separate service note titled
// "Draft 复件", while the original rid keeps the other device's content.
TEST_F(ServiceClient, StaleVersionWithOtherTextKeepsBothTexts) {
    Note note = postedNote(u"Draft"_s);
    const QString rid = note.rid();
    QJsonObject body = serviceNote(rid);
    body.insert(u"content"_s, u"<p>written elsewhere</p>"_s);
    direct(u"POST"_s, u"/v1/note/"_s + rid, body, note.version());
    note.setContent(u"<p>written here</p>"_s);
    ctx().save(note);
    EXPECT_EQ(currentApi().postRemoteNote(note, ctx()), 412);
    EXPECT_FALSE(note.rid().isEmpty());
    EXPECT_NE(note.rid(), rid);
    EXPECT_EQ(note.title(), u"Draft 复件"_s);
    EXPECT_EQ(serviceNote(note.rid()).value(u"content"_s).toString(), u"<p>written here</p>"_s);
    EXPECT_EQ(serviceNote(rid).value(u"content"_s).toString(), u"<p>written elsewhere</p>"_s);
}

// The notebook's rid "ghost-notebook" is unknown to the service, so the post is refused with 409.
// The client moves the note to m_default locally and still ends up with a service id under
// m_default's rid.
TEST_F(ServiceClient, UnknownNotebookMovesTheNoteToTheDefaultOne) {
    auto ghost = PendraStorage::addCategory(u"Ghost"_s, 0, QString(), nullptr, ctx());
    ghost->setRid(u"ghost-notebook"_s);
    ctx().save(*ghost);
    Note note = *PendraStorage::addNote(*ghost, u"<p>x</p>"_s, QString(), u"Lost"_s, ctx());
    EXPECT_EQ(currentApi().postRemoteNote(note, ctx()), 409);
    EXPECT_EQ(note.category(), m_default.id());
    EXPECT_FALSE(note.rid().isEmpty());
    EXPECT_EQ(serviceNote(note.rid()).value(u"categoryId"_s).toString(), m_default.rid());
}

TEST_F(ServiceClient, NoteGoneFromTheServiceGoesUpAsANewNote) {
    Note unknown = localNote(u"Unknown id"_s);
    unknown.setRid(u"no-such-note"_s);
    ctx().save(unknown);
    // noteWrites is sampled before the call so the difference counts only this post's writes.
    const int before = noteWrites();
    EXPECT_EQ(currentApi().postRemoteNote(unknown, ctx()), 404);
    // Two writes: the refused update for "no-such-note", then the repost as a new note, which gets
    // a fresh rid and is moved to m_default.
    EXPECT_EQ(noteWrites() - before, 2);
    EXPECT_NE(unknown.rid(), u"no-such-note"_s);
    EXPECT_EQ(serviceNote(unknown.rid()).value(u"content"_s).toString(), u"<p>local</p>"_s);
    EXPECT_EQ(unknown.category(), m_default.id());
}

TEST_F(ServiceClient, RepeatedRefusalsEndAfterABoundedNumberOfPosts) {
    // A service that answers 412 to everything cannot keep the client posting.
    Note note = postedNote(u"Loop"_s);
    // failEvery 1 with failStatus 412 makes every following request fail with 412, so each retry
    // creates another conflict copy.
    s_service->control(u"/_control/faults"_s, {{u"failEvery"_s, 1}, {u"failStatus"_s, 412}});
    EXPECT_EQ(currentApi().postRemoteNote(note, ctx()), 412);
    // Each refused post appends one "复件" suffix, so the suffix count equals the client's limit on
    // repeated posts.
    EXPECT_EQ(note.title().count(u"复件"_s), PendraHttpApiV2::kMaxRepeatedPosts);
}

// Three runs of the same fetch: no fault, then two kinds of fault. The faulty ones must make the
// client fall back to fetching notes one by one and still store both.
TEST_F(ServiceClient, BatchFetchStoresNotesAndFallsBackToOneByOne) {
    const QString a = serviceOnlyNote(u"Remote A"_s);
    const QString b = serviceOnlyNote(u"Remote B"_s);
    struct Case {
        const char* fault;
    } cases[] = {{nullptr}, {"undecodableBatch"}, {"controlChars"}};
    for (const Case& c : cases) {
        s_service->control(u"/_control/faults"_s,
                           c.fault ? QJsonObject{{QLatin1StringView(c.fault), true}}
                                   : QJsonObject{});
        // Both notes are removed locally before each case, so a stored note proves that this case
        // fetched it.
        for (const QString& rid : {a, b})
            if (auto n = PendraStorage::getNoteByEntityID(rid, ctx()))
                ctx().remove(*n);
        // The result is the number of notes stored, which is 2 in every case; the streamed text
        // names the failing case.
        EXPECT_EQ(currentApi().getRemoteNoteByGroup({a, b}, ctx()), 2)
            << (c.fault ? c.fault : "plain");
        const auto stored = PendraStorage::getNoteByEntityID(b, ctx());
        ASSERT_TRUE(stored) << (c.fault ? c.fault : "plain");
        EXPECT_EQ(stored->title(), u"Remote B"_s);
        // Fetched notes are stored under the signed-in account's uid.
        EXPECT_EQ(stored->uid(), QString::number(s_uid));
    }
    // With a non-JSON reply nothing is stored, sync info reads as absent, and an empty id list
    // also stores nothing.
    s_service->control(u"/_control/faults"_s, {{u"notJson"_s, true}});
    EXPECT_EQ(currentApi().getRemoteNoteByGroup({a, b}, ctx()), 0);
    EXPECT_FALSE(currentApi().getRemoteSyncInfo());
    EXPECT_EQ(currentApi().getRemoteNoteByGroup({}, ctx()), 0);
}

TEST_F(ServiceClient, ProtectedNotesTravelWithTheirPassword) {
    // The password holds a single quote, a double quote and a backslash, so quoting or escaping in
    // headers and JSON is exercised. The service stores it base64-encoded from Latin-1 bytes.
    const QString password = u"p'w\"\\"_s;
    const QString rid = serviceOnlyNote(
        u"Secret"_s, {{u"password"_s, QString::fromLatin1(password.toLatin1().toBase64())}});
    ASSERT_EQ(currentApi().getRemoteNoteByGroup({rid}, ctx()), 1);
    Note note = *PendraStorage::getNoteByEntityID(rid, ctx());
    // A group fetch marks the note encrypted and leaves its content empty; the body is only
    // available through getTempRemoteNoteByRid with the right password.
    EXPECT_EQ(note.encrypted(), 1);
    EXPECT_TRUE(note.content().isEmpty());
    EXPECT_FALSE(currentApi().getTempRemoteNoteByRid(note)) << "no password, no content";
    note.setPassword(password);
    const auto full = currentApi().getTempRemoteNoteByRid(note);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->value(u"content"_s).toString(), u"<p>remote</p>"_s);
    // updateControlValue is derived from the note's password and compared with a fixed expected
    // string.
    EXPECT_EQ(PendraHttpApiV2::updateControlValue(note), u"password=cCd3Ilw="_s);

    note.setContent(u"<p>changed</p>"_s);
    ctx().save(note);
    // After an update post, a wrong password yields no body, and the right one returns the changed
    // content.
    EXPECT_EQ(currentApi().postRemoteNote(note, ctx()), 200);
    note.setPassword(u"wrong"_s);
    EXPECT_EQ(currentApi().getTempRemoteNoteByRid(note), std::nullopt);
    note.setPassword(password);
    EXPECT_EQ(currentApi().getTempRemoteNoteByRid(note)->value(u"content"_s).toString(),
              u"<p>changed</p>"_s);
}

// In each case the note is posted first, then the attachment is uploaded. Only when the content
// references the attachment's local file URL does the client rewrite the content and post the note
// once more (extraPosts 1).
TEST_F(ServiceClient, AttachmentUploadRewritesTheContentAndPostsItAgain) {
    struct Case {
        bool referenced;
        int extraPosts;
    } cases[] = {{true, 1}, {false, 0}};
    for (const Case& c : cases) {
        const QString local = u"file:///tmp/pendra-local/pic.png"_s;
        Note note =
            localNote(u"With picture"_s, c.referenced ? u"<p><img src=\""_s + local + u"\"></p>"_s
                                                      : u"<p>no picture</p>"_s);
        ASSERT_EQ(currentApi().postRemoteNote(note, ctx()), 200);
        auto attach =
            IOUtils::addDataToNote(note, u"pic.png"_s, QByteArray("\x89PNG-bytes"), ctx());
        ASSERT_TRUE(attach);
        attach->setLocalfileurl(local);
        attach->setType(u"image"_s);
        ctx().save(*attach);
        const int before = noteWrites();
        ASSERT_TRUE(currentApi().postRemoteAttach(*attach, ctx()));
        EXPECT_FALSE(attach->rid().isEmpty());
        EXPECT_TRUE(attach->url().startsWith(s_service->fileBase() + u'/'));
        EXPECT_EQ(noteWrites() - before, c.extraPosts) << c.referenced;
        const Note after = *ctx().fetchById<Note>(note.id());
        const QJsonObject remote = serviceNote(note.rid());
        // The note's stored version must match the service's after the extra post, or the next
        // upload of this note would meet 412.
        EXPECT_EQ(after.version(), remote.value(u"version"_s).toString())
            << "the note does not look stale";
        if (c.referenced) {
            EXPECT_TRUE(after.content().contains(attach->url()));
            EXPECT_FALSE(after.content().contains(local));
            EXPECT_TRUE(remote.value(u"content"_s).toString().contains(attach->url()));
        }
        EXPECT_EQ(currentApi().getAttachFileData(QUrl(attach->url())), QByteArray("\x89PNG-bytes"));

        // Deleting removes the local attachment row and empties the note's attachment list on the
        // service.
        currentApi().deleteRemoteAttach(*attach, ctx());
        EXPECT_FALSE(ctx().fetchById<Attach>(attach->id()));
        EXPECT_TRUE(serviceNote(note.rid()).value(u"attachments"_s).toArray().isEmpty());
    }
}

// addAttch with size 0: the upload is refused with false, the attachment is marked isDelete 1, and
// the service gets no attachment.
TEST_F(ServiceClient, EmptyAttachmentFileIsMarkedDeletedAndNotUploaded) {
    Note note = postedNote(u"Empty file"_s);
    auto attach = PendraStorage::addAttch(note, u"empty.txt"_s, 0, ctx());
    ASSERT_TRUE(attach);
    EXPECT_FALSE(currentApi().postRemoteAttach(*attach, ctx()));
    EXPECT_EQ(ctx().fetchById<Attach>(attach->id())->isDelete(), 1);
    EXPECT_TRUE(serviceNote(note.rid()).value(u"attachments"_s).toArray().isEmpty());
}

TEST_F(ServiceClient, FilesAndImagesComeOnlyFromTheFileHost) {
    Note note = postedNote(u"Image cache"_s);
    auto attach = IOUtils::addDataToNote(note, u"img.png"_s, QByteArray("IMG"), ctx());
    ASSERT_TRUE(currentApi().postRemoteAttach(*attach, ctx()));
    // The cache path does not depend on the auth query, so two different tokens map to the same
    // cached file.
    const QString first =
        currentApi().downloadImage2CacheDir(attach->url() + u"?auth="_s + s_token);
    const QString second =
        currentApi().downloadImage2CacheDir(attach->url() + u"?auth=another-token"_s);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first, second);
    QFile cached(first);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), QByteArray("IMG"));

    // A URL on the API host instead of the file host yields no data.
    EXPECT_FALSE(currentApi().getAttachFileData(s_service->apiUrl(u"/_test/echo"_s)));
}

TEST_F(ServiceClient, NotebooksAccountMailAndPermanentDelete) {
    auto book = PendraStorage::addCategory(u"Projects"_s, 1, QString(), nullptr, ctx());
    // A successful post sets the notebook's service id and clears isUpdate; listing and deleting
    // are then checked against the service's list.
    currentApi().postRemoteCategory(*book, ctx());
    EXPECT_FALSE(book->rid().isEmpty());
    EXPECT_EQ(book->isUpdate(), 0);
    const auto listed = currentApi().getRemoteCategoryList();
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                            [&](const PDCategory& c) { return c.rid() == book->rid(); }));
    const QString bookRid = book->rid();
    currentApi().deleteRemoteCategory(*book, ctx());
    const auto after = currentApi().getRemoteCategoryList();
    EXPECT_FALSE(std::any_of(after.begin(), after.end(),
                             [&](const PDCategory& c) { return c.rid() == bookRid; }));

    // The account metadata is parsed into the local UserInfo for s_uid; "Carol" is the name the
    // fixture's account carries.
    const auto account = currentApi().getRemoteUserInfoMetadata();
    ASSERT_TRUE(account);
    JSONParserV2::updateUserInfo(*account, ctx());
    const auto user = PendraStorage::getUserInfoByVexaID(QString::number(s_uid), ctx());
    EXPECT_FALSE(user->totalquota().isEmpty());
    EXPECT_EQ(user->name(), u"Carol"_s);

    Note note = postedNote(u"Mail me"_s);
    EXPECT_TRUE(currentApi().sendMailAction(note, u"friend@example.org"_s));
    // The service records sent mail under /_control/mails. The newest entry carries the fixed
    // display name and the note's title as subject.
    const QJsonArray mails = s_service->controlGet(u"/_control/mails"_s).array();
    ASSERT_FALSE(mails.isEmpty());
    EXPECT_EQ(mails.last().toObject().value(u"displayName"_s).toString(), u"来自派卓记事"_s);
    EXPECT_EQ(mails.last().toObject().value(u"subject"_s).toString(), u"Mail me"_s);

    // After a permanent delete, a direct GET for the rid is expected to answer 404.
    currentApi().realdeleteRemoteNote(note);
    int status = 0;
    direct(u"GET"_s, u"/v1/note/"_s + note.rid(), {}, {}, &status);
    EXPECT_EQ(status, 404);
}

} // namespace
