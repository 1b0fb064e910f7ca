#pragma once

#include <QString>
#include <QVariantMap>

namespace pendra {

class Preferences;

// Every preference key the programs read or write, with the factory values registered at start.
namespace settings {

inline const QString kFontSourceListName = QStringLiteral("FONT_SOURCELIST_NAME");
inline const QString kFontSourceListSize = QStringLiteral("FONT_SOURCELIST_SIZE");
inline const QString kFontNoteListName = QStringLiteral("FONT_NOTELIST_NAME");
inline const QString kFontNoteListSize = QStringLiteral("FONT_NOTELIST_SIZE");
inline const QString kFontNoteTextName = QStringLiteral("FONT_NOTETEXT_NAME");
inline const QString kFontNoteTextSize = QStringLiteral("FONT_NOTETEXT_SIZE");
inline const QString kCategoryListOrder = QStringLiteral("CATEGORY_LIST_ORDER");
inline const QString kTagListOrder = QStringLiteral("TAG_LIST_ORDER");
inline const QString kHideUnuseTag = QStringLiteral("HIDE_UNUSE_TAG");
inline const QString kShowRemoveTagAlert = QStringLiteral("SHOW_REMOVE_TAG_ALERT");
inline const QString kSyncMode = QStringLiteral("SYNC_MODE");
inline const QString kSyncCheckBeforeExit = QStringLiteral("SYNC_CHECK_BEFORT_EXIT");
inline const QString kHelperRunAtBgMode = QStringLiteral("HELPER_RUN_AT_BG_MODE");
inline const QString kHelperShowIconAtStatusBar = QStringLiteral("HELPER_SHOW_ICON_AT_STATUS_BAR");
inline const QString kHelperStartUpWithMachine = QStringLiteral("HELPER_START_UP_WITH_MATHION");
inline const QString kNoteSortIndex = QStringLiteral("KEY_NOTE_SORT_INDEX");
inline const QString kNoteSortByReverse = QStringLiteral("KEY_NOTE_SORT_BY_RESVERSE");
inline const QString kDefaultSaveNoteCategoryId = QStringLiteral("DEFAULT_SAVE_NOTE_CATEGORY_ID");
inline const QString kNoteActionCopyOrMoveCategory =
    QStringLiteral("NOTE_ACTION_COPY_OR_MOVE_CATEGORY");
inline const QString kNoteActionCopyOrMoveType = QStringLiteral("NOTE_ACTION_COPY_OR_MOVE_TYPE");
inline const QString kCopyTagWithNote = QStringLiteral("COPY_TAG_WITH_NOTE");
inline const QString kCopyPreserveDate = QStringLiteral("COPY_PRESERVE_DATE");
inline const QString kSyncWithAttachKey = QStringLiteral("SYNC_WITH_ATTACH_KEY");
inline const QString kLastSuccessUpdatedPrefix = QStringLiteral("lastSucessUpdated_");
inline const QString kIconInDock = QStringLiteral("PendraIconInDock");
inline const QString kMiniaturizeOnDoubleClick = QStringLiteral("AppleMiniaturizeOnDoubleClick");

// The values behind the sync pane's menu items, by position.
inline constexpr int kSyncModeItemValues[] = {0, 0, 300, 900, 1800, 3600};

// The factory values: registered at every start before any window is shown.
QVariantMap factoryDefaults();
// Registers the factory values on the given domain and flushes it.
void registerFactoryDefaults(Preferences& prefs);

// A per-account key: name, "_", account id.
QString perAccountKey(const QString& name, const QString& vexaid);
// The key of an account's last completed synchronisation: "lastSucessUpdated_" + account id.
QString lastSuccessUpdatedKey(const QString& vexaid);
// The identifier URI of the notebook new notes go to, as the user chose it (may be empty).
QString chosenDefaultNotebook();

} // namespace settings
} // namespace pendra
