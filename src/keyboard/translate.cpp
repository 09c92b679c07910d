// PC keys to DEC key codes.
#include <cstdio>
#include <cstring>
#include <vector>

#include "comm/port.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "keyboard/keyboard_internal.h"
#include "platform/ui.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "term/term.h"

Keyboard keyboard;
KeyboardHooks keyboard_hooks;

namespace {

using namespace ui;

constexpr unsigned ADD_SHIFT = 1, ADD_CTRL = 2, ADD_EXTENDED = 4;

// The LK250 in its own mode sends these scan codes; each stands for a PC key
// with, where the LK250 has a key the PC has not, a modifier added.
struct Lk250Row {
    int scan;
    int vk;
    unsigned add;
};
const Lk250Row kLk250[] = {
    {59, VK_F1, 0}, {60, VK_F1 + 1, 0}, {61, VK_F1 + 2, 0}, {62, VK_F1 + 3, 0}, {63, VK_F1 + 4, 0},
    {64, VK_F1 + 5, 0}, {65, VK_F1 + 6, 0}, {66, VK_F1 + 7, 0}, {67, VK_F1 + 8, 0}, {68, VK_F10, 0},
    {95, VK_F1, ADD_SHIFT}, {96, VK_F1 + 1, ADD_SHIFT}, {97, VK_F1 + 2, ADD_SHIFT}, {98, VK_F1 + 3, ADD_SHIFT},
    {99, VK_F1 + 4, ADD_SHIFT}, {100, VK_F1 + 5, ADD_SHIFT}, {101, VK_F1 + 6, ADD_SHIFT}, {102, VK_F1 + 7, ADD_SHIFT},
    {103, VK_F1 + 8, ADD_SHIFT}, {84, VK_F10, ADD_SHIFT},
    {82, VK_NUMPAD0, 0}, {79, VK_NUMPAD0 + 1, 0}, {80, VK_NUMPAD0 + 2, 0}, {81, VK_NUMPAD0 + 3, 0},
    {75, VK_NUMPAD0 + 4, 0}, {76, VK_NUMPAD0 + 5, 0}, {77, VK_NUMPAD0 + 6, 0}, {71, VK_NUMPAD0 + 7, 0},
    {72, VK_NUMPAD0 + 8, 0}, {73, VK_NUMPAD0 + 9, 0},
    {83, VK_DECIMAL, 0},
    {85, VK_INSERT, ADD_EXTENDED}, {86, VK_HOME, ADD_EXTENDED}, {87, VK_PRIOR, ADD_EXTENDED},
    {88, VK_DELETE, ADD_EXTENDED}, {89, VK_END, ADD_EXTENDED}, {90, VK_NEXT, ADD_EXTENDED},
    {91, VK_UP, ADD_EXTENDED}, {92, VK_LEFT, ADD_EXTENDED}, {93, VK_RIGHT, ADD_EXTENDED}, {94, VK_DOWN, ADD_EXTENDED},
    {1, VK_NUMLOCK, 0},
    {69, VK_DIVIDE, 0},
    {70, VK_MULTIPLY, 0},
    {55, VK_SUBTRACT, 0},
    {78, VK_ADD, 0},
    {74, VK_ADD, ADD_CTRL},
    {105, VK_RETURN, ADD_EXTENDED},
    {255, 0, 0},
};

bool vt200() { return term.term_level == LEVEL_VT200; }
bool vt52() { return term.term_level == LEVEL_VT52; }

void send_csi(const char* rest) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%s", term.csi_prefix, rest);
    port_str(buf);
}

void send_ss3(char x) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%s%c", term.ss3_prefix, x);
    port_str(buf);
}

void send_esc(char x) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%c%c", 0x1B, x);
    port_str(buf);
}

void send_tilde(int code) {
    char rest[8];
    std::snprintf(rest, sizeof rest, "%d~", code);
    send_csi(rest);
}

