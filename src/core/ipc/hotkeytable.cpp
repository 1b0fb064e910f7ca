/*
 * Maps the five fixed rows to the preferences. stored reads a row's flags and key, and record
 * writes them back. A stored value that is not numeric, such as the cleared "", reads as no
 * hotkey.
 */
#include "hotkeytable.h"

#include "base/preferences.h"

#include <QMetaType>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {
// Only numeric type ids count, so any string value, including text of digits, is not a number
// here.
bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}
} // namespace

PTKeyCombo StoredHotKey::combo() const {
    return PTKeyCombo::keyComboWithKeyCode(keyCode, PTKeyCombo::modifiersForFlags(flags));
}

const std::array<HotKeyRow, 5>& HotKeyTable::rows() {
    using A = HotKeyRow::Action;
    // The table is built once on first use and lives for the whole program, so the pointers
    // rowForAction returns stay valid.
    static const std::array<HotKeyRow, 5> table{{
        {u"NEWNOTE_HOT_KEY_CODE_FLAGS"_s, u"NEWNOTE_HOT_KEY_CODE_CODE"_s,
         u"NEWNOTE_HOT_KEY_CODE_FLAGS_OLD"_s, 1, u"NewNote"_s, A::NewNote},
        {u"PASTENOTE_HOT_KEY_CODE_FLAGS"_s, u"PASTENOTE_HOT_KEY_CODE_CODE"_s,
         u"PASTENOTE_HOT_KEY_CODE_FLAGS_OLD"_s, 2, u"pasteNote"_s, A::PasteNote},
        {u"CLIP_HOT_KEY_CODE_FLAGS"_s, u"CLIP_HOT_KEY_CODE_CODE"_s,
         u"CLIP_HOT_KEY_CODE_FLAGS_OLD"_s, 3, u"clipNote"_s, A::Clip},
        {u"CLIP_FULL_HOT_KEY_CODE_FLAGS"_s, u"CLIP_FULL_HOT_KEY_CODE_CODE"_s,
         u"CLIP_FULL_HOT_KEY_CODE_FLAGS_OLD"_s, 4, u"clipFullNote"_s, A::ClipFull},
        {u"SEARCH_HOT_KEY_CODE_FLAGS"_s, u"SEARCH_HOT_KEY_CODE_CODE"_s,
         u"SEARCH_HOT_KEY_CODE_FLAGS_OLD"_s, 5, u"searchNote"_s, A::Find},
    }};
    return table;
}

const HotKeyRow* HotKeyTable::rowForAction(HotKeyRow::Action action) {
    for (const HotKeyRow& row : rows())
        if (row.action == action)
            return &row;
    return nullptr;
}

std::optional<StoredHotKey> HotKeyTable::stored(Preferences& prefs, const HotKeyRow& row) {
    const QVariant flags = prefs.objectForKey(row.flagsKey);
    if (!isNumber(flags))
        return std::nullopt;
    StoredHotKey out;
    out.flags = flags.toLongLong();
    const QVariant code = prefs.objectForKey(row.codeKey);
    bool ok = false;
    const qint64 key = isNumber(code) ? code.toLongLong(&ok) : -1;
    // A key code below zero, above the qint32 range or stored as a string becomes -1, while the
    // flags alone still yield a hotkey.
    out.keyCode = ok && key >= 0 && key <= 0x7fffffff ? qint32(key) : -1;
    return out;
}

void HotKeyTable::record(Preferences& prefs, const HotKeyRow& row,
                         const std::optional<StoredHotKey>& value) {
    prefs.setObject(value ? QVariant(value->flags) : QVariant(u""_s), row.flagsKey);
    // The old-flags copy is written only when recording, so after clearing it still holds the last
    // flags recorded.
    if (value)
        prefs.setObject(value->flags, row.flagsOldKey);
    // The key code is widened to qint64 for storing, so stored reads back the same number.
    prefs.setObject(value ? QVariant(qint64(value->keyCode)) : QVariant(u""_s), row.codeKey);
}

} // namespace pendra
