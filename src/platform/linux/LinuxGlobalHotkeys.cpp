/*
 * Turns virtual-key codes into X key grabs and reports presses through the HotkeyPressed signal.
 * Register opens the X connection on first use, maps the key to a keysym and then to keycodes,
 * grabs these and stores a Registration; Unregister undoes that. Key events arrive on the
 * connection's socket, where a QSocketNotifier calls Drain, which passes them to HandleKey to be
 * matched against the stored registrations. Waiting for a server reply can move events into xcb's
 * own queue without the notifier firing again, so grabbing and ungrabbing also queue a Drain. A
 * build without xcb keeps the class but refuses registrations.
 */
#include "platform/linux/LinuxGlobalHotkeys.h"

#include "platform/PlatformLog.h"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

#include <vector>

#ifdef PELAGON_HAVE_XCB
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#endif

// The ranges are shifted by offset because both code sets keep the same order there: 0x43 gives
// XK_a + 2, the symbol c, and 0x74 gives XK_F1 + 4, which is F5. Other keys go through the table.
// A result of 0 makes Register answer InvalidKey.
quint32 LinuxGlobalHotkeys::KeysymForVirtualKey(unsigned vk)
{
    if (vk >= 0x41 && vk <= 0x5A) // A..Z: grabbed by their lower-case symbol
        return XK_a + (vk - 0x41);
    if (vk >= 0x30 && vk <= 0x39)
        return XK_0 + (vk - 0x30);
    if (vk >= 0x70 && vk <= 0x87) // F1..F24
        return XK_F1 + (vk - 0x70);
    if (vk >= 0x60 && vk <= 0x69) // numeric keypad 0..9
        return XK_KP_0 + (vk - 0x60);
    switch (vk) {
    case 0x08:
        return XK_BackSpace;
    case 0x09:
        return XK_Tab;
    case 0x0D:
        return XK_Return;
    case 0x13:
        return XK_Pause;
    case 0x14:
        return XK_Caps_Lock;
    case 0x1B:
        return XK_Escape;
    case 0x20:
        return XK_space;
    case 0x21:
        return XK_Prior;
    case 0x22:
        return XK_Next;
    case 0x23:
        return XK_End;
    case 0x24:
        return XK_Home;
    case 0x25:
        return XK_Left;
    case 0x26:
        return XK_Up;
    case 0x27:
        return XK_Right;
    case 0x28:
        return XK_Down;
    case 0x2C:
        return XK_Print;
    case 0x2D:
        return XK_Insert;
    case 0x2E:
        return XK_Delete;
    case 0x6A:
        return XK_KP_Multiply;
    case 0x6B:
        return XK_KP_Add;
    case 0x6D:
        return XK_KP_Subtract;
    case 0x6E:
        return XK_KP_Decimal;
    case 0x6F:
        return XK_KP_Divide;
    case 0x91:
        return XK_Scroll_Lock;
    case 0xBA:
        return XK_semicolon;
    case 0xBB:
        return XK_equal;
    case 0xBC:
        return XK_comma;
    case 0xBD:
        return XK_minus;
    case 0xBE:
        return XK_period;
    case 0xBF:
        return XK_slash;
    case 0xC0:
        return XK_grave;
    case 0xDB:
        return XK_bracketleft;
    case 0xDC:
        return XK_backslash;
    case 0xDD:
        return XK_bracketright;
    case 0xDE:
        return XK_apostrophe;
    default:
        return 0;
    }
}

#ifdef PELAGON_HAVE_XCB

namespace {
// One granted hotkey. The window and id identify it to Unregister and are sent back in the signal,
// while xMask and keycodes are what key events are compared with. There can be several keycodes
// because one keysym may sit on more than one key.
struct Registration
{
    quintptr window = 0;
    int id = 0;
    bool noRepeat = false;
    uint16_t xMask = 0;
    std::vector<xcb_keycode_t> keycodes;
    // Set by a matching press and cleared by the release of one of its keycodes; another press in
    // between counts as a repeat.
    bool down = false;
};
} // namespace