// PF1..PF4 (n = 0..3): the same in both keypad modes.
void send_pf(int n) {
    char x = static_cast<char>('P' + n);
    if (vt52())
        send_esc(x);
    else
        send_ss3(x);
}

// The string of the user-defined key with DEC key number `code`, as stored.
void send_udk(int code) {
    int i = udk_index(code);
    if (i >= 0) port_str(term.udk_table[i].text);
}

// DEC auxiliary keypad keys other than the PF keys.
void send_keypad(char numeric_text, char app_x) {
    if (term.keypad_mode) {
        if (vt52()) {
            char buf[4] = {0x1B, '?', app_x, 0};
            port_str(buf);
        } else {
            send_ss3(app_x);
        }
        return;
    }
    if (numeric_text == '\r') {
        port_str("\r");
        return;
    }
    char buf[2] = {numeric_text, 0};
    port_str(buf);
}

void post_quick_transfer(Window* hwnd, bool upload) {
    const int id = keyboard_hooks.transfer_command ? keyboard_hooks.transfer_command(session.protocol, upload) : 0;
    if (id)
        post_command(hwnd, id);
    else
        beep();
}

// The auxiliary-keypad key a PC key stands for on the configured keyboard:
// '0'..'9', '.', ',', '-', '\r' (Enter), 'P'..'S' (PF1..PF4); 0 when it is not
// such a key, 1 when it is a keypad key that sends nothing.
char keypad_key(int vk, bool extended, bool shift, bool ctrl) {
    const bool unenhanced = settings.keyboard_type == KEYBOARD_UNENHANCED;
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<char>('0' + vk - VK_NUMPAD0);
    if (!extended) {
        // The keypad's digit keys with NumLock off.
        switch (vk) {
        case VK_INSERT: return '0';
        case VK_END: return '1';
        case VK_DOWN: return '2';
        case VK_NEXT: return '3';
        case VK_LEFT: return '4';
        case VK_CLEAR: return '5';
        case VK_RIGHT: return '6';
        case VK_HOME: return '7';
        case VK_UP: return '8';
        case VK_PRIOR: return '9';
        case VK_DELETE: return '.';
        default: break;
        }
    }
    switch (vk) {
    case VK_DECIMAL: return '.';
    case VK_NUMLOCK: return unenhanced || shift ? 1 : 'P';
    case VK_DIVIDE: return unenhanced ? 1 : 'Q';
    case VK_MULTIPLY: return unenhanced ? ',' : 'R';
    case VK_SUBTRACT: return unenhanced ? '-' : 'S';
    case VK_ADD: return unenhanced ? '\r' : (ctrl ? '-' : ',');
    case VK_RETURN: return extended && !unenhanced ? '\r' : 0;
    default: return 0;
    }
}

void send_keypad_key(Window* hwnd, char key, bool shift, bool ctrl) {
    switch (key) {
    case 'P': case 'Q': case 'R': case 'S': send_pf(key - 'P'); return;
    case '.': send_keypad('.', 'n'); return;
    case ',': send_keypad(',', 'l'); return;
    case '-': send_keypad('-', 'm'); return;
    case '\r':
        // The enhanced keypad's own Enter may carry a definition; the
        // unenhanced keyboard's keypad + is a plain Enter.
        if (settings.keyboard_type != KEYBOARD_UNENHANCED && keyboard.key_defs[KEY_DEF_KEYPAD_ENTER][0] &&
            send_key_string(hwnd, keyboard.key_defs[KEY_DEF_KEYPAD_ENTER], shift, ctrl))
            return;
        send_keypad('\r', 'M');
        return;
    default:
        if (key >= '0' && key <= '9') send_keypad(key, static_cast<char>('p' + key - '0'));
        return;
    }
}

