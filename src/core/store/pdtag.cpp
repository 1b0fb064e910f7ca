/*
 * Describes the tag entity to the record layer: three string attributes in the order of
 * PDTag::Attr, none defaulting to zero.
 */
#include "pdtag.h"

namespace pendra {

namespace {
const AttributeInfo kAttributes[] = {
    {"color", AttrType::String, false},
    {"tagname", AttrType::String, false},
    {"uid", AttrType::String, false},
};
static_assert(std::size(kAttributes) == PDTag::AttrCount);
const EntityInfo kEntity{"PDTag", kAttributes, PDTag::AttrCount};
} // namespace

const EntityInfo& PDTag::entityInfo() {
    return kEntity;
}

PDTag::PDTag()
    : Record(kEntity) {}

} // namespace pendra
