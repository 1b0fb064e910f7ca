/*
 * Checks the session operations on notebooks, tags, notes and accounts against a store. Each test
 * asserts both the returned result or error code and what the store holds afterwards. The Ops
 * fixture runs as account 7 with its default notebook Inbox and a notebook Work, and it rereads
 * records through stored() so that each check sees what was saved. Refusal tests run several bad
 * cases in turn and check after each one that nothing changed. AccountOpsTest instead ties the
 * store's account to iLeaf's current user, so signing in and switching accounts also change the
 * account the store serves.
 */
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "session/accountops.h"
#include "session/ileaf.h"
#include "session/notebookops.h"
#include "session/notelistquery.h"
#include "session/noteops.h"
#include "session/tagops.h"
#include "store/notevalues.h"
#include "testenv.h"
#include "text/stringutil.h"

#include <QTimeZone>

using namespace pendra;
using namespace pendra::test;
using namespace Qt::StringLiterals;

namespace {

// An account with its default notebook "Inbox" and a notebook "Work".
class Ops : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setUid(u"7"_s);
        // The third argument 1 makes Inbox the default notebook, as the IsDefault refusals below
        // show.
        m_inbox = makeCategory(u"Inbox"_s, 0, 1);
        m_work = makeCategory(u"Work"_s);
    }
    Note stored(const Note& n) { return *ctx().fetchById<Note>(n.id()); }
    PDCategory stored(const PDCategory& c) { return *ctx().fetchById<PDCategory>(c.id()); }
    QStringList notebookNames() {
        QStringList names;
        for (const PDCategory& c : NotebookOps::list(ctx()))
            names.append(c.name());
        return names;
    }
    QStringList tagNames() {
        QStringList names;
        for (const PDTag& t : PendraStorage::getTagArrayFromDB(ctx()))
            names.append(t.tagname());
        return names;
    }
    PDCategory m_inbox, m_work;
};

// --- notebooks ---

TEST_F(Ops, NotebookRulesRefuseAndChangeNothing) {
    enum class Op { Add, Rename, Remove };
    struct Case {
        const char* name;
        Op op;
        PDCategory* notebook;
        QString newName;
        NotebookOps::Error error;
    } cases[] = {
        {"add a taken name", Op::Add, nullptr, u"Work"_s, NotebookOps::Error::NameTaken},
        {"add a blank name", Op::Add, nullptr, u" \t"_s, NotebookOps::Error::EmptyName},
        {"rename the default", Op::Rename, &m_inbox, u"Other"_s, NotebookOps::Error::IsDefault},
        {"rename to a taken name", Op::Rename, &m_work, u"Inbox"_s, NotebookOps::Error::NameTaken},
        {"rename to a blank name", Op::Rename, &m_work, u"  "_s, NotebookOps::Error::EmptyName},
        {"delete the default", Op::Remove, &m_inbox, {}, NotebookOps::Error::IsDefault},
    };
    Note inInbox = makeNote(m_inbox, u"kept"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The notebook is reread before each case, so the operation works on its stored state.
        PDCategory target = c.notebook ? stored(*c.notebook) : PDCategory();
        NotebookOps::Result r;
        switch (c.op) {
        case Op::Add:
            r = NotebookOps::add(c.newName, false, nullptr, ctx());
            break;
        case Op::Rename:
            r = NotebookOps::rename(target, c.newName, ctx());
            break;
        case Op::Remove:
            r = NotebookOps::remove(target, ctx());
            break;
        }
        EXPECT_EQ(r.error, c.error);
        EXPECT_FALSE(r.value);
        // After every refusal, the notebook list, Work's change flag and the note in Inbox are all
        // as before.
        EXPECT_EQ(notebookNames(), (QStringList{u"Inbox"_s, u"Work"_s}));
        EXPECT_EQ(stored(m_work).isUpdate(), 0);
        EXPECT_EQ(stored(inInbox).isDelete(), 0);
    }
}

