// The main window's messages.
#include "app/vtwndproc.h"

#include <algorithm>

#include "app/resources.h"
#include "app/selection.h"
#include "app/shell.h"
#include "app/transfer_commands.h"
#include "comm/dialer.h"
#include "comm/port.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "keyboard/keymsg.h"
#include "platform/dialog.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "term/term.h"

namespace {

// There is a call on the line that closing would cut: the carrier is up and
// a number was dialled or the session has a phone list.
bool live_call() {
    return carrier_present() && (!dialer.last_number.empty() || session.phone_count > 0);
}

void left_button(ui::Window* w, const ui::MouseEvent& m) {
    if (!shell.click_armed) {
        shell.click_armed = 1;
        return;
    }
    if (!ui::client_rect(w).contains(m.pos)) return;
    if (m.keys & ui::MK_CONTROL) {
        // Moving the host's cursor makes sense only on the live screen.
        if (term.view_pos >= HISTORY_LINES) click_to_cursor(w, m.pos);
        return;
    }
    if (selection.selection_active)
        remove_selection(w);
    else
        select_with_mouse(w);
}

void right_button(ui::Window* w, const ui::MouseEvent& m) {
    if (m.keys & ui::MK_LBUTTON) return;
    if (selection.selection_active) {
        if (m.keys & ui::MK_CONTROL) {
            if (drag_to_target(w)) {
                copy_selection(w);
                ui::post_command(w, app::CMD_DRAG_DOWNLOAD);
            }
        } else {
            copy_selection(w);
        }
        return;
    }
    // Without a port every byte of the paste would fail on its own; the
    // right click is refused then, as the Paste command is grayed.
    if (port_open && clipboard_has_text(w)) paste_clipboard(w);
}

// The X habit: the middle button pastes the primary selection (only with
// `primary=on`; the paste itself decides).
void middle_button(ui::Window* w, const ui::MouseEvent& m) {
    if (m.keys & (ui::MK_LBUTTON | ui::MK_RBUTTON)) return;
    if (!settings.primary_selection || !port_open) return;
    // The highlight would not survive the echo of what is pasted.
    if (selection.selection_active) remove_selection(w);
    paste_primary(w);
}

}  // namespace

VTWNDPROC& main_window_procedure() {
    static VTWNDPROC proc;
    return proc;
}

void VTWNDPROC::on_create(ui::Window* w) {
    shell.main_window = w;
    if (!create_fonts(w)) {
        // Without fonts there is no line store: the terminal cannot work.
        ui::destroy_window(w);
        return;
    }
    shell.click_armed = 1;
    kb_create(w);
}

void VTWNDPROC::on_destroy(ui::Window*) { ui::post_quit(0); }

void VTWNDPROC::on_paint(ui::Window* w, const ui::PaintInfo& p) {
    gdi::DC* dc = ui::dc(w);
    if (!dc) return;
    if (shell.logo_on_show) {
        // The logo stays on show until its wait ends; the rest is background.
        static const gdi::Image logo = app::load_bitmap("logo");
        if (p.erase) gdi::fill_rect(*dc, p.update, display.bg_colour);
        gdi::draw_image(*dc, 30, 10, logo, {0, 0, logo.width, logo.height});
        return;
    }
    // Hidden while the rows are drawn, and shown again only if it was shown:
    // a caret the terminal has hidden stays hidden.
    const bool caret_was_shown = ui::caret_visible();
    if (caret_was_shown) ui::hide_caret(w);
    dc->set_clip(ui::client_rect(w));
    shell.painting = p.update.intersected(ui::client_rect(w));
    paint(w, p);
    shell.painting = {};
    if (caret_was_shown && ui::has_focus(w) && !ui::is_iconic(w) && term.cursor_visible) ui::show_caret(w);
}

void VTWNDPROC::on_size(ui::Window* w, ui::SizeKind kind, int client_w, int client_h) {
    // Restoring the window brings back a transfer dialog hidden with it.
    if (kind != ui::SizeKind::Minimized) app::show_hidden_transfer_dialog();
    // Before the window is first sized, there are no rows to fit.
    if (shell.creating || shell.resize_busy) return;
    shell.resize_busy = 1;
    ::on_size(w, static_cast<int>(kind), client_w, client_h);
    shell.resize_busy = 0;
    // The window back from its icon brings back the dialer (or a transfer)
    // that hid itself.
    if (kind != ui::SizeKind::Minimized && dialer.active_progress_dialog && !dialer.active_progress_dialog->shown())
        dialer.active_progress_dialog->show();
}

void VTWNDPROC::on_user(ui::Window* w, int code, std::intptr_t) {
    if (code == MSG_RECEIVE) {
        receive_now(w);
        return;
    }
    if (code == SNAP_WINDOW) {
        if (shell.resize_busy) return;
        shell.resize_busy = 1;
        snap_window(w);
        shell.resize_busy = 0;
        return;
    }
    kb_state_message(w, code);
}

void VTWNDPROC::on_activate(ui::Window* w, bool active, bool by_click) {
    // The click that brings the window forward is swallowed.
    if (active) shell.click_armed = by_click ? 0 : 1;
    kb_activate_app(w, active);
}

void VTWNDPROC::on_focus(ui::Window* w, bool gained) {
    focus_changed(w, gained);
    kb_focus(w, gained);
}

