/*
 * Checks NoteEdit::apply against a store: a saved edit must update the content and every value
 * derived from it, and a refused edit must leave the stored note as it was. The fixture runs as
 * account 7 and makes notebooks A and B plus one note in A holding "<p>old</p>", tagged x and
 * titled T.
 */
#include "session/noteedit.h"
#include "store/notevalues.h"
#include "store/pendrastorage.h"
#include "testenv.h"
#include "text/htmltext.h"
#include "text/stringutil.h"

using namespace Qt::StringLiterals;
using namespace pendra;

namespace {

class NoteEditing : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setUid(u"7"_s);
        m_a = *PendraStorage::addCategory(u"A"_s, 0, QString(), nullptr, ctx());
        m_b = *PendraStorage::addCategory(u"B"_s, 0, QString(), nullptr, ctx());
        m_note = *PendraStorage::addNote(m_a, u"<p>old</p>"_s, u"x"_s, u"T"_s, ctx());
    }
    PDCategory m_a, m_b;
    Note m_note;
};

TEST_F(NoteEditing, EveryDerivedValueFollowsTheEdit) {
    NoteEdit edit;
    edit.content = u"<p>new &amp; more</p>"_s;
    edit.tags = u"red,blue"_s;
    edit.notebook = m_b.id();
    // New content, new tags and a move to B are all applied in one call.
    ASSERT_EQ(edit.apply(m_note, ctx()), NoteEdit::Result::Saved);
    const Note stored = *ctx().fetchById<Note>(m_note.id());
    EXPECT_EQ(stored.content(), u"<p>new &amp; more</p>"_s);
    // The abstract and the MD5 checksum are recomputed from the new content, not kept from the old
    // one.
    EXPECT_EQ(stored.abstracts(), HtmlText::abstractForContent(u"<p>new &amp; more</p>"_s));
    EXPECT_EQ(stored.checksum(), md5HexDigest(u"<p>new &amp; more</p>"_s));
    // Both flags are set to 1, marking the note as changed.
    EXPECT_EQ(stored.isUpdate(), 1);
    EXPECT_EQ(stored.isFinish(), 1);
    // A tag named in the edit is registered in the tag table.
    EXPECT_TRUE(PendraStorage::checkTagExist(u"blue"_s, ctx()));
    // The move shows in both notebooks' counts: A drops from 1 to 0 and B rises from 0 to 1.
    EXPECT_EQ(ctx().fetchById<PDCategory>(m_a.id())->count(), 0);
    EXPECT_EQ(ctx().fetchById<PDCategory>(m_b.id())->count(), 1);
}

TEST_F(NoteEditing, RefusedEditsChangeNothing) {
    const QString base = m_note.checksum();
    struct Case {
        const char* name;
        QString content;
        std::optional<QString> baseChecksum;
        NoteEdit::Result result;
    } cases[] = {
        {"made from another text", u"<p>mine</p>"_s, u"0123"_s, NoteEdit::Result::ChangedMeanwhile},
        {"larger than a note may hold", QString(NoteValues::kMaxContentBytes + 1, u'x'), base,
         NoteEdit::Result::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy, so a refused apply cannot alter m_note for the next case.
        Note note = m_note;
        NoteEdit edit;
        edit.content = c.content;
        edit.baseChecksum = c.baseChecksum;
        // The first case fails only on its base checksum. The too-large case carries the note's
        // real checksum, so only its size can cause the refusal.
        EXPECT_EQ(edit.apply(note, ctx()), c.result);
        const Note stored = *ctx().fetchById<Note>(m_note.id());
        EXPECT_EQ(stored.content(), u"<p>old</p>"_s);
        EXPECT_EQ(stored.isUpdate(), 0);
    }
    // Made from the stored text: saved.
    NoteEdit edit;
    edit.content = u"<p>mine</p>"_s;
    edit.baseChecksum = base;
    // The same content with the checksum the note actually has is saved, so the first case was
    // refused for its checksum alone.
    EXPECT_EQ(edit.apply(m_note, ctx()), NoteEdit::Result::Saved);
}

} // namespace
