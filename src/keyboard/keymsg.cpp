// The main window's keyboard messages.
#include "keyboard/keymsg.h"

#include "comm/port.h"
#include "keyboard/keyboard.h"
#include "keyboard/keyboard_internal.h"
#include "settings/settings.h"
#include "term/term.h"

namespace {

using namespace ui;

bool script_running() { return keyboard_hooks.script_running && keyboard_hooks.script_running(); }

void remove_selection(Window* hwnd) {
    if (keyboard_hooks.remove_selection) keyboard_hooks.remove_selection(hwnd);
}

void to_live_screen(Window* hwnd) {
    if (term.view_pos < HISTORY_LINES) kbd::scroll_to_live(hwnd);
}

bool printable(int ch) { return ch >= 0x20 && ch <= 0x7E; }

// A typed character: shown first with local echo, then sent (a printable
// one as often as the key repeated).
void type_char(Window* hwnd, int ch, const KeyEvent& k) {
    const bool ctrl = key_down(VK_CONTROL);
    // Only what is sent is shown: keypad characters were sent (and are not
    // echoed) as keys.
    if (term.local_echo && !kbd::typed_char_dropped(k.scan)) {
        if (hwnd) hide_caret(hwnd);
        if (printable(ch)) {
            std::uint8_t c = static_cast<std::uint8_t>(ch);
            write_run(hwnd, &c, 1);
        } else {
            control_char(hwnd, ch & 0xFF);
        }
        if (hwnd) show_caret(hwnd);
    }
    if (ctrl && ch == '@') ch = 0;
    int times = term.auto_repeat && printable(ch) && !ctrl && k.repeat > 1 ? k.repeat : 1;
    for (int i = 0; i < times; ++i) send_typed_char(ch, k.scan);
}

}  // namespace

void kb_create(Window* hwnd) {
    if (settings.keyboard_type == KEYBOARD_UNENHANCED) return;
    if (settings.numlock_unlocked) {
        post_user(hwnd, MSG_NUMLOCK_REAPPLY);
        keyboard.saved_numlock = numlock_on() ? 1 : 0;
    } else {
        post_user(hwnd, MSG_NUMLOCK_RESTORE);
    }
}

bool kb_state_message(Window*, int code) {
    switch (code) {
    case MSG_NUMLOCK_RESTORE:
        if (settings.keyboard_type == KEYBOARD_UNENHANCED) return true;
        if (settings.numlock_unlocked)
            numlock_set(keyboard.saved_numlock);
        else
            numlock_force_on();
        return true;
    case MSG_NUMLOCK_FORCE_ON: numlock_force_on(); return true;
    case MSG_NUMLOCK_REAPPLY: numlock_reapply(); return true;
    default: return false;
    }
}

void kb_activate_app(Window* hwnd, bool active) {
    if (active)
        post_user(hwnd, MSG_NUMLOCK_RESTORE);
    else
        keyboard.saved_numlock = numlock_on() ? 1 : 0;
}

void kb_focus(Window*, bool gained) {
    if (settings.keyboard_type == KEYBOARD_LK250) lk250_switch(gained ? LK250_FOCUS_IN : LK250_FOCUS_OUT);
}

