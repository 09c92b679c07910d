// 80 or 132 columns at the host's request (DECCOLM).
#include <algorithm>

#include "display/display.h"
#include "platform/ui.h"
#include "term/term.h"

// Column switching needs a display tall enough for the 132-column font.
constexpr int MIN_VERTRES_FOR_COLUMNS = 348;

void size_window_for_columns(ui::Window* hwnd, int cols) {
    const ui::Rect r = ui::window_rect(hwnd);
    const int width = outer_width(cols, display.cur_char_width);
    const int height = outer_height(term.view_rows, display.cur_line_height);
    int left = r.left, top = r.top;
    if (cols == 132) {
        if (left + width > display.horzres) {
            display.saved_left = left;
            display.saved_top = top;
            display.moved_for_wide = 1;
            left = 0;
        }
    } else {
        if (display.moved_for_wide) {
            left = display.saved_left;
            top = display.saved_top;
        }
        display.moved_for_wide = 0;
    }
    ui::set_window_pos(hwnd, left, top, width, height);
}

void host_set_columns(ui::Window* hwnd, int wide) {
    wide = wide ? 1 : 0;
    if (display.vertres < MIN_VERTRES_FOR_COLUMNS) return;
    const bool window = hwnd && display.screen_dc;
    const bool focused = window && ui::has_focus(hwnd);
    if (focused) ui::destroy_caret();

    for (int r = 0; r < MAX_SCREEN_ROWS; ++r) {
        std::fill_n(term.row(r), LINE_CELLS, BLANK_CELL);
        term.line_attr[r] = 0;
    }
    term.sgr_attr = 0;
    set_colours_for_attr(0);

    if (term.charset_mode != CHARSET_DEC || term.wide_mode == wide) {
        if (window) fill_window_rect(hwnd, ui::client_rect(hwnd), display.bg_colour);
        // Every row is single width now; so is the line the cursor goes to.
        select_normal_font();
    } else {
        term.wide_mode = wide;
        if (!term.small_font)
            for (gdi::FontHandle& f : term.gset_font) f = normal_font_of_kind(is_special_font(f));
        select_font(term.gset_font[term.gl_set]);
        if (window && display.window_maximized) {
            term.screen_cols = std::min((ui::client_rect(hwnd).right + 1) / std::max(display.cur_char_width, 1),
                                        LINE_CELLS);
            ui::invalidate(hwnd, nullptr, true);
        } else {
            term.screen_cols = wide ? 132 : 80;
            if (window) size_window_for_columns(hwnd, term.screen_cols);
        }
    }

    term.scroll_top = 0;
    term.scroll_bottom = term.screen_rows - 1;
    if (focused) recreate_caret(hwnd, false);
    set_cursor(hwnd, 0, 0);
}
