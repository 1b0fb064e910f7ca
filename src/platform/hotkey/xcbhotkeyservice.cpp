/*
 * Provides global hotkeys on X11 through passive key grabs on the root window of its own XCB
 * connection. The constructor loads the keyboard and modifier mapping into m_keysyms and the three
 * masks, then watches the connection's socket so readEvents runs when data arrives. Registration
 * turns the combo into an X modifier mask and the keysym into keycodes, and grab() takes every
 * keycode with every lock variant, all or nothing. readEvents routes key events to keyEvent, which
 * matches a grab by exact modifiers and keycode and hides auto-repeat. A mapping change ungrabs
 * everything, reloads the tables and grabs again. Without a display connection, registration
 * always returns 0.
 */
#include "xcbhotkeyservice.h"

#include <QDebug>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <xcb/xcb.h>

namespace pendra {

namespace {

// Keysyms compared against the first keysym of each modifier key in loadKeyboard.
constexpr quint32 kNumLock = 0xff7f;
constexpr quint32 kAltL = 0xffe9, kAltR = 0xffea;
constexpr quint32 kSuperL = 0xffeb, kSuperR = 0xffec;
// The X error code treated as another client's grab; other codes are logged as well.
constexpr quint8 kBadAccess = 10;

// Owns a malloc'd XCB reply or event and releases it with std::free at scope exit; it cannot be
// copied, so nothing is freed twice.
template <typename T> struct Freed {
    T* p;
    explicit Freed(T* ptr)
        : p(ptr) {}
    ~Freed() { std::free(p); }
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

} // namespace

// A null display name makes xcb_connect use $DISPLAY; on failure m_connection stays null,
// isAvailable() is false and no notifier is created.
XcbHotKeyService::XcbHotKeyService(QObject* parent)
    : QObject(parent) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    m_connection = c;
    // Grabs go on the root of the first screen listed by the server.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    loadKeyboard();
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XcbHotKeyService::readEvents);
}

XcbHotKeyService::~XcbHotKeyService() {
    if (!m_connection)
        return;
    for (const Grab& g : std::as_const(m_grabs))
        ungrab(g);
    xcb_flush(m_connection);
    delete m_notifier;
    xcb_disconnect(m_connection);
}

void XcbHotKeyService::setEventHandler(EventHandler handler) {
    m_handler = std::move(handler);
}

void XcbHotKeyService::loadKeyboard() {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    m_minKeycode = setup->min_keycode;
    m_maxKeycode = setup->max_keycode;
    // Both requests go out before either reply is awaited; the count covers every keycode from min
    // to max.
    const auto mapCookie = xcb_get_keyboard_mapping(m_connection, m_minKeycode,
                                                    quint8(m_maxKeycode - m_minKeycode + 1));
    const auto modCookie = xcb_get_modifier_mapping(m_connection);
    Freed<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(m_connection, mapCookie, nullptr));
    Freed<xcb_get_modifier_mapping_reply_t> mods(
        xcb_get_modifier_mapping_reply(m_connection, modCookie, nullptr));
    // Reset first, so a failed reply leaves no keysyms and keycodesFor then finds no keys.
    m_keysyms.clear();
    m_symsPerCode = 0;
    if (map) {
        m_symsPerCode = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.p);
        m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map.p));
    }
    // Which of Mod1..Mod5 carry Num Lock, Alt and Super on this keyboard.
    m_numLockMask = m_altMask = m_superMask = 0;
    if (mods) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.p);
        const int perMod = mods->keycodes_per_modifier;
        // Rows 3..7 of the modifier map are Mod1..Mod5, so mod 3 gives mask 1<<3, the Mod1 bit.
        // Only the first keysym of each key is checked; Num Lock collects every row it appears in,
        // while Alt and Super keep the first row found.
        for (int mod = 3; mod < 8; ++mod) {
            for (int i = 0; i < perMod; ++i) {
                const quint8 code = codes[mod * perMod + i];
                if (code < m_minKeycode || code > m_maxKeycode || m_symsPerCode == 0)
                    continue;
                // m_keysyms holds one row of m_symsPerCode entries per keycode; column 0 is the
                // key's base keysym.
                const quint32 sym = m_keysyms[size_t(code - m_minKeycode) * m_symsPerCode];
                const quint16 mask = quint16(1u << mod);
                if (sym == kNumLock)
                    m_numLockMask |= mask;
                else if ((sym == kAltL || sym == kAltR) && !m_altMask)
                    m_altMask = mask;
                else if ((sym == kSuperL || sym == kSuperR) && !m_superMask)
                    m_superMask = mask;
            }
        }
    }
    // When no key carries Alt or Super, Mod1 and Mod4 are assumed.
    if (!m_altMask)
        m_altMask = XCB_MOD_MASK_1;
    if (!m_superMask)
        m_superMask = XCB_MOD_MASK_4;
}