TEST_F(Ops, NotebooksAreAddedRenamedAndDeleted) {
    // Added under Work with the flag true, the new notebook records Work as its parent and has
    // access level 1.
    auto sub = NotebookOps::add(u"Plans"_s, true, &m_work, ctx());
    ASSERT_TRUE(sub.ok());
    EXPECT_EQ(stored(*sub.value).parent(), m_work.id());
    EXPECT_EQ(stored(*sub.value).accesslevel(), 1);

    // Keeping its own name is no clash; the change is marked for synchronisation.
    ASSERT_TRUE(NotebookOps::rename(m_work, u"Work"_s, ctx()).ok());
    ASSERT_TRUE(NotebookOps::rename(m_work, u"Jobs"_s, ctx()).ok());
    EXPECT_EQ(stored(m_work).name(), u"Jobs"_s);
    EXPECT_EQ(stored(m_work).isUpdate(), 1);
    EXPECT_EQ(stored(m_work).isFinish(), 1);
    // The old name no longer finds the renamed notebook.
    EXPECT_FALSE(NotebookOps::findByName(u"Work"_s, ctx()));
    EXPECT_TRUE(NotebookOps::add(u"Work"_s, false, nullptr, ctx()).ok()) << "the old name is free";

    Note note = makeNote(m_work, u"goes with it"_s);
    // Removing a notebook marks its notes deleted but leaves its sub-notebooks in place.
    ASSERT_TRUE(NotebookOps::remove(m_work, ctx()).ok());
    EXPECT_FALSE(NotebookOps::findByName(u"Jobs"_s, ctx()));
    EXPECT_EQ(stored(note).isDelete(), 1);
    EXPECT_TRUE(NotebookOps::findByName(u"Plans"_s, ctx())) << "sub-notebooks stay";
    // A deleted notebook's name can be used again.
    EXPECT_TRUE(NotebookOps::add(u"Jobs"_s, false, nullptr, ctx()).ok());
}

TEST_F(Ops, NotebookNamesAreUniquePerAccount) {
    // Account 8 sees none of account 7's notebooks and may use the name Work for its own.
    setUid(u"8"_s);
    EXPECT_TRUE(notebookNames().isEmpty());
    EXPECT_FALSE(NotebookOps::findByName(u"Work"_s, ctx()));
    ASSERT_TRUE(NotebookOps::add(u"Work"_s, false, nullptr, ctx()).ok());
    EXPECT_EQ(NotebookOps::add(u"Work"_s, false, nullptr, ctx()).error,
              NotebookOps::Error::NameTaken);
    setUid(u"7"_s);
    EXPECT_EQ(notebookNames(), (QStringList{u"Inbox"_s, u"Work"_s}));
}

// --- tags ---