// Holds all that depends on the X connection. The connection pointer stays null until Open has
// succeeded, and root, symbols and notifier are filled in right after it, so the other methods
// need a successful Open first.
struct LinuxGlobalHotkeys::Impl
{
    LinuxGlobalHotkeys* owner = nullptr;
    QString displayName;
    bool unavailableLogged = false;
    xcb_connection_t* connection = nullptr;
    xcb_key_symbols_t* symbols = nullptr;
    xcb_window_t root = 0;
    // Mod2 is the usual place of NumLock and stays in use when FindNumLockMask finds nothing.
    uint16_t numLockMask = XCB_MOD_MASK_2;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<Registration> registrations;
    // Auto-repeat arrives as release/press pairs that carry the same time stamp.
    xcb_timestamp_t lastReleaseTime = 0;
    xcb_keycode_t lastReleaseKey = 0;

    ~Impl()
    {
        // The order matters: keys are released while the connection still works, the notifier goes
        // before xcb_disconnect closes the descriptor it watches, and the symbol table goes before
        // the connection it was made from.
        if (connection) {
            for (const Registration& r : registrations)
                Ungrab(r);
            Sync();
        }
        notifier.reset();
        if (symbols)
            xcb_key_symbols_free(symbols);
        if (connection)
            xcb_disconnect(connection);
    }

    void LogUnavailableOnce(const char* reason)
    {
        if (unavailableLogged)
            return;
        unavailableLogged = true;
        qCInfo(lcPlatform) << "Global hotkeys unavailable:" << reason;
    }

