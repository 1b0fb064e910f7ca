#pragma once

#include <QDateTime>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>

namespace pendra {

enum class AttrType { String, Integer, Real, Date, Relation };

struct AttributeInfo {
    const char* name;
    AttrType type;
    bool zeroDefault; // new records read 0 without anyone setting it
};

struct EntityInfo {
    const char* name;
    const AttributeInfo* attributes;
    int attributeCount;
};

// A plain value copy of one stored row. Attributes are kept as QVariant (a null QVariant is an
// absent value) with a bit per attribute that says it was changed since the row was read, so a save
// writes only what this copy changed.
class Record {
public:
    const EntityInfo& entity() const { return *m_entity; }
    qint64 id() const { return m_id; } // 0 until the record is first saved
    bool isNew() const { return m_id == 0; }

    const QVariant& value(int attr) const { return m_values[attr]; }
    bool isNull(int attr) const { return m_values[attr].isNull(); }
    // Sets an attribute; an invalid or null QVariant makes it absent.
    void setValue(int attr, const QVariant& v);

    QString string(int attr) const { return m_values[attr].toString(); }
    qint64 integer(int attr) const { return m_values[attr].toLongLong(); }
    double real(int attr) const { return m_values[attr].toDouble(); }
    QDateTime date(int attr) const { return m_values[attr].toDateTime(); }
    qint64 relation(int attr) const { return m_values[attr].toLongLong(); } // 0 = none

    void setString(int attr, const QString& v) { setValue(attr, v.isNull() ? QVariant() : v); }
    void setInteger(int attr, qint64 v) { setValue(attr, v); }
    void setReal(int attr, double v) { setValue(attr, v); }
    void setDate(int attr, const QDateTime& v) { setValue(attr, v.isValid() ? v : QVariant()); }
    void setRelation(int attr, qint64 id) { setValue(attr, id > 0 ? QVariant(id) : QVariant()); }

    bool hasChanges() const { return m_changed != 0; }
    bool isChanged(int attr) const { return (m_changed >> attr) & 1u; }

    // Used by the store only.
    void markSaved(qint64 id);
    void loadValue(int attr, const QVariant& v) { m_values[attr] = v; }
    void setIdentity(qint64 id) { m_id = id; }

protected:
    explicit Record(const EntityInfo& entity);

private:
    const EntityInfo* m_entity;
    qint64 m_id = 0;
    quint64 m_changed = 0;
    QVarLengthArray<QVariant, 24> m_values;
};

} // namespace pendra
