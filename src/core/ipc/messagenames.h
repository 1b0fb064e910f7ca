#pragma once

#include <QString>

// Names of the messages Pendra and its helper exchange on the session bus.
namespace pendra::messages {

// Pendra has finished starting; the helper may resend a message that started it.
inline const QString kMainIsRunFinish = QStringLiteral("MIAN_APP_TELL_MIAN_IS_RUN_FINISH");
// Pendra quits and the helper should quit with it.
inline const QString kHelperQuit = QStringLiteral("HELPER_NOTIFACTION_ACTION_QUIT_HELPER");

} // namespace pendra::messages
