/*
 * Starts one dev service process for the whole suite and checks its HTTP contract through
 * synchronous requests. The contract covers token checks, note versions guarded by If-Match, batch
 * reads, trash and delete, password-protected notes, attachment uploads and the file host's cookie
 * and token rules, categories, injected faults, control-path secrecy, bounded test paths, and
 * persistence across a restart. The static s_service and s_token are shared by every test in the
 * fixture, so notes and categories made by one test stay on the service for the next. Most
 * requests go through call, which adds the token and parses the reply.
 */
#include "devserviceprocess.h"
#include "net/asiformdatarequest.h"
#include "net/base64lines.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pendra;
using pendra::test::DevServiceProcess;

namespace {

// One reply: its status, the body parsed as a JSON array or object, and the raw bytes, which keep
// bodies that are not JSON. The fault test expects status 0 when the service drops the connection.
struct Answer {
    int status = 0;
    QJsonValue json;
    QByteArray bytes;
    QJsonObject object() const { return json.toObject(); }
};

// SetUpTestSuite runs once before any test and TearDownTestSuite once after all of them, so every
// test talks to the same process and the same alice account.
class DevServiceContract : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_service = new DevServiceProcess({u"--account"_s, u"alice:secret:Alice"_s});
        // The second half of addAccount's result is the token that call sends on every request
        // unless withToken is false.
        s_token = s_service->addAccount(u"alice"_s, u"secret"_s, u"Alice"_s).second;
    }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
    }
    // Each test stops at once if the shared process is no longer running, rather than failing on
    // every request.
    void SetUp() override { ASSERT_TRUE(s_service->isRunning()); }

    // Cookie persistence is off, so no cookie from one call reaches the next and only the listed
    // headers authenticate. The token goes first and the caller's headers after it, so with
    // withToken false a bogus Authorization is the only one sent. Only POST gets a body; GET and
    // DELETE send none. A reply that is not JSON parses to a null document, which leaves json as
    // an empty object while bytes keeps the raw reply.
    static Answer call(const QString& method, const QString& path, const QJsonObject& body = {},
                       const QList<std::pair<QString, QString>>& headers = {},
                       bool withToken = true) {
        ASIHTTPRequest r(s_service->apiUrl(path));
        r.setRequestMethod(method);
        r.setUseCookiePersistence(false);
        if (withToken)
            r.addRequestHeader(u"Authorization"_s, s_token);
        for (const auto& [k, v] : headers)
            r.addRequestHeader(k, v);
        if (method == u"POST"_s)
            r.setPostBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
        r.startSynchronous();
        const QJsonDocument doc = QJsonDocument::fromJson(r.responseData());
        return {r.responseStatusCode(),
                doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()),
                r.responseData()};
    }
    // Builds the quoted If-Match value. For example, version 7 gives "version:7" in double quotes.
    // The value (null) is used when creating a note or category.
    static QString ifMatch(const QString& version) { return u"\"version:"_s + version + u'"'; }
    // Scans the category list for the one whose type is default and returns its id. It returns an
    // empty string when there is none, and the note is then created without a valid category.
    static QString defaultCategory() {
        const QJsonArray cats = call(u"GET"_s, u"/v1/note-categories"_s).json.toArray();
        for (const QJsonValue& c : cats)
            if (c.toObject().value(u"type"_s).toString() == u"default"_s)
                return c.toObject().value(u"id"_s).toString();
        return {};
    }
    // Keys in extra are inserted after the defaults and so replace them. If-Match is appended
    // after the caller's headers. Returns the reply's object whatever the status, so a failed
    // create yields the error body and an empty id.
    static QJsonObject newNote(const QString& title, const QJsonObject& extra = {},
                               const QList<std::pair<QString, QString>>& headers = {}) {
        QJsonObject body{{u"title"_s, title},
                         {u"content"_s, QString(u"<p>"_s + title + u"</p>"_s)},
                         {u"categoryId"_s, defaultCategory()},
                         {u"tags"_s, QJsonArray{u"t"_s}}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        return call(u"POST"_s, u"/v1/note"_s, body,
                    headers +
                        QList<std::pair<QString, QString>>{{u"If-Match"_s, ifMatch(u"(null)"_s)}})
            .object();
    }
    // Searches the account metadata for the id. The deleted out-parameter is written only when the
    // note is found and a pointer was given.
    static bool listed(const QString& id, bool* deleted = nullptr) {
        const QJsonArray meta = call(u"GET"_s, u"/v1/metadata-and-note-categories"_s)
                                    .object()
                                    .value(u"metadata"_s)
                                    .toArray();
        for (const QJsonValue& m : meta)
            if (m.toObject().value(u"id"_s).toString() == id) {
                if (deleted)
                    *deleted = m.toObject().value(u"deleted"_s).toBool();
                return true;
            }
        return false;
    }
    static inline DevServiceProcess* s_service = nullptr;
    static inline QString s_token;
};

