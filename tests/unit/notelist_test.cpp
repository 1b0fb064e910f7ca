/*
 * Checks NoteListQuery: which notes each source-list node selects, how search matches text, how
 * each sort order groups notes under headers, that batched rows agree with the full list, and that
 * counting all tags in one pass agrees with counting each one. The fixture flattens a query result
 * into header labels and titles, maps each node to the storage counter the source list shows for
 * it, and adds notes with the default content "<p>x</p>". Tests compare these flat lists with the
 * expected order, so both grouping and order are checked at once.
 */
#include "session/notelistquery.h"
#include "testenv.h"

using namespace Qt::StringLiterals;
using namespace pendra;

namespace {

class NoteList : public test::StoreTest {
protected:
    // Headers as text ("[X]"), notes as their titles, in list order.
    QStringList shape(const NoteListQuery& q) {
        QStringList out;
        // An entry is either a header or a note; a date header is shown as its year and month, and
        // any other header as its text.
        for (const auto& e : q.fetchNotes(ctx())) {
            if (!e.isHeader)
                out.append(e.note.title());
            else if (e.header.typeId() == QMetaType::QDateTime)
                out.append(u"["_s + e.header.toDateTime().toString(u"yyyy-MM"_s) + u"]"_s);
            else
                out.append(u"["_s + e.header.toString() + u"]"_s);
        }
        return out;
    }
    qint64 sourceListCount(NoteListQuery::Node node, qint64 notebook, const QString& tag) {
        using Node = NoteListQuery::Node;
        // Each named node has its own storage counter. Other has none and falls through to
        // NoteFilter::count, so it is checked against the filter itself.
        switch (node) {
        case Node::Notebook:
            return PendraStorage::getNoteCountByCategory(*ctx().fetchById<PDCategory>(notebook),
                                                         ctx());
        case Node::Tag:
            return PendraStorage::getNoteCountByTag(tag, &ctx());
        case Node::All:
            return PendraStorage::queryNoteCountByUserID(&ctx());
        case Node::Starred:
            return PendraStorage::queryStaredCountByUserID(&ctx());
        case Node::Trash:
            return PendraStorage::queryTrashCountByUserID(&ctx());
        case Node::Unsynced:
            return PendraStorage::queryUnSyncCountByUserID(&ctx());
        case Node::Recent:
            return PendraStorage::queryRecentOpenCountByUserID(&ctx());
        case Node::Other:
            break;
        }
        return NoteFilter::count(ctx(), node);
    }
    Note note(PDCategory& book, const QString& title, const QString& tag = {},
              const QString& content = u"<p>x</p>"_s) {
        Note n = *PendraStorage::addNote(book, content, tag, title, ctx());
        return n;
    }
};

TEST_F(NoteList, TitleOrderGroupsByFirstLetterOfTheTrimmedTitle) {
    PDCategory book = makeCategory(u"Book"_s);
    // The empty and the blank title both trim to nothing, so they have no first letter.
    for (const QString& t : {u"apple"_s, u"Avocado"_s, u" banana"_s, u""_s, u"  "_s, u"cherry"_s}) {
        Note n = note(book, u"placeholder"_s);
        n.setTitle(t); // stored as given; a new note would derive a title from its content
        ctx().save(n);
    }
    NoteListQuery q;
    q.sortIndex = NoteListQuery::SortTitle;
    q.reverse = false;
    // The notes follow the stored titles compared as they are: the leading space puts " banana"
    // before "Avocado", and upper case sorts before lower case, putting "Avocado" before "apple".
    // A header appears whenever the upper-cased first letter of the trimmed title changes. So B
    // precedes A, and the titleless notes open the list under an empty header.
    EXPECT_EQ(shape(q), (QStringList{u"[]"_s, u""_s, u"  "_s, u"[B]"_s, u" banana"_s, u"[A]"_s,
                                     u"Avocado"_s, u"apple"_s, u"[C]"_s, u"cherry"_s}));
    // Tab and space are trimmed, and ß upper-cases to the two letters SS.
    EXPECT_EQ(NoteListQuery::titleLetter(u"\t ßx"_s), u"SS"_s);
}

TEST_F(NoteList, NodesSelectTheirNotes) {
    PDCategory work = makeCategory(u"Work"_s);
    PDCategory home = makeCategory(u"Home"_s);
    Note plain = note(work, u"Plain"_s, u"projects"_s);
    Note starred = note(work, u"Starred"_s, u"proj"_s);
    starred.setPdimportance(u"1"_s);
    ctx().save(starred);
    Note trashed = note(home, u"Trashed"_s);
    // Trashed this way, the note shows only under Trash. The purged note below is also marked for
    // real deletion and shows in no list at all.
    PendraStorage::deleteNoteByStatus(trashed, ctx());
    Note purged = note(home, u"Purged"_s);
    purged.setIsDelete(1);
    purged.setRealdelete(1);
    ctx().save(purged);
    Note synced = note(home, u"Synced"_s);
    // Having a remote id, this is the one live note that is missing from Unsynced.
    synced.setRid(u"r1"_s);
    ctx().save(synced);
    Note viewed = note(home, u"Viewed"_s);
    PendraStorage::updateNoteLastOpenDate(viewed, ctx());
    // A note of another account; it must appear in no case.
    setUid(u"other"_s);
    PDCategory foreign = makeCategory(u"Foreign"_s);
    note(foreign, u"Other account"_s);
    // The cases run as account 1001 and still list the notes made earlier, so those belong to it.
    setUid(u"1001"_s);

    struct Case {
        NoteListQuery::Node node;
        qint64 notebook;
        QString tag;
        QStringList titles;
    } cases[] = {
        {NoteListQuery::Node::Notebook, work.id(), {}, {u"Plain"_s, u"Starred"_s}},
        {NoteListQuery::Node::Tag, 0, u"PROJ"_s, {u"Plain"_s, u"Starred"_s}},
        {NoteListQuery::Node::Tag, 0, u"projects"_s, {u"Plain"_s}},
        {NoteListQuery::Node::Starred, 0, {}, {u"Starred"_s}},
        {NoteListQuery::Node::Trash, 0, {}, {u"Trashed"_s}},
        {NoteListQuery::Node::Unsynced, 0, {}, {u"Plain"_s, u"Starred"_s, u"Viewed"_s}},
        {NoteListQuery::Node::Recent, 0, {}, {u"Viewed"_s}},
        {NoteListQuery::Node::All, 0, {}, {u"Plain"_s, u"Starred"_s, u"Synced"_s, u"Viewed"_s}},
        {NoteListQuery::Node::Other, 0, {}, {}},
    };
    // Tag matching ignores case and finds a name inside a longer one: PROJ selects both projects
    // and proj, while projects selects only itself.
    for (const Case& c : cases) {
        NoteListQuery q;
        q.node = c.node;
        q.notebookId = c.notebook;
        q.tagName = c.tag;
        q.sortIndex = NoteListQuery::SortTitle;
        q.reverse = false;
        QStringList titles;
        // notesOf drops the headers, leaving only the notes in list order.
        for (const Note& n : NoteListQuery::notesOf(q.fetchNotes(ctx())))
            titles.append(n.title());
        EXPECT_EQ(titles, c.titles) << int(c.node) << " " << c.tag.toStdString();
        // The source list's count of the node is the length of its list.
        EXPECT_EQ(sourceListCount(c.node, c.notebook, c.tag), titles.size()) << int(c.node);
    }
}

TEST_F(NoteList, SearchIsCaseInsensitiveOverTitleContentAndTags) {
    PDCategory book = makeCategory(u"Book"_s);
    note(book, u"Groceries"_s);
    note(book, u"Plain"_s, {}, u"<p>buy MILK today</p>"_s);
    note(book, u"Tagged"_s, u"milky way"_s);
    note(book, u"Straße"_s);
    note(book, u"\u212Aelvin and \u017Fun"_s); // KELVIN SIGN and LONG S fold to ASCII letters
    struct Case {
        QString search;
        int count;
    } cases[] = {{u"milk"_s, 2},   {u"GROC"_s, 1},    {u"   "_s, 5},     {u""_s, 5},
                 {u" milk"_s, 1},  {u"STRASSE"_s, 0}, {u"straSSe"_s, 0}, {u"STRAßE"_s, 1},
                 {u"kelvin"_s, 1}, {u"SUN"_s, 1},     {u"ÉLVIN"_s, 0}};
    // A blank or empty search keeps all 5 notes, but a leading space is kept: " milk" finds the
    // space before MILK in the content, not "milky way" in the tags. ß does not fold to ss in
    // either direction, and accents are not dropped, so ÉLVIN misses. The Kelvin sign and the long
    // s do fold to k and s.
    for (const Case& c : cases) {
        NoteListQuery q;
        q.search = c.search;
        EXPECT_EQ(NoteListQuery::notesOf(q.fetchNotes(ctx())).size(), c.count)
            << c.search.toStdString();
    }
}

TEST_F(NoteList, DateAndNotebookOrdersGroupAndReverse) {
    PDCategory a = makeCategory(u"Alpha"_s);
    PDCategory b = makeCategory(u"Beta"_s);
    struct Seed {
        PDCategory* book;
        const char* title;
        QDate updated;
    } seeds[] = {{&a, "Jan", QDate(2024, 1, 10)},
                 {&b, "Mar", QDate(2024, 3, 2)},
                 {&a, "Mar2", QDate(2024, 3, 20)}};
    for (const Seed& s : seeds) {
        Note n = note(*s.book, QString::fromLatin1(s.title));
        // The month key is set from the same update time, so each note is grouped under the month
        // it was updated in.
        n.setUpdatetime(s.updated.startOfDay());
        n.setOrderupdatedatemonth(PendraStorage::monthOf(n.updatetime()));
        ctx().save(n);
    }
    NoteListQuery q;
    q.sortIndex = NoteListQuery::SortUpdated;
    q.reverse = true;
    // Reversed, the newest month comes first, and within March the note from the 20th precedes the
    // one from the 2nd.
    EXPECT_EQ(shape(q),
              (QStringList{u"[2024-03]"_s, u"Mar2"_s, u"Mar"_s, u"[2024-01]"_s, u"Jan"_s}));
    q.reverse = false;
    EXPECT_EQ(shape(q),
              (QStringList{u"[2024-01]"_s, u"Jan"_s, u"[2024-03]"_s, u"Mar"_s, u"Mar2"_s}));
    q.sortIndex = NoteListQuery::SortNotebook;
    EXPECT_EQ(shape(q).first(), u"[Alpha]"_s);
    // Two notebook headers plus three notes.
    EXPECT_EQ(shape(q).size(), 5);
    q.node = NoteListQuery::Node::Other;
    // Other selects no notes, so the list holds no headers either.
    EXPECT_TRUE(q.fetchNotes(ctx()).isEmpty());
}

} // namespace

