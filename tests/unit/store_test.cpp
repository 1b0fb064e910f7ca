/*
 * Exercises the note store through the StoreTest fixture. Each test builds notebooks, notes,
 * attachments and accounts with the fixture helpers or raw SQL, calls PendraStorage operations,
 * then reads rows back through ctx() to check flag columns, counts and derived fields. Results
 * depend on the fixture's current account uid, which setUid switches; tests that expect uid "1001"
 * without calling setUid rely on the account the fixture starts with. Notifications are captured
 * with NotificationRecorder, and one test commits from a worker context on its own thread to show
 * main-context visibility and main-thread delivery.
 */
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "store/notevalues.h"
#include "store/pasteboardforms.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimeZone>
#include <sqlite3.h>

using namespace pendra;
using namespace pendra::test;
using namespace Qt::StringLiterals;

namespace {

// Gives the shared StoreTest fixture the suite name used by every test in this file.
class Store : public StoreTest {};

TEST_F(Store, SchemaHasATableAndColumnPerEntityAttribute) {
    // For each of the five entity descriptions, every declared attribute must exist as a column of
    // the table named after the entity; a failure names it as entity.attribute.
    for (const EntityInfo* e : {&UserInfo::entityInfo(), &PDCategory::entityInfo(),
                                &PDTag::entityInfo(), &Note::entityInfo(), &Attach::entityInfo()}) {
        QStringList columns;
        SqlStatement st = ctx().prepare("PRAGMA table_info(" + QByteArray(e->name) + ")");
        while (st.next())
            columns.append(st.text(1));
        for (int i = 0; i < e->attributeCount; ++i)
            EXPECT_TRUE(columns.contains(QString::fromLatin1(e->attributes[i].name)))
                << e->name << "." << e->attributes[i].name;
    }
    // The store is expected to run in WAL journal mode with synchronous at level 2.
    SqlStatement mode = ctx().prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.next());
    EXPECT_EQ(mode.text(0), u"wal"_s);
    SqlStatement sync = ctx().prepare("PRAGMA synchronous");
    ASSERT_TRUE(sync.next());
    EXPECT_EQ(sync.int64(0), 2); // FULL
}

TEST_F(Store, NewRecordsReadZeroFlagsAndAreFoundAsNewLocally) {
    PDCategory c = makeCategory(u"Inbox"_s);
    // Insert through raw SQL too: the column defaults must give 0 without anyone setting them.
    ASSERT_TRUE(ctx().exec("INSERT INTO Note (uid, title, category) VALUES ('1001', 'raw', 1)"));
    Note n = makeNote(c, u"made"_s);
    // Both the raw row and the helper-made note must read 0 in all three flags and a null
    // realdelete, so these values come from column defaults as well as from the store's own
    // inserts.
    for (const Note& note : ctx().fetch<Note>(nullptr)) {
        EXPECT_EQ(note.value(Note::IsDelete), QVariant(qint64(0)));
        EXPECT_EQ(note.value(Note::IsUpdate), QVariant(qint64(0)));
        EXPECT_EQ(note.value(Note::IsFinish), QVariant(qint64(0)));
        EXPECT_TRUE(note.realdelete().isNull());
    }
    // The raw row uses uid 1001 and category 1, the Inbox made just before it, so both notes count
    // for the current account and both are local changes, as is the never-synced notebook.
    EXPECT_EQ(PendraStorage::queryNoteCountByUserID(), 2);
    EXPECT_EQ(PendraStorage::getLocalChangeNoteList(ctx()).size(), 2);
    EXPECT_EQ(PendraStorage::getLocalChangeCategoryList(ctx()).size(), 1);
    EXPECT_EQ(c.count(), 2) << "adding notes refreshes the notebook's count";
}

// One row of the title table: the content and title handed to addNote, and the title and content
// the stored note must then hold.
struct TitleCase {
    const char* name;
    QString content;
    QString title;
    QString expectedTitle;
    QString expectedContent;
};

