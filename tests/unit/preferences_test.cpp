/*
 * Checks the Preferences store and the settings keys built on it. Factory defaults registered by
 * settings::registerFactoryDefaults answer reads until a value is stored, and removing that value
 * brings the default back. Two Preferences objects on one JSON file keep each value's type, see
 * each other's writes, and keep answering after the file is corrupted. The last test checks the
 * per-account key formats.
 */
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "testenv.h"

#include <QFile>
#include <QTimeZone>

using namespace pendra;
using namespace pendra::test;
using namespace Qt::StringLiterals;

namespace {

// Adds nothing to StoreTest and only reuses its setup, teardown and root() folder.
class Prefs : public StoreTest {};

TEST_F(Prefs, FactoryValuesApplyUntilTheUserStoresAValue) {
    Preferences& prefs = Preferences::standard();
    settings::registerFactoryDefaults(prefs);
    EXPECT_TRUE(QFile::exists(prefs.filePath())) << "registering flushes the domain";
    EXPECT_TRUE(prefs.filePath().endsWith(u"/pendra/com.vexa.lo.note.mac.json"_s));
    // A fresh installation: sync every 300 s, helper in the background with its icon and at
    // login, notes by update time, newest first; tags by name while unset.
    EXPECT_EQ(prefs.integerForKey(settings::kSyncMode), 300);
    EXPECT_TRUE(prefs.boolForKey(settings::kHelperRunAtBgMode));
    EXPECT_TRUE(prefs.boolForKey(settings::kHelperShowIconAtStatusBar));
    EXPECT_TRUE(prefs.boolForKey(settings::kHelperStartUpWithMachine));
    EXPECT_EQ(prefs.integerForKey(settings::kNoteSortIndex), 4);
    EXPECT_TRUE(prefs.boolForKey(settings::kNoteSortByReverse));
    EXPECT_FALSE(prefs.objectForKey(settings::kTagListOrder).isValid());
    EXPECT_EQ(prefs.stringForKey(settings::kFontNoteTextSize), u"14"_s);

    // A stored 0 hides the factory 300. After removal the 300 comes back, and hasStoredValue tells
    // a stored value apart from a registered default.
    prefs.setObject(qint64(0), settings::kSyncMode);
    EXPECT_EQ(prefs.integerForKey(settings::kSyncMode), 0);
    prefs.removeObjectForKey(settings::kSyncMode);
    EXPECT_EQ(prefs.integerForKey(settings::kSyncMode), 300);
    EXPECT_FALSE(prefs.hasStoredValue(settings::kSyncMode));
}

TEST_F(Prefs, TypesSurviveTheFileAndAnotherWriterLosesNothing) {
    const QString path = root() + u"/shared.json"_s;
    Preferences main(u"d"_s, path);
    // Same domain "d" and same path, so each object must pick up what the other wrote to the file.
    Preferences helper(u"d"_s, path); // the other program's view of the same file
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5, 678), QTimeZone::utc());
    main.setObject(true, u"bool"_s);
    // 1 << 40 is 1099511627776, which does not fit in 32 bits, so the equality check on the helper
    // side shows 64-bit integers survive the JSON file whole.
    main.setObject(qint64(1) << 40, u"int"_s);
    main.setObject(2.5, u"real"_s);
    main.setObject(u"text"_s, u"string"_s);
    // The time carries 678 ms and UTC, and dateForKey is compared for exact equality, so both the
    // milliseconds and the zone must survive the file.
    main.setObject(when, u"date"_s);
    main.setObject(QVariantList{1, u"x"_s}, u"list"_s);
    helper.setObject(u"from helper"_s, u"helperKey"_s);

    EXPECT_EQ(helper.objectForKey(u"bool"_s).typeId(), QMetaType::Bool);
    EXPECT_EQ(helper.objectForKey(u"int"_s), QVariant(qint64(1) << 40));
    EXPECT_EQ(helper.objectForKey(u"real"_s).typeId(), QMetaType::Double);
    EXPECT_EQ(helper.stringForKey(u"string"_s), u"text"_s);
    EXPECT_EQ(helper.dateForKey(u"date"_s), when);
    EXPECT_EQ(helper.objectForKey(u"list"_s).toList().size(), 2);
    // The helper wrote this key after main's last write, so main can only answer it by reading the
    // file again.
    EXPECT_EQ(main.stringForKey(u"helperKey"_s), u"from helper"_s) << "re-read after the change";
    EXPECT_TRUE(main.boolForKey(u"bool"_s));
    // A key that was never stored gives a null QString, not an error.
    EXPECT_EQ(main.stringForKey(u"missing"_s), QString());

    QFile f(path);
    // Writes around Preferences, truncating the shared file and leaving text no JSON parser
    // accepts.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{ not json");
    f.close();
    EXPECT_EQ(main.stringForKey(u"string"_s), u"text"_s) << "a broken file keeps what we knew";
}

TEST(SettingsKeys, PerAccountKeyFormats) {
    // The key is the base key, an underscore, then the account id: kSyncWithAttachKey with "42"
    // gives the value below.
    EXPECT_EQ(settings::perAccountKey(settings::kSyncWithAttachKey, u"42"_s),
              u"SYNC_WITH_ATTACH_KEY_42"_s);
    EXPECT_EQ(settings::lastSuccessUpdatedKey(u"42"_s), u"lastSucessUpdated_42"_s);
}

} // namespace
