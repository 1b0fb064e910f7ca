#pragma once

#include "ipc/hotkeytable.h"
#include "menubarcontroller.h"

#include <QObject>
#include <QStringList>
#include <array>
#include <memory>

namespace pendra {

class AppMessenger;
class HotKeyService;
class PanelController;
class PTHotKey;
class Preferences;
class ScreenClipper;
class SystemMessageObserver;

// The helper's controller: it answers Pendra's messages, owns the status item, the quick-note
// panel and the five global hotkeys, and turns every action into a message to Pendra.
class PendraHelperAppDelegate : public QObject {
    Q_OBJECT

public:
    static inline const QString kServiceName = QStringLiteral("com.vexa.lo.note.mac.helper");

    // Hotkeys go through the service (none: no hotkeys); commands through the messenger. Listens
    // for Pendra's messages from here on, so make it before taking the bus name.
    PendraHelperAppDelegate(Preferences& prefs, AppMessenger* messenger, HotKeyService* hotKeys,
                            QObject* parent = nullptr);
    ~PendraHelperAppDelegate() override;

    // Takes the helper's bus name; false when another helper already has it.
    static bool claimInstance();

    // The service hotkeys go through (none: no hotkeys); set before launching finishes.
    void setHotKeyService(HotKeyService* service) { m_hotKeyService = service; }
    // Shows the status item when the preferences want it and registers the hotkeys.
    void applicationDidFinishLaunching();

    void newNoteAction();
    void pasteNewNoteAction();
    void captureScreenNewNoteAction();
    // Grabs the display at that place of the display list (the hotkey: the first).
    void captureSingleFullScreenAction(int display = 0);
    void findNoteAction();
    void openClipConfigPanel();
    void exitClipHelperAction();
    void togglePanel();

    void reloadHotKeyMapping();
    void quitHelperAction();
    void helperLaunchModeAction();

    // What the status menu shows now.
    MenubarController::MenuState menuState();

    MenubarController* menubarController() const { return m_menubar; }
    PanelController* panelController();
    ScreenClipper* screenClipper() const { return m_clipper; }
    AppMessenger* messenger() const { return m_messenger; }
    // The registered hotkey of a row, if any.
    std::shared_ptr<PTHotKey> hotKey(HotKeyRow::Action action) const;
    // Identifiers of the rows the desktop refused.
    QStringList refusedHotKeys() const { return m_refused; }

signals:
    // Hotkeys were registered again (at start and on the reload message).
    void hotKeysReloaded();

private:
    void runAction(HotKeyRow::Action action);
    void unregisterHotKeys();

    Preferences& m_prefs;
    AppMessenger* m_messenger;
    HotKeyService* m_hotKeyService;
    SystemMessageObserver* m_observer = nullptr;
    MenubarController* m_menubar = nullptr;
    PanelController* m_panel = nullptr;
    ScreenClipper* m_clipper;
    std::array<std::shared_ptr<PTHotKey>, 5> m_hotKeys;
    QStringList m_refused;
    bool m_launched = false;
};

} // namespace pendra