TEST_F(Ops, TagRulesRefuseAndChangeNothing) {
    // The note carries both tags, so any refused add or rename that still changed tags would show
    // in its tag text.
    Note note = makeNote(m_inbox, u"tagged"_s, u"red,blue"_s);
    ASSERT_TRUE(TagOps::add(u"red"_s, ctx()).ok());
    ASSERT_TRUE(TagOps::add(u"blue"_s, ctx()).ok());
    struct Case {
        const char* name;
        QString renamed; // "red" renamed to this; empty: a new tag of `added`
        QString added;
        TagOps::Error error;
    } cases[] = {
        {"new blank tag", {}, u" \t"_s, TagOps::Error::EmptyName},
        {"new taken tag", {}, u"red"_s, TagOps::Error::NameTaken},
        {"new tag with a comma", {}, u"a,b"_s, TagOps::Error::HasComma},
        {"rename to a taken name", u"blue"_s, {}, TagOps::Error::NameTaken},
        {"rename with a comma", u"re,d"_s, {}, TagOps::Error::HasComma},
        {"rename to a blank name", u" "_s, {}, TagOps::Error::EmptyName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDTag red = *TagOps::findByName(u"red"_s, ctx());
        // An empty renamed field selects the add path for that case.
        const auto r = c.renamed.isEmpty() ? TagOps::add(c.added, ctx())
                                           : TagOps::rename(red, c.renamed, ctx());
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(tagNames(), (QStringList{u"blue"_s, u"red"_s}));
        // After a refusal, neither the tag table nor the note's tags or change flag have changed.
        EXPECT_EQ(stored(note).tag(), u"red,blue"_s);
        EXPECT_EQ(stored(note).isUpdate(), 0);
    }
}

TEST_F(Ops, TagRenameFollowsIntoEveryNote) {
    Note a = makeNote(m_inbox, u"a"_s, u"x,red,y"_s);
    // reddish contains red but is a different tag, so the rename must replace whole items only and
    // leave this note unmarked.
    Note other = makeNote(m_work, u"other"_s, u"reddish"_s);
    PDTag red = *TagOps::add(u"red"_s, ctx()).value;
    ASSERT_TRUE(TagOps::rename(red, u"red"_s, ctx()).ok()) << "its own name is no clash";
    ASSERT_TRUE(TagOps::rename(red, u"crimson"_s, ctx()).ok());
    EXPECT_EQ(tagNames(), QStringList{u"crimson"_s});
    // The renamed item keeps its place between x and y.
    EXPECT_EQ(stored(a).tag(), u"x,crimson,y"_s);
    EXPECT_EQ(stored(a).isUpdate(), 1);
    EXPECT_EQ(stored(other).tag(), u"reddish"_s);
    EXPECT_EQ(stored(other).isUpdate(), 0);
}

TEST_F(Ops, TagCleanAndDeleteRemoveItFromEveryNote) {
    // Both operations strip the tag from every note and mark those notes changed. Clean keeps the
    // tag record and delete removes it, which the has_value check tells apart.
    for (const bool clean : {true, false}) {
        SCOPED_TRACE(clean ? "clean" : "delete");
        Note first = makeNote(m_inbox, u"first"_s, u"red"_s);
        Note second = makeNote(m_work, u"second"_s, u"blue,red"_s);
        Note untouched = makeNote(m_work, u"untouched"_s, u"blue"_s);
        PDTag red = *TagOps::add(u"red"_s, ctx()).value;
        ASSERT_TRUE((clean ? TagOps::clean(red, ctx()) : TagOps::remove(red, ctx())).ok());
        EXPECT_EQ(stored(first).tag(), u""_s);
        EXPECT_EQ(stored(second).tag(), u"blue"_s);
        EXPECT_EQ(stored(first).isUpdate(), 1);
        EXPECT_EQ(stored(second).isUpdate(), 1);
        EXPECT_EQ(stored(untouched).isUpdate(), 0);
        EXPECT_EQ(TagOps::findByName(u"red"_s, ctx()).has_value(), clean);
        EXPECT_EQ(PendraStorage::getNoteCountByTag(u"red"_s, &ctx()), 0);
        // Removes the record that clean left, so the next pass can add red again without
        // NameTaken.
        if (auto left = TagOps::findByName(u"red"_s, ctx()))
            TagOps::remove(*left, ctx());
    }
}

// --- notes ---

TEST_F(Ops, FindSeesOnlyTheAccountsLiveNotes) {
    Note mine = makeNote(m_inbox, u"mine"_s);
    mine.setRid(u"r-mine"_s);
    ctx().save(mine);
    Note purged = makeNote(m_inbox, u"purged"_s);
    // Trashed and then purged, this note must be gone for find.
    QList<Note> trash{purged};
    ASSERT_EQ(NoteOps::trash(trash, ctx()), NoteOps::Error::None);
    ASSERT_EQ(NoteOps::purge(trash, ctx()), NoteOps::Error::None);
    setUid(u"8"_s);
    PDCategory theirs = makeCategory(u"Theirs"_s);
    Note other = makeNote(theirs, u"other"_s);
    other.setRid(u"r-other"_s);
    ctx().save(other);
    setUid(u"7"_s);

    struct Case {
        QString reference;
        qint64 found; // 0: none
    } cases[] = {
        {u"r-mine"_s, mine.id()},
        {PendraStorage::uriRepresentation(mine, ctx()), mine.id()},
        {u"r-other"_s, 0},
        {PendraStorage::uriRepresentation(other, ctx()), 0},
        {PendraStorage::uriRepresentation(purged, ctx()), 0},
        {PendraStorage::uriRepresentation(m_inbox, ctx()), 0}, // not a note
        {u"nosuch"_s, 0},
        {QString(), 0},
    };
    // A reference is a remote id or a note's URI. Another account's note, a purged note, a
    // notebook's URI, unknown text and an empty string all find nothing.
    for (const Case& c : cases) {
        const auto note = NoteOps::find(c.reference, ctx());
        EXPECT_EQ(note ? note->id() : 0, c.found) << c.reference.toStdString();
    }
}

TEST_F(Ops, CreateChoosesTheNotebookAndRegistersTags) {
    const QString workUri = PendraStorage::uriRepresentation(m_work, ctx());
    struct Case {
        const char* name;
        std::optional<qint64> notebook;
        QString chosen;
        qint64 expected;
    } cases[] = {
        {"the account's default", std::nullopt, QString(), m_inbox.id()},
        {"the chosen default", std::nullopt, workUri, m_work.id()},
        {"a chosen notebook that is gone", std::nullopt, workUri + u"9"_s, m_inbox.id()},
        {"the given notebook", m_work.id(), QString(), m_work.id()},
    };
    // With no notebook given, the chosen URI is used when it names a notebook and the account's
    // default otherwise; appending 9 makes a URI that names none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoteOps::NewNote spec;
        spec.notebook = c.notebook;
        spec.content = u"<p>hi</p>"_s;
        const auto r = NoteOps::create(spec, c.chosen, ctx());
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(stored(*r.value).category(), c.expected);
    }
    // Work received the second and the fourth note.
    EXPECT_EQ(stored(m_work).count(), 2);

    NoteOps::NewNote spec;
    spec.title = u"Starred"_s;
    // The tag text is stored exactly as given, but each item is registered trimmed, as "new one"
    // and "second".
    spec.tags = u"new one, \tsecond"_s;
    spec.starred = true;
    const auto r = NoteOps::create(spec, QString(), ctx());
    ASSERT_TRUE(r.ok());
    const Note note = stored(*r.value);
    EXPECT_EQ(note.title(), u"Starred"_s);
    EXPECT_EQ(note.tag(), u"new one, \tsecond"_s);
    EXPECT_EQ(note.pdimportance(), u"1"_s);
    EXPECT_EQ(tagNames(), (QStringList{u"new one"_s, u"second"_s}));
}