// Control plus Option gives Control | m_altMask. A combo with only the function modifier maps to
// 0, which registerHotKey rejects.
quint16 XcbHotKeyService::xModifiers(quint32 serviceModifiers) const {
    quint16 out = 0;
    if (serviceModifiers & PTKeyCombo::kShift)
        out |= XCB_MOD_MASK_SHIFT;
    if (serviceModifiers & PTKeyCombo::kControl)
        out |= XCB_MOD_MASK_CONTROL;
    if (serviceModifiers & PTKeyCombo::kOption)
        out |= m_altMask;
    if (serviceModifiers & PTKeyCombo::kCommand)
        out |= m_superMask;
    // The function modifier has no X counterpart.
    return out;
}

QList<quint8> XcbHotKeyService::keycodesFor(quint32 keysym) const {
    QList<quint8> out;
    if (m_symsPerCode == 0)
        return out;
    // Every level of every key is searched. With 4 keysyms per keycode, index 10 lies in row 2, so
    // the keycode is min + 2; each keycode is added once.
    auto search = [&](quint32 sym) {
        for (size_t i = 0; i < m_keysyms.size(); ++i) {
            if (m_keysyms[i] != sym)
                continue;
            const quint8 code = quint8(m_minKeycode + i / m_symsPerCode);
            if (!out.contains(code))
                out.append(code);
        }
    };
    search(keysym);
    // Letters are stored in lower case; a keymap may list only the upper-case form.
    if (out.isEmpty() && keysym >= 'a' && keysym <= 'z')
        search(keysym - 'a' + 'A');
    return out;
}

QList<quint16> XcbHotKeyService::lockVariants() const {
    // Two variants (none, Caps Lock), or four when Num Lock has a modifier: Num Lock alone, then
    // Num Lock with Caps Lock.
    QList<quint16> out{0, XCB_MOD_MASK_LOCK};
    if (m_numLockMask)
        out += {m_numLockMask, quint16(m_numLockMask | XCB_MOD_MASK_LOCK)};
    return out;
}

quintptr XcbHotKeyService::registerHotKey(const PTKeyCombo& combo, quint32 signature,
                                          quint32 number) {
    if (!m_connection || !combo.isValid())
        return 0;
    Grab g;
    g.combo = combo;
    g.signature = signature;
    g.number = number;
    g.modifiers = xModifiers(combo.modifiers());
    // A key without a modifier X knows would take the bare key from every program.
    if (g.modifiers == 0)
        return 0;
    // grab() fills g.keycodes; the handle is taken only on success, so failures use no handle
    // numbers.
    if (!grab(g))
        return 0;
    g.handle = m_nextHandle++;
    m_grabs.append(g);
    return g.handle;
}

void XcbHotKeyService::unregisterHotKey(quintptr handle) {
    for (qsizetype i = 0; i < m_grabs.size(); ++i) {
        if (m_grabs[i].handle == handle) {
            ungrab(m_grabs[i]);
            // Nothing waits on a reply here, so the flush makes the ungrab reach the server now.
            xcb_flush(m_connection);
            m_grabs.removeAt(i);
            return;
        }
    }
}

