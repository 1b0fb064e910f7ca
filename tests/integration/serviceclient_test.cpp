#include "devserviceprocess.h"
#include "net/asihttprequest.h"
#include "session/ileaf.h"
#include "store/ioutils.h"
#include "sync/jsonparserv2.h"
#include "sync/pendrahttpapiv2.h"
#include "testenv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using namespace pendra;
using pendra::test::DevServiceProcess;

namespace {

// The client against a running service, with a signed-in account and a real store.
class ServiceClient : public test::StoreTest {
protected:
    static void SetUpTestSuite() {
        s_service = new DevServiceProcess();
        std::tie(s_uid, s_token) = s_service->addAccount(u"carol"_s, u"pw"_s, u"Carol"_s);
    }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_service->isRunning());
        StoreTest::SetUp();
        s_service->configureClient();
        s_service->control(u"/_control/faults"_s, {});
        const auto user = PendraStorage::loginUserInfoByDict({{u"id"_s, s_uid},
                                                              {u"token"_s, s_token},
                                                              {u"nickName"_s, u"Carol"_s},
                                                              {u"loginname"_s, u"carol"_s}},
                                                             &ctx());
        ASSERT_TRUE(user);
        iLeaf::shareInstance().setCurrentUser(user);
        setUid(QString::number(s_uid));
        PendraHttpApiV2::installAttachFetcher();
        const auto info = PendraHttpApiV2::getRemoteSyncInfo();
        ASSERT_TRUE(info);
        JSONParserV2::json2CategoryByList(info->value(u"categories"_s).toArray(), ctx());
        m_default = *PendraStorage::getDefaultCategory(ctx());
        ASSERT_FALSE(m_default.rid().isEmpty());
    }
    void TearDown() override {
        s_service->control(u"/_control/faults"_s, {});
        iLeaf::shareInstance().setCurrentUser(std::nullopt);
        StoreTest::TearDown();
    }

    // A direct call to the service, outside the client under test.
    static QJsonObject direct(const QString& method, const QString& path,
                              const QJsonObject& body = {}, const QString& ifMatch = {},
                              int* status = nullptr) {
        ASIHTTPRequest r(s_service->apiUrl(path));
        r.setRequestMethod(method);
        r.setUseCookiePersistence(false);
        r.addRequestHeader(u"Authorization"_s, s_token);
        if (!ifMatch.isEmpty())
            r.addRequestHeader(u"If-Match"_s, PendraHttpApiV2::ifMatchValue(ifMatch));
        if (method == u"POST"_s)
            r.setPostBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
        r.startSynchronous();
        if (status)
            *status = r.responseStatusCode();
        return QJsonDocument::fromJson(r.responseData()).object();
    }
    static QJsonObject serviceNote(const QString& rid) {
        return direct(u"GET"_s, u"/v1/note/"_s + rid);
    }
    static int noteWrites() {
        return s_service->controlGet(u"/_control/stats"_s).object().value(u"noteWrites"_s).toInt();
    }
    Note localNote(const QString& title, const QString& content = u"<p>local</p>"_s) {
        Note n = *PendraStorage::addNote(m_default, content, QString(), title, ctx());
        return n;
    }
    Note postedNote(const QString& title) {
        Note n = localNote(title);
        EXPECT_EQ(PendraHttpApiV2::postRemoteNote(n, ctx()), 200);
        return n;
    }
    QString serviceOnlyNote(const QString& title, const QJsonObject& extra = {}) {
        QJsonObject body{{u"title"_s, title},
                         {u"content"_s, u"<p>remote</p>"_s},
                         {u"categoryId"_s, m_default.rid()}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        return direct(u"POST"_s, u"/v1/note"_s, body, u"(null)"_s).value(u"id"_s).toString();
    }

    static inline DevServiceProcess* s_service = nullptr;
    static inline qint64 s_uid = 0;
    static inline QString s_token;
    PDCategory m_default;
};