TEST_F(DevServiceContract, RejectsCallsWithoutAValidToken) {
    EXPECT_EQ(call(u"GET"_s, u"/v1/note-categories"_s, {}, {}, false).status, 401);
    EXPECT_EQ(
        call(u"GET"_s, u"/v1/note-categories"_s, {}, {{u"Authorization"_s, u"bogus"_s}}, false)
            .status,
        401);
    EXPECT_EQ(call(u"GET"_s, u"/v1/note-categories"_s).status, 200);
}

TEST_F(DevServiceContract, NoteVersionsMoveAndStaleWritesGet412) {
    const QJsonObject created = newNote(u"versions"_s);
    const QString id = created.value(u"id"_s).toString();
    const QString v1 = created.value(u"version"_s).toString();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_FALSE(v1.isEmpty());
    // The whole created note is sent back with only the title changed. Reusing v1 after the update
    // moved the note to v2 must give 412, and an unknown id gives 404 even with a version
    // attached.
    QJsonObject body = created;
    body.insert(u"title"_s, u"changed"_s);
    const Answer ok = call(u"POST"_s, u"/v1/note/"_s + id, body, {{u"If-Match"_s, ifMatch(v1)}});
    ASSERT_EQ(ok.status, 200);
    const QString v2 = ok.object().value(u"version"_s).toString();
    EXPECT_NE(v2, v1);
    EXPECT_EQ(call(u"POST"_s, u"/v1/note/"_s + id, body, {{u"If-Match"_s, ifMatch(v1)}}).status,
              412);
    EXPECT_EQ(
        call(u"POST"_s, u"/v1/note/nosuchnote"_s, body, {{u"If-Match"_s, ifMatch(v1)}}).status,
        404);
    // With the current version v2 but a category that does not exist, the write is refused with
    // 409 and this exact message, not 412.
    body.insert(u"categoryId"_s, u"nosuchcategory"_s);
    const Answer conflict =
        call(u"POST"_s, u"/v1/note/"_s + id, body, {{u"If-Match"_s, ifMatch(v2)}});
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.object().value(u"message"_s).toString(),
              u"invalid or missing NoteCategory"_s);
}

TEST_F(DevServiceContract, BatchPathHasTwoSlashesAndSkipsUnknownIds) {
    const QString a = newNote(u"batch a"_s).value(u"id"_s).toString();
    const QString b = newNote(u"batch b"_s).value(u"id"_s).toString();
    // The batch path has an empty segment and takes ids joined by commas. The unknown id in the
    // middle is skipped, the other two come back in request order, and the single-slash form is
    // 404.
    const Answer batch = call(u"GET"_s, u"/v1/notes//"_s + a + u",nosuch,"_s + b);
    ASSERT_EQ(batch.status, 200);
    const QJsonArray notes = batch.json.toArray();
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0].toObject().value(u"id"_s).toString(), a);
    EXPECT_EQ(notes[1].toObject().value(u"title"_s).toString(), u"batch b"_s);
    EXPECT_EQ(call(u"GET"_s, u"/v1/notes/"_s + a).status, 404);
}

TEST_F(DevServiceContract, TrashKeepsNotesListedAndDeleteRemovesThemForGood) {
    QJsonObject note = newNote(u"trash me"_s);
    const QString id = note.value(u"id"_s).toString();
    // Trash is a normal update with deleted set to true: the note stays in the metadata list with
    // its deleted flag.
    note.insert(u"deleted"_s, true);
    const Answer trashed = call(u"POST"_s, u"/v1/note/"_s + id, note,
                                {{u"If-Match"_s, ifMatch(note.value(u"version"_s).toString())}});
    ASSERT_EQ(trashed.status, 200);
    bool deleted = false;
    EXPECT_TRUE(listed(id, &deleted));
    EXPECT_TRUE(deleted);
    const QString version = trashed.object().value(u"version"_s).toString();
    // A permanent DELETE needs the version from the trash reply. A stale one gives 412, and after
    // a successful one the note is neither listed nor readable.
    EXPECT_EQ(
        call(u"DELETE"_s, u"/v1/note/"_s + id, {}, {{u"If-Match"_s, ifMatch(u"stale"_s)}}).status,
        412);
    EXPECT_EQ(
        call(u"DELETE"_s, u"/v1/note/"_s + id, {}, {{u"If-Match"_s, ifMatch(version)}}).status,
        200);
    EXPECT_FALSE(listed(id));
    EXPECT_EQ(call(u"GET"_s, u"/v1/note/"_s + id).status, 404);
}

