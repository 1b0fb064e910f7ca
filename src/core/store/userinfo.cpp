/*
 * Describes the UserInfo table to the generic record and schema code. It gives each column's name
 * and storage type, and the entity name becomes the table name in CREATE TABLE.
 */
#include "userinfo.h"

namespace pendra {

namespace {
const AttributeInfo kAttributes[] = {
    {"createtime", AttrType::Date, false},  {"isvip", AttrType::Integer, false},
    {"localpwd", AttrType::String, false},  {"localpwdhint", AttrType::String, false},
    {"loginname", AttrType::String, false}, {"name", AttrType::String, false},
    {"selected", AttrType::Integer, false}, {"vexaid", AttrType::String, false},
    {"token", AttrType::String, false},     {"totalquota", AttrType::String, false},
    {"usedquota", AttrType::String, false},
};
// Catches an entry added or removed on only one side, but not a reordering. The list must follow
// UserInfo::Attr's order by hand.
static_assert(std::size(kAttributes) == UserInfo::AttrCount);
const EntityInfo kEntity{"UserInfo", kAttributes, UserInfo::AttrCount};
} // namespace

const EntityInfo& UserInfo::entityInfo() {
    return kEntity;
}

UserInfo::UserInfo()
    : Record(kEntity) {}

} // namespace pendra