TEST_F(ServiceClient, NewNoteGoesUpWithTheDefaultNotebookAndComesBackWithItsIds) {
    auto unsynced = PendraStorage::addCategory(u"Not yet uploaded"_s, 0, QString(), nullptr, ctx());
    ASSERT_TRUE(unsynced);
    Note note =
        *PendraStorage::addNote(*unsynced, u"<p>body</p>"_s, u"alpha,beta"_s, u"First"_s, ctx());
    ASSERT_TRUE(note.rid().isEmpty());
    EXPECT_EQ(PendraHttpApiV2::postRemoteNote(note, ctx()), 200);
    EXPECT_FALSE(note.rid().isEmpty());
    EXPECT_FALSE(note.version().isEmpty());
    EXPECT_EQ(note.isUpdate(), 0);
    const QJsonObject remote = serviceNote(note.rid());
    EXPECT_EQ(remote.value(u"categoryId"_s).toString(), m_default.rid());
    EXPECT_EQ(remote.value(u"tags"_s).toArray(), (QJsonArray{u"alpha"_s, u"beta"_s}));
    EXPECT_EQ(remote.value(u"content"_s).toString(), u"<p>body</p>"_s);

    const QString v1 = note.version();
    note.setTitle(u"First, edited"_s);
    ctx().save(note);
    EXPECT_EQ(PendraHttpApiV2::postRemoteNote(note, ctx()), 200);
    EXPECT_NE(note.version(), v1);
    EXPECT_EQ(serviceNote(note.rid()).value(u"title"_s).toString(), u"First, edited"_s);
}

TEST_F(ServiceClient, StaleVersionWithTheSameTextAdoptsTheServiceVersion) {
    Note note = postedNote(u"Same"_s);
    const QString rid = note.rid();
    // Another device saves the same text: the service version moves.
    QJsonObject body = serviceNote(rid);
    body.insert(u"categoryId"_s, m_default.rid());
    direct(u"POST"_s, u"/v1/note/"_s + rid, body, note.version());
    note.setTitle(u"Same, renamed here"_s);
    ctx().save(note);
    EXPECT_EQ(PendraHttpApiV2::postRemoteNote(note, ctx()), 412);
    EXPECT_EQ(note.rid(), rid);
    EXPECT_EQ(note.version(), serviceNote(rid).value(u"version"_s).toString());
    EXPECT_EQ(serviceNote(rid).value(u"title"_s).toString(), u"Same, renamed here"_s);
}

TEST_F(ServiceClient, StaleVersionWithOtherTextKeepsBothTexts) {
    Note note = postedNote(u"Draft"_s);
    const QString rid = note.rid();
    QJsonObject body = serviceNote(rid);
    body.insert(u"content"_s, u"<p>written elsewhere</p>"_s);
    direct(u"POST"_s, u"/v1/note/"_s + rid, body, note.version());
    note.setContent(u"<p>written here</p>"_s);
    ctx().save(note);
    EXPECT_EQ(PendraHttpApiV2::postRemoteNote(note, ctx()), 412);
    EXPECT_FALSE(note.rid().isEmpty());
    EXPECT_NE(note.rid(), rid);
    EXPECT_EQ(note.title(), u"Draft 复件"_s);
    EXPECT_EQ(serviceNote(note.rid()).value(u"content"_s).toString(), u"<p>written here</p>"_s);
    EXPECT_EQ(serviceNote(rid).value(u"content"_s).toString(), u"<p>written elsewhere</p>"_s);
}

TEST_F(ServiceClient, UnknownNotebookMovesTheNoteToTheDefaultOne) {
    auto ghost = PendraStorage::addCategory(u"Ghost"_s, 0, QString(), nullptr, ctx());
    ghost->setRid(u"ghost-notebook"_s);
    ctx().save(*ghost);
    Note note = *PendraStorage::addNote(*ghost, u"<p>x</p>"_s, QString(), u"Lost"_s, ctx());
    EXPECT_EQ(PendraHttpApiV2::postRemoteNote(note, ctx()), 409);
    EXPECT_EQ(note.category(), m_default.id());
    EXPECT_FALSE(note.rid().isEmpty());
    EXPECT_EQ(serviceNote(note.rid()).value(u"categoryId"_s).toString(), m_default.rid());
}

