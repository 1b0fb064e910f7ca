/*
 * Describes the Attach entity to the record layer: each attribute's name, type and a flag. New
 * records are built from that one description.
 */
#include "attach.h"

namespace pendra {

namespace {
// Entries line up with Attach::Attr by position, with the relation to the note last, just before
// AttrCount.
const AttributeInfo kAttributes[] = {
    {"checksum", AttrType::String, false},     {"isDelete", AttrType::Integer, true},
    {"isFinish", AttrType::Integer, true},     {"isUpdate", AttrType::Integer, true},
    {"localfileurl", AttrType::String, false}, {"name", AttrType::String, false},
    {"rid", AttrType::String, false},          {"size", AttrType::Real, false},
    {"time", AttrType::Date, false},           {"type", AttrType::String, false},
    {"uid", AttrType::String, false},          {"url", AttrType::String, false},
    {"version", AttrType::String, false},      {"note", AttrType::Relation, false},
};
// Catches a count mismatch only; a reordering that keeps the count passes.
static_assert(std::size(kAttributes) == Attach::AttrCount);
const EntityInfo kEntity{"Attach", kAttributes, Attach::AttrCount};
} // namespace

const EntityInfo& Attach::entityInfo() {
    return kEntity;
}

Attach::Attach()
    : Record(kEntity) {}

} // namespace pendra