TEST_F(Ops, CreateRefusesWithoutANotebookOrWhenTooLarge) {
    PDCategory gone = makeCategory(u"Gone"_s);
    // Gone is deleted before the cases, so one case can ask for a deleted notebook.
    NotebookOps::remove(gone, ctx());
    struct Case {
        const char* name;
        QString uid;
        std::optional<qint64> notebook;
        QString content;
        NoteOps::Error error;
    } cases[] = {
        {"an account without notebooks", u"8"_s, std::nullopt, u"x"_s, NoteOps::Error::NoNotebook},
        {"another account's notebook", u"8"_s, m_work.id(), u"x"_s, NoteOps::Error::NoNotebook},
        {"a deleted notebook", u"7"_s, gone.id(), u"x"_s, NoteOps::Error::NoNotebook},
        {"too large", u"7"_s, std::nullopt, QString(NoteValues::kMaxContentBytes + 1, u'x'),
         NoteOps::Error::TooLarge},
    };
    // Account 8 has no notebooks of its own, and account 7's Work is not one of them. The
    // too-large case would land in Inbox, so it fails on size alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUid(c.uid);
        NoteOps::NewNote spec;
        spec.notebook = c.notebook;
        spec.content = c.content;
        spec.tags = u"t"_s;
        EXPECT_EQ(NoteOps::create(spec, QString(), ctx()).error, c.error);
        // Nothing is stored in any case, not even the tag t that every spec names.
        EXPECT_EQ(ctx().count("Note", nullptr, {}), 0);
        EXPECT_EQ(ctx().count("PDTag", nullptr, {}), 0);
    }
}

