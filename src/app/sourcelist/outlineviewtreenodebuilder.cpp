/*
 * Builds the outline tree from the store and, on a requery, either hands back a new tree or writes
 * fresh counts and names into the tree already shown. build calls the four reload methods in a
 * fixed order: special lists, private notebooks (access level 0), public notebooks (level 1), then
 * tags. Each wraps its nodes in a Group node through addFolder. requeryOutLineViewContents builds
 * a full fresh tree every time and compares structureSignature of both trees. Only when they match
 * does copyValues walk the two trees in parallel, so the view keeps its node objects. m_options
 * decides whether tags are hidden and whether lists keep their name order or are sorted by count.
 */
#include "outlineviewtreenodebuilder.h"

#include "base/preferences.h"
#include "base/settingskeys.h"
#include "store/pendrastorage.h"

#include <QHash>
#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

// A key missing from the preferences gives an invalid QVariant, which counts as true, so only a
// stored false turns an option off.
bool trueOrUnset(Preferences& prefs, const QString& key) {
    const QVariant v = prefs.objectForKey(key);
    return !v.isValid() || v.toBool();
}

// With a greater-than comparison, counts 5, 9, 5 for names a, b, c come out as b 9, a 5, c 5.
void sortByCountDescending(std::vector<std::unique_ptr<TreeNodeEntity>>& nodes) {
    // Stable: equal counts keep their order by name.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const auto& a, const auto& b) { return a->nodeCount > b->nodeCount; });
}

// Copies counts and names from `fresh` into `kept` (same structure), noting what changed.
void copyValues(TreeNodeEntity& kept, const TreeNodeEntity& fresh,
                QList<TreeNodeEntity*>* changed) {
    // Only nodes whose shown values differ are reported, so a requery that finds nothing new
    // leaves `changed` untouched.
    if (kept.nodeCount != fresh.nodeCount || kept.nodeName != fresh.nodeName) {
        kept.nodeCount = fresh.nodeCount;
        kept.nodeName = fresh.nodeName;
        if (changed)
            changed->append(&kept);
    }
    // recordId is copied every time, but a change to it alone does not put the node on the
    // `changed` list.
    kept.recordId = fresh.recordId;
    // Children are paired by index, and the walk stops at the shorter list.
    for (size_t i = 0; i < kept.childNodes.size() && i < fresh.childNodes.size(); ++i)
        copyValues(*kept.childNodes[i], *fresh.childNodes[i], changed);
}

} // namespace

OutlineViewTreeNodeBuilder::OutlineViewTreeNodeBuilder()
    : m_options(Options()) {}

OutlineViewTreeNodeBuilder::Options
OutlineViewTreeNodeBuilder::Options::fromPreferences(Preferences& prefs) {
    Options o;
    o.hideUnusedTags = trueOrUnset(prefs, settings::kHideUnuseTag);
    o.tagsByName = trueOrUnset(prefs, settings::kTagListOrder);
    o.notebooksByName = trueOrUnset(prefs, settings::kCategoryListOrder);
    return o;
}

std::unique_ptr<TreeNodeEntity>
OutlineViewTreeNodeBuilder::addFolder(const QString& name, int type, qint64 count,
                                      std::vector<std::unique_ptr<TreeNodeEntity>> child) {
    // The folder takes each child in order and owns it; the moved-from entries left in `child` are
    // empty. Every caller in this file passes 0 as the folder's count.
    auto folder = std::make_unique<TreeNodeEntity>(type, name);
    folder->nodeCount = count;
    for (auto& c : child)
        folder->addChild(std::move(c));
    return folder;
}

std::unique_ptr<TreeNodeEntity>
OutlineViewTreeNodeBuilder::reloadTopTreeNodeItems(StoreContext& ctx) const {
    // The special lists in their fixed order; each node's name is its key, as with the group
    // names, and refreshCount fills in its count from the store.
    static const std::pair<int, const char*> specials[] = {
        {TreeNodeEntity::AllNotes, "SP_CATEGORY_ALL_NOTE"},
        {TreeNodeEntity::Starred, "SP_CATEGORY_STARED"},
        {TreeNodeEntity::RecentlyViewed, "SP_CATEGORY_RECENT_VIEW"},
        {TreeNodeEntity::Unsynced, "SP_CATEGORY_UNSYNC"},
        {TreeNodeEntity::Trash, "SP_CATEGORY_TRASH"},
    };
    std::vector<std::unique_ptr<TreeNodeEntity>> nodes;
    for (const auto& [type, key] : specials) {
        auto node = std::make_unique<TreeNodeEntity>(type, QString::fromLatin1(key));
        node->refreshCount(ctx);
        nodes.push_back(std::move(node));
    }
    return addFolder(kGroupSpecial, TreeNodeEntity::Group, 0, std::move(nodes));
}