void send_editing_key(int vk) {
    // Find, Insert Here, Remove, Select, Prev Screen, Next Screen.
    const bool ibm = settings.keypad_ibm && settings.keyboard_type != KEYBOARD_LK250;
    int code = 0;
    switch (vk) {
    case VK_INSERT: code = ibm ? 2 : 1; break;
    case VK_HOME: code = ibm ? 1 : 2; break;
    case VK_PRIOR: code = ibm ? 5 : 3; break;
    case VK_DELETE: code = ibm ? 3 : 4; break;
    case VK_END: code = ibm ? 4 : 5; break;
    case VK_NEXT: code = 6; break;
    default: return;
    }
    send_tilde(code);
}

void send_function_key(Window* hwnd, int vk, bool shift, bool ctrl) {
    const bool unenhanced = settings.keyboard_type == KEYBOARD_UNENHANCED;
    if (vk >= VK_F1 && vk <= VK_F1 + 4) {
        static const int shifted[5] = {23, 24, 25, 26, 28};  // F11..F14, Help
        int n = vk - VK_F1;
        if (ctrl && shift) {
            send_udk(shifted[n]);
            return;
        }
        if (shift) {
            if (vt200()) {
                send_tilde(shifted[n]);
                return;
            }
            if (n < 3) return;  // F11..F13 exist only at VT200 level
            // F4 and F5 act as if unshifted below VT200 level.
        }
        if (n == 4)
            send_break();
        else if (unenhanced)
            send_pf(n);
        else if (n == 0)
            hold_screen(hwnd);
        return;
    }
    if (vk >= VK_F1 + 5 && vk <= VK_F10) {
        static const int plain[5] = {17, 18, 19, 20, 21};    // F6..F10
        static const int shifted[5] = {29, 31, 32, 33, 34};  // Do, F17..F20
        int n = vk - (VK_F1 + 5);
        int code = shift ? shifted[n] : plain[n];
        if (ctrl)
            send_udk(code);
        else if (vt200())
            send_tilde(code);
        return;
    }
    if (vk == KEY_DEF_F11 || vk == KEY_DEF_F12) {
        if (vt200()) send_tilde(vk == KEY_DEF_F11 ? 28 : 29);
    }
}

}  // namespace

namespace kbd {

bool lk250_lookup(int scan, int& vk, bool& extended, bool& shift, bool& ctrl) {
    for (const Lk250Row* r = kLk250; r->scan != 255; ++r) {
        if (r->scan != scan) continue;
        vk = r->vk;
        if (r->add & ADD_SHIFT) shift = true;
        if (r->add & ADD_CTRL) ctrl = true;
        if (r->add & ADD_EXTENDED) extended = true;
        return true;
    }
    return false;
}

void send_cursor_key(int vk) {
    char x = 0;
    switch (vk) {
    case VK_UP: x = 'A'; break;
    case VK_DOWN: x = 'B'; break;
    case VK_RIGHT: x = 'C'; break;
    case VK_LEFT: x = 'D'; break;
    default: return;
    }
    if (vt52())
        send_esc(x);
    else if (term.cursor_key_mode)
        send_ss3(x);
    else
        send_csi(std::string(1, x).c_str());
}

void scroll_to_live(Window* hwnd) {
    if (!hwnd || !is_window(hwnd)) return;
    if (WindowHandler* h = handler_of(hwnd)) h->on_scroll(hwnd, Bar::Vertical, SB_BOTTOM, scroll_pos(hwnd, Bar::Vertical));
}

bool typed_char_dropped(int scan) {
    if (scan == 74 || scan == 78 || scan == 82 || scan == 83) return true;
    return settings.keyboard_type == KEYBOARD_LK250 && scan == 1;
}

}  // namespace kbd

