/*
 * Declares the notebook record: attribute indexes that match the table in pdcategory.cpp, and
 * typed getters and setters that read and write those slots through Record.
 */
#pragma once

#include "record.h"

namespace pendra {

// A notebook; notebooks nest through `parent`.
class PDCategory : public Record {
public:
    // The order must match kAttributes in pdcategory.cpp. The static_assert there checks only the
    // count; AttrCount is that count, 13.
    enum Attr {
        Accesslevel,
        Count,
        Encrypted,
        IsDelete,
        IsFinish,
        IsUpdate,
        Name,
        Ndefault,
        Password,
        Rid,
        Uid,
        Version,
        Parent,
        AttrCount
    };
    static const EntityInfo& entityInfo();
    PDCategory();

    // Integer getters read 0 for an absent attribute, because toLongLong of a null QVariant is 0.
    // int() narrows the stored 64-bit value.
    int accesslevel() const { return int(integer(Accesslevel)); }
    void setAccesslevel(int v) { setInteger(Accesslevel, v); }
    qint64 count() const { return integer(Count); }
    void setCount(qint64 v) { setInteger(Count, v); }
    // Encrypted is an integer attribute but passes as a raw QVariant, so an absent value stays
    // distinct from 0.
    QVariant encrypted() const { return value(Encrypted); }
    void setEncrypted(const QVariant& v) { setValue(Encrypted, v); }
    int isDelete() const { return int(integer(IsDelete)); }
    void setIsDelete(int v) { setInteger(IsDelete, v); }
    int isFinish() const { return int(integer(IsFinish)); }
    void setIsFinish(int v) { setInteger(IsFinish, v); }
    int isUpdate() const { return int(integer(IsUpdate)); }
    void setIsUpdate(int v) { setInteger(IsUpdate, v); }
    QString name() const { return string(Name); }
    void setName(const QString& v) { setString(Name, v); }
    int ndefault() const { return int(integer(Ndefault)); }
    void setNdefault(int v) { setInteger(Ndefault, v); }
    QString password() const { return string(Password); }
    void setPassword(const QString& v) { setString(Password, v); }
    QString rid() const { return string(Rid); }
    void setRid(const QString& v) { setString(Rid, v); }
    QString uid() const { return string(Uid); }
    void setUid(const QString& v) { setString(Uid, v); }
    QString version() const { return string(Version); }
    void setVersion(const QString& v) { setString(Version, v); }
    // 0 means no parent. Passing 0 or a negative id clears the link.
    qint64 parent() const { return relation(Parent); }
    void setParent(qint64 id) { setRelation(Parent, id); }
};

} // namespace pendra