    // Does nothing once connected. A failed attempt leaves the connection null, so the next
    // Register tries again, although the reason is logged only once.
    bool Open()
    {
        if (connection)
            return true;
        const QByteArray name = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName.toLocal8Bit();
        if (name.isEmpty()) {
            LogUnavailableOnce("no X11 display");
            return false;
        }
        int screenNumber = 0;
        xcb_connection_t* c = xcb_connect(name.constData(), &screenNumber);
        if (!c || xcb_connection_has_error(c)) {
            if (c)
                xcb_disconnect(c);
            LogUnavailableOnce("cannot connect to the X11 display");
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        // Walks to the screen named in the display string; ":0.1" asks for screen 1, one step past
        // the first.
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(c);
            return false;
        }
        connection = c;
        root = it.data->root;
        symbols = xcb_key_symbols_alloc(connection);
        FindNumLockMask();
        notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, owner, [this] { Drain(); });
        return true;
    }

    // Finds which modifier bit NumLock is bound to. The reply is a table of 8 rows, one per
    // modifier, with perMod keycodes each; with 4 per row, a match at index 17 is in row 4, so the
    // mask becomes 1 << 4, or Mod2. Keycode 0 marks an empty slot and is not a match.
    void FindNumLockMask()
    {
        xcb_keycode_t* numLock = xcb_key_symbols_get_keycode(symbols, XK_Num_Lock);
        if (!numLock)
            return;
        auto cookie = xcb_get_modifier_mapping(connection);
        xcb_get_modifier_mapping_reply_t* reply = xcb_get_modifier_mapping_reply(connection, cookie, nullptr);
        if (reply) {
            const int perMod = reply->keycodes_per_modifier;
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
            for (int mod = 0; mod < 8; ++mod)
                for (int k = 0; k < perMod; ++k)
                    for (const xcb_keycode_t* n = numLock; *n != XCB_NO_SYMBOL; ++n)
                        if (codes[mod * perMod + k] == *n && *n != 0)
                            numLockMask = static_cast<uint16_t>(1u << mod);
            std::free(reply);
        }
        std::free(numLock);
    }

    // A round trip: the server has handled every request sent before, so an ungrab is
    // in effect for other programs when Unregister returns.
    void Sync() { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }

    // X matches a grab's modifiers exactly, so each lock state needs a grab of its own. For
    // Ctrl+Alt (0x0C) with NumLock on Mod2 the masks are 0x0C, 0x0E, 0x1C and 0x1E. Grab and
    // Ungrab both use this list, so they cover the same combinations.
    std::vector<uint16_t> Variants(uint16_t mask) const
    {
        return {mask, static_cast<uint16_t>(mask | XCB_MOD_MASK_LOCK), static_cast<uint16_t>(mask | numLockMask),
                static_cast<uint16_t>(mask | XCB_MOD_MASK_LOCK | numLockMask)};
    }

    void Ungrab(const Registration& r)
    {
        for (xcb_keycode_t code : r.keycodes)
            for (uint16_t m : Variants(r.xMask))
                xcb_ungrab_key(connection, code, root, m);
    }

    // Grabs every variant; on any refusal the grabs already made are undone.
    bool Grab(const Registration& r)
    {
        std::vector<std::pair<xcb_keycode_t, uint16_t>> done;
        bool ok = true;
        for (xcb_keycode_t code : r.keycodes) {
            for (uint16_t m : Variants(r.xMask)) {
                // The checked form lets xcb_request_check wait for the server's verdict on this
                // very grab; X refuses it when another client already holds the combination.
                xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 1, root, m, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
                if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
                    std::free(error);
                    ok = false;
                    break;
                }
                done.emplace_back(code, m);
            }
            if (!ok)
                break;
        }
        if (!ok) {
            for (const auto& [code, m] : done)
                xcb_ungrab_key(connection, code, root, m);
        }
        xcb_flush(connection);
        // Waiting for the replies may have queued key events that the socket will not
        // announce again.
        QMetaObject::invokeMethod(
            owner, [this] { Drain(); }, Qt::QueuedConnection);
        return ok;
    }

    void Drain()
    {
        if (xcb_connection_has_error(connection)) {
            // The display went away; stop listening instead of spinning on a dead socket.
            notifier->setEnabled(false);
            return;
        }
        // Empties the queue completely, since events left in it would not make the socket readable
        // again.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // The top bit marks events sent by another client with SendEvent; clearing it leaves
            // the plain event code.
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
                HandleKey(type == XCB_KEY_PRESS, *reinterpret_cast<xcb_key_press_event_t*>(event));
            std::free(event);
        }
    }

    static bool HasKey(const Registration& r, xcb_keycode_t code)
    {
        for (xcb_keycode_t own : r.keycodes)
            if (own == code)
                return true;
        return false;
    }

    // Tracks which hotkeys are held and emits the signal for a matching press. Register refuses
    // overlapping keycodes under the same mask, so at most one registration fits a press and the
    // loop can stop there.
    void HandleKey(bool press, const xcb_key_press_event_t& e)
    {
        if (!press) {
            // A release counts whatever modifiers are still held: people (and
            // XTEST) often let go of Ctrl or Alt before the key, and a release
            // missed here would take every later press for auto-repeat.
            for (Registration& r : registrations) {
                if (HasKey(r, e.detail))
                    r.down = false;
            }
            lastReleaseTime = e.time;
            lastReleaseKey = e.detail;
            return;
        }
        // Drops CapsLock, NumLock and mouse button bits: Ctrl+Alt with NumLock on Mod2 arrives as
        // 0x1C and becomes 0x0C, the value stored in xMask.
        const uint16_t relevant
            = static_cast<uint16_t>(e.state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4));
        for (Registration& r : registrations) {
            if (r.xMask != relevant || !HasKey(r, e.detail))
                continue;
            // The release half of an auto-repeat pair has already cleared down, so the time stamp
            // must catch it: a release and a press of the same key both at 1000 are a repeat,
            // while a press at 1120 is a new one.
            const bool repeat = r.down || (lastReleaseKey == e.detail && lastReleaseTime == e.time);
            r.down = true;
            if (repeat && r.noRepeat)
                return;
            // The return follows at once, so a slot that adds or removes hotkeys cannot disturb
            // the loop over the vector.
            emit owner->HotkeyPressed(r.window, r.id);
            return;
        }
    }
};