TEST_F(Store, AddNoteDerivesTitleAndDefaultContent) {
    const QString c20 = u"abcdefghijklmnopqrst"_s;
    const QString c21 = c20 + u'u';
    // Content of up to 20 characters becomes the whole title, while 21 characters give only the
    // first 19; an empty title is treated like a null one, and a given title is kept as is. With
    // no content the body becomes an empty HTML paragraph and the title stays null.
    const TitleCase cases[] = {
        {"20 characters: whole content", c20, QString(), c20, c20},
        {"21 characters: first 19", c21, QString(), c21.left(19), c21},
        {"empty title derives too", c21, u""_s, c21.left(19), c21},
        {"given title wins", c21, u"Mine"_s, u"Mine"_s, c21},
        {"no content: default body, no title", QString(), QString(), QString(), u"<p>&nbsp;</p>"_s},
    };
    PDCategory c = makeCategory(u"Inbox"_s);
    for (const TitleCase& tc : cases) {
        auto note = PendraStorage::addNote(c, tc.content, QString(), tc.title, ctx());
        ASSERT_TRUE(note) << tc.name;
        auto stored = ctx().fetchById<Note>(note->id());
        EXPECT_EQ(stored->title(), tc.expectedTitle) << tc.name;
        EXPECT_EQ(stored->content(), tc.expectedContent) << tc.name;
        EXPECT_EQ(stored->uid(), u"1001"_s);
        // A new note's creation and update times match, and ordercreatedatemonth is midnight on
        // the first day of the creation month; e.g. a note made late on the 17th gets the 1st of
        // that month at 00:00.
        EXPECT_EQ(stored->createtime(), stored->updatetime());
        const QDate month = stored->createtime().date();
        EXPECT_EQ(stored->ordercreatedatemonth(),
                  QDate(month.year(), month.month(), 1).startOfDay());
        // A null version marks the note as never synced.
        EXPECT_TRUE(stored->version().isNull());
    }
}

TEST_F(Store, AbstractIsTheConvertedExcerpt) {
    PDCategory c = makeCategory(u"Inbox"_s);
    // The 999-character content keeps all 999 characters in the abstract, while 999 x's plus a y
    // (1000 characters) keep only the 999 x's, so the excerpt is capped at 999 characters.
    auto n999 = PendraStorage::addNote(c, QString(999, u'x'), {}, u"t"_s, ctx());
    auto n1000 = PendraStorage::addNote(c, QString(999, u'x') + u'y', {}, u"t"_s, ctx());
    EXPECT_EQ(ctx().fetchById<Note>(n999->id())->abstracts().size(), 999);
    EXPECT_EQ(ctx().fetchById<Note>(n1000->id())->abstracts(), QString(999, u'x'));
}

TEST_F(Store, DeleteNoteToTrashDependsOnServiceId) {
    NotificationRecorder events({notifications::kNoteChangeFinish});
    PDCategory c = makeCategory(u"Inbox"_s);
    Note local = makeNote(c, u"local"_s);
    // A note without a rid is only marked isDelete; isFinish stays 0. The single notification
    // carries the note's URI representation under kKeyNote.
    PendraStorage::deleteNoteByStatus(local, ctx());
    auto stored = ctx().fetchById<Note>(local.id());
    EXPECT_EQ(stored->isDelete(), 1);
    EXPECT_EQ(stored->isFinish(), 0);
    ASSERT_EQ(events.received.size(), 1);
    EXPECT_EQ(events.received[0].userInfo->value(notifications::kKeyNote).toString(),
              PendraStorage::uriRepresentation(local, ctx()));
    PendraStorage::deleteNoteByStatus(local, ctx()); // nothing left to send: no change
    EXPECT_EQ(events.received.size(), 1);

    // With a rid set, trashing also sets isFinish to 1, and with both notes now trashed the
    // notebook count drops to 0 while the trash holds 2.
    Note synced = makeNote(c, u"synced"_s);
    synced.setRid(u"n-1"_s);
    ctx().save(synced);
    PendraStorage::deleteNoteByStatus(synced, ctx());
    EXPECT_EQ(ctx().fetchById<Note>(synced.id())->isFinish(), 1);
    EXPECT_EQ(ctx().fetchById<PDCategory>(c.id())->count(), 0);
    EXPECT_EQ(PendraStorage::queryTrashCountByUserID(), 2);
}