namespace {

TEST_F(NoteList, RowsLoadNotesInBatchesAndMatchTheFullList) {
    PDCategory a = makeCategory(u"A"_s);
    // The titles cycle from a to z, giving 26 title groups across 250 notes.
    for (int i = 0; i < 250; ++i)
        note(a, u"%1 note"_s.arg(QChar(u'a' + i % 26)));
    for (int sort :
         {NoteListQuery::SortTitle, NoteListQuery::SortNotebook, NoteListQuery::SortUpdated}) {
        NoteListQuery q;
        q.sortIndex = sort;
        const auto full = q.fetchNotes(ctx());
        // fetchRows must hold the same entries as fetchNotes, loading the note data in batches as
        // rows are read.
        const auto rows = q.fetchRows(ctx());
        ASSERT_EQ(rows.size(), full.size()) << sort;
        for (qsizetype i = rows.size() - 1; i >= 0;
             --i) { // from the end: batches load out of order
            ASSERT_EQ(rows.isHeader(i), full[i].isHeader) << i;
            if (rows.isHeader(i)) {
                EXPECT_EQ(rows.header(i), full[i].header) << i;
                // A header row yields a Note for which isNew() holds.
                EXPECT_TRUE(rows.note(i).isNew());
            } else {
                EXPECT_EQ(rows.note(i).id(), full[i].note.id()) << i;
                EXPECT_EQ(rows.note(i).title(), full[i].note.title()) << i;
            }
        }
    }
}

} // namespace

