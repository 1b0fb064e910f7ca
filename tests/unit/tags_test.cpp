/*
 * Checks tag handling on comma-separated tag lists. replaceTagItem is tested as a pure function
 * over a table of lists. The Tags fixture then runs addTag, updateTag and deleteTag against a
 * store through ctx(), checking the tag rows, each note's tag string and its isUpdate flag, and
 * the note-change notification.
 */
#include "base/notificationnames.h"
#include "testenv.h"

using namespace pendra;
using namespace pendra::test;
using namespace Qt::StringLiterals;

namespace {

// One table row: a tag list, and the expected lists after renaming the item "a" to "N" and after
// deleting "a".
struct TagRule {
    QString before;
    QString renamed; // renaming "a" to "N"
    QString deleted; // deleting "a"
};

TEST(TagRules, RenameAndDeleteReplaceOnlyWholeItems) {
    const TagRule rules[] = {
        {u"a"_s, u"N"_s, u""_s},
        {u"a,b"_s, u"N,b"_s, u"b"_s},
        {u"b,a"_s, u"b,N"_s, u"b"_s},
        {u"b,a,c"_s, u"b,N,c"_s, u"b,c"_s},
        {u"ba,c"_s, u"ba,c"_s, u"ba,c"_s},
        {u"cab,abc"_s, u"cab,abc"_s, u"cab,abc"_s},
        {u"A"_s, u"A"_s, u"A"_s},                       // case-sensitive
        {u"b,a,c,a,d"_s, u"b,N,c,a,d"_s, u"b,c,a,d"_s}, // only the first inner item
        {u"a,a"_s, u"N,a"_s, u"a"_s},
    };
    // The false flag renames and the true flag deletes with an empty replacement; streaming the
    // before value names the failing row.
    for (const TagRule& r : rules) {
        EXPECT_EQ(PendraStorage::replaceTagItem(r.before, u"a"_s, u"N"_s, false), r.renamed)
            << r.before.toStdString();
        EXPECT_EQ(PendraStorage::replaceTagItem(r.before, u"a"_s, QString(), true), r.deleted)
            << r.before.toStdString();
    }
}

class Tags : public StoreTest {};

TEST_F(Tags, AddTagRefusesBlankAndDuplicateNames) {
    EXPECT_TRUE(PendraStorage::addTag(u"work"_s, ctx()));
    EXPECT_FALSE(PendraStorage::addTag(u"work"_s, ctx()));
    EXPECT_FALSE(PendraStorage::addTag(u" \t"_s, ctx()));
    auto spaced = PendraStorage::addTag(u" home "_s, ctx());
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->tagname(), u" home "_s) << "stored untrimmed";
    EXPECT_TRUE(PendraStorage::addTag(u"Work"_s, ctx())) << "exact, case-sensitive check";
    // Saved directly through ctx().save rather than addTag; the expected list below omits it, so
    // getTagArrayFromDB leaves out a tag with an empty name.
    PDTag empty;
    empty.setTagname(u""_s);
    empty.setUid(u"1001"_s);
    ctx().save(empty);
    QStringList names;
    for (const PDTag& t : PendraStorage::getTagArrayFromDB(ctx()))
        names.append(t.tagname());
    EXPECT_EQ(names, (QStringList{u" home "_s, u"Work"_s, u"work"_s}));
}

TEST_F(Tags, RenameChangesWholeItemsAndMarksNotesChanged) {
    PDCategory c = makeCategory(u"Inbox"_s);
    Note exact = makeNote(c, u"exact"_s, u"x,ab"_s);
    Note partial = makeNote(c, u"partial"_s, u"cab,abc"_s);
    auto tag = PendraStorage::addTag(u"ab"_s, ctx());
    NotificationRecorder events({notifications::kNoteChangeFinish});

    // A new name holding the comma separator is refused: the stored name stays "ab" and no
    // note-change event is sent.
    EXPECT_FALSE(PendraStorage::updateTag(u"a,b"_s, *tag, u"ab"_s, ctx()));
    EXPECT_EQ(ctx().fetchById<PDTag>(tag->id())->tagname(), u"ab"_s);
    EXPECT_TRUE(events.received.isEmpty());

    EXPECT_TRUE(PendraStorage::updateTag(u"AB2"_s, *tag, u"ab"_s, ctx()));
    EXPECT_EQ(ctx().fetchById<PDTag>(tag->id())->tagname(), u"AB2"_s);
    auto e = ctx().fetchById<Note>(exact.id());
    EXPECT_EQ(e->tag(), u"x,AB2"_s);
    // isUpdate set to 1 marks the rewritten note as changed.
    EXPECT_EQ(e->isUpdate(), 1);
    auto p = ctx().fetchById<Note>(partial.id());
    EXPECT_EQ(p->tag(), u"cab,abc"_s);
    EXPECT_EQ(p->isUpdate(), 0) << "a candidate by substring only is left untouched";
    EXPECT_EQ(events.received.size(), 1);
}

TEST_F(Tags, DeleteCleansNotesAndRemovesTheTagUnlessCleanOnly) {
    PDCategory c = makeCategory(u"Inbox"_s);
    Note n = makeNote(c, u"n"_s, u"b,a,c"_s);
    auto keep = PendraStorage::addTag(u"a"_s, ctx());
    // Passing true only cleans notes: "b,a,c" becomes "b,c" and the tag row stays.
    EXPECT_TRUE(PendraStorage::deleteTag(*keep, true, ctx()));
    EXPECT_EQ(ctx().fetchById<Note>(n.id())->tag(), u"b,c"_s);
    EXPECT_TRUE(ctx().fetchById<PDTag>(keep->id()));
    auto drop = PendraStorage::addTag(u"b"_s, ctx());
    // Passing false also removes the tag row, and "b,c" becomes "c".
    EXPECT_TRUE(PendraStorage::deleteTag(*drop, false, ctx()));
    EXPECT_EQ(ctx().fetchById<Note>(n.id())->tag(), u"c"_s);
    EXPECT_FALSE(ctx().fetchById<PDTag>(drop->id()));
}

} // namespace
