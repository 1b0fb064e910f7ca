/*
 * Tests how service JSON is mapped into the store by JSONParserV2, SyncSummary and a few
 * PendraHttpApiV2 helpers. The checks cover wire dates, category lists, notes with tags and
 * attachments, summary reading, rejection of malformed objects without partial writes, attachment
 * reconciliation and note-version moves on attachment replies. It also tests that storing cost
 * grows linearly and that out-of-range numbers are ignored. The JsonMapping fixture sets the
 * current account to 10001 before each test, so the "userId":10001 fields in the JSON name the
 * signed-in account. Results are read back from the same ctx() the parser wrote to.
 */
#include "store/ioutils.h"
#include "store/notevalues.h"
#include "sync/jsonparserv2.h"
#include "sync/pendrahttpapiv2.h"
#include "sync/syncsummary.h"
#include "testenv.h"
#include "text/stringutil.h"

#include <QDir>
#include <QJsonDocument>
#include <QTimeZone>
#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace pendra;

namespace {

// Invalid or non-object JSON gives an empty QJsonObject, which is how the malformed cases reach
// the parser.
QJsonObject obj(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
QJsonArray arr(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

class JsonMapping : public test::StoreTest {
protected:
    // Without this account id, the uid checks of "10001" on notes and attachments would have
    // nothing to match.
    void SetUp() override {
        StoreTest::SetUp();
        setUid(u"10001"_s);
    }
    // Returns no value when the parser refuses the object. The tests rely on a refusal changing
    // nothing in the store.
    std::optional<Note> apply(const char* json, Note* entity = nullptr) {
        return JSONParserV2::dict2Note(obj(json), entity, false, ctx());
    }
    PDCategory category(const QString& rid) {
        return *PendraStorage::getCategoryByEntityID(rid, ctx());
    }
};

// Only the "yyyy-MM-ddTHH:mm:ssZ" form is accepted, and it round-trips through coverDate2Str. A
// space separator, an offset or free text gives an invalid date.
TEST(WireDates, ParseInGmtAndRejectOtherText) {
    const QDateTime t = JSONParserV2::coverStringToDate(u"2012-05-01T08:30:00Z"_s);
    ASSERT_TRUE(t.isValid());
    EXPECT_EQ(t.toUTC(), QDateTime(QDate(2012, 5, 1), QTime(8, 30), QTimeZone::utc()));
    EXPECT_EQ(PendraHttpApiV2::coverDate2Str(t), u"2012-05-01T08:30:00Z"_s);
    for (const QString& bad :
         {u""_s, u"2012-05-01 08:30:00"_s, u"2012-05-01T08:30:00+02:00"_s, u"yesterday"_s})
        EXPECT_FALSE(JSONParserV2::coverStringToDate(bad).isValid()) << bad.toStdString();
    // The digest is upper-case hex, matching the note checksum check further on.
    EXPECT_EQ(md5HexDigest(u"abc"_s), u"900150983CD24FB0D6963F7D28E17F72"_s);
    // A null version is written literally as "(null)" inside the quotes.
    EXPECT_EQ(PendraHttpApiV2::ifMatchValue(QString()), u"\"version:(null)\""_s);
    EXPECT_EQ(PendraHttpApiV2::ifMatchValue(u"12"_s), u"\"version:12\""_s);
}

TEST_F(JsonMapping, CategoryListLinksParentsOnlyWhenTheyComeFirst) {
    // The child comes first, so its parent is not yet stored when it is mapped and its parent link
    // stays 0. "type":"default" gives ndefault 1, "public" gives access level 1 and "private"
    // gives 0.
    const auto first = JSONParserV2::json2CategoryByList(
        arr(R"([{"id":"child","name":"Child","parentId":"parent","version":"1","userId":10001,"accessLevel":"private"},
                {"id":"parent","name":"Parent","parentId":"","version":"1","userId":10001,"type":"default","accessLevel":"public"}])"),
        ctx());
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(category(u"child"_s).parent(), 0);
    const PDCategory parent = category(u"parent"_s);
    EXPECT_EQ(parent.ndefault(), 1);
    EXPECT_EQ(parent.accesslevel(), 1);
    EXPECT_EQ(category(u"child"_s).accesslevel(), 0);

    // Same version: local edits stay. New version: applied, and now the parent is known.
    PDCategory child = category(u"child"_s);
    child.setName(u"Local name"_s);
    ctx().save(child);
    // The same version "1" is skipped, so the local rename survives. Version "2" is applied, and
    // by then the parent exists, so the link is set.
    JSONParserV2::json2CategoryByList(
        arr(R"([{"id":"child","name":"Child","parentId":"parent","version":"1","userId":10001}])"),
        ctx());
    EXPECT_EQ(category(u"child"_s).name(), u"Local name"_s);
    JSONParserV2::json2CategoryByList(
        arr(R"([{"id":"child","name":"Child 2","parentId":"parent","version":"2","userId":10001}])"),
        ctx());
    EXPECT_EQ(category(u"child"_s).name(), u"Child 2"_s);
    EXPECT_EQ(category(u"child"_s).parent(), parent.id());
    EXPECT_EQ(PendraStorage::getLocalCategoryRidList(ctx()).size(), 2);
}

TEST_F(JsonMapping, NoteFieldsTagsNullsAndChecksum) {
    JSONParserV2::json2CategoryByList(
        arr(R"([{"id":"c1","name":"Inbox","version":"1","userId":10001}])"), ctx());
    // The tags array is stored joined with commas, and each tag is also stored on its own. JSON
    // null strings become empty but non-null. "deleted":true becomes 1, and the importance string
    // is kept as written.
    const auto note = apply(R"({"id":"n1","title":"Hello","tags":["a","b"],"content":"<p>hi</p>",
        "createTime":"2012-05-01T08:30:00Z","updateTime":"2013-01-31T23:59:59Z","version":"7","encrypted":0,
        "passwordHint":null,"sourceUrl":null,"importance":"1","userId":10001,"deleted":true,"categoryId":"c1"})");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->rid(), u"n1"_s);
    EXPECT_EQ(note->tag(), u"a,b"_s);
    EXPECT_TRUE(PendraStorage::checkTagExist(u"a"_s, ctx()));
    EXPECT_TRUE(PendraStorage::checkTagExist(u"b"_s, ctx()));
    EXPECT_EQ(note->passwordhint(), u""_s);
    EXPECT_FALSE(note->passwordhint().isNull());
    EXPECT_EQ(note->sourceurl(), u""_s);
    // The checksum is the upper-case MD5 of the raw HTML content, not of its plain text.
    EXPECT_EQ(note->checksum(), md5HexDigest(u"<p>hi</p>"_s));
    EXPECT_EQ(note->checksum(), note->checksum().toUpper());
    EXPECT_EQ(note->uid(), u"10001"_s);
    EXPECT_EQ(note->isDelete(), 1);
    EXPECT_EQ(note->pdimportance(), u"1"_s);
    EXPECT_EQ(note->category(), category(u"c1"_s).id());
    EXPECT_EQ(note->ordercreatedatemonth(), PendraStorage::monthOf(note->createtime()));
    // trimmed() is needed because converting "<p>hi</p>" leaves a space after the closing tag.
    EXPECT_EQ(note->abstracts().trimmed(), u"hi"_s);

    // An empty tag array keeps the tags; an unknown notebook id clears the notebook.
    const auto again = apply(
        R"({"id":"n1","title":"Hello","tags":[],"content":"<p>hi</p>","categoryId":"nope","userId":10001})");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id(), note->id());
    EXPECT_EQ(again->tag(), u"a,b"_s);
    EXPECT_EQ(again->category(), 0);
    EXPECT_EQ(ctx().count("Note", "1", {}), 1);
}