// Sends one checked grab per keycode and lock variant (two keycodes and four variants make eight)
// before checking any. A single error fails the whole hotkey.
bool XcbHotKeyService::grab(Grab& g) {
    g.keycodes = keycodesFor(quint32(g.combo.keyCode()));
    if (g.keycodes.isEmpty())
        return false;
    QList<xcb_void_cookie_t> cookies;
    for (quint8 code : std::as_const(g.keycodes))
        for (quint16 lock : lockVariants())
            cookies.append(xcb_grab_key_checked(m_connection, 1, m_root, g.modifiers | lock, code,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool refused = false;
    for (const xcb_void_cookie_t& cookie : std::as_const(cookies)) {
        // xcb_request_check waits until the server has handled the request and returns an error
        // the caller must free.
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            refused = true;
            if (error->error_code != kBadAccess)
                qWarning() << "X refused a key grab with error" << error->error_code;
            std::free(error);
        }
    }
    if (refused) {
        // Only the variants this client got are released; another client's grab stays as it is.
        ungrab(g);
        xcb_flush(m_connection);
        // Emptied so later ungrabs of this entry release nothing and keyEvent never matches it.
        g.keycodes.clear();
    }
    // Checking the requests may have read events off the socket: handle them now.
    QTimer::singleShot(0, this, &XcbHotKeyService::readEvents);
    return !refused;
}

// Must use the same keycodes and lock variants as the grab, so it runs before loadKeyboard changes
// m_numLockMask, as readEvents does.
void XcbHotKeyService::ungrab(const Grab& g) {
    for (quint8 code : g.keycodes)
        for (quint16 lock : lockVariants())
            xcb_ungrab_key(m_connection, code, m_root, g.modifiers | lock);
}

// Drains every queued event. It is called by the socket notifier and by grab()'s deferred timer.
void XcbHotKeyService::readEvents() {
    if (!m_connection)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        Freed<xcb_generic_event_t> owned(event);
        // The top bit marks events sent by another client; masking with 0x7f handles them like
        // server events.
        switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            keyEvent((event->response_type & 0x7f) == XCB_KEY_PRESS, key->detail, key->state,
                     key->time);
            break;
        }
        case XCB_MAPPING_NOTIFY: {
            const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
            // Pointer-button mapping changes do not affect keys.
            if (mapping->request == XCB_MAPPING_POINTER)
                break;
            // The keys (or what is Num Lock) moved: grab every hotkey again on its new keys.
            for (const Grab& g : std::as_const(m_grabs))
                ungrab(g);
            loadKeyboard();
            for (Grab& g : m_grabs) {
                // Recomputed because the Alt and Super masks may have moved to other Mod rows.
                g.modifiers = xModifiers(g.combo.modifiers());
                if (!grab(g))
                    qWarning() << "hotkey" << g.number << "lost after a keyboard change";
            }
            xcb_flush(m_connection);
            break;
        }
        default:
            break;
        }
    }
    if (xcb_connection_has_error(m_connection)) {
        qWarning() << "the X connection for hotkeys broke";
        // Stops the notifier so no more reads are attempted on the broken connection.
        m_notifier->setEnabled(false);
    }
}

void XcbHotKeyService::keyEvent(bool pressed, quint8 keycode, quint16 state, quint32 time) {
    const quint16 locks = quint16(XCB_MOD_MASK_LOCK | m_numLockMask);
    // The low 8 bits hold the key modifiers; the locks are removed. Control with Caps Lock gives
    // Control, which matches a Control grab. The match is exact, so an extra modifier matches
    // nothing.
    const quint16 mods = quint16(state & 0xff & ~locks);
    for (Grab& g : m_grabs) {
        if (g.modifiers != mods || !g.keycodes.contains(keycode))
            continue;
        if (pressed) {
            // Auto-repeat: presses while down (detectable repeat), or a release and press
            // carrying the same time (the server's plain repeat).
            const bool repeat = g.down || (g.lastReleaseTime != 0 && g.lastReleaseTime == time);
            g.down = true;
            if (repeat)
                return;
        } else {
            g.down = false;
            g.lastReleaseTime = time;
        }
        // Read out of g first, so the call does not depend on g staying valid if the handler
        // changes m_grabs.
        const quint32 signature = g.signature, number = g.number;
        if (m_handler)
            m_handler(signature, number, pressed);
        return;
    }
}

} // namespace pendra