TEST_F(Ops, TrashRestoreAndPurgeCheckEveryNoteFirst) {
    Note live = makeNote(m_inbox, u"live"_s);
    Note trashed = makeNote(m_inbox, u"trashed"_s);
    QList<Note> one{trashed};
    ASSERT_EQ(NoteOps::trash(one, ctx()), NoteOps::Error::None);
    enum class Op { Trash, Restore, Purge };
    struct Case {
        const char* name;
        Op op;
        QList<Note> notes;
        NoteOps::Error error;
    } cases[] = {
        {"trash a note in the trash",
         Op::Trash,
         {live, stored(trashed)},
         NoteOps::Error::AlreadyInTrash},
        {"restore a live note", Op::Restore, {stored(trashed), live}, NoteOps::Error::NotInTrash},
        {"purge a live note", Op::Purge, {stored(trashed), live}, NoteOps::Error::NotInTrash},
    };
    // Each batch pairs a valid note with an invalid one placed second. The whole list is checked
    // before anything changes, so even the valid note stays as it was. stored(trashed) carries its
    // trashed state, while the copy of live was never trashed.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NoteOps::Error e = c.op == Op::Trash     ? NoteOps::trash(c.notes, ctx())
                                 : c.op == Op::Restore ? NoteOps::restore(c.notes, {}, ctx())
                                                       : NoteOps::purge(c.notes, ctx());
        EXPECT_EQ(e, c.error);
        EXPECT_EQ(stored(live).isDelete(), 0);
        EXPECT_EQ(stored(trashed).isDelete(), 1);
        // realdelete stays null, so the refused purge marked nothing.
        EXPECT_TRUE(stored(trashed).realdelete().isNull());
    }
}

TEST_F(Ops, TrashedNotesComeBackOrGoForGood) {
    Note a = makeNote(m_work, u"a"_s);
    Note b = makeNote(m_work, u"b"_s);
    QList<Note> both{a, b};
    ASSERT_EQ(NoteOps::trash(both, ctx()), NoteOps::Error::None);
    // Trashed notes no longer count in their notebook.
    EXPECT_EQ(stored(m_work).count(), 0);

    // The notebook goes meanwhile: the restored note lands in the chosen notebook for new notes.
    PDCategory work = stored(m_work);
    // Work is gone before the restore, so the note lands in the notebook that the given URI names.
    NotebookOps::remove(work, ctx());
    PDCategory chosen = makeCategory(u"Chosen"_s);
    QList<Note> first{stored(a)};
    ASSERT_EQ(NoteOps::restore(first, PendraStorage::uriRepresentation(chosen, ctx()), ctx()),
              NoteOps::Error::None);
    EXPECT_EQ(stored(a).isDelete(), 0);
    EXPECT_EQ(stored(a).category(), chosen.id());
    EXPECT_EQ(stored(chosen).count(), 1);

    QList<Note> second{stored(b)};
    ASSERT_EQ(NoteOps::purge(second, ctx()), NoteOps::Error::None);
    // Purging sets realdelete to 1, after which find no longer returns the note.
    EXPECT_EQ(stored(b).realdelete().toInt(), 1);
    EXPECT_FALSE(NoteOps::find(PendraStorage::uriRepresentation(b, ctx()), ctx()));
}

