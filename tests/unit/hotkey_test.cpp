// The hotkey registry's rules, the hotkey preferences and key names, with a recording stand-in for
// the desktop's hotkey service (the X11 service itself is tested under Xvfb).
#include "base/preferences.h"
#include "ipc/capturefiles.h"
#include "ipc/hotkeytable.h"
#include "ipc/keynames.h"
#include "ipc/pthotkey.h"
#include "ipc/pthotkeycenter.h"
#include "testenv.h"

#include <QObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pendra::test {
namespace {

// Stands in for the desktop's hotkey service. It hands out handles from 100 upward, returns 0 for
// any combo in refuse, and keeps the installed event handler so tests can play key events through
// it.
struct RecordingService : HotKeyService {
    struct Registration {
        PTKeyCombo combo;
        quint32 signature, number;
    };
    // Live registrations by handle; unregistering removes the entry, so its size is what the
    // center still holds with the service.
    QMap<quintptr, Registration> active;
    QList<PTKeyCombo> refuse;
    quintptr next = 100;
    EventHandler handler;
    // Counts handler installs, which the registry test expects to stay at one however many keys
    // are registered.
    int handlersInstalled = 0;

    quintptr registerHotKey(const PTKeyCombo& combo, quint32 signature, quint32 number) override {
        if (refuse.contains(combo))
            return 0;
        active.insert(next, {combo, signature, number});
        return next++;
    }
    void unregisterHotKey(quintptr handle) override { active.remove(handle); }
    void setEventHandler(EventHandler h) override {
        handler = std::move(h);
        ++handlersInstalled;
    }
};

PTKeyCombo combo(qint32 key, quint32 mods) {
    return PTKeyCombo::keyComboWithKeyCode(key, mods);
}

TEST(PTKeyComboTest, ValidityAndEquality) {
    struct Case {
        qint32 key;
        quint32 mods;
        bool valid;
    };
    // A combo is valid only with a non-negative key and at least one modifier. Key 0 with a
    // modifier passes, while no modifiers or a negative key fails.
    const Case cases[] = {
        {0, PTKeyCombo::kCommand, true},
        {0x6e, PTKeyCombo::kControl, true},
        {-1, PTKeyCombo::kCommand, false},
        {0x6e, 0, false},
        {-5, 0, false},
        {0xffbe, PTKeyCombo::kFunction, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(combo(c.key, c.mods).isValid(), c.valid) << c.key << " " << c.mods;
    EXPECT_FALSE(PTKeyCombo().isValid());
    // Equality compares both the key and the modifiers.
    EXPECT_EQ(combo(0x6e, 0x200), combo(0x6e, 0x200));
    EXPECT_NE(combo(0x6e, 0x200), combo(0x6e, 0x1000));
    EXPECT_NE(combo(0x6e, 0x200), combo(0x6f, 0x200));
}

TEST(PTKeyComboTest, RecorderFlagsBecomeServiceModifiers) {
    struct Case {
        qint64 flags;
        quint32 modifiers;
    };
    // Each flag maps to one service modifier: 0x100000 to 0x100, 0x80000 to 0x800, 0x40000 to
    // 0x1000, 0x20000 to 0x200 and 0x800000 to itself. Combined flags OR together, so the first
    // four give 0x100 | 0x800 | 0x1000 | 0x200 = 0x1B00, and other bits are ignored.
    const Case cases[] = {
        {0x100000, 0x100},
        {0x80000, 0x800},
        {0x40000, 0x1000},
        {0x20000, 0x200},
        {0x800000, 0x800000},
        {0x100000 | 0x20000, 0x300},
        {0x40000 | 0x80000 | 0x100000 | 0x20000, 0x1B00},
        // Caps Lock (0x10000), Num Pad (0x200000), Help (0x400000) and device bits are dropped.
        {0x10000 | 0x200000 | 0x400000 | 0xff, 0},
        {0x40000 | 0x10000 | 0x108, 0x1000},
        {0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PTKeyCombo::modifiersForFlags(c.flags), c.modifiers) << std::hex << c.flags;
}

// Each hotkey from hotKey() targets a QObject that lives as long as the test and, when it runs,
// appends its identifier to fired.
class HotKeyCenterTest : public ::testing::Test {
protected:
    PTHotKeyCenter center;
    RecordingService service;
    QObject target;
    QStringList fired;

    std::shared_ptr<PTHotKey> hotKey(const QString& id, const PTKeyCombo& c) {
        auto k = std::make_shared<PTHotKey>(id, c);
        k->setTarget(&target);
        k->setAction([this](PTHotKey& key) { fired.append(key.identifier()); });
        return k;
    }
};

TEST_F(HotKeyCenterTest, NumbersAreNeverReusedAndRefusalsCountToo) {
    center.setService(&service);
    auto a = hotKey(u"NewNote"_s, combo(0x6e, 0x1200));
    auto b = hotKey(u"pasteNote"_s, combo(0x76, 0x1200));
    auto refused = hotKey(u"clipNote"_s, combo(0x63, 0x1200));
    // The service refuses this combo, so its registration fails after a number is taken.
    service.refuse.append(refused->keyCombo());

    ASSERT_TRUE(center.registerHotKey(a));
    // Numbers start at 1 and each attempt takes the next one: the refused key used 2, so b gets 3
    // and the re-registered a gets 4.
    EXPECT_EQ(a->number(), 1u);
    EXPECT_FALSE(center.registerHotKey(refused));
    EXPECT_FALSE(refused->isRegistered());
    // registeredCount reports 2 after one success and one refusal, so it follows the numbers
    // handed out, not the live keys.
    EXPECT_EQ(center.registeredCount(), 2u);
    ASSERT_TRUE(center.registerHotKey(b));
    EXPECT_EQ(b->number(), 3u);
    // Registering again first unregisters: a new number, one registration with the service.
    ASSERT_TRUE(center.registerHotKey(a));
    EXPECT_EQ(a->number(), 4u);
    // Registering a again released its old handle first, so the service holds two handles and its
    // handler was installed only once.
    EXPECT_EQ(service.active.size(), 2);
    EXPECT_EQ(service.handlersInstalled, 1);
    for (const auto& r : std::as_const(service.active))
        EXPECT_EQ(r.signature, PTHotKeyCenter::kSignature);

    EXPECT_EQ(center.hotKeyWithIdentifier(u"pasteNote"_s), b);
    EXPECT_EQ(center.hotKeyWithIdentifier(u"clipNote"_s), nullptr);
    center.unregisterHotKey(b);
    EXPECT_FALSE(b->isRegistered());
    // Unregistering resets the number to 0 and removes the key from the center and from the
    // service.
    EXPECT_EQ(b->number(), 0u);
    EXPECT_EQ(center.allHotKeys(), QList<std::shared_ptr<PTHotKey>>{a});
    EXPECT_EQ(service.active.size(), 1);
}

TEST_F(HotKeyCenterTest, InvalidCombinationsSucceedWithoutRegistering) {
    center.setService(&service);
    for (const PTKeyCombo& c : {combo(0x6e, 0), combo(-1, 0x100), PTKeyCombo()}) {
        auto k = hotKey(u"NewNote"_s, c);
        // An invalid combo reports success yet reaches neither the service nor the numbering, as
        // the empty service and the zero count below show.
        EXPECT_TRUE(center.registerHotKey(k));
        EXPECT_FALSE(k->isRegistered());
    }
    EXPECT_TRUE(service.active.isEmpty());
    EXPECT_EQ(center.registeredCount(), 0u);
    // Without a service a valid hotkey fails.
    PTHotKeyCenter alone;
    EXPECT_FALSE(alone.registerHotKey(hotKey(u"NewNote"_s, combo(0x6e, 0x100))));
}

TEST_F(HotKeyCenterTest, OnlyPressesOfKnownHotKeysWithTheSignatureRun) {
    center.setService(&service);
    auto a = hotKey(u"NewNote"_s, combo(0x6e, 0x1200));
    auto gone = hotKey(u"searchNote"_s, combo(0x66, 0x1200));
    ASSERT_TRUE(center.registerHotKey(a));
    ASSERT_TRUE(center.registerHotKey(gone));
    // Kept before unregistering, which resets the number to 0.
    const quint32 goneNumber = gone->number();
    center.unregisterHotKey(gone);
    // Registering installed the handler on the service; the test calls it directly, as the service
    // would on a key event.
    ASSERT_TRUE(service.handler);

    struct Event {
        quint32 signature, number;
        bool pressed;
    };
    // Each of these reaches the handler but must not run an action: a release, a foreign
    // signature, number 0, a number whose key was unregistered, and one never handed out.
    const Event ignored[] = {
        {PTHotKeyCenter::kSignature, a->number(), false}, // release
        {0x12345678, a->number(), true},                  // another signature
        {PTHotKeyCenter::kSignature, 0, true},            // number 0
        {PTHotKeyCenter::kSignature, goneNumber, true},   // unregistered
        {PTHotKeyCenter::kSignature, 99, true},           // never given
    };
    for (const Event& e : ignored)
        service.handler(e.signature, e.number, e.pressed);
    EXPECT_TRUE(fired.isEmpty());
    service.handler(PTHotKeyCenter::kSignature, a->number(), true);
    EXPECT_EQ(fired, QStringList{u"NewNote"_s});

    // A hotkey whose target is gone does nothing.
    auto orphan = std::make_shared<PTHotKey>(u"pasteNote"_s, combo(0x76, 0x1200));
    {
        QObject shortLived;
        orphan->setTarget(&shortLived);
        orphan->setAction([this](PTHotKey& key) { fired.append(key.identifier()); });
    }
    ASSERT_TRUE(center.registerHotKey(orphan));
    service.handler(PTHotKeyCenter::kSignature, orphan->number(), true);
    // The target was destroyed when the block ended, so this press runs nothing and fired keeps
    // its single entry.
    EXPECT_EQ(fired.size(), 1);
}

TEST_F(HotKeyCenterTest, ChangingTheServiceUnregistersFromTheOldOne) {
    center.setService(&service);
    auto a = hotKey(u"NewNote"_s, combo(0x6e, 0x1200));
    ASSERT_TRUE(center.registerHotKey(a));
    // A null service first unregisters every key from the old one.
    center.setService(nullptr);
    EXPECT_TRUE(service.active.isEmpty());
    EXPECT_FALSE(a->isRegistered());
}

class HotKeyTableTest : public StoreTest {};

TEST_F(HotKeyTableTest, RowsAndStoredValues) {
    const auto& rows = HotKeyTable::rows();
    const QStringList ids{u"NewNote"_s, u"pasteNote"_s, u"clipNote"_s, u"clipFullNote"_s,
                          u"searchNote"_s};
    // Rows are in a fixed order, each tag being its position plus one.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].identifier, ids[qsizetype(i)]);
        EXPECT_EQ(rows[i].tag, int(i) + 1);
    }
    EXPECT_EQ(rows[3].flagsKey, u"CLIP_FULL_HOT_KEY_CODE_FLAGS"_s);
    EXPECT_EQ(rows[4].codeKey, u"SEARCH_HOT_KEY_CODE_CODE"_s);

    Preferences& prefs = Preferences::standard();
    const HotKeyRow& row = rows[0];
    struct Case {
        QVariant flags, code;
        bool present;
        qint32 keyCode;
        qint64 storedFlags;
    };
    // stored() gives a value only when the flags key holds a number, a double included; null,
    // empty and numeric strings give none. An empty or negative code yields key code -1.
    const Case cases[] = {
        {QVariant(), QVariant(), false, -1, 0},
        {u""_s, u""_s, false, -1, 0},              // cleared
        {u"262144"_s, qint64(0x6e), false, -1, 0}, // a string is not a number
        {qint64(0x60000), qint64(0x6e), true, 0x6e, 0x60000},
        {qint64(0x60000), u""_s, true, -1, 0x60000}, // no key: never registers
        {qint64(0x40000), qint64(-3), true, -1, 0x40000},
        {0x100000 * 1.0, qint64(0xffbe), true, 0xffbe, 0x100000},
    };
    for (const Case& c : cases) {
        prefs.setObject(c.flags, row.flagsKey);
        prefs.setObject(c.code, row.codeKey);
        const auto stored = HotKeyTable::stored(prefs, row);
        ASSERT_EQ(stored.has_value(), c.present) << c.flags.toString().toStdString();
        if (stored) {
            EXPECT_EQ(stored->keyCode, c.keyCode);
            EXPECT_EQ(stored->flags, c.storedFlags);
        }
    }

    // Recording writes all three keys; clearing leaves the flags copy.
    HotKeyTable::record(prefs, row, StoredHotKey{0x120000, 0x6e});
    EXPECT_EQ(prefs.integerForKey(row.flagsOldKey), 0x120000);
    // Flags 0x120000 are 0x100000 | 0x20000, which map to 0x100 | 0x200 = 0x300.
    EXPECT_EQ(HotKeyTable::stored(prefs, row)->combo(), combo(0x6e, 0x300));
    HotKeyTable::record(prefs, row, std::nullopt);
    EXPECT_FALSE(HotKeyTable::stored(prefs, row));
    // Clearing writes empty strings rather than removing the keys, and the old flags key keeps
    // 0x120000.
    EXPECT_EQ(prefs.objectForKey(row.flagsKey), QVariant(u""_s));
    EXPECT_EQ(prefs.objectForKey(row.codeKey), QVariant(u""_s));
    EXPECT_EQ(prefs.integerForKey(row.flagsOldKey), 0x120000);
}

TEST(KeyNamesTest, KeysymsNameKeysBothWays) {
    struct Case {
        qint32 keysym;
        const char* name;
        int qtKey;
    };
    // Upper and lower case letters both name N; -1, 0 and 0x1234567 give an empty name and Qt key
    // 0.
    const Case cases[] = {
        {0x6e, "N", Qt::Key_N},
        {0x4e, "N", Qt::Key_N},
        {0x31, "1", Qt::Key_1},
        {0xffbe, "F1", Qt::Key_F1},
        {0xffc8, "F11", Qt::Key_F11},
        {0xff0d, "Return", Qt::Key_Return},
        {0x20, "Space", Qt::Key_Space},
        {0xffff, "Del", Qt::Key_Delete},
        {0xe9, "\xc3\x89", 0xc9},
        {0x2f, "/", Qt::Key_Slash},
        {0xff52, "Up", Qt::Key_Up},
        {-1, "", 0},
        {0, "", 0},
        {0x1234567, "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyNames::displayString(c.keysym), QString::fromUtf8(c.name)) << c.keysym;
        EXPECT_EQ(KeyNames::qtKey(c.keysym), c.qtKey) << c.keysym;
        // Mapping a Qt key to a keysym and back returns the same Qt key, even where two keysyms
        // share one.
        if (c.qtKey) {
            EXPECT_EQ(KeyNames::qtKey(KeyNames::keyCodeForQtKey(c.qtKey)), c.qtKey);
        }
    }
    EXPECT_EQ(KeyNames::keyCodeForQtKey(Qt::Key_N), 0x6e); // stored in lower case
    EXPECT_EQ(KeyNames::qtModifiers(0x100000 | 0x80000 | 0x40000 | 0x20000 | 0x800000),
              int(Qt::MetaModifier | Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier));
}

TEST(CaptureFilesTest, NamesNeverReplaceAWaitingClipAndNeverLeaveTheFolder) {
    QStringList taken;
    // next() takes the first name not yet in taken and then marks it taken, as a waiting clip
    // would.
    auto next = [&] {
        const QString n =
            CaptureFiles::nextName([&](const QString& x) { return taken.contains(x); });
        taken.append(n);
        return n;
    };
    EXPECT_EQ(next(), u"IAMTEMP"_s);
    EXPECT_EQ(next(), u"IAMTEMP-1"_s);
    EXPECT_EQ(next(), u"IAMTEMP-2"_s);
    taken.removeAll(u"IAMTEMP"_s);
    // A freed base name is chosen again ahead of the next number.
    EXPECT_EQ(next(), u"IAMTEMP"_s);

    for (const QString& ok : {u"IAMTEMP"_s, u"IAMTEMP-1"_s, u"IAMTEMP-42"_s})
        EXPECT_TRUE(CaptureFiles::isHandOverName(ok)) << ok.toStdString();
    // Accepted names are the base alone, or the base, a hyphen and a positive number without
    // leading zeros. Paths, other case, extra characters, an empty or zero suffix, a leading zero
    // and a ten-digit suffix are all rejected.
    for (const QString& bad :
         {u""_s, u"IAMTEMP-"_s, u"IAMTEMP-0"_s, u"IAMTEMP-01"_s, u"IAMTEMP-1/../x"_s,
          u"../IAMTEMP"_s, u"/tmp/IAMTEMP"_s, u"IAMTEMPX"_s, u"IAMTEMP-1234567890"_s, u"iamtemp"_s,
          u".clip-1.png"_s})
        EXPECT_FALSE(CaptureFiles::isHandOverName(bad)) << bad.toStdString();
}

} // namespace
} // namespace pendra::test