TEST_F(Store, DeletedNotebookTrashesItsNotesAndRestoreUsesDefaultNotebook) {
    // makeCategory's third argument sets ndefault, so def is the notebook a restore falls back to.
    PDCategory def = makeCategory(u"Default"_s, 0, 1);
    PDCategory doomed = makeCategory(u"Doomed"_s);
    PDCategory child = makeCategory(u"Child"_s);
    child.setParent(doomed.id());
    ctx().save(child);
    Note a = makeNote(doomed, u"a"_s);
    Note b = makeNote(doomed, u"b"_s);
    b.setRid(u"r-b"_s);
    ctx().save(b);
    Note inChild = makeNote(child, u"c"_s);

    // Deleting the notebook trashes its own notes: a has no rid and keeps isFinish 0, while b has
    // a rid and gets isFinish 1. The note in the sub-notebook is not trashed.
    PendraStorage::deleteCategoryAndNote(doomed, ctx());
    EXPECT_EQ(ctx().fetchById<Note>(a.id())->isFinish(), 0);
    EXPECT_EQ(ctx().fetchById<Note>(b.id())->isFinish(), 1);
    EXPECT_EQ(ctx().fetchById<Note>(inChild.id())->isDelete(), 0) << "sub-notebooks untouched";
    EXPECT_EQ(PendraStorage::queryTrashCountByUserID(), 2);

    // The list holds a fetched copy, so the restore below acts on the row as the permanent delete
    // left it.
    QList<Note> toRestore{*ctx().fetchById<Note>(a.id())};
    PendraStorage::deleteNoteFromTrash(toRestore, ctx());
    EXPECT_EQ(PendraStorage::queryTrashCountByUserID(), 1) << "deleted for good leaves the trash";
    // The note's notebook is gone, so the restore puts it into the notebook chosenDefaultNotebook
    // resolves to, here def. It also clears realdelete and isDelete, sets isUpdate for the next
    // sync, and raises def's count to 1.
    PendraStorage::restoreNoteFromTrash(toRestore, settings::chosenDefaultNotebook(), ctx());
    auto restored = ctx().fetchById<Note>(a.id());
    EXPECT_TRUE(restored->realdelete().isNull());
    EXPECT_EQ(restored->isDelete(), 0);
    EXPECT_EQ(restored->category(), def.id());
    EXPECT_EQ(restored->isUpdate(), 1);
    EXPECT_EQ(ctx().fetchById<PDCategory>(def.id())->count(), 1);

    // A restored note can be trashed again and joins b in the trash.
    PendraStorage::deleteNoteByStatus(*restored, ctx());
    EXPECT_EQ(PendraStorage::queryTrashCountByUserID(), 2) << "trashed again shows in the trash";
}

TEST_F(Store, NotebookSortOrders) {
    PDCategory b = makeCategory(u"b"_s);
    PDCategory a = makeCategory(u"a"_s);
    PDCategory defB = makeCategory(u"b"_s, 0, 1);
    PDCategory big = makeCategory(u"z-big"_s);
    makeNote(big, u"1"_s);
    makeCategory(u"shared"_s, 1);
    // Lists the names of access-level-0 notebooks in the requested order, adding an asterisk to
    // the one with ndefault set; the shared notebook made with level 1 never appears.
    auto names = [&](const QString& order) {
        QStringList out;
        for (const PDCategory& c : PendraStorage::getCategoryListByAccesslevel(0, order, ctx()))
            out.append(c.name() + (c.ndefault() ? u"*"_s : u""_s));
        return out;
    };
    // A null order sorts by name ascending, and of the two notebooks named b the ndefault one
    // comes first; "name" gives the same list.
    EXPECT_EQ(names(QString()), (QStringList{u"a"_s, u"b*"_s, u"b"_s, u"z-big"_s}));
    EXPECT_EQ(names(u"name"_s), names(QString()));
    // by count, equal counts in descending name order, ndefault breaking the last ties
    EXPECT_EQ(names(u"count"_s), (QStringList{u"z-big"_s, u"b*"_s, u"b"_s, u"a"_s}));
    // Any other order string is only checked for putting the ndefault notebook first.
    EXPECT_EQ(names(u"other"_s).first(), u"b*"_s);
    // These locals exist only to create rows; Q_UNUSED silences the warnings.
    Q_UNUSED(a);
    Q_UNUSED(b);
    Q_UNUSED(defB);
}