TEST_F(Ops, StarringMarksTheNoteChanged) {
    Note note = makeNote(m_inbox, u"n"_s);
    QList<Note> notes{note};
    // Starring sets pdimportance to 1 and the change flag, and the account's star count follows
    // both ways.
    NoteOps::setStarred(notes, true, ctx());
    EXPECT_EQ(stored(note).pdimportance(), u"1"_s);
    EXPECT_EQ(stored(note).isUpdate(), 1);
    EXPECT_EQ(PendraStorage::queryStaredCountByUserID(&ctx()), 1);
    NoteOps::setStarred(notes, false, ctx());
    EXPECT_EQ(PendraStorage::queryStaredCountByUserID(&ctx()), 0);
}

TEST_F(Ops, MoveTakesTheNotebooksAccessLevelAndKeepsTheText) {
    // The argument 1 is the access level that the moved note must take over.
    PDCategory shared = makeCategory(u"Shared"_s, 1);
    Note a = makeNote(m_inbox, u"a"_s);
    Note there = makeNote(shared, u"there"_s);
    // As a list shows them: without their content.
    NoteListQuery q;
    QList<Note> notes = NoteListQuery::notesOf(q.fetchNotes(ctx()));
    ASSERT_EQ(notes.size(), 2);
    // Notes from a list come without content, yet the check below expects the stored text to
    // survive the move.
    ASSERT_TRUE(notes[0].content().isEmpty());

    const auto r = NoteOps::move(notes, shared, ctx());
    ASSERT_TRUE(r.ok());
    // "there" was already in Shared, so only a is moved and counted.
    EXPECT_EQ(*r.value, 1) << "a note already there is not moved";
    const Note moved = stored(a);
    EXPECT_EQ(moved.category(), shared.id());
    EXPECT_EQ(moved.accesslevel().toInt(), 1);
    EXPECT_EQ(moved.isUpdate(), 1);
    EXPECT_EQ(moved.content(), u"<p>body</p>"_s);
    EXPECT_EQ(moved.checksum(), md5HexDigest(u"<p>body</p>"_s));
    EXPECT_EQ(stored(there).isUpdate(), 0);
    // The counts follow: Inbox loses a, and Shared holds both notes.
    EXPECT_EQ(stored(m_inbox).count(), 0);
    EXPECT_EQ(stored(shared).count(), 2);
}

TEST_F(Ops, CopyTakesTagsAndDatesAsAsked) {
    Note source = makeNote(m_inbox, u"Source"_s, u"red"_s);
    const QDateTime created(QDate(2020, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    const QDateTime updated(QDate(2021, 6, 7), QTime(8, 9, 10), QTimeZone::utc());
    source.setCreatetime(created);
    source.setUpdatetime(updated);
    source.setPdimportance(u"1"_s);
    ctx().save(source);
    struct Case {
        NoteOps::CopyOptions options;
        QString tags;
        bool sourceDates;
    } cases[] = {
        {{false, false}, u""_s, true},
        {{true, false}, u"red"_s, true},
        {{false, true}, u""_s, false},
    };
    // A copy with its own dates must be created no earlier than one second before this moment.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    // The first option copies the tags, and the second gives the copy its own dates instead of the
    // source's; the star is never copied.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags.toStdString() + (c.sourceDates ? " source dates" : " own dates"));
        const auto r = NoteOps::copy({source}, m_work, c.options, ctx());
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.value->size(), 1);
        const Note copy = stored(r.value->first());
        EXPECT_NE(copy.id(), source.id());
        EXPECT_EQ(copy.category(), m_work.id());
        EXPECT_EQ(copy.title(), u"Source"_s);
        EXPECT_EQ(copy.content(), u"<p>body</p>"_s);
        EXPECT_EQ(copy.tag(), c.tags);
        EXPECT_NE(copy.pdimportance(), u"1"_s) << "the star stays behind";
        if (c.sourceDates) {
            EXPECT_EQ(copy.createtime(), created);
            EXPECT_EQ(copy.updatetime(), updated);
            EXPECT_EQ(copy.orderupdatedatemonth(), PendraStorage::monthOf(updated));
        } else {
            EXPECT_GE(copy.createtime(), before);
        }
    }
    // Three copies landed in Work, and the source was not marked changed.
    EXPECT_EQ(stored(m_work).count(), 3);
    EXPECT_EQ(stored(source).isUpdate(), 0);
}