// The summary keeps only entries with a non-empty string id; anything that is not a JSON object
// reads as no summary at all, so the sync removes nothing on its strength.
TEST(SummaryReading, KeepsUsableEntriesAndRejectsWhatIsNotAnObject) {
    // Text that is empty, malformed, truncated, or valid JSON but not an object must give no
    // summary.
    const char* unreadable[] = {
        "", "not json", "[]", "\"text\"", R"({"metadata":[)", "{\"metadata\":[{\"id\":\"\xff\"}]}"};
    for (const char* text : unreadable)
        EXPECT_FALSE(SyncSummary::parse(QByteArray(text))) << text;

    // All 8 metadata entries are counted, but only the 3 with a non-empty string id are kept. A
    // numeric or null version reads as empty. Categories are kept as raw values, so the number 7
    // still counts.
    const auto s = SyncSummary::parse(QByteArray(R"({
        "categories": [{"id": "c1", "name": "Inbox"}, 7],
        "metadata": [
            {"id": "n1", "version": "3"},
            {"id": "n\u00e9\"2", "version": 4},
            {"id": 5, "version": "1"},
            {"id": "", "version": "1"},
            {"version": "1"},
            "n6",
            null,
            {"id": "n8", "version": null, "id2": "x"}
        ]})"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->hasMetadata);
    EXPECT_EQ(s->metadataSize, 8);
    ASSERT_EQ(s->notes.size(), 3);
    EXPECT_EQ(s->notes[0].id, u"n1"_s);
    EXPECT_EQ(s->notes[0].version, u"3"_s);
    EXPECT_EQ(s->notes[1].id, u"n\u00e9\"2"_s);
    EXPECT_TRUE(s->notes[1].version.isEmpty());
    EXPECT_EQ(s->notes[2].id, u"n8"_s);
    EXPECT_TRUE(s->notes[2].version.isEmpty());
    ASSERT_EQ(s->categories.size(), 2);
    EXPECT_EQ(s->categories[0].toObject().value(u"name"_s).toString(), u"Inbox"_s);

    // metadata is treated as present only when it is an array, even an empty one. A non-array
    // categories value gives none.
    const struct {
        const char* text;
        bool hasMetadata;
        qsizetype categories;
    } shapes[] = {
        {R"({})", false, 0},
        {R"({"metadata": {"id": "n1"}, "categories": "c1"})", false, 0},
        {R"({"metadata": [], "categories": []})", true, 0},
        {R"({"metadata": null, "categories": [{"id": "c1"}]})", false, 1},
    };
    for (const auto& c : shapes) {
        const auto shape = SyncSummary::parse(QByteArray(c.text));
        ASSERT_TRUE(shape) << c.text;
        EXPECT_EQ(shape->hasMetadata, c.hasMetadata) << c.text;
        EXPECT_EQ(shape->metadataSize, 0) << c.text;
        EXPECT_TRUE(shape->notes.isEmpty()) << c.text;
        EXPECT_EQ(shape->categories.size(), c.categories) << c.text;
    }
}

