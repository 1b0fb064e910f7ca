/*
 * Declares Note as a Record whose attribute slots are addressed by the Attr enum, each value
 * doubling as the row in note.cpp's attribute table. Each accessor reads or writes one slot
 * through Record's typed getters and setters. Accesslevel, realdelete and the encrypted setter
 * take a QVariant, which can be null, instead of a typed value. Category holds the row id of
 * another record through Record's relation accessors.
 */
#pragma once

#include "record.h"

namespace pendra {

// A note; its body is HTML and its tags are one comma-joined string.
class Note : public Record {
public:
    // Values are slot indexes, so their order must match the rows of kAttributes; AttrCount, kept
    // last, is the number of attributes.
    enum Attr {
        Abstracts,
        Accesslevel,
        Checksum,
        Content,
        Createtime,
        Encrypted,
        IsDelete,
        IsFinish,
        IsUpdate,
        Lastviewdate,
        Pdimportance,
        Ordercreatedatemonth,
        Orderupdatedatemonth,
        Password,
        Passwordhint,
        Realdelete,
        Rid,
        Sourceurl,
        Tag,
        Title,
        Uid,
        Updatetime,
        Version,
        Category,
        AttrCount
    };
    static const EntityInfo& entityInfo();
    Note();

    QString abstracts() const { return string(Abstracts); }
    void setAbstracts(const QString& v) { setString(Abstracts, v); }
    QVariant accesslevel() const { return value(Accesslevel); }
    void setAccesslevel(const QVariant& v) { setValue(Accesslevel, v); }
    QString checksum() const { return string(Checksum); }
    void setChecksum(const QString& v) { setString(Checksum, v); }
    QString content() const { return string(Content); }
    void setContent(const QString& v) { setString(Content, v); }
    QDateTime createtime() const { return date(Createtime); }
    void setCreatetime(const QDateTime& v) { setDate(Createtime, v); }
    // Read back as an int, but set from a QVariant, so the setter can store a null or a
    // differently typed value.
    int encrypted() const { return int(integer(Encrypted)); }
    void setEncrypted(const QVariant& v) { setValue(Encrypted, v); }
    // isDelete, isFinish and isUpdate are the flags that NoteFilter's conditions and
    // NoteValues::hasPendingLocalEdit compare with 0 and 1.
    int isDelete() const { return int(integer(IsDelete)); }
    void setIsDelete(int v) { setInteger(IsDelete, v); }
    int isFinish() const { return int(integer(IsFinish)); }
    void setIsFinish(int v) { setInteger(IsFinish, v); }
    int isUpdate() const { return int(integer(IsUpdate)); }
    void setIsUpdate(int v) { setInteger(IsUpdate, v); }
    QDateTime lastviewdate() const { return date(Lastviewdate); }
    void setLastviewdate(const QDateTime& v) { setDate(Lastviewdate, v); }
    // A starred note holds the string "1" here, which is what NoteFilter's Starred node compares
    // against.
    QString pdimportance() const { return string(Pdimportance); }
    void setPdimportance(const QString& v) { setString(Pdimportance, v); }
    QDateTime ordercreatedatemonth() const { return date(Ordercreatedatemonth); }
    void setOrdercreatedatemonth(const QDateTime& v) { setDate(Ordercreatedatemonth, v); }
    QDateTime orderupdatedatemonth() const { return date(Orderupdatedatemonth); }
    void setOrderupdatedatemonth(const QDateTime& v) { setDate(Orderupdatedatemonth, v); }
    QString password() const { return string(Password); }
    void setPassword(const QString& v) { setString(Password, v); }
    QString passwordhint() const { return string(Passwordhint); }
    void setPasswordhint(const QString& v) { setString(Passwordhint, v); }
    // Absent (null) unless the note was deleted for good.
    QVariant realdelete() const { return value(Realdelete); }
    // A null QVariant marks the note as not deleted for good; hasPendingLocalEdit treats only
    // toInt() == 1 as deleted for good.
    void setRealdelete(const QVariant& v) { setValue(Realdelete, v); }
    QString rid() const { return string(Rid); }
    void setRid(const QString& v) { setString(Rid, v); }
    QString sourceurl() const { return string(Sourceurl); }
    void setSourceurl(const QString& v) { setString(Sourceurl, v); }
    // One comma-joined string; NoteFilter::countTags splits it on ',' and skips empty items.
    QString tag() const { return string(Tag); }
    void setTag(const QString& v) { setString(Tag, v); }
    QString title() const { return string(Title); }
    void setTitle(const QString& v) { setString(Title, v); }
    QString uid() const { return string(Uid); }
    void setUid(const QString& v) { setString(Uid, v); }
    QDateTime updatetime() const { return date(Updatetime); }
    void setUpdatetime(const QDateTime& v) { setDate(Updatetime, v); }
    QString version() const { return string(Version); }
    void setVersion(const QString& v) { setString(Version, v); }
    // The notebook's row id; NoteFilter's Notebook node matches n.category against it.
    qint64 category() const { return relation(Category); }
    void setCategory(qint64 id) { setRelation(Category, id); }
};

} // namespace pendra
