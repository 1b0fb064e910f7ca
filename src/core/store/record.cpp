/*
 * Builds a record's value slots from its entity table and keeps one change bit per attribute, so a
 * save can write only what changed.
 */
#include "record.h"

namespace pendra {

Record::Record(const EntityInfo& entity)
    : m_entity(&entity) {
    // The change mask is one 64-bit word, so at most 64 attributes fit.
    Q_ASSERT(entity.attributeCount <= 64);
    m_values.resize(entity.attributeCount);
    for (int i = 0; i < entity.attributeCount; ++i) {
        // Zero-default slots start at 0 and are marked changed, so a first save writes them.
        if (entity.attributes[i].zeroDefault) {
            m_values[i] = qint64(0);
            m_changed |= quint64(1) << i;
        }
    }
}

void Record::setValue(int attr, const QVariant& v) {
    const bool absent =
        !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull());
    const QVariant normalized = absent ? QVariant() : v;
    // Absent replacing absent, or an equal value of the same type, sets no bit; an int 1 replacing
    // a qint64 1 does set it.
    if (normalized.isNull() && m_values[attr].isNull())
        return;
    if (!normalized.isNull() && !m_values[attr].isNull() && normalized == m_values[attr] &&
        normalized.metaType() == m_values[attr].metaType())
        return;
    m_values[attr] = normalized;
    m_changed |= quint64(1) << attr;
}

// Sets the row id and clears every change bit, making the saved state the new baseline.
void Record::markSaved(qint64 id) {
    m_id = id;
    m_changed = 0;
}

} // namespace pendra
