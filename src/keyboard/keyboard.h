#pragma once
// The keyboard: PC keys turned into the key codes of a DEC terminal, the few
// keys that act locally (Break, Hold Screen, Print Screen, quick transfers),
// user key definitions (the key map) and the NumLock state, which the program
// keeps steady because NumLock is PF1.
//
// Everything is sent through the port operations; nothing is sent while no
// port is open.
#include <cstdint>

#include "platform/dialog.h"
#include "platform/geometry.h"

namespace ui {
class Window;
}

// `keyboard_type` (program setting `keyboard`)
constexpr int KEYBOARD_ENHANCED = 0;
constexpr int KEYBOARD_UNENHANCED = 1;
constexpr int KEYBOARD_LK250 = 2;

// The key map: one definition per virtual-key code.
constexpr int KEY_DEFS = 256;
constexpr int KEY_DEF_SIZE = 31;       // 30 characters and the NUL
constexpr int KEY_DEF_READ_MAX = 20;   // characters kept from a key-map file line
// Entries that stand for keys without a virtual-key code of their own.
constexpr int KEY_DEF_F11 = 122;
constexpr int KEY_DEF_F12 = 123;
constexpr int KEY_DEF_KEYPAD_ENTER = 208;

// Keyboard-state messages the main window posts to itself (on_user codes).
constexpr int MSG_NUMLOCK_RESTORE = 1025;  // after creation and on activation
constexpr int MSG_NUMLOCK_FORCE_ON = 1026;
constexpr int MSG_NUMLOCK_REAPPLY = 1027;

// LK250 commands written when the main window gains and loses the focus.
constexpr int LK250_FOCUS_IN = 0xAC;
constexpr int LK250_FOCUS_OUT = 0xAD;

struct Keyboard {
    // NUL-terminated definitions in caret notation, "plain|shifted|control";
    // empty when the key has none.
    char key_defs[KEY_DEFS][KEY_DEF_SIZE] = {};
    // Set while Hold Screen holds the host (its local loop runs).
    int hold_active = 0;
    // The NumLock state saved at creation and on deactivation (its toggle bit).
    int saved_numlock = 1;
    // The last code lk250_switch was asked to write (0: none yet).
    int lk250_code = 0;

    void reset() { *this = Keyboard{}; }
};

extern Keyboard keyboard;

// Calls from the keyboard into the rest of the program. The application sets
// them at start-up; one that is not set does nothing (or answers "no").
struct KeyboardHooks {
    // True while a login script runs: keys and characters are refused.
    bool (*script_running)() = nullptr;
    // Esc while a script runs: ends a transfer the script started (xfer_abort := 1).
    void (*abort_transfer)() = nullptr;
    // Removes the mouse selection, if there is one.
    void (*remove_selection)(ui::Window* hwnd) = nullptr;
    // The menu command that starts an upload (or a download) with the
    // session's protocol `protocol` (0 Kermit, 1 XMODEM, 2 YMODEM, 3 ZMODEM);
    // 0 for none. Ctrl+PgUp and Ctrl+PgDn post it, or beep.
    int (*transfer_command)(int protocol, bool upload) = nullptr;
};

extern KeyboardHooks keyboard_hooks;

// ------------------------------------------------------------ translation --

// One key-down: vk is the virtual-key code, key_data the message's key data
// (repeat count, scan code in bits 16..23, extended flag in bit 24). Shift and
// Ctrl are read from the keyboard state.
void translate_key(ui::Window* hwnd, int vk, std::uint32_t key_data);
// The control code Ctrl with key `vk` sends as a DEC keyboard's key would,
// where the PC makes no character of it (Ctrl+2 NUL, Ctrl+3..8 ESC, FS, GS,
// RS, US, DEL, Ctrl+/ US, Ctrl+` RS, and with `ctrl_space=nul` Ctrl+Space
// NUL), Shift or not; -1 for any other key.
int control_key_code(int vk);
// One typed character (WM_CHAR) to the port; scan is the key's scan code.
void send_typed_char(int ch, int scan);
// Sends the part of a user definition the modifiers choose (paced, and shown
// on the screen with local echo). Returns 1 when it sent something, 0 when
// the caller should translate the key normally.
int send_key_string(ui::Window* hwnd, const char* definition, int shift, int ctrl);
// Ctrl+click on the live screen: sends arrow-key codes that move the host's
// cursor to the clicked cell.
void click_to_cursor(ui::Window* hwnd, ui::Point point);
// Stops the host until the next key (XOFF or RTS by the session's flow
// control), running a local message loop meanwhile.
void hold_screen(ui::Window* hwnd);
// Whether the window procedure passes this key-down on so that characters
// follow (TranslateMessage), by keyboard type.
bool key_makes_chars(int vk, std::uint32_t key_data);

// --------------------------------------------------------------- NumLock --

void numlock_force_on();
void numlock_reapply();
void numlock_set(int on);
// With the LK250: switches the keyboard in (0xAC) or out (0xAD) of its mode.
void lk250_switch(int code);

// --------------------------------------------------------------- key map --

// Empties every definition.
void clear_key_defs();
// Reads `keymap_file` into key_defs (emptied first). 0 when the file cannot
// be opened; key_defs is then unchanged.
int load_keymap();
// Writes every definition to `keymap_file`. 0 when it cannot be created.
int save_keymap();

// The key-map dialogs (menu Setup, Keymaps): 510 the main keyboard, 520 the
// keypads, 530 one key's definition. Each returns what the dialog ended with.
int REMAPMAINKB(ui::Window* owner);
int REMAPKEYPADS(ui::Window* owner);
// Asks for the definition of the key `vk` whose button reads `caption`;
// stores it and returns 1 on OK, returns 0 and changes nothing on Cancel.
int KEYREDEF(ui::Window* owner, int vk, const char* caption);

// The dialogs' templates (510, 520, 530).
ui::DialogTemplate keymap_dialog_template(int id);

constexpr int DLG_KEYBOARD_MAP = 510;
constexpr int DLG_KEYPAD_MAP = 520;
constexpr int DLG_KEY_DEFINITION = 530;
constexpr int IDC_KEYDEF_LABEL = 5301;
constexpr int IDC_KEYDEF_EDIT = 5302;
