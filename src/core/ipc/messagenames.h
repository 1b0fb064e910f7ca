#pragma once

#include <QString>
#include <QStringList>

// Names of the messages Pendra and its helper exchange on the session bus, and the keys of their
// payloads.
namespace pendra::messages {

// Helper to Pendra: the commands.
inline const QString kNewNote = QStringLiteral("com.vexa.lo.note.NewNote");
inline const QString kPasteNewNote = QStringLiteral("com.vexa.lo.note.PasteNewNote");
// A screen clip waits in the capture hand-over file.
inline const QString kGrapNewNote = QStringLiteral("com.vexa.lo.note.GrapNewNote");
inline const QString kGrapFullNewNote = QStringLiteral("com.vexa.lo.note.GrapFullNewNote");
inline const QString kFindNote = QStringLiteral("com.vexa.lo.note.FindNote");
inline const QString kClipConfig = QStringLiteral("com.vexa.lo.note.clip.config");
// The quick-note panel's text, under kKeyNoteContent.
inline const QString kQuickNote = QStringLiteral("com.vexa.lo.note.QUCIK_NOTE");

// Pendra to the helper.
// Pendra has finished starting; the helper may resend a message that started it.
inline const QString kMainIsRunFinish = QStringLiteral("MIAN_APP_TELL_MIAN_IS_RUN_FINISH");
// The hotkey preferences changed: read and register them again.
inline const QString kHelperReloadHotKey =
    QStringLiteral("HELPER_NOTIFACTION_ACTION_RELOAD_HOT_KEY");
// Pendra quits (or restarts the helper) and the helper should quit.
inline const QString kHelperQuit = QStringLiteral("HELPER_NOTIFACTION_ACTION_QUIT_HELPER");
// The helper should register itself to start at login.
inline const QString kHelperLaunch = QStringLiteral("HELPER_NOTIFACTION_ACTION_LAUNCH");
// Pendra has taken a quick note (kKeyQuickNoteId names it): the helper may forget its text.
inline const QString kQuickNoteTaken = QStringLiteral("com.vexa.lo.note.QuickNoteTaken");

// Payload keys.
inline const QString kKeyNoteContent = QStringLiteral("notecontent");
// The sender's id of a quick note; a note re-sent after a lost answer keeps its id.
inline const QString kKeyQuickNoteId = QStringLiteral("noteid");
// The file in "localtemp" that holds a clip (absent: the hand-over file itself).
inline const QString kKeyCaptureFile = QStringLiteral("file");

// Every command the helper sends, as the first item of a start or open request too.
inline QStringList commandNames() {
    return {kNewNote, kPasteNewNote, kGrapNewNote, kGrapFullNewNote, kFindNote};
}
// Every message Pendra listens for from the helper.
inline QStringList helperMessageNames() {
    return {kNewNote,  kPasteNewNote, kGrapNewNote, kGrapFullNewNote,
            kFindNote, kClipConfig,   kQuickNote};
}
// Every message the helper listens for from Pendra.
inline QStringList mainMessageNames() {
    return {kMainIsRunFinish, kHelperReloadHotKey, kHelperQuit, kHelperLaunch, kQuickNoteTaken};
}

} // namespace pendra::messages