LinuxGlobalHotkeys::LinuxGlobalHotkeys(QString displayName, QObject* parent) : IGlobalHotkeys(parent), m_impl(std::make_unique<Impl>())
{
    m_impl->owner = this;
    m_impl->displayName = std::move(displayName);
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
LinuxGlobalHotkeys::~LinuxGlobalHotkeys() = default;

// Checks run from cheap to costly, and nothing is stored until the server has accepted the grabs.
// The display comes first, so without one even an unknown key yields Taken. A keysym that the
// current keyboard has no key for is an InvalidKey, like an unmapped code.
HotkeyResult LinuxGlobalHotkeys::Register(quintptr window, int id, unsigned modifiers, unsigned virtualKey)
{
    if (!m_impl->Open())
        return HotkeyResult::Taken;
    const quint32 keysym = KeysymForVirtualKey(virtualKey);
    if (keysym == 0)
        return HotkeyResult::InvalidKey;

    Registration r;
    r.window = window;
    r.id = id;
    r.noRepeat = (modifiers & ModNoRepeat) != 0;
    if (modifiers & ModAlt)
        r.xMask |= XCB_MOD_MASK_1;
    if (modifiers & ModControl)
        r.xMask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & ModShift)
        r.xMask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & ModWin)
        r.xMask |= XCB_MOD_MASK_4;
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_impl->symbols, keysym)) {
        for (xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c)
            r.keycodes.push_back(*c);
        std::free(codes);
    }
    if (r.keycodes.empty())
        return HotkeyResult::InvalidKey;

    // The X server lets one client grab a combination twice; the system this mirrors
    // does not, so a second registration of ours for the same keys counts as taken.
    for (const Registration& other : m_impl->registrations) {
        if (other.xMask != r.xMask)
            continue;
        for (xcb_keycode_t a : other.keycodes)
            for (xcb_keycode_t b : r.keycodes)
                if (a == b)
                    return HotkeyResult::Taken;
    }
    if (!m_impl->Grab(r))
        return HotkeyResult::Taken;
    m_impl->registrations.push_back(std::move(r));
    return HotkeyResult::Ok;
}

// Goes through the whole list, because Register does not compare window and id and several
// registrations may share them; all of those are removed.
HotkeyResult LinuxGlobalHotkeys::Unregister(quintptr window, int id)
{
    bool found = false;
    auto& regs = m_impl->registrations;
    for (auto it = regs.begin(); it != regs.end();) {
        if (it->window == window && it->id == id) {
            if (m_impl->connection)
                m_impl->Ungrab(*it);
            it = regs.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    if (m_impl->connection && found) {
        m_impl->Sync();
        // The round trip may have queued key events that the socket will not announce again.
        QMetaObject::invokeMethod(
            this, [impl = m_impl.get()] { impl->Drain(); }, Qt::QueuedConnection);
    }
    return found ? HotkeyResult::Ok : HotkeyResult::NotRegistered;
}

#else // no xcb at build time: there is no way to grab keys

// Empty, but it must be a complete type for make_unique and the destructor below.
struct LinuxGlobalHotkeys::Impl
{};

LinuxGlobalHotkeys::LinuxGlobalHotkeys(QString, QObject* parent) : IGlobalHotkeys(parent), m_impl(std::make_unique<Impl>())
{}

LinuxGlobalHotkeys::~LinuxGlobalHotkeys() = default;

HotkeyResult LinuxGlobalHotkeys::Register(quintptr, int, unsigned, unsigned)
{
    return HotkeyResult::Taken;
}

HotkeyResult LinuxGlobalHotkeys::Unregister(quintptr, int)
{
    return HotkeyResult::NotRegistered;
}

#endif