std::vector<std::unique_ptr<TreeNodeEntity>>
OutlineViewTreeNodeBuilder::loadCategoryItemsByAccessLevel(int accessLevel,
                                                           StoreContext& ctx) const {
    // The notebooks of this access level, asked for by name, decide what appears at the top of the
    // group.
    const QList<PDCategory> top =
        PendraStorage::getCategoryListByAccesslevel(accessLevel, u"name"_s, ctx);
    // Every live notebook of the account, to nest sub-notebooks (of any access level) under
    // their parent, by name.
    QSet<qint64> live;
    // Sub-notebooks grouped by parent id, each list in name-then-id order from the fetch; IFNULL
    // makes a row with no isDelete value count as live.
    QHash<qint64, QList<PDCategory>> children;
    for (const PDCategory& c : ctx.fetch<PDCategory>("uid IS ? AND IFNULL(isDelete, 0) != 1",
                                                     {ctx.accountUidValue()}, "name ASC, id ASC")) {
        live.insert(c.id());
        if (c.parent() != 0)
            children[c.parent()].append(c);
    }

    // Builds one counted Notebook node with its URI and id, for top-level and sub-notebooks alike.
    auto node = [&](const PDCategory& c) {
        auto n = std::make_unique<TreeNodeEntity>(TreeNodeEntity::Notebook, c.name(),
                                                  PendraStorage::uriRepresentation(c, ctx), c.id());
        n->refreshCount(ctx);
        return n;
    };
    std::vector<std::unique_ptr<TreeNodeEntity>> out;
    for (const PDCategory& c : top) {
        // Shown under its parent; one whose parent is gone stays reachable at the top.
        if (c.parent() != 0 && live.contains(c.parent()))
            continue;
        auto n = node(c);
        // Only one level is nested: node() gives a sub-notebook no children of its own.
        for (const PDCategory& sub : children.value(c.id()))
            n->addChild(node(sub));
        // Sub-notebooks are sorted within their parent, separately from the top level; with
        // notebooksByName both keep the name order they arrived in.
        if (!m_options.notebooksByName)
            sortByCountDescending(n->childNodes);
        out.push_back(std::move(n));
    }
    if (!m_options.notebooksByName)
        sortByCountDescending(out);
    return out;
}

std::unique_ptr<TreeNodeEntity>
OutlineViewTreeNodeBuilder::reloadCategoryTreeNodePrevateItems(StoreContext& ctx) const {
    return addFolder(kGroupPrivate, TreeNodeEntity::Group, 0,
                     loadCategoryItemsByAccessLevel(0, ctx));
}

std::unique_ptr<TreeNodeEntity>
OutlineViewTreeNodeBuilder::reloadCategoryTreeNodePublicItems(StoreContext& ctx) const {
    return addFolder(kGroupPublic, TreeNodeEntity::Group, 0,
                     loadCategoryItemsByAccessLevel(1, ctx));
}

std::unique_ptr<TreeNodeEntity>
OutlineViewTreeNodeBuilder::reloadTagTreeNodeItems(StoreContext& ctx) const {
    // The storage call decides the order of the tags, and that order stays when tagsByName is set.
    const QList<PDTag> tags = PendraStorage::getTagArrayFromDB(ctx);
    // Every tag counted in one pass: one scan per tag would take seconds with many notes.
    QStringList names;
    for (const PDTag& t : tags)
        names.append(t.tagname());
    // Tags absent from the result count 0 through value(), so a tag with no notes is hidden when
    // hideUnusedTags is set: count 0 skips it, count 1 keeps it.
    const QHash<QString, qint64> counts = NoteFilter::countTags(ctx, names);
    std::vector<std::unique_ptr<TreeNodeEntity>> nodes;
    for (const PDTag& t : tags) {
        auto n = std::make_unique<TreeNodeEntity>(TreeNodeEntity::Tag, t.tagname(),
                                                  PendraStorage::uriRepresentation(t, ctx), t.id());
        n->nodeCount = counts.value(t.tagname());
        if (m_options.hideUnusedTags && n->nodeCount == 0)
            continue;
        nodes.push_back(std::move(n));
    }
    if (!m_options.tagsByName)
        sortByCountDescending(nodes);
    return addFolder(kGroupTags, TreeNodeEntity::Group, 0, std::move(nodes));
}

OutlineTree OutlineViewTreeNodeBuilder::build(StoreContext& ctx) const {
    OutlineTree tree;
    tree.push_back(reloadTopTreeNodeItems(ctx));
    tree.push_back(reloadCategoryTreeNodePrevateItems(ctx));
    tree.push_back(reloadCategoryTreeNodePublicItems(ctx));
    tree.push_back(reloadTagTreeNodeItems(ctx));
    return tree;
}

std::optional<OutlineTree>
OutlineViewTreeNodeBuilder::requeryOutLineViewContents(StoreContext& ctx, OutlineTree* current,
                                                       QList<TreeNodeEntity*>* changed) const {
    OutlineTree fresh = build(ctx);
    // A missing or empty current tree, or any node added, removed or moved, returns the new tree
    // and copies nothing into `current`.
    if (!current || current->empty() || structureSignature(*current) != structureSignature(fresh))
        return fresh;
    // Groups are paired by index with the fresh tree, which build always makes with four groups.
    for (size_t g = 0; g < current->size(); ++g)
        copyValues(*(*current)[g], *fresh[g], changed);
    return std::nullopt;
}

// The separators make nesting count as well as order. A group G holding notebook A with
// sub-notebook B gives "GsubAsubsubB"; with B moved beside A it gives "GsubAsubsubBsubsub", so the
// two differ.
QString OutlineViewTreeNodeBuilder::structureSignature(const OutlineTree& tree) {
    QString s;
    for (const auto& group : tree) {
        s += group->objectIDURL;
        s += u"sub"_s;
        for (const auto& child : group->childNodes) {
            s += child->objectIDURL;
            s += u"subsub"_s;
            for (const auto& grandchild : child->childNodes)
                s += grandchild->objectIDURL;
        }
    }
    return s;
}

} // namespace pendra