TEST_F(DevServiceContract, ProtectedNotesNeedTheirPassword) {
    // The quote character checks that the password survives both forms: base64 with line breaks in
    // the create body, and plain text in the X-Note-Password header.
    const QString password = u"pa\"ss"_s;
    QJsonObject note =
        newNote(u"locked"_s, {{u"password"_s, base64WithLineBreaks(password.toLatin1())},
                              {u"passwordHint"_s, u"hint"_s}});
    const QString id = note.value(u"id"_s).toString();
    EXPECT_EQ(note.value(u"encrypted"_s).toInt(), 1);
    EXPECT_EQ(call(u"GET"_s, u"/v1/note/"_s + id).status, 403);
    const Answer read = call(u"GET"_s, u"/v1/note/"_s + id, {}, {{u"X-Note-Password"_s, password}});
    ASSERT_EQ(read.status, 200);
    EXPECT_EQ(read.object().value(u"content"_s).toString(), u"<p>locked</p>"_s);
    // A batch read carries no content for a protected note, even though the single read with its
    // password does.
    EXPECT_EQ(call(u"GET"_s, u"/v1/notes//"_s + id)
                  .json.toArray()[0]
                  .toObject()
                  .value(u"content"_s)
                  .toString(),
              QString());

    const QString version = note.value(u"version"_s).toString();
    note.insert(u"content"_s, u"<p>new</p>"_s);
    // Clearing the password through X-Update-Control without sending the note password is refused
    // with 403.
    note.insert(u"password"_s, QString());
    EXPECT_EQ(
        call(u"POST"_s, u"/v1/note/"_s + id, note,
             {{u"If-Match"_s, ifMatch(version)}, {u"X-Update-Control"_s, u"password=(null)"_s}})
            .status,
        403);
    // With skip-content the changed content in the body is ignored while the deleted flag is
    // applied. The read after this still shows the original content, marked deleted.
    note.insert(u"deleted"_s, true);
    const Answer skipped =
        call(u"POST"_s, u"/v1/note/"_s + id, note,
             {{u"If-Match"_s, ifMatch(version)}, {u"X-Update-Control"_s, u"skip-content"_s}});
    ASSERT_EQ(skipped.status, 200);
    const Answer after =
        call(u"GET"_s, u"/v1/note/"_s + id, {}, {{u"X-Note-Password"_s, password}});
    EXPECT_EQ(after.object().value(u"content"_s).toString(), u"<p>locked</p>"_s);
    EXPECT_TRUE(after.object().value(u"deleted"_s).toBool());
}