TEST_F(Store, DefaultNotebookRule) {
    PDCategory def = makeCategory(u"Default"_s, 0, 1);
    PDCategory chosen = makeCategory(u"Chosen"_s);
    // With no preference stored, the notebook with ndefault set is chosen.
    EXPECT_EQ(PendraStorage::getDefaultCategory(settings::chosenDefaultNotebook(), ctx())->id(),
              def.id());

    Preferences& prefs = Preferences::standard();
    // A preference that is only whitespace is ignored.
    prefs.setObject(u" \t "_s, settings::kDefaultSaveNoteCategoryId);
    EXPECT_EQ(PendraStorage::getDefaultCategory(settings::chosenDefaultNotebook(), ctx())->id(),
              def.id())
        << "blank preference";
    // A preference holding a notebook's URI representation selects that notebook until it is
    // deleted.
    prefs.setObject(PendraStorage::uriRepresentation(chosen, ctx()),
                    settings::kDefaultSaveNoteCategoryId);
    EXPECT_EQ(PendraStorage::getDefaultCategory(settings::chosenDefaultNotebook(), ctx())->id(),
              chosen.id());
    PendraStorage::deleteEntity(chosen, ctx());
    EXPECT_EQ(PendraStorage::getDefaultCategory(settings::chosenDefaultNotebook(), ctx())->id(),
              def.id())
        << "a chosen notebook that is gone falls back";
    // Cleared so the account switch below is checked without a chosen notebook.
    prefs.removeObjectForKey(settings::kDefaultSaveNoteCategoryId);

    // Account -1 has no ndefault notebook, so the first private notebook wins over the second and
    // over the shared one, even though the shared one was made first.
    setUid(u"-1"_s);
    makeCategory(u"shared first"_s, 1);
    PDCategory first = makeCategory(u"first private"_s);
    makeCategory(u"second private"_s);
    EXPECT_EQ(PendraStorage::getDefaultCategory(settings::chosenDefaultNotebook(), ctx())->id(),
              first.id());
}

TEST_F(Store, NoAccountMatchesRecordsWithoutUid) {
    PDCategory c = makeCategory(u"mine"_s);
    makeNote(c, u"mine"_s, u"t"_s);
    // A null uid stands for no account: the 1001 note stops counting, new records get a null uid,
    // and every query then matches only those null-uid records.
    setUid(QString());
    EXPECT_EQ(PendraStorage::queryNoteCountByUserID(), 0);
    PDCategory orphanCat = makeCategory(u"orphan"_s);
    EXPECT_TRUE(orphanCat.uid().isNull());
    Note orphan = makeNote(orphanCat, u"orphan"_s, u"t"_s);
    EXPECT_TRUE(orphan.uid().isNull());
    EXPECT_EQ(PendraStorage::queryNoteCountByUserID(), 1);
    // makeNote's third argument is the tag, so "T" matches the orphan's "t" regardless of case.
    EXPECT_EQ(PendraStorage::getNoteCountByTag(u"T"_s), 1);
    EXPECT_EQ(PendraStorage::getCategoryListByAccesslevel(0, {}, ctx()).size(), 1);
    EXPECT_EQ(PendraStorage::getAllSimpleNoteArray(ctx()).first().title(), u"orphan"_s);
}

TEST_F(Store, CountsAndSyncQueriesFollowTheFlags) {
    PDCategory c = makeCategory(u"Inbox"_s);
    Note fresh = makeNote(c, u"fresh"_s);
    Note inStep = makeNote(c, u"in step"_s);
    inStep.setRid(u"r1"_s);
    inStep.setVersion(u"1"_s);
    inStep.setPdimportance(u"1"_s);
    ctx().save(inStep);
    Note changed = makeNote(c, u"changed"_s);
    changed.setRid(u"r2"_s);
    changed.setVersion(u"1"_s);
    ctx().save(changed);
    // changed becomes a local edit and is marked as recently opened.
    PendraStorage::updateNoteBystatus(changed, ctx());
    PendraStorage::updateNoteLastOpenDate(changed, ctx());
    Note trashed = makeNote(c, u"trashed"_s);
    trashed.setRid(u"r3"_s);
    trashed.setVersion(u"1"_s);
    ctx().save(trashed);
    PendraStorage::deleteNoteByStatus(trashed, ctx());
    Note gone = makeNote(c, u"gone"_s);
    gone.setRid(u"r4"_s);
    gone.setVersion(u"1"_s);
    ctx().save(gone);
    // gone is removed permanently without being trashed first, so it belongs only in the
    // real-delete list.
    QList<Note> goneList{gone};
    PendraStorage::deleteNoteFromTrash(goneList, ctx());
    // The other account's notebook and note must not count in any 1001 query below.
    setUid(u"other"_s);
    PDCategory theirs = makeCategory(u"theirs"_s);
    makeNote(theirs, u"theirs"_s);
    // Switched back so every count below is for account 1001 alone.
    setUid(u"1001"_s);

    EXPECT_EQ(PendraStorage::queryNoteCountByUserID(), 4);
    EXPECT_EQ(PendraStorage::queryTrashCountByUserID(), 1);
    // Only inStep has pdimportance "1", so exactly one note is starred; only changed was opened,
    // so one note is recent.
    EXPECT_EQ(PendraStorage::queryStaredCountByUserID(), 1);
    EXPECT_EQ(PendraStorage::queryUnSyncCountByUserID(), 2);
    EXPECT_EQ(PendraStorage::queryRecentOpenCountByUserID(), 1);
    EXPECT_EQ(PendraStorage::getNoteCountByCategory(c, ctx()), 4);

    QStringList titles;
    for (const Note& n : PendraStorage::getLocalChangeNoteList(ctx()))
        titles.append(n.title());
    titles.sort();
    // inStep is synced and unchanged, so it is not a local change; gone shows in the real-delete
    // list instead.
    EXPECT_EQ(titles, (QStringList{u"changed"_s, u"fresh"_s, u"trashed"_s}));
    ASSERT_EQ(PendraStorage::getLocalRealDeleteNoteList(ctx()).size(), 1);
    EXPECT_EQ(PendraStorage::getLocalRealDeleteNoteList(ctx()).first().id(), gone.id());
    EXPECT_EQ(PendraStorage::getLocalCategoryRidList(ctx()).size(), 1);
    Q_UNUSED(fresh);
}

