// The File menu's Open and Save as: choosing a session file, loading it and
// making the terminal, the display, the port and the menu follow.
#include "app/session_commands.h"

#include <string>

#include "app/resources.h"
#include "app/shell.h"
#include "app/vtwndproc.h"
#include "comm/port.h"
#include "config/session.h"
#include "display/display.h"
#include "platform/dosfile.h"
#include "platform/ui.h"
#include "settings/settings.h"
#include "term/term.h"

namespace {

// Whether the character-set slots hold the small fonts.
bool slots_are_small() {
    const Face f = term.gset_font[term.gl_set].face;
    return f == Face::vtascii_small || f == Face::vtspecl_small;
}

}  // namespace

void cmd_save_session(ui::Window* hwnd) { SAVECFG(hwnd); }

void cmd_open_session(ui::Window* hwnd) {
    if (port_open && (session.phone_count > 0 || !settings.phone_book.empty()) && carrier_present()) {
        ui::beep();
        if (ui::message_box(hwnd, "OK to Drop Current Session?", "Norlek", ui::MB_ICONQUESTION | ui::MB_YESNO) == ui::IDNO)
            return;
    }

    const int old_charset = term.charset_mode;
    const int old_small = term.small_font;
    const gdi::Colour old_fg = display.fg_colour, old_bg = display.bg_colour;
    stop_poll_timer(hwnd);
    if (LOADCFG(hwnd) != 1) {
        start_poll_timer(hwnd);
        return;
    }

    std::FILE* f = dosfile::open(session.session_file, "rb");
    if (!f) {
        ui::message_box(hwnd, "Unable to open config file!", "Norlek", ui::MB_ICONEXCLAMATION);
        start_poll_timer(hwnd);
        return;
    }

    gray_port_items(hwnd);
    if (!probe_session_port(f))
        ui::message_box(hwnd, "Warning: Requested COM Port Unavailable!", "Norlek", ui::MB_ICONEXCLAMATION);
    load_session(f);
    open_port(hwnd);
    update_menu(hwnd);

    if (session_hooks.set_window_title) session_hooks.set_window_title(hwnd);
    if (hwnd && term.view_pos < HISTORY_LINES)
        if (ui::WindowHandler* h = ui::handler_of(hwnd)) h->on_scroll(hwnd, ui::Bar::Vertical, ui::SB_BOTTOM, 0);

    // A clean screen in the new session's colours.
    set_colours_for_attr(0);
    const bool caret = hwnd && term.cursor_visible;
    if (caret) ui::hide_caret(hwnd);
    erase_rows(hwnd, 0, term.screen_rows - 1);
    set_cursor(hwnd, 0, 0);

    const bool colours_changed = display.fg_colour != old_fg || display.bg_colour != old_bg;
    if (colours_changed && session.requested_screen_mode == term.reverse_screen && hwnd && display.screen_dc)
        fill_window_rect(hwnd, ui::client_rect(hwnd), display.bg_colour);
    if (session.requested_screen_mode != term.reverse_screen) set_reverse_screen(hwnd, session.requested_screen_mode);
    if (caret) ui::show_caret(hwnd);

    bool fonts_changed = false;
    if (term.charset_mode != old_charset) {
        const int loaded_charset = term.charset_mode, loaded_small = term.small_font;
        if (old_charset == CHARSET_DEC && term.wide_mode) {
            // Back to 80 columns while the DEC set (and its font size) is
            // still the one in use: the column switch is made only for it,
            // and 132-column mode must not outlive it.
            term_set_charset(old_charset, old_small);
            set_columns(hwnd, 0);
            term_set_charset(loaded_charset, loaded_small);
        }
        if (loaded_charset == CHARSET_DEC) {
            // The DEC set's fonts are still of the size they had when it was
            // last in use: make them the session's size.
            term_set_charset(CHARSET_DEC, slots_are_small() ? 1 : 0);
            apply_charset_fonts(hwnd, 0);
            set_font_size(hwnd, loaded_small, 0);
        } else {
            apply_charset_fonts(hwnd, 0);
        }
        fonts_changed = true;
    } else if (term.charset_mode == CHARSET_DEC && term.small_font != old_small) {
        session.requested_small_font = term.small_font;
        term_set_charset(CHARSET_DEC, old_small);
        set_font_size(hwnd, session.requested_small_font, 0);
        fonts_changed = true;
    }

    if (display.requested_rows != term.screen_rows || display.requested_height_mode != display.height_mode ||
        display.window_maximized || fonts_changed) {
        display.height_mode = display.requested_height_mode;
        resize_to_rows(hwnd, display.requested_rows);
    }

    if (hwnd) {
        ui::menu_check(hwnd, app::CMD_DOWNLOAD_CONFIRM, session.download_confirm != 0);
        if (session.phone_count == 1)
            ui::post_command(hwnd, app::CMD_DIAL);
        else if (session.phone_count > 1)
            ui::post_command(hwnd, app::CMD_NUMBERS);
        else if (!session.login.empty() && session.dial_on_load)
            ui::post_command(hwnd, app::CMD_LOGIN);
    }
    start_poll_timer(hwnd);
}
