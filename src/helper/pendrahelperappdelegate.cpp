/*
 * Wires the helper together: menu items, global hotkeys and bus messages become AppMessenger
 * commands, screen clips and panel toggles. The constructor sets up clipping and listens for the
 * reload, quit and launch messages. applicationDidFinishLaunching creates the status menu unless
 * the preference turns it off, hands the hotkey service to PTHotKeyCenter and registers the stored
 * hotkeys. reloadHotKeyMapping rebuilds those registrations from preferences, one slot per
 * HotKeyTable row, and stores in preferences the identifiers the desktop refused. The panel
 * controller is created on the first toggle.
 */
#include "pendrahelperappdelegate.h"

#include "appmessenger.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "ipc/keynames.h"
#include "ipc/messagenames.h"
#include "ipc/pthotkey.h"
#include "ipc/pthotkeycenter.h"
#include "loginitem.h"
#include "panelcontroller.h"
#include "screenclipper.h"
#include "systemmessageobserver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>

namespace pendra {

namespace {
// An absent hotkey, or a key code that KeyNames cannot name, gives an empty sequence, so the menu
// item shows no shortcut.
QKeySequence keyEquivalent(const std::optional<StoredHotKey>& stored) {
    if (!stored || KeyNames::displayString(stored->keyCode).isEmpty())
        return {};
    return QKeySequence(KeyNames::qtModifiers(stored->flags) | KeyNames::qtKey(stored->keyCode));
}
} // namespace

PendraHelperAppDelegate::PendraHelperAppDelegate(Preferences& prefs, AppMessenger* messenger,
                                                 HotKeyService* hotKeys, QObject* parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_messenger(messenger)
    , m_hotKeyService(hotKeys)
    , m_clipper(new ScreenClipper(this)) {
    // A finished region clip becomes a new-note command naming the file it wrote.
    connect(m_clipper, &ScreenClipper::regionClipped, this, [this](const QString& file) {
        m_messenger->sendAppMessage(messages::kGrapNewNote, {{messages::kKeyCaptureFile, file}});
    });
    // Listening from the start: a message sent as soon as the helper's name shows waits in the
    // event queue.
    m_observer = new SystemMessageObserver(
        {messages::kHelperReloadHotKey, messages::kHelperQuit, messages::kHelperLaunch}, this);
    connect(m_observer, &SystemMessageObserver::received, this, [this](const QString& name) {
        if (name == messages::kHelperReloadHotKey)
            reloadHotKeyMapping();
        else if (name == messages::kHelperQuit)
            quitHelperAction();
        else if (name == messages::kHelperLaunch)
            helperLaunchModeAction();
    });
}

PendraHelperAppDelegate::~PendraHelperAppDelegate() {
    // Unregistered while the center still has its service, and only then is the service cleared.
    unregisterHotKeys();
    PTHotKeyCenter::sharedCenter().setService(nullptr);
    // The menubar has no parent, so it is freed here; it stays null when the icon preference is
    // off.
    delete m_menubar;
}

bool PendraHelperAppDelegate::claimInstance() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return true; // no bus: nothing to share the desktop with
    // DontQueueService makes a second helper fail at once instead of waiting for the name;
    // DontAllowReplacement keeps a later one from taking it over.
    const auto reply =
        bus.interface()->registerService(kServiceName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    // Any answer but ServiceRegistered, including a failed call, makes main exit.
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

void PendraHelperAppDelegate::applicationDidFinishLaunching() {
    // Absent counts as shown.
    const QVariant showIcon = m_prefs.objectForKey(settings::kHelperShowIconAtStatusBar);
    // A stored false hides the icon. Without a menubar the anchor provider returns an empty
    // rectangle, so the panel opens at the top centre.
    if (!showIcon.isValid() || m_prefs.boolForKey(settings::kHelperShowIconAtStatusBar)) {
        m_menubar = new MenubarController([this] { return menuState(); });
        connect(m_menubar, &MenubarController::newNoteRequested, this,
                &PendraHelperAppDelegate::newNoteAction);
        connect(m_menubar, &MenubarController::pasteRequested, this,
                &PendraHelperAppDelegate::pasteNewNoteAction);
        connect(m_menubar, &MenubarController::clipRequested, this,
                &PendraHelperAppDelegate::captureScreenNewNoteAction);
        connect(m_menubar, &MenubarController::clipFullRequested, this,
                &PendraHelperAppDelegate::captureSingleFullScreenAction);
        connect(m_menubar, &MenubarController::findRequested, this,
                &PendraHelperAppDelegate::findNoteAction);
        connect(m_menubar, &MenubarController::quitRequested, this,
                &PendraHelperAppDelegate::exitClipHelperAction);
        connect(m_menubar, &MenubarController::togglePanelRequested, this,
                &PendraHelperAppDelegate::togglePanel);
        // Opening the menu closes the panel and highlights the icon; the menu's own aboutToHide
        // removes the highlight.
        connect(m_menubar->menu(), &QMenu::aboutToShow, this, [this] {
            if (m_panel)
                m_panel->setHasActivePanel(false);
            m_menubar->setHighlighted(true);
        });
    }
    // Set before the reload so that it is not skipped; reloads asked for before this point did
    // nothing.
    m_launched = true;
    PTHotKeyCenter::sharedCenter().setService(m_hotKeyService);
    reloadHotKeyMapping();
}

PanelController* PendraHelperAppDelegate::panelController() {
    if (!m_panel) {
        m_panel = new PanelController(
            m_messenger, [this] { return m_menubar ? m_menubar->iconGeometry() : QRect(); }, this);
        connect(m_panel, &PanelController::hasActivePanelChanged, this, [this](bool active) {
            if (m_menubar)
                m_menubar->setHighlighted(active);
        });
    }
    return m_panel;
}

void PendraHelperAppDelegate::togglePanel() {
    panelController()->togglePanel();
}

MenubarController::MenuState PendraHelperAppDelegate::menuState() {
    using A = HotKeyRow::Action;
    auto keys = [this](A action) {
        // The stored combination is read at each menu opening, so changed hotkeys show without a
        // reload.
        return keyEquivalent(HotKeyTable::stored(m_prefs, *HotKeyTable::rowForAction(action)));
    };
    MenubarController::MenuState state;
    state.newNote = keys(A::NewNote);
    state.paste = keys(A::PasteNote);
    state.clip = keys(A::Clip);
    state.find = keys(A::Find);
    // One entry per screen, in the same order that captureSingleFullScreenAction indexes.
    for (const QScreen* screen : QGuiApplication::screens())
        state.displays.append(ScreenClipper::displayName(screen));
    return state;
}

void PendraHelperAppDelegate::newNoteAction() {
    m_messenger->sendAppMessage(messages::kNewNote);
}

void PendraHelperAppDelegate::pasteNewNoteAction() {
    m_messenger->sendAppMessage(messages::kPasteNewNote);
}

void PendraHelperAppDelegate::captureScreenNewNoteAction() {
    m_clipper->captureRegion();
}

void PendraHelperAppDelegate::captureSingleFullScreenAction(int display) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // An index from a menu built before a screen went away is ignored.
    if (display < 0 || display >= screens.size())
        return;
    const QString file = m_clipper->captureScreen(screens[display]);
    // An empty path means no file was written, and nothing is sent.
    if (!file.isEmpty())
        m_messenger->sendAppMessage(messages::kGrapFullNewNote,
                                    {{messages::kKeyCaptureFile, file}});
}

void PendraHelperAppDelegate::findNoteAction() {
    m_messenger->sendAppMessage(messages::kFindNote);
}

void PendraHelperAppDelegate::openClipConfigPanel() {
    m_messenger->sendAppMessage(messages::kClipConfig);
}

void PendraHelperAppDelegate::exitClipHelperAction() {
    quitHelperAction();
}

void PendraHelperAppDelegate::quitHelperAction() {
    // Queued, so a request that comes while the helper still starts is kept for its event loop.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void PendraHelperAppDelegate::helperLaunchModeAction() {
    // Turns on start at login for this program's own path.
    LoginItem::setStartAtLogin(QCoreApplication::applicationFilePath(), true, m_prefs);
}

void PendraHelperAppDelegate::runAction(HotKeyRow::Action action) {
    switch (action) {
    case HotKeyRow::Action::NewNote:
        newNoteAction();
        break;
    case HotKeyRow::Action::PasteNote:
        pasteNewNoteAction();
        break;
    case HotKeyRow::Action::Clip:
        captureScreenNewNoteAction();
        break;
    case HotKeyRow::Action::ClipFull:
        // A hotkey always clips the first listed screen.
        captureSingleFullScreenAction(0);
        break;
    case HotKeyRow::Action::Find:
        findNoteAction();
        break;
    }
}

void PendraHelperAppDelegate::unregisterHotKeys() {
    // Slots are reset but kept, so m_hotKeys stays indexed by HotKeyTable row.
    for (auto& hotKey : m_hotKeys) {
        PTHotKeyCenter::sharedCenter().unregisterHotKey(hotKey);
        hotKey.reset();
    }
}

void PendraHelperAppDelegate::reloadHotKeyMapping() {
    // Before launching has finished there is nothing to replace: launching registers them.
    if (!m_launched)
        return;
    unregisterHotKeys();
    QStringList refused;
    const auto& rows = HotKeyTable::rows();
    // The index ties each registration to its row, which hotKey() relies on.
    for (size_t i = 0; i < rows.size(); ++i) {
        const HotKeyRow& row = rows[i];
        const auto stored = HotKeyTable::stored(m_prefs, row);
        // A row with nothing stored keeps the empty slot left by unregisterHotKeys.
        if (!stored)
            continue;
        auto hotKey = std::make_shared<PTHotKey>(row.identifier, stored->combo());
        hotKey->setTarget(this);
        const HotKeyRow::Action action = row.action;
        // The action is copied by value, so each hotkey runs its own row's action.
        hotKey->setAction([this, action](PTHotKey&) { runAction(action); });
        if (!PTHotKeyCenter::sharedCenter().registerHotKey(hotKey))
            refused.append(row.identifier);
        // A refused hotkey is still kept in its slot.
        m_hotKeys[i] = hotKey;
    }
    if (!refused.isEmpty())
        qWarning().noquote() << "hotkeys refused by the desktop:" << refused.join(u", ");
    // The preferences window shows these as not active.
    if (refused != m_refused ||
        m_prefs.hasStoredValue(HotKeyTable::kRefusedKey) != !refused.isEmpty()) {
        // Preferences are written only when the list changed or the stored key disagrees with it.
        // For example, if a first reload refuses nothing while a key from an earlier run is still
        // stored, the lists match but the stored flag is true against an empty list, so the key is
        // removed.
        if (refused.isEmpty())
            m_prefs.removeObjectForKey(HotKeyTable::kRefusedKey);
        else
            m_prefs.setObject(refused, HotKeyTable::kRefusedKey);
    }
    m_refused = refused;
    // Emitted after every reload, even one whose result did not change.
    emit hotKeysReloaded();
}

// Null when no row has the action or that row had nothing stored.
std::shared_ptr<PTHotKey> PendraHelperAppDelegate::hotKey(HotKeyRow::Action action) const {
    const auto& rows = HotKeyTable::rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].action == action)
            return m_hotKeys[i];
    return nullptr;
}

} // namespace pendra
