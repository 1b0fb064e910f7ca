#pragma once

#include "store/notefilter.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace pendra {

class StoreContext;

// One node of the source list: a group header, a special list, a notebook or a tag. Counts itself
// from the store; group and special nodes carry the strings-table key of their name.
class TreeNodeEntity {
public:
    enum Type {
        Group = 0,
        Notebook = 1,
        Tag = 2,
        AllNotes = 3,
        Starred = 4,
        Trash = 5,
        Unsynced = 7,
        RecentlyViewed = 8,
    };

    TreeNodeEntity(int type, const QString& nodeName, const QString& objectIDURL = QString(),
                   qint64 recordId = 0);

    int type = Group;
    QString nodeName;
    qint64 nodeCount = 0;
    std::vector<std::unique_ptr<TreeNodeEntity>> childNodes;
    QString objectIDURL; // the notebook's or tag's identifier URI
    qint64 recordId = 0; // the notebook's or tag's row id
    TreeNodeEntity* parent = nullptr;

    TreeNodeEntity* addChild(std::unique_ptr<TreeNodeEntity> child);
    // Recounts from the store; kinds without a list count 0.
    void refreshCount(StoreContext& ctx);
    // The notes this node lists, as the note filter names them, and its argument.
    NoteFilter::Node filterNode() const;
    QVariant filterArgument() const;
    bool isSpecial() const;
    // Notebook and tag names may be edited in place.
    bool isEditable() const { return type == Notebook || type == Tag; }
    int indexInParent() const;
};

using OutlineTree = std::vector<std::unique_ptr<TreeNodeEntity>>;

} // namespace pendra