TEST_F(DevServiceContract, AttachmentUploadMovesTheNoteVersionAndTheFileHostWantsItsCookie) {
    const QJsonObject note = newNote(u"with file"_s);
    const QString noteId = note.value(u"id"_s).toString();
    // A multipart upload with two parts: a JSON part named attachment that names the note, and the
    // file data in a part named file. filesize 7 is the length of PNGDATA.
    ASIFormDataRequest upload(s_service->apiUrl(u"/v1/note-attachment"_s));
    upload.addRequestHeader(u"Authorization"_s, s_token);
    upload.setPostFormat(ASIMultipartFormDataPostFormat);
    upload.addPostValue(QString::fromUtf8(QJsonDocument(QJsonObject{{u"noteId"_s, noteId},
                                                                    {u"type"_s, u"image/png"_s},
                                                                    {u"filename"_s, u"pic.png"_s}})
                                              .toJson(QJsonDocument::Compact)),
                        u"attachment"_s);
    upload.addData("PNGDATA", u"pic.png"_s, u"text/plain"_s, u"file"_s);
    upload.startSynchronous();
    ASSERT_EQ(upload.responseStatusCode(), 200);
    const QJsonObject att = QJsonDocument::fromJson(upload.responseData()).object();
    // preNoteVersion is the note's version before the upload, and noteVersion is the moved one.
    EXPECT_EQ(att.value(u"preNoteVersion"_s).toString(), note.value(u"version"_s).toString());
    EXPECT_NE(att.value(u"noteVersion"_s).toString(), att.value(u"preNoteVersion"_s).toString());
    EXPECT_EQ(att.value(u"filesize"_s).toInt(), 7);
    const QString fileUrl = att.value(u"url"_s).toString();
    EXPECT_TRUE(fileUrl.startsWith(s_service->fileBase() + u"/"_s));

    // Each fetch sets the .iLeafVisiting cookie and the token independently, with cookie
    // persistence off so only what the flags choose is sent.
    auto fetch = [&](const QString& url, bool cookie, bool token) {
        ASIHTTPRequest r((QUrl(url)));
        r.setUseCookiePersistence(false);
        if (cookie)
            r.setRequestCookies({QNetworkCookie(".iLeafVisiting", "true")});
        if (token)
            r.addRequestHeader(u"Authorization"_s, s_token);
        r.startSynchronous();
        return std::pair{r.responseStatusCode(), r.responseData()};
    };
    // Both credentials give the file; without the cookie it is 403 and without the token 401. A
    // token in the auth query stands in for the header. An encoded path traversal is 404.
    EXPECT_EQ(fetch(fileUrl, true, true), std::pair(200, QByteArray("PNGDATA")));
    EXPECT_EQ(fetch(fileUrl, false, true).first, 403);
    EXPECT_EQ(fetch(fileUrl, true, false).first, 401);
    EXPECT_EQ(fetch(fileUrl + u"?auth="_s + s_token, true, false).first, 200);
    EXPECT_EQ(fetch(s_service->fileBase() + u"/files/..%2F..%2Fetc%2Fpasswd"_s, true, true).first,
              404);

    const QJsonObject listedNote =
        call(u"GET"_s, u"/v1/notes//"_s + noteId).json.toArray()[0].toObject();
    ASSERT_EQ(listedNote.value(u"attachments"_s).toArray().size(), 1);
    const QString attId = att.value(u"id"_s).toString();
    // Deleting the attachment needs its own version: a stale one gives 412, the current one 200,
    // and the file is then gone from the file host.
    EXPECT_EQ(
        call(u"DELETE"_s, u"/v1/note-attachment/"_s + attId, {}, {{u"If-Match"_s, ifMatch(u"0"_s)}})
            .status,
        412);
    EXPECT_EQ(call(u"DELETE"_s, u"/v1/note-attachment/"_s + attId, {},
                   {{u"If-Match"_s, ifMatch(att.value(u"version"_s).toString())}})
                  .status,
              200);
    EXPECT_EQ(fetch(fileUrl, true, true).first, 404);
}

TEST_F(DevServiceContract, CategoriesAccountAndMail) {
    // A new category uses If-Match (null) like a new note and keeps the access level it was given.
    const Answer made = call(u"POST"_s, u"/v1/note-category"_s,
                             {{u"name"_s, u"Work"_s}, {u"accessLevel"_s, u"public"_s}},
                             {{u"If-Match"_s, ifMatch(u"(null)"_s)}});
    ASSERT_EQ(made.status, 200);
    const QString catId = made.object().value(u"id"_s).toString();
    EXPECT_EQ(made.object().value(u"accessLevel"_s).toString(), u"public"_s);
    EXPECT_EQ(
        call(u"DELETE"_s, u"/v1/note-category/"_s + catId, {}, {{u"If-Match"_s, ifMatch(u"old"_s)}})
            .status,
        412);
    EXPECT_EQ(call(u"DELETE"_s, u"/v1/note-category/"_s + catId, {},
                   {{u"If-Match"_s, ifMatch(made.object().value(u"version"_s).toString())}})
                  .status,
              200);
    // After deletion, asking for metadata in that category returns an empty list. This is a POST
    // with an empty JSON body.
    EXPECT_EQ(call(u"POST"_s, u"/v1/metadata?categoryId="_s + catId)
                  .object()
                  .value(u"metadata"_s)
                  .toArray()
                  .size(),
              0);

    const QJsonObject account = call(u"GET"_s, u"/v1/account/metadata"_s).object();
    EXPECT_EQ(account.value(u"nickName"_s).toString(), u"Alice"_s);
    EXPECT_GT(account.value(u"totalQuota"_s).toDouble(), 0);
    EXPECT_GE(account.value(u"usedQuota"_s).toDouble(), 0);

    // Mail is accepted with 204 and no body.
    EXPECT_EQ(call(u"POST"_s, u"/v1/email"_s, {{u"address"_s, u"a@b.c"_s}, {u"subject"_s, u"s"_s}})
                  .status,
              204);
}

