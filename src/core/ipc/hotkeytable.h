#pragma once

#include "ptkeycombo.h"

#include <QString>
#include <array>
#include <optional>

namespace pendra {

class Preferences;

// The five hotkeys the user can record, the preference keys that hold them and what each does.
struct HotKeyRow {
    enum class Action { NewNote, PasteNote, Clip, ClipFull, Find };
    QString flagsKey;    // the modifier flags, or "" once cleared
    QString codeKey;     // the key, or "" once cleared
    QString flagsOldKey; // the last flags recorded, kept after clearing
    int tag;             // the recorder's tag in the preferences
    QString identifier;  // the hotkey's identifier
    Action action;
};

// A hotkey as the preferences hold it.
struct StoredHotKey {
    qint64 flags = 0;
    qint32 keyCode = -1;
    PTKeyCombo combo() const;
};

class HotKeyTable {
public:
    static const std::array<HotKeyRow, 5>& rows();
    static const HotKeyRow* rowForAction(HotKeyRow::Action action);
    // The row's hotkey when its flags key holds a number; a key that is not a number reads -1.
    static std::optional<StoredHotKey> stored(Preferences& prefs, const HotKeyRow& row);
    // Records or clears (nullopt) a row's hotkey in the order the preferences window writes it:
    // flags, the flags copy, then the key, each flushed.
    static void record(Preferences& prefs, const HotKeyRow& row,
                       const std::optional<StoredHotKey>& value);

    // Where the helper lists the hotkeys the desktop refused, by identifier.
    static inline const QString kRefusedKey = QStringLiteral("HELPER_REFUSED_HOT_KEYS");
};

} // namespace pendra
