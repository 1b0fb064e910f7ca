// The source list's tree as the builder makes it from the store: groups, nesting, counts, the tag
// options and the structure signature that lets a rebuild keep the shown nodes.
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "sourcelist/outlineviewtreenodebuilder.h"
#include "store/pendrastorage.h"
#include "testenv.h"

using namespace Qt::StringLiterals;
using namespace pendra;

namespace {

using Builder = OutlineViewTreeNodeBuilder;
using T = TreeNodeEntity;

class SourceTree : public test::StoreTest {
protected:
    // A group's children as "name:count", grandchildren indented by ">".
    static QStringList shape(const TreeNodeEntity& group) {
        // Goes only two levels deep, matching the one level of nesting the builder shows. For
        // example, a Work notebook with a Projects child gives "Work:2", ">Projects:1".
        QStringList out;
        for (const auto& c : group.childNodes) {
            out.append(u"%1:%2"_s.arg(c->nodeName).arg(c->nodeCount));
            for (const auto& g : c->childNodes)
                out.append(u">%1:%2"_s.arg(g->nodeName).arg(g->nodeCount));
        }
        return out;
    }
    // Dereferences addTag's result directly, so a failed insert would end the test at once.
    PDTag tag(const QString& name) { return *PendraStorage::addTag(name, ctx()); }
    Note note(PDCategory& book, const QString& tags = {}) { return makeNote(book, u"n"_s, tags); }
    // booksByName defaults to true so most tests only state the two tag options.
    static Builder::Options options(bool hideUnused, bool tagsByName, bool booksByName = true) {
        Builder::Options o;
        o.hideUnusedTags = hideUnused;
        o.tagsByName = tagsByName;
        o.notebooksByName = booksByName;
        return o;
    }
};

TEST_F(SourceTree, AnEmptyAccountHasTheFourGroupsAndOnlyTheSpecialLists) {
    const OutlineTree tree = Builder().build(ctx());
    // The four groups are built even when the account has no records.
    ASSERT_EQ(tree.size(), 4u);
    const QStringList groups{u"MY_ZAZAVA"_s, u"CATEGORY_NAME_PRIVATE"_s, u"CATEGORY_NAME_PUBLIC"_s,
                             u"TAG_NAME"_s};
    for (size_t g = 0; g < tree.size(); ++g) {
        EXPECT_EQ(tree[g]->type, T::Group);
        EXPECT_EQ(tree[g]->nodeName, groups[qsizetype(g)]);
    }
    EXPECT_EQ(shape(*tree[0]), (QStringList{u"SP_CATEGORY_ALL_NOTE:0"_s, u"SP_CATEGORY_STARED:0"_s,
                                            u"SP_CATEGORY_RECENT_VIEW:0"_s,
                                            u"SP_CATEGORY_UNSYNC:0"_s, u"SP_CATEGORY_TRASH:0"_s}));
    QList<int> kinds;
    for (const auto& n : tree[0]->childNodes)
        kinds.append(n->type);
    EXPECT_EQ(kinds,
              (QList<int>{T::AllNotes, T::Starred, T::RecentlyViewed, T::Unsynced, T::Trash}));
    // Apart from the special lists, the notebook and tag groups stay empty in an empty account.
    for (size_t g = 1; g < tree.size(); ++g)
        EXPECT_TRUE(tree[g]->childNodes.empty()) << g;
}

TEST_F(SourceTree, NotebooksNestOneLevelAndEveryNodeCountsItsNotes) {
    PDCategory work = makeCategory(u"Work"_s);
    PDCategory home = makeCategory(u"Home"_s);
    // The second argument 1 is what puts Team under the third group, as the check of tree[2]
    // shows.
    PDCategory shared = makeCategory(u"Team"_s, 1);
    PDCategory sub = *PendraStorage::addCategory(u"Projects"_s, 0, {}, &work, ctx());
    PDCategory deep = *PendraStorage::addCategory(u"Deep"_s, 0, {}, &sub, ctx());
    // A sub-notebook of a shared notebook may itself be private: it shows under its parent.
    PDCategory sharedSub = *PendraStorage::addCategory(u"Minutes"_s, 0, {}, &shared, ctx());
    PDCategory gone = makeCategory(u"Gone"_s);
    PDCategory orphan = *PendraStorage::addCategory(u"Orphan"_s, 0, {}, &gone, ctx());
    // Gone is deleted after Orphan was created under it, leaving Orphan with a deleted parent.
    gone.setIsDelete(1);
    ctx().save(gone);

    // The one note that is starred, has a rid and has been viewed. It accounts for Starred:1 and
    // Recent:1 and is the only live note missing from Unsynced.
    Note starred = note(work, u"projects"_s);
    starred.setPdimportance(u"1"_s);
    starred.setRid(u"r1"_s); // synchronised
    starred.setLastviewdate(QDateTime::currentDateTimeUtc());
    ctx().save(starred);
    note(work, u"proj"_s);
    note(sub);
    note(deep);
    note(sharedSub);
    note(orphan);
    Note trashed = note(home, u"projects"_s);
    // Seven notes were made. Trashing this one leaves All at 6 and Trash at 1, and Unsynced at 6 −
    // 1 = 5 because the starred note has a rid.
    PendraStorage::deleteNoteByStatus(trashed, ctx());
    tag(u"proj"_s);
    tag(u"projects"_s);

    // Another account's records never show.
    setUid(u"2002"_s);
    PDCategory foreign = makeCategory(u"Foreign"_s);
    note(foreign, u"proj"_s);
    tag(u"foreign"_s);
    setUid(u"1001"_s);

    // Unused tags are shown and tags are sorted by name.
    const OutlineTree tree = Builder(options(false, true)).build(ctx());
    EXPECT_EQ(shape(*tree[0]), (QStringList{u"SP_CATEGORY_ALL_NOTE:6"_s, u"SP_CATEGORY_STARED:1"_s,
                                            u"SP_CATEGORY_RECENT_VIEW:1"_s,
                                            u"SP_CATEGORY_UNSYNC:5"_s, u"SP_CATEGORY_TRASH:1"_s}));
    // Sub-notebooks count only their own notes; a grandchild is not shown; a notebook whose
    // parent was deleted stays reachable at the top; a deleted notebook is gone.
    EXPECT_EQ(shape(*tree[1]),
              (QStringList{u"Home:0"_s, u"Orphan:1"_s, u"Work:2"_s, u">Projects:1"_s}));
    EXPECT_EQ(shape(*tree[2]), (QStringList{u"Team:0"_s, u">Minutes:1"_s}));
    // A tag counts every live note whose tag string contains its name.
    EXPECT_EQ(shape(*tree[3]), (QStringList{u"proj:2"_s, u"projects:1"_s}));

    // Index 2 because name order puts Home and Orphan before Work.
    const TreeNodeEntity& workNode = *tree[1]->childNodes[2];
    EXPECT_EQ(workNode.objectIDURL, PendraStorage::uriRepresentation(work, ctx()));
    EXPECT_EQ(workNode.recordId, work.id());
    // A child's parent points back to the node that owns it.
    EXPECT_EQ(workNode.childNodes[0]->parent, &workNode);
}

TEST_F(SourceTree, TagOptionsHideUnusedTagsAndOrderByCount) {
    PDCategory book = makeCategory(u"Book"_s);
    for (const QString& t : {u"alpha"_s, u"beta"_s, u"gamma"_s, u"idle"_s})
        tag(t);
    // Gives the counts alpha 3, beta 1, gamma 3 and idle 0 that each case expects in its own
    // order.
    for (int i = 0; i < 3; ++i)
        note(book, u"alpha"_s);
    note(book, u"beta"_s);
    for (int i = 0; i < 3; ++i)
        note(book, u"gamma"_s);

    struct Case {
        const char* name;
        Builder::Options options;
        QStringList tags;
    } cases[] = {
        {"every tag by name",
         options(false, true),
         {u"alpha:3"_s, u"beta:1"_s, u"gamma:3"_s, u"idle:0"_s}},
        {"unused hidden", options(true, true), {u"alpha:3"_s, u"beta:1"_s, u"gamma:3"_s}},
        // 3, 1, 3 by count: the two 3s first, in name order.
        {"by count", options(true, false), {u"alpha:3"_s, u"gamma:3"_s, u"beta:1"_s}},
        {"by count with unused",
         options(false, false),
         {u"alpha:3"_s, u"gamma:3"_s, u"beta:1"_s, u"idle:0"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Index 3 is the tag group.
        EXPECT_EQ(shape(*Builder(c.options).build(ctx())[3]), c.tags);
    }
}

TEST_F(SourceTree, NotebooksOrderByNameOrByCount) {
    PDCategory a = makeCategory(u"Archive"_s);
    PDCategory b = makeCategory(u"Busy"_s);
    makeCategory(u"Calm"_s);
    for (int i = 0; i < 3; ++i)
        note(b);
    note(a);
    // Counts are Archive 1, Busy 3 and Calm 0. By name they keep alphabetical order; by count they
    // become 3, 1, 0.
    EXPECT_EQ(shape(*Builder(options(true, true, true)).build(ctx())[1]),
              (QStringList{u"Archive:1"_s, u"Busy:3"_s, u"Calm:0"_s}));
    EXPECT_EQ(shape(*Builder(options(true, true, false)).build(ctx())[1]),
              (QStringList{u"Busy:3"_s, u"Archive:1"_s, u"Calm:0"_s}));
}

TEST_F(SourceTree, OptionsAreTrueWhenTheirKeyIsUnset) {
    // A separate preferences file under root(), so nothing registered on the standard instance
    // leaks into it.
    Preferences prefs(u"test"_s, root() + u"/prefs.json"_s);
    Builder::Options o = Builder::Options::fromPreferences(prefs);
    EXPECT_TRUE(o.hideUnusedTags && o.tagsByName && o.notebooksByName);
    settings::registerFactoryDefaults(prefs); // "HIDE_UNUSE_TAG" is registered false
    o = Builder::Options::fromPreferences(prefs);
    EXPECT_FALSE(o.hideUnusedTags);
    // tagsByName is read from kTagListOrder, so storing false turns it off.
    prefs.setObject(false, settings::kTagListOrder);
    EXPECT_FALSE(Builder::Options::fromPreferences(prefs).tagsByName);
}

// A rebuild keeps the current nodes while the structure is the same, taking over counts and names
// (so a rename made elsewhere shows); any change of structure gives a new tree.
TEST_F(SourceTree, SignatureKeepsNodesWhileTheStructureStaysTheSame) {
    PDCategory work = makeCategory(u"Work"_s);
    tag(u"urgent"_s);
    Note tagged = note(work, u"urgent"_s);
    // Unused tags are hidden, which is why trashing the only "urgent" note changes the structure
    // in the last case.
    const Builder builder(options(true, true));
    OutlineTree current = builder.build(ctx());
    // Raw pointers are kept to show that the same node objects survive the requery, not just equal
    // values.
    TreeNodeEntity* workNode = current[1]->childNodes[0].get();
    TreeNodeEntity* allNode = current[0]->childNodes[0].get();

    // Renamed and counted differently: same nodes, new values, the changed ones reported.
    work.setName(u"Office"_s);
    ctx().save(work);
    note(work);
    QList<TreeNodeEntity*> changed;
    // An empty optional means the current tree was updated in place. Nodes whose name or count
    // changed are added to `changed`. Here Work and All both go from 1 to 2 notes.
    EXPECT_FALSE(builder.requeryOutLineViewContents(ctx(), &current, &changed).has_value());
    EXPECT_EQ(current[1]->childNodes[0].get(), workNode);
    EXPECT_EQ(workNode->nodeName, u"Office"_s);
    EXPECT_EQ(workNode->nodeCount, 2);
    EXPECT_EQ(allNode->nodeCount, 2);
    EXPECT_TRUE(changed.contains(workNode));
    EXPECT_TRUE(changed.contains(allNode));
    EXPECT_FALSE(changed.contains(current[3]->childNodes[0].get())) << "the tag did not change";

    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"a notebook added", [&] { makeCategory(u"Later"_s); }},
        {"a sub-notebook added",
         [&] { PendraStorage::addCategory(u"Inner"_s, 0, {}, &work, ctx()); }},
        {"the last note of a hidden-when-unused tag trashed",
         [&] { PendraStorage::deleteNoteByStatus(tagged, ctx()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = Builder::structureSignature(current);
        c.change();
        std::optional<OutlineTree> fresh = builder.requeryOutLineViewContents(ctx(), &current);
        ASSERT_TRUE(fresh.has_value());
        EXPECT_NE(Builder::structureSignature(*fresh), before);
        // The fresh tree becomes the baseline, so each case's change is measured on its own.
        current = std::move(*fresh);
    }
    EXPECT_TRUE(current[3]->childNodes.empty());
    // Nothing to compare with: always a tree.
    EXPECT_TRUE(builder.requeryOutLineViewContents(ctx(), nullptr).has_value());
}

TEST_F(SourceTree, SignatureTellsNestingApartFromSiblings) {
    // Passes the same string for both text arguments of TreeNodeEntity's constructor.
    const auto node = [](const QString& uri) {
        return std::make_unique<TreeNodeEntity>(T::Notebook, uri, uri);
    };
    OutlineTree nested, flat;
    nested.push_back(Builder::addFolder(u"g"_s, T::Group, 0, {}));
    // addChild returns the child it added, so chaining puts b under a instead of beside it.
    nested[0]->addChild(node(u"a"_s))->addChild(node(u"b"_s));
    flat.push_back(Builder::addFolder(u"g"_s, T::Group, 0, {}));
    flat[0]->addChild(node(u"a"_s));
    flat[0]->addChild(node(u"b"_s));
    // The two trees hold the same group and nodes and differ only in where b hangs, so the
    // signatures must differ.
    EXPECT_NE(Builder::structureSignature(nested), Builder::structureSignature(flat));
}

} // namespace