TEST_F(JsonMapping, MalformedObjectsChangeNothing) {
    ASSERT_TRUE(apply(R"({"id":"n1","title":"Keep","content":"<p>keep</p>","userId":10001})"));
    // Each object has one field of the wrong type, a wrong attachment entry, or a missing or
    // non-string id. The whole object is refused, leaving the stored "Keep" note as it was and
    // creating no attachments.
    const char* bad[] = {
        R"({"id":"n1","title":5,"content":"x"})",
        R"({"id":"n1","title":"T","tags":{"a":1}})",
        R"({"id":"n1","title":"T","tags":["a",3]})",
        R"({"id":"n1","title":"T","userId":"10001"})",
        R"({"id":"n1","title":"T","attachments":{"id":"a"}})",
        R"({"id":"n1","title":"T","attachments":[{"id":"a","filesize":"12"}]})",
        R"({"id":"n1","title":"T","attachments":[7]})",
        R"({"id":5,"title":"T"})",
        R"({"title":"no id"})",
        R"({})",
    };
    for (const char* json : bad)
        EXPECT_FALSE(apply(json)) << json;
    const auto kept = PendraStorage::getNoteByEntityID(u"n1"_s, ctx());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->title(), u"Keep"_s);
    EXPECT_EQ(ctx().count("Note", "1", {}), 1);
    EXPECT_EQ(ctx().count("Attach", "1", {}), 0);
    PDCategory c;
    // A category with a non-string name is refused before saving, so the entity stays new.
    EXPECT_FALSE(JSONParserV2::dict2Category(obj(R"({"id":"c","name":["x"]})"), c, ctx()));
    EXPECT_TRUE(c.isNew());
}