TEST_F(Store, ContainsIsUnicodeCaseInsensitive) {
    PDCategory c = makeCategory(u"Inbox"_s);
    // Tags are matched as substrings of the tag string, so one note can carry several
    // comma-separated tags.
    makeNote(c, u"1"_s, u"Ärger,Привет"_s);
    makeNote(c, u"2"_s, u"HELLO"_s);
    // Case folding reaches beyond ASCII (Ä and Cyrillic), a fragment like "ell" finds HELLO, and
    // an empty pattern matches nothing.
    EXPECT_EQ(PendraStorage::getNoteCountByTag(u"äRGER"_s), 1);
    EXPECT_EQ(PendraStorage::getNoteCountByTag(u"пРИВЕТ"_s), 1);
    EXPECT_EQ(PendraStorage::getNoteCountByTag(u"ell"_s), 1);
    EXPECT_EQ(PendraStorage::getNoteCountByTag(u""_s), 0);
    EXPECT_EQ(PendraStorage::getNoteArrayByTag(u"hello"_s, ctx()).size(), 1);
}

TEST_F(Store, AccountsSignInReusesTheRecordOfTheSameId) {
    // The numeric id 42.0 is stored as the string "42" in vexaid.
    auto first = PendraStorage::loginUserInfoByDict({{u"id"_s, 42.0},
                                                     {u"nickName"_s, u"Ann"_s},
                                                     {u"token"_s, u"t1"_s},
                                                     {u"loginname"_s, u"ann@x"_s}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->vexaid(), u"42"_s);
    auto second = PendraStorage::loginUserInfoByDict({{u"id"_s, u"7"_s},
                                                      {u"nickName"_s, u"Bob"_s},
                                                      {u"token"_s, u"t2"_s},
                                                      {u"loginname"_s, u"bob@x"_s}});
    // The string id "42" finds the record made from the numeric id, so the account is reused
    // rather than duplicated and only two accounts exist.
    auto again = PendraStorage::loginUserInfoByDict({{u"id"_s, u"42"_s},
                                                     {u"nickName"_s, u"Ann2"_s},
                                                     {u"token"_s, u"t3"_s},
                                                     {u"loginname"_s, u"ann@x"_s}});
    EXPECT_EQ(again->id(), first->id());
    EXPECT_EQ(PendraStorage::getAllUserInfo(ctx()).size(), 2);
    // The most recent sign-in is current, so its token is t3.
    auto current = PendraStorage::getCurrentUser();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->token(), u"t3"_s);
    // A result without an id returns null and leaves the current account unchanged.
    EXPECT_FALSE(PendraStorage::loginUserInfoByDict({{u"token"_s, u"x"_s}}))
        << "a sign-in result without an id selects nothing";
    EXPECT_EQ(PendraStorage::getCurrentUser()->id(), first->id());

    UserInfo bob = *PendraStorage::getUserInfoByName(u"bob@x"_s);
    PendraStorage::changeSelectedUserInfo(bob, ctx());
    EXPECT_EQ(PendraStorage::getCurrentUser()->loginname(), u"bob@x"_s);
    EXPECT_EQ(PendraStorage::getUserInfoByVexaID(u"7"_s, ctx())->name(), u"Bob"_s);

    // With every account marked selected, getCurrentUser refuses to pick one.
    ASSERT_TRUE(ctx().exec("UPDATE UserInfo SET selected = 1"));
    EXPECT_FALSE(PendraStorage::getCurrentUser()) << "two selected accounts: none is current";
    // Signing out bob leaves ann as the current account.
    PendraStorage::loginOutByUserInfo(bob, ctx());
    EXPECT_EQ(PendraStorage::getCurrentUser()->loginname(), u"ann@x"_s);

    // The record is found by userId; createTime is parsed as UTC, isVip becomes 1, and the quotas
    // are stored as strings, 100 giving "100" and 12.5 giving "12.5".
    PendraStorage::updateUserInfoByDict({{u"userId"_s, 42},
                                         {u"createTime"_s, u"2020-03-04T05:06:07Z"_s},
                                         {u"isVip"_s, true},
                                         {u"nickName"_s, u"Annie"_s},
                                         {u"totalQuota"_s, 100},
                                         {u"usedQuota"_s, 12.5}},
                                        ctx());
    auto ann = PendraStorage::getUserInfoByVexaID(u"42"_s, ctx());
    EXPECT_EQ(ann->createtime(), QDateTime(QDate(2020, 3, 4), QTime(5, 6, 7), QTimeZone::utc()));
    EXPECT_EQ(ann->isvip().toInt(), 1);
    EXPECT_EQ(ann->name(), u"Annie"_s);
    EXPECT_EQ(ann->totalquota(), u"100"_s);
    EXPECT_EQ(ann->usedquota(), u"12.5"_s);
    Q_UNUSED(second);
}