TEST_F(Ops, MergeAppendsTheOthersUnderTheirTitles) {
    auto add = [&](PDCategory& c, const QString& title, const QString& content,
                   const QString& tags) {
        return *PendraStorage::addNote(c, content, tags, title, ctx());
    };
    Note a = add(m_work, u"A"_s, u"<p>first</p>"_s, u"red"_s);
    // The %1, the % and the %2 in titles and content must come through literally in the merged
    // text.
    Note b = add(m_inbox, u"B %1"_s, u"<p>100% sure</p>"_s, u"blue"_s);
    Note c = add(m_inbox, u"C"_s, u"<p>%2 last</p>"_s, QString());

    EXPECT_EQ(NoteOps::merge({a}, ctx()).error, NoteOps::Error::TooFewNotes);
    const auto r = NoteOps::merge({a, b, c}, ctx());
    ASSERT_TRUE(r.ok());
    const Note merged = stored(*r.value);
    // The first note's content comes first. Each further note follows as a break, its title as an
    // h2 heading, another break and its content.
    EXPECT_EQ(merged.content(), u"<p>first</p><br /><h2>B %1</h2><br /><p>100% sure</p>"
                                u"<br /><h2>C</h2><br /><p>%2 last</p>"_s);
    // Title, tags and notebook all come from the first note.
    EXPECT_EQ(merged.title(), u"A"_s);
    EXPECT_EQ(merged.tag(), u"red"_s);
    EXPECT_EQ(merged.category(), m_work.id());
    for (const Note& source : {a, b, c})
        EXPECT_EQ(stored(source).isDelete(), 0) << "the sources stay";

    // Two copies of just over half the limit exceed it together, so the merge is refused.
    Note huge = add(m_inbox, u"H"_s, QString(NoteValues::kMaxContentBytes / 2 + 1, u'x'), {});
    EXPECT_EQ(NoteOps::merge({huge, huge}, ctx()).error, NoteOps::Error::TooLarge);
}

// --- accounts ---

class AccountOpsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Starts with no signed-in user and makes the store take its account from iLeaf.
        iLeaf::shareInstance().setCurrentUser(std::nullopt);
        StoreContext::setCurrentUserIdSource([] { return iLeaf::currentUserID(); });
    }
    void TearDown() override {
        // Clears the user so that it does not carry over into later tests.
        iLeaf::shareInstance().setCurrentUser(std::nullopt);
        StoreTest::TearDown();
    }
    AccountOps::Result signIn(const QString& id, const QString& login, bool attachments = false,
                              const QString& token = u"tok"_s) {
        // The record gets the id, the token and the upper-cased login in its third field; the
        // login itself and the attachments choice are passed separately.
        return AccountOps::completeSignIn({id, token, login.toUpper()}, login, attachments,
                                          Preferences::standard(), ctx());
    }
};