TEST_F(ServiceClient, RepeatedRefusalsEndAfterABoundedNumberOfPosts) {
    Note unknown = localNote(u"Unknown id"_s);
    unknown.setRid(u"no-such-note"_s);
    ctx().save(unknown);
    const int before = noteWrites();
    EXPECT_EQ(PendraHttpApiV2::postRemoteNote(unknown, ctx()), 404);
    EXPECT_EQ(noteWrites() - before, 1 + PendraHttpApiV2::kMaxRepeatedPosts);
    EXPECT_EQ(unknown.rid(), u"no-such-note"_s);

    // A service that answers 412 to everything cannot keep the client posting.
    Note note = postedNote(u"Loop"_s);
    s_service->control(u"/_control/faults"_s, {{u"failEvery"_s, 1}, {u"failStatus"_s, 412}});
    EXPECT_EQ(PendraHttpApiV2::postRemoteNote(note, ctx()), 412);
    EXPECT_EQ(note.title().count(u"复件"_s), PendraHttpApiV2::kMaxRepeatedPosts);
}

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
        for (const QString& rid : {a, b})
            if (auto n = PendraStorage::getNoteByEntityID(rid, ctx()))
                ctx().remove(*n);
        EXPECT_EQ(PendraHttpApiV2::getRemoteNoteByGroup({a, b}, ctx()), 2)
            << (c.fault ? c.fault : "plain");
        const auto stored = PendraStorage::getNoteByEntityID(b, ctx());
        ASSERT_TRUE(stored) << (c.fault ? c.fault : "plain");
        EXPECT_EQ(stored->title(), u"Remote B"_s);
        EXPECT_EQ(stored->uid(), QString::number(s_uid));
    }
    s_service->control(u"/_control/faults"_s, {{u"notJson"_s, true}});
    EXPECT_EQ(PendraHttpApiV2::getRemoteNoteByGroup({a, b}, ctx()), 0);
    EXPECT_FALSE(PendraHttpApiV2::getRemoteSyncInfo());
    EXPECT_EQ(PendraHttpApiV2::getRemoteNoteByGroup({}, ctx()), 0);
}

TEST_F(ServiceClient, ProtectedNotesTravelWithTheirPassword) {
    const QString password = u"p'w\"\\"_s;
    const QString rid = serviceOnlyNote(
        u"Secret"_s, {{u"password"_s, QString::fromLatin1(password.toLatin1().toBase64())}});
    ASSERT_EQ(PendraHttpApiV2::getRemoteNoteByGroup({rid}, ctx()), 1);
    Note note = *PendraStorage::getNoteByEntityID(rid, ctx());
    EXPECT_EQ(note.encrypted(), 1);
    EXPECT_TRUE(note.content().isEmpty());
    EXPECT_FALSE(PendraHttpApiV2::getTempRemoteNoteByRid(note)) << "no password, no content";
    note.setPassword(password);
    const auto full = PendraHttpApiV2::getTempRemoteNoteByRid(note);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->value(u"content"_s).toString(), u"<p>remote</p>"_s);
    EXPECT_EQ(PendraHttpApiV2::updateControlValue(note), u"password=cCd3Ilw="_s);

    note.setContent(u"<p>changed</p>"_s);
    ctx().save(note);
    EXPECT_EQ(PendraHttpApiV2::postRemoteNote(note, ctx()), 200);
    note.setPassword(u"wrong"_s);
    EXPECT_EQ(PendraHttpApiV2::getTempRemoteNoteByRid(note), std::nullopt);
    note.setPassword(password);
    EXPECT_EQ(PendraHttpApiV2::getTempRemoteNoteByRid(note)->value(u"content"_s).toString(),
              u"<p>changed</p>"_s);
}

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
        ASSERT_EQ(PendraHttpApiV2::postRemoteNote(note, ctx()), 200);
        auto attach =
            IOUtils::addDataToNote(note, u"pic.png"_s, QByteArray("\x89PNG-bytes"), ctx());
        ASSERT_TRUE(attach);
        attach->setLocalfileurl(local);
        attach->setType(u"image"_s);
        ctx().save(*attach);
        const int before = noteWrites();
        ASSERT_TRUE(PendraHttpApiV2::postRemoteAttach(*attach, ctx()));
        EXPECT_FALSE(attach->rid().isEmpty());
        EXPECT_TRUE(attach->url().startsWith(s_service->fileBase() + u'/'));
        EXPECT_EQ(noteWrites() - before, c.extraPosts) << c.referenced;
        const Note after = *ctx().fetchById<Note>(note.id());
        const QJsonObject remote = serviceNote(note.rid());
        EXPECT_EQ(after.version(), remote.value(u"version"_s).toString())
            << "the note does not look stale";
        if (c.referenced) {
            EXPECT_TRUE(after.content().contains(attach->url()));
            EXPECT_FALSE(after.content().contains(local));
            EXPECT_TRUE(remote.value(u"content"_s).toString().contains(attach->url()));
        }
        EXPECT_EQ(PendraHttpApiV2::getAttachFileData(QUrl(attach->url())),
                  QByteArray("\x89PNG-bytes"));

        PendraHttpApiV2::deleteRemoteAttach(*attach, ctx());
        EXPECT_FALSE(ctx().fetchById<Attach>(attach->id()));
        EXPECT_TRUE(serviceNote(note.rid()).value(u"attachments"_s).toArray().isEmpty());
    }
}