TEST_F(Store, IdentifierUrisResolveOnlyInTheirOwnStore) {
    PDCategory c = makeCategory(u"Inbox"_s);
    Note n = makeNote(c, u"n"_s);
    const QString uri = PendraStorage::uriRepresentation(n, ctx());
    EXPECT_TRUE(uri.startsWith(u"x-coredata://"_s + ctx().storeUuid() + u"/Note/p"_s));
    EXPECT_EQ(PendraStorage::existingObject<Note>(uri, ctx())->title(), u"n"_s);
    // The same URI asked for as a notebook resolves to nothing, since the entity name must match.
    EXPECT_FALSE(PendraStorage::existingObject<PDCategory>(uri, ctx())) << "wrong entity";
    QString foreign = uri;
    // Swapping in a different store UUID makes the URI unresolvable here.
    foreign.replace(ctx().storeUuid(), u"00000000-0000-0000-0000-000000000000"_s);
    EXPECT_FALSE(PendraStorage::managedObjectIDForURIRepresentation(foreign, ctx()));
    // Rejected forms: empty, the scheme alone, an extra path segment, and the last character of
    // the key replaced by -3.
    const QStringList bads{u""_s, u"x-coredata://"_s, uri + u"/x"_s,
                           uri.left(uri.size() - 1) + u"-3"_s};
    for (const QString& bad : bads)
        EXPECT_FALSE(PendraStorage::managedObjectIDForURIRepresentation(bad, ctx()))
            << bad.toStdString();

    // The pasteboard URL data round-trips to the note but never yields an attachment.
    const QByteArray clip = PasteboardForms::urlData(n, ctx());
    EXPECT_EQ(PasteboardForms::noteFromUrlData(clip, ctx())->id(), n.id());
    EXPECT_FALSE(PasteboardForms::attachFromUrlData(clip, ctx()));
}