TEST_F(AccountOpsTest, SignInStoresTheAccountOnceAndMakesItCurrent) {
    ASSERT_TRUE(signIn(u"41"_s, u"ann"_s, true).ok());
    // The later sign-in becomes the current account.
    const auto r = signIn(u"42"_s, u"bob"_s, false);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value->vexaid(), u"42"_s);
    EXPECT_EQ(iLeaf::currentUserID(), u"42"_s);
    EXPECT_EQ(PendraStorage::getCurrentUser(&ctx())->loginname(), u"bob"_s);
    // The attachments choice is kept per account in the preferences.
    EXPECT_TRUE(AccountOps::syncsAttachments(u"41"_s, Preferences::standard()));
    EXPECT_FALSE(AccountOps::syncsAttachments(u"42"_s, Preferences::standard()));

    // Again with a new token: the same record, brought up to date.
    ASSERT_TRUE(signIn(u"41"_s, u"ann"_s, false, u"fresh"_s).ok());
    // Signing in again as 41 updates its record instead of adding a third, and both the token and
    // the attachments choice take the new values.
    EXPECT_EQ(PendraStorage::getAllUserInfo(ctx()).size(), 2);
    EXPECT_EQ(iLeaf::currentToken(), u"fresh"_s);
    EXPECT_FALSE(AccountOps::syncsAttachments(u"41"_s, Preferences::standard()));
}

TEST_F(AccountOpsTest, SignInWithoutANumericAccountIdStoresNothing) {
    // Empty, letters only, and digits followed by a letter are all refused.
    for (const QString& id : {u""_s, u"abc"_s, u"12x"_s}) {
        EXPECT_EQ(signIn(id, u"ann"_s).error, AccountOps::Error::BadAccountId) << id.toStdString();
        EXPECT_TRUE(PendraStorage::getAllUserInfo(ctx()).isEmpty());
        EXPECT_FALSE(iLeaf::shareInstance().currentUser());
    }
}

TEST_F(AccountOpsTest, SwitchMakesTheOtherAccountCurrentAfterAnnouncingIt) {
    ASSERT_TRUE(signIn(u"41"_s, u"ann"_s).ok());
    ASSERT_TRUE(signIn(u"42"_s, u"bob"_s).ok());
    QString currentWhenAnnounced;
    // events records the user change notification, and the observer notes which account is current
    // when it fires.
    NotificationRecorder events({notifications::kUserChangeEvent});
    NotificationCenter::defaultCenter().addObserver(
        &events, notifications::kUserChangeEvent,
        [&](const Notification&) { currentWhenAnnounced = iLeaf::currentUserID(); });

    // An unknown login is refused before any notification is sent.
    EXPECT_EQ(AccountOps::switchAccount(u"nobody"_s, ctx()).error,
              AccountOps::Error::UnknownAccount);
    EXPECT_TRUE(events.received.isEmpty());
    EXPECT_EQ(iLeaf::currentUserID(), u"42"_s);

    // Switching looks the account up by its login.
    const auto r = AccountOps::switchAccount(u"ann"_s, ctx());
    ASSERT_TRUE(r.ok());
    // The notification fires while the old account is still current, and only afterwards does 41
    // become current.
    EXPECT_EQ(currentWhenAnnounced, u"42"_s);
    EXPECT_EQ(iLeaf::currentUserID(), u"41"_s);
    int selected = 0;
    // Exactly one stored account is marked as selected.
    for (const UserInfo& u : PendraStorage::getAllUserInfo(ctx()))
        selected += u.selected() == 1 ? 1 : 0;
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(PendraStorage::getCurrentUser(&ctx())->vexaid(), u"41"_s);
    EXPECT_EQ(ctx().accountUid(), u"41"_s) << "the store now works for the new account";
}

TEST_F(AccountOpsTest, SignOutNeedsAnAccountAndClearsIt) {
    // Without a current user, sign-out is refused.
    EXPECT_EQ(AccountOps::signOut().error, AccountOps::Error::NoAccount);
    ASSERT_TRUE(signIn(u"41"_s, u"ann"_s).ok());
    const auto r = AccountOps::signOut();
    ASSERT_TRUE(r.ok());
    // The result carries the account that was signed out.
    EXPECT_EQ(r.value->loginname(), u"ann"_s);
    EXPECT_FALSE(iLeaf::shareInstance().currentUser());
    EXPECT_FALSE(PendraStorage::getCurrentUser(&ctx()));
    EXPECT_EQ(PendraStorage::getAllUserInfo(ctx()).size(), 1) << "the account stays on the machine";
}

} // namespace