void kb_keydown(Window* hwnd, const KeyEvent& k) {
    const int vk = k.vk;
    const std::uint32_t key_data = k.key_data();
    if (script_running()) {
        if (vk == VK_ESCAPE) {
            if (keyboard_hooks.abort_transfer) keyboard_hooks.abort_transfer();
        } else {
            beep();
        }
        return;
    }
    if (!port_open) {
        beep();
        return;
    }
    // With auto-repeat off a held key counts once: its repeats send nothing,
    // neither a definition, a key code nor the characters that would follow.
    if (!term.auto_repeat && k.previous_down) return;
    const int shift = key_down(VK_SHIFT), ctrl = key_down(VK_CONTROL);
    if (vk != VK_RETURN && vk >= 0 && vk < KEY_DEFS && keyboard.key_defs[vk][0] &&
        send_key_string(hwnd, keyboard.key_defs[vk], shift, ctrl))
        return;
    if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_CAPITAL) {
        if (keyboard.hold_active) {
            beep();
            return;
        }
        remove_selection(hwnd);
        to_live_screen(hwnd);
    }
    // The control codes of a DEC keyboard that the PC makes no character of
    // (Ctrl+Space makes a space unless the settings say otherwise).
    if (key_down(VK_CONTROL) && !k.alt) {
        if (const int code = control_key_code(vk); code >= 0) {
            type_char(hwnd, code, k);
            return;
        }
    }
    // Digits come as characters.
    if (vk < '0' || vk > '9') {
        const int times = term.auto_repeat && vk >= VK_LEFT && vk <= VK_DOWN ? k.repeat : 1;
        for (int i = 0; i < times; ++i) translate_key(hwnd, vk, key_data);
    }
    if (key_makes_chars(vk, key_data) && is_window(hwnd)) translate_message(hwnd, k);
}

void kb_keyup(Window*, const KeyEvent& k) {
    if (k.vk != VK_NUMLOCK || settings.keyboard_type == KEYBOARD_UNENHANCED) return;
    // Shift+NumLock really changes NumLock; a plain NumLock is PF1 and must
    // leave the state as it was.
    if (key_down(VK_SHIFT)) return;
    if (!settings.numlock_unlocked)
        numlock_force_on();
    else
        numlock_set(!numlock_on());
}

void kb_char(Window* hwnd, int ch, const KeyEvent& k) {
    if (keyboard.hold_active || script_running() || !port_open) {
        beep();
        return;
    }
    to_live_screen(hwnd);
    remove_selection(hwnd);
    // The LK250's keypad star is its PF4, sent as a key.
    if (settings.keyboard_type == KEYBOARD_LK250 && ch == '*' && k.scan == 0x37) return;
    type_char(hwnd, ch, k);
}

void kb_syskeydown(Window* hwnd, const KeyEvent& k) {
    const int shift = key_down(VK_SHIFT), ctrl = key_down(VK_CONTROL);
    if (k.vk == VK_F1 + 1) {  // Alt+F2
        print_screen(hwnd);
        return;
    }
    if (k.vk == VK_F10) {
        if (!term.auto_repeat && k.previous_down) return;
        if (keyboard.key_defs[VK_F10][0] && send_key_string(hwnd, keyboard.key_defs[VK_F10], shift, ctrl)) return;
        if (keyboard.hold_active) {
            beep();
            return;
        }
        remove_selection(hwnd);
        to_live_screen(hwnd);
        translate_key(hwnd, VK_F10, k.key_data());
        return;
    }
    if (!k.alt) return;
    switch (k.vk) {
    case VK_PRIOR: post_scroll(hwnd, Bar::Vertical, SB_PAGEUP); break;
    case VK_NEXT: post_scroll(hwnd, Bar::Vertical, SB_PAGEDOWN); break;
    case VK_END: post_scroll(hwnd, Bar::Vertical, SB_BOTTOM); break;
    case VK_HOME: post_scroll(hwnd, Bar::Vertical, SB_TOP); break;
    case VK_UP: post_scroll(hwnd, Bar::Vertical, SB_LINEUP); break;
    case VK_DOWN: post_scroll(hwnd, Bar::Vertical, SB_LINEDOWN); break;
    case VK_LEFT: post_scroll(hwnd, Bar::Horizontal, ctrl ? SB_PAGELEFT : SB_LINELEFT); break;
    case VK_RIGHT: post_scroll(hwnd, Bar::Horizontal, ctrl ? SB_PAGERIGHT : SB_LINERIGHT); break;
    default:
        if (is_window(hwnd)) translate_message(hwnd, k);
        break;
    }
}

bool kb_syschar(Window* hwnd, int ch, const KeyEvent&) {
    if (ch != 'P' && ch != 'p') return false;
    if (!term.printer_controller) {
        if (term.auto_print)
            auto_print_off(hwnd, true);
        else
            auto_print_on(hwnd, true);
    }
    return true;
}