TEST_F(Store, AttachmentValuesAndQueries) {
    PDCategory c = makeCategory(u"Inbox"_s);
    Note n = makeNote(c, u"n"_s);
    // addAttch sets the type to attachment and keeps the fractional size.
    auto file = PendraStorage::addAttch(n, u"a.pdf"_s, 10.5, ctx());
    EXPECT_EQ(file->type(), u"attachment"_s);
    EXPECT_DOUBLE_EQ(ctx().fetchById<Attach>(file->id())->size(), 10.5);
    Attach image;
    image.setNote(n.id());
    image.setName(u"pic.png"_s);
    image.setType(u"image"_s);
    image.setUid(u"1001"_s);
    image.setRid(u"att-1"_s);
    image.setVersion(u"1"_s);
    image.setUrl(u"http://files.example/att-1.png?x=1"_s);
    ctx().save(image);
    Attach foreign;
    foreign.setNote(n.id());
    foreign.setName(u"other.doc"_s);
    foreign.setType(u"attachment"_s);
    // A uid of 999 makes this file belong to another account.
    foreign.setUid(u"999"_s);
    ctx().save(foreign);
    auto removed = PendraStorage::addAttch(n, u"gone.txt"_s, 1, ctx());
    // Trashed by status, so its name no longer counts as taken.
    PendraStorage::deleteAttachByStatus(*removed, ctx());

    EXPECT_EQ(NoteValues::existAttachs(n, ctx()).size(), 1);
    EXPECT_EQ(NoteValues::allAttachs(n, ctx()).size(), 2);
    EXPECT_EQ(NoteValues::existAttachCount(n, ctx()), 2) << "counts other accounts' files too";
    EXPECT_TRUE(NoteValues::existSameNameAttach(n, u"a.pdf"_s, ctx()));
    EXPECT_FALSE(NoteValues::existSameNameAttach(n, u"gone.txt"_s, ctx()));
    EXPECT_EQ(PendraStorage::getRemoteAttachList(ctx()).size(), 1);
    // An uppercase file name still finds the image whose URL holds att-1.png followed by a query
    // string.
    EXPECT_EQ(PendraStorage::getAttachByURL(u"ATT-1.PNG"_s, ctx())->id(), image.id());
    // image has a rid and foreign belongs to another account, so neither is a local change.
    EXPECT_EQ(PendraStorage::getLocalChangeAttachList(ctx()).size(), 1) << "only a.pdf is new";
}

TEST_F(Store, WorkerContextCommitsAreSeenByTheMainContextAndNotifyOnMain) {
    PDCategory c = makeCategory(u"Inbox"_s);
    Note n = makeNote(c, u"before"_s);
    n.setRid(u"r"_s);
    ctx().save(n);
    NotificationRecorder events({notifications::kNoteChangeFinish});
    QThread* mainThread = QThread::currentThread();
    QThread* deliveredOn = nullptr;
    // Records the thread each notification arrives on, so delivery on the main thread can be
    // checked.
    NotificationCenter::defaultCenter().addObserver(
        &events, notifications::kNoteChangeFinish,
        [&](const Notification&) { deliveredOn = QThread::currentThread(); });

    // ASSERT_* in this lambda only returns from the lambda; a failure still fails the test.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        auto wctx = PendraStorage::shareInstanse().newWorkerContext();
        ASSERT_TRUE(wctx);
        // The note is found by its rid "r", set above on the main context.
        auto note = PendraStorage::getNoteByEntityID(u"r"_s, *wctx);
        ASSERT_TRUE(note);
        note->setTitle(u"after"_s);
        PendraStorage::updateNoteBystatus(*note, *wctx);
    }));
    worker->start();
    worker->wait();
    // Right after the worker ends the main context reads the new title, with no event processing
    // needed.
    EXPECT_EQ(ctx().fetchById<Note>(n.id())->title(), u"after"_s);
    EXPECT_TRUE(events.received.isEmpty())
        << "queued to the main thread, not delivered on the worker";
    // The notification posted by the worker sits in the main event queue until it is processed
    // here.
    QCoreApplication::processEvents();
    ASSERT_EQ(events.received.size(), 1);
    EXPECT_EQ(deliveredOn, mainThread);
}

TEST_F(Store, SavingWritesOnlyChangedAttributes) {
    PDCategory c = makeCategory(u"Inbox"_s);
    Note n = makeNote(c, u"t"_s);
    // Both copies come from one fetch and each changes a different attribute; if a save wrote the
    // whole row, saving copyB would put the old title back.
    Note copyA = *ctx().fetchById<Note>(n.id());
    Note copyB = copyA;
    copyA.setTitle(u"title from A"_s);
    copyB.setTag(u"tag-from-b"_s);
    ASSERT_TRUE(ctx().save(copyA));
    ASSERT_TRUE(ctx().save(copyB));
    auto stored = ctx().fetchById<Note>(n.id());
    EXPECT_EQ(stored->title(), u"title from A"_s);
    EXPECT_EQ(stored->tag(), u"tag-from-b"_s);
}

} // namespace