void translate_key(Window* hwnd, int vk, std::uint32_t key_data) {
    if (!port_open) return;
    const int scan = static_cast<int>((key_data >> 16) & 0xFF);
    bool extended = (key_data >> 24) & 1;
    bool shift = key_down(VK_SHIFT), ctrl = key_down(VK_CONTROL);
    const int type = settings.keyboard_type;

    if (type != KEYBOARD_LK250) {
        if (scan == 0x57) {  // F11: Help
            if (keyboard.key_defs[KEY_DEF_F11][0])
                send_key_string(hwnd, keyboard.key_defs[KEY_DEF_F11], shift, ctrl);
            else if (vt200())
                send_tilde(28);
            return;
        }
        if (scan == 0x58) {  // F12: Do
            if (keyboard.key_defs[KEY_DEF_F12][0]) send_key_string(hwnd, keyboard.key_defs[KEY_DEF_F12], shift, ctrl);
            if (vt200()) send_tilde(29);
            return;
        }
    }
    if (type == KEYBOARD_UNENHANCED) {
        if (scan == 0x46) vk = VK_PAUSE;
        // That keyboard has its cursor and editing keys only on the keypad.
        switch (vk) {
        case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME: case VK_LEFT: case VK_UP: case VK_RIGHT:
        case VK_DOWN: case VK_INSERT: case VK_DELETE:
            extended = true;
            break;
        default: break;
        }
    }
    if (type == KEYBOARD_LK250) kbd::lk250_lookup(scan, vk, extended, shift, ctrl);

    if (extended) {
        switch (vk) {
        case VK_UP: case VK_DOWN: case VK_RIGHT: case VK_LEFT:
            kbd::send_cursor_key(vk);
            return;
        case VK_PRIOR: case VK_NEXT:
            if (ctrl) {
                post_quick_transfer(hwnd, vk == VK_PRIOR);
                return;
            }
            [[fallthrough]];
        case VK_INSERT: case VK_HOME: case VK_DELETE: case VK_END:
            if (vt200()) send_editing_key(vk);
            return;
        default: break;
        }
    }
    if (char key = keypad_key(vk, extended, shift, ctrl)) {
        if (key != 1) send_keypad_key(hwnd, key, shift, ctrl);
        return;
    }
    if ((vk >= VK_F1 && vk <= VK_F10) || vk == KEY_DEF_F11 || vk == KEY_DEF_F12) {
        send_function_key(hwnd, vk, shift, ctrl);
        return;
    }
    switch (vk) {
    case VK_BACK: {
        int code = term.backspace_code;
        if (ctrl) code = code == 8 ? 127 : 8;
        put_port(static_cast<std::uint8_t>(code));
        return;
    }
    case VK_TAB: put_port(0x09); return;
    case VK_RETURN:
        if (keyboard.key_defs[VK_RETURN][0] && send_key_string(hwnd, keyboard.key_defs[VK_RETURN], shift, ctrl)) return;
        port_str(term.newline_mode ? "\r\n" : "\r");
        return;
    case VK_CANCEL: send_break(); return;
    case VK_SNAPSHOT: print_screen(hwnd); return;
    case VK_PAUSE: hold_screen(hwnd); return;
    default: return;
    }
}

bool key_makes_chars(int vk, std::uint32_t key_data) {
    const int type = settings.keyboard_type;
    if (type == KEYBOARD_LK250) {
        bool extended = false, shift = false, ctrl = false;
        kbd::lk250_lookup(static_cast<int>((key_data >> 16) & 0xFF), vk, extended, shift, ctrl);
    }
    const bool keypad_digit = vk >= VK_NUMPAD0 + 1 && vk <= VK_NUMPAD0 + 9;
    if (type == KEYBOARD_UNENHANCED)
        // Keypad * is that keyboard's "," key: its '*' must not follow.
        return !(vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || keypad_digit || vk == VK_MULTIPLY);
    return !(vk == VK_TAB || vk == VK_BACK || vk == VK_RETURN || vk == VK_NUMLOCK || vk == VK_DIVIDE ||
             vk == VK_MULTIPLY || keypad_digit);
}