namespace {

// All tags counted in one pass give what each tag's own count gives, whatever the names.
TEST_F(NoteList, CountingEveryTagAtOnceEqualsCountingEachTag) {
    PDCategory book = makeCategory(u"Book"_s);
    const QStringList tagStrings{
        u"projects"_s,       u"proj"_s,     u"Projects,proj"_s, // a name inside another
        u"PROJ,proj,proj"_s,                                    // an item twice
        u"Straße"_s,         u"STRASSE"_s,                      // ß is not "ss" here
        u"\u212Aelvin"_s,                                       // KELVIN SIGN folds to k
        u"读书笔记,旅行"_s,  u"旅行计划"_s,                     // CJK
        u"a b, c"_s,         u""_s,         u" "_s,             // spaces, nothing
    };
    // Each string becomes one note's whole tag text.
    for (const QString& t : tagStrings)
        note(book, u"n"_s, t);
    // The trashed note carries proj but must not count.
    Note trashed = note(book, u"trashed"_s, u"proj"_s);
    PendraStorage::deleteNoteByStatus(trashed, ctx());
    setUid(u"2002"_s); // another account's notes never count
    PDCategory theirs = makeCategory(u"Theirs"_s);
    note(theirs, u"n"_s, u"proj,旅行"_s);
    setUid(u"1001"_s);

    const QStringList names{u"proj"_s,   u"projects"_s, u"PROJ"_s, u"straße"_s, u"ss"_s,
                            u"kelvin"_s, u"旅行"_s,     u"读书"_s, u"b, c"_s,   u"b"_s,
                            u" "_s,      u""_s,         u"none"_s, u"a,b"_s};
    // Every name asked for gets an entry, even a name no note uses, so the size equals the count
    // of names.
    const QHash<QString, qint64> all = NoteFilter::countTags(ctx(), names);
    EXPECT_EQ(all.size(), names.size());
    // -1 as the fallback makes a missing entry fail the comparison instead of passing as 0.
    for (const QString& name : names)
        EXPECT_EQ(all.value(name, -1), NoteFilter::count(ctx(), NoteFilter::Node::Tag, name))
            << name.toStdString();
    // A few by hand, so that both sides cannot be wrong together.
    EXPECT_EQ(all.value(u"proj"_s), 4);
    EXPECT_EQ(all.value(u"projects"_s), 2);
    // ss is found only in STRASSE, and straße only in Straße, since ß is not folded to ss.
    EXPECT_EQ(all.value(u"ss"_s), 1);
    EXPECT_EQ(all.value(u"straße"_s), 1);
    EXPECT_EQ(all.value(u"kelvin"_s), 1);
    // 旅行 occurs in two tag strings; the other account's note does not add a third.
    EXPECT_EQ(all.value(u"旅行"_s), 2);
    // An empty name counts no note at all.
    EXPECT_EQ(all.value(u""_s), 0);
}

} // namespace