// Fault settings are service-wide and outlive the test, so the last step posts an empty object and
// checks that normal replies are back before later tests run.
TEST_F(DevServiceContract, InjectedFaults) {
    ASSERT_EQ(s_service->control(u"/_control/faults"_s, {{u"notJson"_s, true}}), 204);
    const Answer notJson = call(u"GET"_s, u"/v1/note-categories"_s);
    EXPECT_EQ(notJson.status, 200);
    EXPECT_TRUE(QJsonDocument::fromJson(notJson.bytes).isNull());

    // With failEvery 2 the first call after the setting succeeds and the second gets the given
    // status.
    ASSERT_EQ(
        s_service->control(u"/_control/faults"_s, {{u"failEvery"_s, 2}, {u"failStatus"_s, 503}}),
        204);
    EXPECT_EQ(call(u"GET"_s, u"/v1/note-categories"_s).status, 200);
    EXPECT_EQ(call(u"GET"_s, u"/v1/note-categories"_s).status, 503);

    // dropEvery 1 closes every connection without a reply, which call reports as status 0.
    ASSERT_EQ(s_service->control(u"/_control/faults"_s, {{u"dropEvery"_s, 1}}), 204);
    EXPECT_EQ(call(u"GET"_s, u"/v1/note-categories"_s).status, 0);

    // With controlChars the batch reply carries a 0x01 byte, which the raw bytes keep even when
    // parsing fails.
    ASSERT_EQ(s_service->control(u"/_control/faults"_s, {{u"controlChars"_s, true}}), 204);
    const QString id = newNote(u"ctl"_s).value(u"id"_s).toString();
    const Answer raw = call(u"GET"_s, u"/v1/notes//"_s + id);
    EXPECT_TRUE(raw.bytes.contains('\x01')) << raw.status;

    ASSERT_EQ(s_service->control(u"/_control/faults"_s, {}), 204);
    EXPECT_EQ(call(u"GET"_s, u"/v1/note-categories"_s).status, 200);
}

