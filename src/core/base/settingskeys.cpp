/*
 * Supplies the factory values and builds key names, reading the standard preferences where a
 * stored choice is needed.
 */
#include "settingskeys.h"

#include "preferences.h"

using namespace Qt::StringLiterals;

namespace pendra::settings {

// Font sizes are strings and the numeric settings are qint64. These apply only while no value is
// stored under the key.
QVariantMap factoryDefaults() {
    return {
        {kFontSourceListName, u"Lucida Grande"_s},
        {kFontSourceListSize, u"12"_s},
        {kFontNoteListName, u"Lucida Grande"_s},
        {kFontNoteListSize, u"13"_s},
        {kFontNoteTextName, u"Hiragino Sans GB"_s},
        {kFontNoteTextSize, u"14"_s},
        {kCategoryListOrder, true},
        {kHideUnuseTag, false},
        {kSyncCheckBeforeExit, true},
        {kSyncMode, qint64(300)},
        {kHelperRunAtBgMode, true},
        {kHelperShowIconAtStatusBar, true},
        {kNoteSortIndex, qint64(4)},
        {kHelperStartUpWithMachine, true},
        {kNoteSortByReverse, qint64(1)},
    };
}

void registerFactoryDefaults(Preferences& prefs) {
    prefs.registerDefaults(factoryDefaults());
    // Flushing here creates the preferences file when it is missing.
    prefs.synchronize();
}

QString perAccountKey(const QString& name, const QString& vexaid) {
    // For example, "X" and "42" give "X_42".
    return name + u'_' + vexaid;
}

QString lastSuccessUpdatedKey(const QString& vexaid) {
    // No "_" is added because the prefix already ends with one.
    return kLastSuccessUpdatedPrefix + vexaid;
}

QString chosenDefaultNotebook() {
    return Preferences::standard().stringForKey(kDefaultSaveNoteCategoryId);
}

} // namespace pendra::settings