TEST_F(ServiceClient, EmptyAttachmentFileIsMarkedDeletedAndNotUploaded) {
    Note note = postedNote(u"Empty file"_s);
    auto attach = PendraStorage::addAttch(note, u"empty.txt"_s, 0, ctx());
    ASSERT_TRUE(attach);
    EXPECT_FALSE(PendraHttpApiV2::postRemoteAttach(*attach, ctx()));
    EXPECT_EQ(ctx().fetchById<Attach>(attach->id())->isDelete(), 1);
    EXPECT_TRUE(serviceNote(note.rid()).value(u"attachments"_s).toArray().isEmpty());
}

TEST_F(ServiceClient, FilesAndImagesComeOnlyFromTheFileHost) {
    Note note = postedNote(u"Image cache"_s);
    auto attach = IOUtils::addDataToNote(note, u"img.png"_s, QByteArray("IMG"), ctx());
    ASSERT_TRUE(PendraHttpApiV2::postRemoteAttach(*attach, ctx()));
    const QString first =
        PendraHttpApiV2::downloadImage2CacheDir(attach->url() + u"?auth="_s + s_token);
    const QString second =
        PendraHttpApiV2::downloadImage2CacheDir(attach->url() + u"?auth=another-token"_s);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first, second);
    QFile cached(first);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), QByteArray("IMG"));

    EXPECT_FALSE(PendraHttpApiV2::getAttachFileData(s_service->apiUrl(u"/_test/echo"_s)));
}

TEST_F(ServiceClient, NotebooksAccountMailAndPermanentDelete) {
    auto book = PendraStorage::addCategory(u"Projects"_s, 1, QString(), nullptr, ctx());
    PendraHttpApiV2::postRemoteCategory(*book, ctx());
    EXPECT_FALSE(book->rid().isEmpty());
    EXPECT_EQ(book->isUpdate(), 0);
    const auto listed = PendraHttpApiV2::getRemoteCategoryList();
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                            [&](const PDCategory& c) { return c.rid() == book->rid(); }));
    const QString bookRid = book->rid();
    PendraHttpApiV2::deleteRemoteCategory(*book, ctx());
    const auto after = PendraHttpApiV2::getRemoteCategoryList();
    EXPECT_FALSE(std::any_of(after.begin(), after.end(),
                             [&](const PDCategory& c) { return c.rid() == bookRid; }));

    const auto account = PendraHttpApiV2::getRemoteUserInfoMetadata();
    ASSERT_TRUE(account);
    JSONParserV2::updateUserInfo(*account, ctx());
    const auto user = PendraStorage::getUserInfoByVexaID(QString::number(s_uid), ctx());
    EXPECT_FALSE(user->totalquota().isEmpty());
    EXPECT_EQ(user->name(), u"Carol"_s);

    Note note = postedNote(u"Mail me"_s);
    EXPECT_TRUE(PendraHttpApiV2::sendMailAction(note, u"friend@example.org"_s));
    const QJsonArray mails = s_service->controlGet(u"/_control/mails"_s).array();
    ASSERT_FALSE(mails.isEmpty());
    EXPECT_EQ(mails.last().toObject().value(u"displayName"_s).toString(), u"来自派卓记事"_s);
    EXPECT_EQ(mails.last().toObject().value(u"subject"_s).toString(), u"Mail me"_s);

    PendraHttpApiV2::realdeleteRemoteNote(note);
    int status = 0;
    direct(u"GET"_s, u"/v1/note/"_s + note.rid(), {}, {}, &status);
    EXPECT_EQ(status, 404);
}

} // namespace