// Control paths reset passwords and hand out tokens: only the holder of the secret the service
// printed at start may call them, never a web page (it sends Origin, and without a preflight
// only form body types), and no path under /_control/ escapes the rule.
TEST_F(DevServiceContract, ControlPathsWantTheSecretAndRefuseBrowsers) {
    const QString secret = s_service->controlSecret();
    // A null key sends no secret header, but an empty string sends an empty one; the isNull test
    // keeps the two cases apart. Type and origin are omitted when empty. Every POST tries to set
    // alice's password to taken, so any case that got through would change it.
    auto request = [&](const QString& method, const QString& path, const QString& key,
                       const QString& type, const QString& origin, QByteArray* reply = nullptr) {
        ASIHTTPRequest r(s_service->apiUrl(path));
        r.setRequestMethod(method);
        r.setUseCookiePersistence(false);
        if (!key.isNull())
            r.addRequestHeader(u"X-Control-Secret"_s, key);
        if (!type.isEmpty())
            r.addRequestHeader(u"Content-Type"_s, type);
        if (!origin.isEmpty())
            r.addRequestHeader(u"Origin"_s, origin);
        if (method == u"POST"_s)
            r.setPostBody(R"({"login":"alice","password":"taken"})");
        r.startSynchronous();
        if (reply)
            *reply = r.responseData();
        return r.responseStatusCode();
    };
    const QString json = u"application/json"_s;
    // Same length as the secret but different in its first character. For example, "0ab" becomes
    // "1ab" and "7ab" becomes "0ab", so the comparison cannot pass on length alone.
    const QString sameLength =
        QString(secret).replace(0, 1, secret.startsWith(u'0') ? u"1"_s : u"0"_s);
    const struct {
        const char* what;
        QString method, path, key, type, origin;
    } refused[] = {
        {"no secret", u"POST"_s, u"/_control/account"_s, QString(), json, {}},
        {"empty secret", u"POST"_s, u"/_control/account"_s, u""_s, json, {}},
        {"wrong secret", u"POST"_s, u"/_control/account"_s, sameLength, json, {}},
        {"longer secret", u"POST"_s, u"/_control/account"_s, secret + u'0', json, {}},
        {"page in a browser", u"POST"_s, u"/_control/account"_s, secret, json,
         u"http://evil.example"_s},
        {"text/plain body", u"POST"_s, u"/_control/account"_s, secret, u"text/plain"_s, {}},
        {"form body",
         u"POST"_s,
         u"/_control/account"_s,
         secret,
         u"application/x-www-form-urlencoded"_s,
         {}},
        {"untyped body", u"POST"_s, u"/_control/account"_s, secret, {}, {}},
        {"stats without secret", u"GET"_s, u"/_control/stats"_s, QString(), {}, {}},
        {"faults without secret", u"POST"_s, u"/_control/faults"_s, QString(), json, {}},
        {"unknown control path", u"GET"_s, u"/_control/anything"_s, QString(), {}, {}},
    };
    // Every refused case gets 403, and the reply must not leak alice's token.
    for (const auto& c : refused) {
        QByteArray reply;
        EXPECT_EQ(request(c.method, c.path, c.key, c.type, c.origin, &reply), 403) << c.what;
        EXPECT_FALSE(reply.contains(s_token.toLatin1())) << c.what;
    }
    // Alice's password is still hers.
    ASIHTTPRequest signIn(s_service->apiUrl(u"/clientlogin.aspx?client=desktop"_s));
    signIn.setRequestMethod(u"POST"_s);
    signIn.setShouldRedirect(false);
    signIn.setUseCookiePersistence(false);
    signIn.addRequestHeader(u"Content-Type"_s, u"application/x-www-form-urlencoded"_s);
    signIn.setPostBody("__REQUESTTOKEN=pendra-devservice&ptname=alice&ptpwd=secret");
    signIn.startSynchronous();
    EXPECT_EQ(signIn.responseStatusCode(), 302);

    // With the secret, a known control path answers 200 and an unknown one 404 rather than 403. A
    // JSON type with a charset parameter is still accepted as a JSON body.
    ASSERT_GE(secret.size(), 32) << "printed at start";
    EXPECT_EQ(request(u"GET"_s, u"/_control/stats"_s, secret, {}, {}), 200);
    EXPECT_EQ(request(u"GET"_s, u"/_control/anything"_s, secret, {}, {}), 404);
    EXPECT_EQ(
        request(u"POST"_s, u"/_control/faults"_s, secret, u"application/json; charset=utf-8"_s, {}),
        204);
}

// The test paths are for tests on this machine: their sizes and delays are bounded.
TEST_F(DevServiceContract, TestPathsRefuseUnboundedValues) {
    // Each value is either within bounds and served, or outside them and refused with 400: too
    // large, negative or not a number.
    const struct {
        const char* path;
        int status;
    } cases[] = {
        {"/_test/big?bytes=1000", 200},  {"/_test/big?bytes=100000000000", 400},
        {"/_test/big?bytes=-1", 400},    {"/_test/big?bytes=lots", 400},
        {"/_test/slow?ms=10", 200},      {"/_test/slow?ms=86400000", 400},
        {"/_test/status?code=503", 503}, {"/_test/status?code=99999999999", 400},
    };
    for (const auto& c : cases) {
        ASIHTTPRequest r(s_service->apiUrl(QString::fromLatin1(c.path)));
        // The five-second timeout means a service that honoured a day-long delay would end the
        // request instead of stalling the suite.
        r.setTimeOutSeconds(5);
        r.startSynchronous();
        EXPECT_EQ(r.responseStatusCode(), c.status) << c.path;
    }
}

// The first process writes to a file in a temporary directory and must exit with 0 on terminate.
// The second opens the same file without --account, so bob's token can only work if it was stored
// there. QTemporaryDir removes the directory when the test ends.
TEST(DevServiceProcessLife, PersistsToItsDataFileAndStopsCleanlyOnSigterm) {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"service.sqlite"_s);
    QString token;
    {
        DevServiceProcess first({u"--data"_s, file, u"--account"_s, u"bob:pw"_s});
        ASSERT_TRUE(first.isRunning());
        token = first.addAccount(u"bob"_s, u"pw"_s).second;
        EXPECT_EQ(first.terminate(), 0);
    }
    DevServiceProcess second({u"--data"_s, file});
    ASSERT_TRUE(second.isRunning());
    ASIHTTPRequest r(second.apiUrl(u"/v1/note-categories"_s));
    r.addRequestHeader(u"Authorization"_s, token);
    r.startSynchronous();
    EXPECT_EQ(r.responseStatusCode(), 200);
}

} // namespace
