/*
 * Describes the Note entity to Record. Each AttributeInfo row gives one attribute's name and type,
 * in the order of Note::Attr. The rows are gathered under the entity name "Note", and every Note
 * is built over that one shared description.
 */
#include "note.h"

namespace pendra {

namespace {
// Row i describes attribute Note::Attr i, so rows must stay in enum order; for example, "isDelete"
// is row 6, matching IsDelete.
const AttributeInfo kAttributes[] = {
    {"abstracts", AttrType::String, false},
    {"accesslevel", AttrType::Integer, false},
    {"checksum", AttrType::String, false},
    {"content", AttrType::String, false},
    {"createtime", AttrType::Date, false},
    {"encrypted", AttrType::Integer, false},
    {"isDelete", AttrType::Integer, true},
    {"isFinish", AttrType::Integer, true},
    {"isUpdate", AttrType::Integer, true},
    {"lastviewdate", AttrType::Date, false},
    {"pdimportance", AttrType::String, false},
    {"ordercreatedatemonth", AttrType::Date, false},
    {"orderupdatedatemonth", AttrType::Date, false},
    {"password", AttrType::String, false},
    {"passwordhint", AttrType::String, false},
    {"realdelete", AttrType::Integer, false},
    {"rid", AttrType::String, false},
    {"sourceurl", AttrType::String, false},
    {"tag", AttrType::String, false},
    {"title", AttrType::String, false},
    {"uid", AttrType::String, false},
    {"updatetime", AttrType::Date, false},
    {"version", AttrType::String, false},
    {"category", AttrType::Relation, false},
};
// Catches a row added or removed without a matching enum change, but not two rows swapped.
static_assert(std::size(kAttributes) == Note::AttrCount);
const EntityInfo kEntity{"Note", kAttributes, Note::AttrCount};
} // namespace

// One static description for every Note; the constructor hands the same object to Record.
const EntityInfo& Note::entityInfo() {
    return kEntity;
}

Note::Note()
    : Record(kEntity) {}

} // namespace pendra