TEST_F(JsonMapping, AttachmentReconciliation) {
    // The "../../x" filename is stored as written on the attachment. Only the file path derived
    // from it is confined to remote/n1/.
    auto note = apply(R"({"id":"n1","title":"T","content":"","userId":10001,
        "attachments":[{"id":"a1","filename":"one.png","type":"image","filesize":3,"url":"http://f/a1"},
                       {"id":"a2","filename":"../../x","type":"attachment","filesize":4,"url":"http://f/a2"}]})");
    ASSERT_TRUE(note);
    QList<Attach> attachs = ctx().fetch<Attach>("note = ?", {note->id()});
    ASSERT_EQ(attachs.size(), 2);
    for (const Attach& a : attachs)
        EXPECT_EQ(a.uid(), u"10001"_s);
    // A hostile name never leads outside the note's folder.
    const Attach hostile = *std::find_if(attachs.begin(), attachs.end(),
                                         [](const Attach& a) { return a.rid() == u"a2"_s; });
    EXPECT_EQ(hostile.name(), u"../../x"_s);
    const QString path = QDir::cleanPath(IOUtils::remoteAttachPath(hostile, ctx()));
    EXPECT_TRUE(path.startsWith(
        QDir::cleanPath(IOUtils::applicationDocumentsDirectory() + u"/remote/n1/"_s)))
        << path.toStdString();

    // A local attachment not yet uploaded survives; a locally deleted one still listed comes back.
    Attach pending;
    pending.setName(u"pending.txt"_s);
    pending.setNote(note->id());
    pending.setUid(u"10001"_s);
    ctx().save(pending);
    Attach a1 = *std::find_if(attachs.begin(), attachs.end(),
                              [](const Attach& a) { return a.rid() == u"a1"_s; });
    a1.setIsDelete(1);
    ctx().save(a1);

    // The second reply lists only a1. a2 disappears, the pending attachment stays, and the locally
    // deleted a1 row remains while a new a1 row is added. Ordered by id this gives the list
    // checked below.
    note = apply(R"({"id":"n1","title":"T","content":"","userId":10001,
        "attachments":[{"id":"a1","filename":"one.png","type":"image","filesize":3,"url":"http://f/a1"}]})");
    attachs = ctx().fetch<Attach>("note = ?", {note->id()}, "id");
    QStringList seen;
    for (const Attach& a : attachs)
        seen.append(a.rid().isEmpty() ? a.name()
                                      : a.rid() + (a.isDelete() ? u"(deleted)"_s : u""_s));
    EXPECT_EQ(seen, (QStringList{u"a1(deleted)"_s, u"pending.txt"_s, u"a1"_s}));
}

TEST_F(JsonMapping, AttachmentReplyMovesTheNoteVersionOnlyFromTheExpectedOne) {
    struct Case {
        const char* pre;
        QString expected;
    } cases[] = {{"5", u"6"_s}, {"4", u"5"_s}};
    // Each case reapplies the note with version "5" first, so the stored version is 5 before the
    // reply arrives.
    for (const Case& c : cases) {
        auto note = apply(
            R"({"id":"n1","title":"T","content":"<p>no image</p>","version":"5","userId":10001})");
        Attach attach;
        attach.setNote(note->id());
        attach.setName(u"f.txt"_s);
        ctx().save(attach);
        const QByteArray reply =
            QByteArray(
                R"({"id":"a9","filename":"f.txt","type":"attachment","filesize":2,"version":"1",)") +
            R"("url":"http://f/a9","noteVersion":"6","preNoteVersion":")" + c.pre + "\"}";
        // The note moves to noteVersion 6 only when preNoteVersion equals the stored 5. With "4"
        // it stays at 5, while the attachment's URL is taken in both cases.
        ASSERT_TRUE(JSONParserV2::refreshAttachByJsonStr(QJsonDocument::fromJson(reply).object(),
                                                         attach, ctx()));
        EXPECT_EQ(ctx().fetchById<Note>(note->id())->version(), c.expected) << c.pre;
        EXPECT_EQ(ctx().fetchById<Attach>(attach.id())->url(), u"http://f/a9"_s);
        // Removing the attachment lets the next case start from one attachment again.
        ctx().remove(attach);
    }
}

} // namespace

// Storing a note costs work in proportion to its attachments and tags, not to their square:
// counted in SQLite virtual-machine steps (deterministic), for n and 4n of each.
TEST_F(JsonMapping, StoringANoteIsLinearInItsAttachmentsAndTags) {
    // Ids are prefixed with the run's id, so the two runs never share rows and the count below
    // sees only this run's attachments.
    auto steps = [&](int n, const QString& id) {
        QJsonArray attachments, tags;
        for (int i = 0; i < n; ++i) {
            attachments.append(QJsonObject{{u"id"_s, u"%1-a%2"_s.arg(id).arg(i)},
                                           {u"filename"_s, u"f%1.txt"_s.arg(i)},
                                           {u"type"_s, u"attachment"_s},
                                           {u"url"_s, u"http://file.example/%1"_s.arg(i)}});
            tags.append(u"%1-t%2"_s.arg(id).arg(i));
        }
        const QJsonObject note{{u"id"_s, id},          {u"title"_s, u"Many"_s},
                               {u"content"_s, u"x"_s}, {u"version"_s, u"1"_s},
                               {u"tags"_s, tags},      {u"attachments"_s, attachments}};
        qint64 ticks = 0;
        // The callback runs once per 100 SQLite VM instructions and returns 0 so the queries
        // continue. The tick count therefore measures work, not time.
        sqlite3_progress_handler(
            ctx().handle(), 100,
            [](void* count) {
                ++*static_cast<qint64*>(count);
                return 0;
            },
            &ticks);
        // Twice: as a new note, then again over the stored one (the reconciliation path).
        EXPECT_TRUE(JSONParserV2::dict2Note(note, nullptr, false, ctx()));
        EXPECT_TRUE(JSONParserV2::dict2Note(note, nullptr, false, ctx()));
        // The handler is removed before returning, so later statements are not counted and do not
        // touch the local `ticks`.
        sqlite3_progress_handler(ctx().handle(), 0, nullptr, nullptr);
        // Exactly n rows after two passes shows the second pass updated the stored attachments
        // instead of adding copies.
        EXPECT_EQ(ctx().count("Attach", "rid LIKE ?", {QVariant(id + u"-a%"_s)}), n);
        return ticks;
    };
    const qint64 small = steps(500, u"small"_s);
    const qint64 large = steps(2000, u"large"_s);
    // Four times the items: about four times the work (sixteen when quadratic).
    EXPECT_LT(double(large) / double(small), 6.0) << small << " vs " << large;
}

