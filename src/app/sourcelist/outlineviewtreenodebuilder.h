#pragma once

#include "treenodeentity.h"

#include <QList>
#include <optional>

namespace pendra {

class Preferences;
class StoreContext;

// Builds the source list from the store: four groups (the special lists, private notebooks,
// shared notebooks, tags), notebooks nested one level, every node counted. Holds no state but
// the options it was made with.
class OutlineViewTreeNodeBuilder {
public:
    struct Options {
        bool hideUnusedTags = true;  // "HIDE_UNUSE_TAG"
        bool tagsByName = true;      // "TAG_LIST_ORDER"; false: by count, highest first
        bool notebooksByName = true; // "CATEGORY_LIST_ORDER"; false: by count, highest first
        // Each option is true when its key is true or has no value at all.
        static Options fromPreferences(Preferences& prefs);
    };

    // The group names (strings-table keys), in tree order.
    static inline const QString kGroupSpecial = QStringLiteral("MY_ZAZAVA");
    static inline const QString kGroupPrivate = QStringLiteral("CATEGORY_NAME_PRIVATE");
    static inline const QString kGroupPublic = QStringLiteral("CATEGORY_NAME_PUBLIC");
    static inline const QString kGroupTags = QStringLiteral("TAG_NAME");

    // With every option at its value for an unset key.
    OutlineViewTreeNodeBuilder();
    explicit OutlineViewTreeNodeBuilder(Options options)
        : m_options(options) {}

    // A fresh tree; or, when `current` has the same structure, nothing: then every count and name
    // has been copied into `current` and `changed` (when given) lists the nodes that differ now.
    std::optional<OutlineTree>
    requeryOutLineViewContents(StoreContext& ctx, OutlineTree* current,
                               QList<TreeNodeEntity*>* changed = nullptr) const;
    OutlineTree build(StoreContext& ctx) const;

    std::unique_ptr<TreeNodeEntity> reloadTopTreeNodeItems(StoreContext& ctx) const;
    std::unique_ptr<TreeNodeEntity> reloadCategoryTreeNodePrevateItems(StoreContext& ctx) const;
    std::unique_ptr<TreeNodeEntity> reloadCategoryTreeNodePublicItems(StoreContext& ctx) const;
    std::unique_ptr<TreeNodeEntity> reloadTagTreeNodeItems(StoreContext& ctx) const;
    // The top-level notebooks of one access level, each with its live sub-notebooks.
    std::vector<std::unique_ptr<TreeNodeEntity>>
    loadCategoryItemsByAccessLevel(int accessLevel, StoreContext& ctx) const;
    static std::unique_ptr<TreeNodeEntity>
    addFolder(const QString& name, int type, qint64 count,
              std::vector<std::unique_ptr<TreeNodeEntity>> child);

    // The identifier URIs of the tree in walking order, with "sub" before a group's children and
    // "subsub" before a child's children: equal signatures mean the same nodes in the same places.
    static QString structureSignature(const OutlineTree& tree);

private:
    Options m_options;
};

} // namespace pendra
