/*
 * Describes the notebook entity to the record layer: thirteen attributes in the order of
 * PDCategory::Attr, from which every PDCategory is built.
 */
#include "pdcategory.h"

namespace pendra {

namespace {
// Row i must describe enum value i, since records index values by Attr. The three rows flagged
// true make isDelete, isFinish and isUpdate read 0 on a new notebook.
const AttributeInfo kAttributes[] = {
    {"accesslevel", AttrType::Integer, false}, {"count", AttrType::Integer, false},
    {"encrypted", AttrType::Integer, false},   {"isDelete", AttrType::Integer, true},
    {"isFinish", AttrType::Integer, true},     {"isUpdate", AttrType::Integer, true},
    {"name", AttrType::String, false},         {"ndefault", AttrType::Integer, false},
    {"password", AttrType::String, false},     {"rid", AttrType::String, false},
    {"uid", AttrType::String, false},          {"version", AttrType::String, false},
    {"parent", AttrType::Relation, false},
};
static_assert(std::size(kAttributes) == PDCategory::AttrCount);
const EntityInfo kEntity{"PDCategory", kAttributes, PDCategory::AttrCount};
} // namespace

const EntityInfo& PDCategory::entityInfo() {
    return kEntity;
}

PDCategory::PDCategory()
    : Record(kEntity) {}

} // namespace pendra
