/*
 * Types a paste keystroke through a virtual keyboard that the compositor creates for this client.
 * preparePasteKeystroke() has Keyboard::ready() create the keyboard and upload its keymap, then
 * picks a modifier mask and a key and returns a closure; nothing is typed until that closure runs
 * post(). The Keyboard object, with its connection, is shared between WaylandVirtualKeyboard and
 * the closures, so it lives until the last of them is gone.
 */
#include "Platform/Linux/WaylandVirtualKeyboard.h"

#include "Platform/Linux/WaylandSession.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

// evdev key codes of our keymap's paste keys (their XKB key codes less 8; Control and Shift,
// 1 and 2, are there for the modifier map and go only as modifier state)
constexpr unsigned keyV = 3;
constexpr unsigned keyInsert = 4;
// modifier masks of the core modifiers (their bit order is fixed in every XKB keymap)
constexpr unsigned shiftMask = 1u << 0;
constexpr unsigned controlMask = 1u << 2;

constexpr unsigned keymapFormatXkbV1 = 1; // WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1
constexpr unsigned released = 0;
constexpr unsigned pressed = 1;

// The conversion to unsigned keeps the low 32 bits, as the protocol's timestamp is that wide; it
// wraps after about 49.7 days.
unsigned millisecondsNow()
{
    using namespace std::chrono;
    return unsigned(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// Key codes here are 8 above those sent in key events: <AB04> = 11 is keyV = 3, <INS> = 12 is
// keyInsert = 4. Change the two together.
const char* WaylandVirtualKeyboard::keymap()
{
    return "xkb_keymap {\n"
           "  xkb_keycodes \"vorntsaffel\" {\n"
           "    minimum = 8;\n"
           "    maximum = 12;\n"
           "    <LCTL> = 9;\n"
           "    <LFSH> = 10;\n"
           "    <AB04> = 11;\n"
           "    <INS> = 12;\n"
           "  };\n"
           "  xkb_types \"vorntsaffel\" { include \"complete\" };\n"
           "  xkb_compatibility \"vorntsaffel\" { include \"complete\" };\n"
           "  xkb_symbols \"vorntsaffel\" {\n"
           "    key <LCTL> { [ Control_L ] };\n"
           "    key <LFSH> { [ Shift_L ] };\n"
           "    key <AB04> { [ v, V ] };\n"
           "    key <INS> { [ Insert ] };\n"
           "    modifier_map Control { <LCTL> };\n"
           "    modifier_map Shift { <LFSH> };\n"
           "  };\n"
           "};\n";
}

// The connection is declared first, so it is destroyed last, after the destructor body has
// destroyed the proxies that use it.
struct WaylandVirtualKeyboard::Keyboard {
    WaylandSession::Connection connection;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;

    Keyboard()
    {
        if (connection.isConnected()) {
            manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                connection.bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
        }
    }
    ~Keyboard()
    {
        if (keyboard != nullptr) {
            zwp_virtual_keyboard_v1_destroy(keyboard);
        }
        if (manager != nullptr) {
            zwp_virtual_keyboard_manager_v1_destroy(manager);
        }
    }

    // The keyboard with its keymap, made on first use; false when the compositor refused.
    bool ready()
    {
        if (keyboard != nullptr) {
            return true;
        }
        // The protocol creates a keyboard for a seat, so without one there is nothing to create.
        if (manager == nullptr || connection.seat() == nullptr) {
            return false;
        }
        const int fd = memfd_create("vorntsaffel-keymap", MFD_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        const char* text = WaylandVirtualKeyboard::keymap();
        // The size counts the terminating NUL, which belongs to the keymap text the compositor
        // maps.
        const std::size_t size = std::strlen(text) + 1;
        if (::write(fd, text, size) != ssize_t(size)) {
            ::close(fd);
            return false;
        }
        keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, connection.seat());
        // The keymap has to precede the first key event, which is otherwise a protocol error.
        // libwayland duplicates the descriptor when it queues the request, so ours can be closed
        // right after.
        zwp_virtual_keyboard_v1_keymap(keyboard, keymapFormatXkbV1, fd, unsigned(size));
        ::close(fd);
        // a compositor that refuses the keyboard ends the connection with an error
        return wl_display_roundtrip(connection.display()) >= 0;
    }

    // Needs a ready() that returned true. The modifiers go first so that the press is read with
    // them, and are cleared last so that none stays held: controlShiftV sends mask 4 | 1 = 5, then
    // 0.
    void post(unsigned modifiers, unsigned key)
    {
        zwp_virtual_keyboard_v1_modifiers(keyboard, modifiers, 0, 0, 0);
        zwp_virtual_keyboard_v1_key(keyboard, millisecondsNow(), key, pressed);
        zwp_virtual_keyboard_v1_key(keyboard, millisecondsNow(), key, released);
        zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
        // Sends the queued requests and waits until the compositor has processed them.
        wl_display_roundtrip(connection.display());
    }
};

WaylandVirtualKeyboard::WaylandVirtualKeyboard()
    : keyboard_(std::make_shared<Keyboard>())
{
}

WaylandVirtualKeyboard::~WaylandVirtualKeyboard() = default;

// Looks at the manager alone; a missing seat or a refused keyboard shows up later, as an empty
// closure.
bool WaylandVirtualKeyboard::isAvailable() const
{
    return keyboard_->manager != nullptr;
}

std::function<void()> WaylandVirtualKeyboard::preparePasteKeystroke(PasteKeystroke keystroke)
{
    if (!keyboard_->ready()) {
        return {};
    }
    unsigned modifiers = 0;
    unsigned key = keyV;
    switch (keystroke) {
    case PasteKeystroke::controlV:
        modifiers = controlMask;
        break;
    case PasteKeystroke::controlShiftV:
        modifiers = controlMask | shiftMask;
        break;
    case PasteKeystroke::shiftInsert:
        modifiers = shiftMask;
        key = keyInsert;
        break;
    }
    // The closure holds its own reference to the keyboard, so it can still run after this object
    // is destroyed.
    return [keyboard = keyboard_, modifiers, key] { keyboard->post(modifiers, key); };
}