void VTWNDPROC::on_close(ui::Window* w) {
    // The host is held: the hold key's loop owns the program until a key.
    if (keyboard.hold_active) return;
    if (port_open) {
        if (live_call()) {
            ui::beep();
            if (ui::message_box(w, "You have a live phone connection!\r\nDo you still want to exit?", "Exit Norlek",
                                ui::MB_ICONQUESTION | ui::MB_YESNO) == ui::IDNO)
                return;
        }
        stop_poll_timer(w);
        // A modem that does not follow DTR is told to hang up.
        if (live_call() && settings.hangup == 1) hangup_modem(w);
        set_dtr(0);
        close_port();
    }
    ui::destroy_window(w);
}

bool VTWNDPROC::on_query_end_session(ui::Window* w) {
    if (!port_open) return true;
    if (live_call()) {
        ui::beep();
        if (ui::message_box(w, "OK to End Session?", "Norlek", ui::MB_ICONQUESTION | ui::MB_YESNO) == ui::IDNO)
            return false;
    }
    close_port();
    return true;
}

void VTWNDPROC::on_key_down(ui::Window* w, const ui::KeyEvent& k) { kb_keydown(w, k); }
void VTWNDPROC::on_key_up(ui::Window* w, const ui::KeyEvent& k) { kb_keyup(w, k); }
void VTWNDPROC::on_char(ui::Window* w, int ch, const ui::KeyEvent& k) { kb_char(w, ch, k); }
void VTWNDPROC::on_sys_key_down(ui::Window* w, const ui::KeyEvent& k) { kb_syskeydown(w, k); }
void VTWNDPROC::on_sys_char(ui::Window* w, int ch, const ui::KeyEvent& k) { kb_syschar(w, ch, k); }

void VTWNDPROC::on_command(ui::Window* w, int id) { menu_command(w, id); }
void VTWNDPROC::on_init_menu(ui::Window* w) { init_menu(w); }

void VTWNDPROC::on_timer(ui::Window* w, int id) {
    if (id == POLL_TIMER_ID) receive_tick(w);
}

void VTWNDPROC::on_scroll(ui::Window* w, ui::Bar bar, int code, int pos) {
    if (bar == ui::Bar::Vertical)
        vertical_scroll(w, code, pos);
    else
        horizontal_scroll(w, code, pos);
}

void VTWNDPROC::on_mouse(ui::Window* w, const ui::MouseEvent& m) {
    // The loops that follow a drag read the pointer from here.
    shell.mouse_pos = m.pos;
    shell.mouse_keys = m.keys;
    if (shell.logo_on_show) {
        if (m.kind == ui::MouseEvent::LButtonDown) shell.logo_ended = 1;
        return;
    }
    if (m.kind == ui::MouseEvent::LButtonDown)
        left_button(w, m);
    else if (m.kind == ui::MouseEvent::RButtonDown)
        right_button(w, m);
    else if (m.kind == ui::MouseEvent::MButtonDown)
        middle_button(w, m);
}

// ------------------------------------------------------------ scrolling --

namespace {

// Shows the view from scroll position `pos` and puts the caret back.
void show_view(ui::Window* hwnd) {
    ui::invalidate(hwnd, nullptr, true);
    ui::update_window(hwnd);
    set_cursor(hwnd, term.cursor_row, term.cursor_col);
}

}  // namespace

void vertical_scroll(ui::Window* hwnd, int code, int thumb) {
    if (!shell.click_armed) {
        shell.click_armed = 1;
        return;
    }
    const int p = ui::scroll_pos(hwnd, ui::Bar::Vertical);
    const int bottom = HISTORY_LINES + term.hidden_rows;
    int to = p;
    switch (code) {
    case ui::SB_LINEUP:
        if (p < 1) return ui::beep();
        to = p - 1;
        break;
    case ui::SB_LINEDOWN:
        if (p >= bottom) return ui::beep();
        to = p + 1;
        break;
    case ui::SB_PAGEUP:
        if (p < 1) return ui::beep();
        to = std::max(p - term.view_rows, 0);
        break;
    case ui::SB_PAGEDOWN:
        if (p >= bottom) return;
        to = std::min(p + term.view_rows, bottom);
        break;
    case ui::SB_THUMBPOSITION:
        to = thumb;
        break;
    case ui::SB_TOP:
        if (p >= 1) to = 0;
        break;
    case ui::SB_BOTTOM:
        if (p < bottom) to = bottom;
        break;
    default:
        return;
    }
    if (to == p) return;
    ui::set_scroll_pos(hwnd, ui::Bar::Vertical, to);
    term_scroll_view(ui::scroll_pos(hwnd, ui::Bar::Vertical));
    show_view(hwnd);
}

void horizontal_scroll(ui::Window* hwnd, int code, int thumb) {
    if (!shell.click_armed) {
        shell.click_armed = 1;
        return;
    }
    int lo = 0, m = 0;
    ui::scroll_range(hwnd, ui::Bar::Horizontal, lo, m);
    const int left = term.view_left;
    int to = left;
    switch (code) {
    case ui::SB_LINELEFT: to = left > 0 ? left - 1 : left; break;
    case ui::SB_LINERIGHT: to = left < m ? left + 1 : left; break;
    case ui::SB_PAGELEFT: to = std::max(left - 10, 0); break;
    case ui::SB_PAGERIGHT: to = std::min(left + 10, m); break;
    case ui::SB_THUMBPOSITION: to = std::clamp(thumb, 0, std::max(m, 0)); break;
    case ui::SB_TOP: to = 0; break;
    case ui::SB_BOTTOM: to = m; break;
    default: return;
    }
    if (to == left) return;
    term_set_view_left(to);
    ui::set_scroll_pos(hwnd, ui::Bar::Horizontal, term.view_left);
    show_view(hwnd);
}