int control_key_code(int vk) {
    switch (vk) {
    case VK_SPACE: return settings.ctrl_space_nul ? 0x00 : -1;
    case '2': return 0x00;
    case '3': return 0x1B;
    case '4': return 0x1C;
    case '5': return 0x1D;
    case '6': return 0x1E;
    case '7': return 0x1F;
    case '8': return 0x7F;
    case 0xBF: return 0x1F;  // the / ? key
    case 0xC0: return 0x1E;  // the ` ~ key
    default: return -1;
    }
}

void send_typed_char(int ch, int scan) {
    if (!port_open) return;
    // Keypad keys whose codes translate_key has sent already.
    if (kbd::typed_char_dropped(scan)) return;
    put_port(static_cast<std::uint8_t>(ch));
}

int send_key_string(Window* hwnd, const char* definition, int shift, int ctrl) {
    if (!port_open || !definition) return 0;
    std::string def(definition);
    std::size_t bar1 = def.find('|');
    std::string part;
    if (shift || ctrl) {
        if (bar1 == std::string::npos) return 0;
        std::size_t bar2 = def.find('|', bar1 + 1);
        if (shift)
            part = def.substr(bar1 + 1, bar2 == std::string::npos ? std::string::npos : bar2 - bar1 - 1);
        else if (bar2 != std::string::npos)
            part = def.substr(bar2 + 1);
    } else {
        part = def.substr(0, bar1);
    }
    if (part.empty()) return 0;
    send_paced(part.c_str());
    if (term.local_echo) {
        std::vector<std::uint8_t> bytes(part.size() + 1);
        int n = caret_decode(bytes.data(), part.c_str());
        term_input(hwnd, bytes.data(), n);
    }
    return 1;
}

void click_to_cursor(Window* hwnd, Point point) {
    if (!port_open) return;
    int h, w;
    if (term.small_font) {
        h = ::display.small_line_height;
        w = ::display.small_char_width;
    } else if (term.charset_mode != CHARSET_DEC) {
        h = ::display.cur_line_height;
        w = ::display.cur_char_width;
    } else {
        h = ::display.base_line_height;
        w = term.wide_mode ? ::display.char_width_132 : ::display.base_char_width;
    }
    if (h <= 0 || w <= 0) return;
    (void)hwnd;
    const int row = point.y / h + term.view_top;
    const int col = point.x / w + term.view_left;
    for (int r = term.cursor_row; r < row; ++r) kbd::send_cursor_key(VK_DOWN);
    for (int r = term.cursor_row; r > row; --r) kbd::send_cursor_key(VK_UP);
    for (int c = term.cursor_col; c < col; ++c) kbd::send_cursor_key(VK_RIGHT);
    for (int c = term.cursor_col; c > col; --c) kbd::send_cursor_key(VK_LEFT);
}

void hold_screen(Window* hwnd) {
    if (session.flow == FLOW_XONXOFF)
        put_port(0x13);
    else if (session.flow == FLOW_RTSCTS)
        set_rts(0);
    keyboard.hold_active = 1;
    {
        // Everything goes on (painting, timers, dialogs) except the host's
        // output, until a key is pressed in the main window.
        KeyWatch watch(hwnd);
        while (!watch.take()) {
            if (quit_posted() || (hwnd && !is_window(hwnd))) break;
            pump_for(10);
        }
    }
    if (session.flow == FLOW_XONXOFF)
        put_port(0x11);
    else
        set_rts(1);
    port_clear_error();
    if (term.view_pos < HISTORY_LINES) kbd::scroll_to_live(hwnd);
    keyboard.hold_active = 0;
}

// ---------------------------------------------------------------- NumLock --

void numlock_force_on() { set_numlock(true); }

void numlock_set(int on) { set_numlock(on != 0); }

void numlock_reapply() { set_numlock(numlock_on()); }

void lk250_switch(int code) {
    // No keyboard controller can be written from here: the code is kept so
    // that the moments of the switch can be seen, and the scan-code table
    // applies to whatever codes the keyboard sends.
    keyboard.lk250_code = code;
}
