/*
 * Typed accessors over a Record, where each getter and setter reads or writes the slot named by an
 * Attr value. The slots follow the entity's attribute table, whose order must match the enum.
 */
#pragma once

#include "record.h"

namespace pendra {

// A file attached to a note, or an image embedded in its body.
class Attach : public Record {
public:
    // Slot indexes in table order; a value inserted here needs its table entry inserted at the
    // same position.
    enum Attr {
        Checksum,
        IsDelete,
        IsFinish,
        IsUpdate,
        Localfileurl,
        Name,
        Rid,
        Size,
        Time,
        Type,
        Uid,
        Url,
        Version,
        // The owning note, stored as a relation to its row id.
        NoteRef,
        // Not an attribute: this is the slot count, checked against the table's size.
        AttrCount
    };
    static const EntityInfo& entityInfo();
    Attach();

    QString checksum() const { return string(Checksum); }
    void setChecksum(const QString& v) { setString(Checksum, v); }
    // The integer slot is narrowed to int on read; the same holds for the finish and update flags.
    int isDelete() const { return int(integer(IsDelete)); }
    void setIsDelete(int v) { setInteger(IsDelete, v); }
    int isFinish() const { return int(integer(IsFinish)); }
    void setIsFinish(int v) { setInteger(IsFinish, v); }
    int isUpdate() const { return int(integer(IsUpdate)); }
    void setIsUpdate(int v) { setInteger(IsUpdate, v); }
    QString localfileurl() const { return string(Localfileurl); }
    void setLocalfileurl(const QString& v) { setString(Localfileurl, v); }
    QString name() const { return string(Name); }
    void setName(const QString& v) { setString(Name, v); }
    QString rid() const { return string(Rid); }
    void setRid(const QString& v) { setString(Rid, v); }
    // Kept as a real; addDataToNote passes the byte count of the data.
    double size() const { return real(Size); }
    void setSize(double v) { setReal(Size, v); }
    QDateTime time() const { return date(Time); }
    void setTime(const QDateTime& v) { setDate(Time, v); }
    QString type() const { return string(Type); }
    void setType(const QString& v) { setString(Type, v); }
    QString uid() const { return string(Uid); }
    void setUid(const QString& v) { setString(Uid, v); }
    QString url() const { return string(Url); }
    void setUrl(const QString& v) { setString(Url, v); }
    QString version() const { return string(Version); }
    void setVersion(const QString& v) { setString(Version, v); }
    // Row id of the note; IOUtils fetches the note by it to build the attachment's local and
    // remote paths.
    qint64 note() const { return relation(NoteRef); }
    void setNote(qint64 id) { setRelation(NoteRef, id); }
};

} // namespace pendra