// Numbers far outside what an integer holds (from a broken or hostile service) are never
// converted to integers: importance, file size and the account figures take nothing from them,
// while ordinary numbers are still taken.
TEST_F(JsonMapping, NumbersOutsideTheIntegerRangeAreNotTaken) {
    // Creates account 10001 so that updateUserInfo has a row to change.
    ASSERT_TRUE(PendraStorage::loginUserInfoByDict({{u"id"_s, u"10001"_s},
                                                    {u"token"_s, u"t"_s},
                                                    {u"nickName"_s, u"N"_s},
                                                    {u"loginname"_s, u"n"_s}},
                                                   &ctx()));
    auto account = [&] { return ctx().fetch<UserInfo>("vexaid = ?", {u"10001"_s}).first(); };
    // Splices the raw number text into both importance and filesize. Each call uses a new
    // attachment id "a<i>", so its row is found apart from earlier ones. A refused note reads as
    // "(refused)" and a missing attachment as -1.
    auto noteWith = [&](const QByteArray& importance, const QByteArray& filesize, int i) {
        const QByteArray json =
            R"({"id":"n1","title":"T","content":"","userId":10001,"importance":)" + importance +
            R"(,"attachments":[{"id":"a)" + QByteArray::number(i) +
            R"(","filename":"f","type":"attachment","filesize":)" + filesize + "}]}";
        const auto note = apply(json.constData());
        const QList<Attach> attach = ctx().fetch<Attach>("rid = ?", {u"a%1"_s.arg(i)});
        return std::make_pair(note ? note->pdimportance() : u"(refused)"_s,
                              attach.isEmpty() ? -1.0 : attach.first().size());
    };
    // The same raw number goes into both quotas and isVip. A null isVip reads as "none".
    auto figures = [&](const QByteArray& userId, const QByteArray& n) {
        const QByteArray json = R"({"userId":)" + userId + R"(,"totalQuota":)" + n +
                                R"(,"usedQuota":)" + n + R"(,"isVip":)" + n + "}";
        JSONParserV2::updateUserInfo(obj(json.constData()), ctx());
        const UserInfo u = account();
        return std::make_tuple(u.totalquota(), u.usedquota(),
                               u.isvip().isNull() ? u"none"_s : u.isvip().toString());
    };

    int i = 0;
    // 9.3e18 lies just past the largest signed 64-bit integer, about 9.22e18, and 1e300 far past
    // it. The note is still accepted, but its importance is left empty and its size 0.
    for (const char* text : {"1e300", "-1e300", "9.3e18", "-9.3e18"}) {
        const QByteArray huge(text);
        EXPECT_EQ(noteWith(huge, huge, ++i), std::make_pair(QString(), 0.0)) << huge.constData();
        EXPECT_EQ(figures("10001", huge), std::make_tuple(QString(), QString(), u"none"_s))
            << huge.constData();
        // A huge userId matches no account, so the quota stays empty, as the previous call left
        // it, instead of taking 5.
        figures(huge, "5"); // names no account
        EXPECT_EQ(account().totalquota(), QString()) << huge.constData();
    }
    // In-range numbers are taken. 1073741824 is 2^30, which still fits a 32-bit int.
    EXPECT_EQ(noteWith("2", "1234", ++i), std::make_pair(u"2"_s, 1234.0));
    EXPECT_EQ(figures("10001", "1073741824"),
              std::make_tuple(u"1073741824"_s, u"1073741824"_s, u"1073741824"_s));
}
