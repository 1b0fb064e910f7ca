#pragma once

#include "record.h"

namespace pendra {

// A known tag name. Notes name their tags in their own tag string; this record only lists the name.
class PDTag : public Record {
public:
    enum Attr { Color, Tagname, Uid, AttrCount };
    static const EntityInfo& entityInfo();
    PDTag();

    QString color() const { return string(Color); }
    void setColor(const QString& v) { setString(Color, v); }
    QString tagname() const { return string(Tagname); }
    void setTagname(const QString& v) { setString(Tagname, v); }
    QString uid() const { return string(Uid); }
    void setUid(const QString& v) { setString(Uid, v); }
};

} // namespace pendra
