// Screen operations: the only code that moves, inserts, erases and scrolls
// cells. Each keeps the window in step (scrolling its pixels, filling what is
// uncovered with the background, invalidating what must be repainted).
#include <algorithm>
#include <cstring>

#include "comm/port.h"
#include "display/display.h"
#include "platform/ui.h"
#include "term/term.h"

namespace {

bool can_draw(ui::Window* hwnd) { return hwnd && display.screen_dc && !ui::is_iconic(hwnd); }

bool dec_normal_size() { return term.charset_mode == CHARSET_DEC && !term.small_font; }

// Width of one cell of screen row r in the window.
int cell_width_of_row(int r) {
    if (dec_normal_size() && (term.line_attr[r] & LINE_DOUBLE_WIDTH)) return col_width() * 2;
    return col_width();
}

bool row_on_view(int r) { return r >= term.view_top && r < term.view_top + term.view_rows; }

int client_width(ui::Window* hwnd) { return ui::client_rect(hwnd).right; }

}  // namespace

void set_cursor(ui::Window* hwnd, int row, int col) {
    const int old_row = term.cursor_row;
    term.cursor_row = row;
    if (row != old_row) {
        const bool old_outside = old_row < 0 || old_row >= term.screen_rows;
        // The whole size (not only double width) decides the font: a double-
        // height font left in place on a double-width row would draw its text
        // a row too low.
        if (old_outside || ((term.line_attr[row] ^ term.line_attr[old_row]) & LINE_SIZE_BITS)) {
            if (term.line_attr[row] & LINE_SIZE_BITS)
                select_line_font();
            else
                select_normal_font();
        }
    }
    // Limited after the font switch, which may have narrowed the line.
    term.cursor_col = std::clamp(col, 0, term.screen_cols - 1);
    place_caret(hwnd);
}

void insert_blanks(ui::Window* hwnd, int n) {
    const int c = term.cursor_col;
    if (n < 1) n = 1;
    n = std::min(n, term.screen_cols - c);
    if (n <= 0) return;
    cell* line = term.row(term.cursor_row);
    std::memmove(line + c + n, line + c, sizeof(cell) * (term.screen_cols - c - n));
    std::fill_n(line + c, n, BLANK_CELL);

    if (!can_draw(hwnd) || !row_on_view(term.cursor_row)) return;
    const int w = display.cur_char_width;
    const int h = row_height();
    const int y = (term.cursor_row - term.view_top) * h;
    const int x0 = (c - term.view_left) * w;
    const int x1 = (term.screen_cols - term.view_left) * w;
    ui::Rect area{x0, y, x1, y + h};
    ui::scroll_window(hwnd, n * w, 0, &area);
    ui::Rect gap{x0, y, x0 + n * w, y + h};
    fill_window_rect(hwnd, gap, display.bg_colour);
    ui::validate(hwnd, gap);
}

void delete_chars(ui::Window* hwnd, int n) {
    const int c = term.cursor_col;
    if (n < 1) n = 1;
    n = std::min(n, term.screen_cols - c);
    if (n <= 0) return;
    cell* line = term.row(term.cursor_row);
    std::memmove(line + c, line + c + n, sizeof(cell) * (term.screen_cols - c - n));
    std::fill_n(line + term.screen_cols - n, n, BLANK_CELL);

    if (!can_draw(hwnd) || !row_on_view(term.cursor_row)) return;
    const int w = display.cur_char_width;
    const int h = row_height();
    const int y = (term.cursor_row - term.view_top) * h;
    const int x0 = (c - term.view_left) * w;
    const int x1 = (term.screen_cols - term.view_left) * w;
    ui::Rect area{x0, y, x1, y + h};
    ui::scroll_window(hwnd, -n * w, 0, &area);
    ui::Rect gap{x1 - n * w, y, x1, y + h};
    ui::invalidate(hwnd, &gap, true);
    ui::update_window(hwnd);
}

void erase_cells(ui::Window* hwnd, int row, int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, LINE_CELLS - 1);
    if (to < from) return;
    std::fill(term.row(row) + from, term.row(row) + to + 1, BLANK_CELL);

    if (!can_draw(hwnd) || !row_on_view(row)) return;
    const int w = cell_width_of_row(row);
    const int h = row_height();
    const int y = (row - term.view_top) * h;
    fill_window_rect(hwnd, {(from - term.view_left) * w, y, (to + 1 - term.view_left) * w, y + h}, display.bg_colour);
}

void erase_rows(ui::Window* hwnd, int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, MAX_SCREEN_ROWS - 1);
    if (to < from) return;
    for (int r = from; r <= to; ++r) {
        std::memcpy(term.row(r), term.blank_line, sizeof term.blank_line);
        term.line_attr[r] = 0;
    }

    if (!can_draw(hwnd)) return;
    const int h = row_height();
    const int y0 = std::max(from - term.view_top, 0) * h;
    const int y1 = std::min(to + 1 - term.view_top, term.view_rows) * h;
    if (y1 > y0) fill_window_rect(hwnd, {0, y0, client_width(hwnd), y1}, display.bg_colour);
}

namespace {

void scroll_window_band(ui::Window* hwnd, int top, int bottom, int n, bool down) {
    if (!can_draw(hwnd)) return;
    const int h = row_height();
    const int first = std::max(top - term.view_top, 0);
    const int last = std::min(bottom - term.view_top, term.view_rows - 1);
    if (last < first) return;
    ui::Rect band{0, first * h, client_width(hwnd), (last + 1) * h};
    const int total = n * h;
    if (term.smooth_scroll) {
        const int step = std::max(h / 2, 1);
        for (int done = 0; done < total;) {
            const int d = std::min(step, total - done);
            ui::scroll_window(hwnd, 0, down ? d : -d, &band);
            ui::update_window(hwnd);
            done += d;
        }
        return;
    }
    ui::scroll_window(hwnd, 0, down ? total : -total, &band);
    ui::Rect uncovered = down ? ui::Rect{band.left, band.top, band.right, std::min(band.top + total, band.bottom)}
                              : ui::Rect{band.left, std::max(band.bottom - total, band.top), band.right, band.bottom};
    fill_window_rect(hwnd, uncovered, display.bg_colour);
    ui::validate(hwnd, uncovered);
    ui::update_window(hwnd);
}

}  // namespace

void scroll_rows(ui::Window* hwnd, int top, int bottom, int n, int down) {
    if (n > term.screen_rows) n = term.screen_rows;
    const int height = bottom - top + 1;
    if (n <= 0 || n >= height) {
        erase_rows(hwnd, top, bottom);
        set_cursor(hwnd, term.cursor_row, term.cursor_col);
        return;
    }
    cell** store = term.line_store;
    cell* aside[MAX_SCREEN_ROWS];
    if (!down && top > 0) {
        const int t = HISTORY_LINES + top, b = HISTORY_LINES + bottom;
        std::copy(store + t, store + t + n, aside);
        std::copy(store + t + n, store + b + 1, store + t);
        std::copy(aside, aside + n, store + b - n + 1);
    } else if (!down) {
        // A region from the first row feeds the history: the whole front of
        // the store moves, the oldest history lines become the new blank rows.
        const int b = HISTORY_LINES + bottom;
        std::copy(store, store + n, aside);
        std::copy(store + n, store + b + 1, store);
        std::copy(aside, aside + n, store + b - n + 1);
    } else {
        const int t = HISTORY_LINES + top, b = HISTORY_LINES + bottom;
        std::copy(store + b - n + 1, store + b + 1, aside);
        std::copy_backward(store + t, store + b - n + 1, store + b + 1);
        std::copy(aside, aside + n, store + t);
    }
    const int fresh = down ? top : bottom - n + 1;
    for (int r = fresh; r < fresh + n; ++r) std::memcpy(term.row(r), term.blank_line, sizeof term.blank_line);

    std::uint8_t* la = term.line_attr;
    if (!down) {
        std::memmove(la + top, la + top + n, bottom - n - top + 1);
        std::memset(la + bottom - n + 1, 0, n);
    } else {
        std::memmove(la + top + n, la + top, bottom - n - top + 1);
        std::memset(la + top, 0, n);
    }

    scroll_window_band(hwnd, top, bottom, n, down);
    set_cursor(hwnd, term.cursor_row, term.cursor_col);
}

void repaint_cursor_row(ui::Window* hwnd) {
    if (!can_draw(hwnd) || !row_on_view(term.cursor_row)) return;
    const int h = row_height();
    const int y = (term.cursor_row - term.view_top) * h;
    ui::Rect r{0, y, client_width(hwnd), y + h};
    ui::invalidate(hwnd, &r, true);
    ui::update_window(hwnd);
}

void term_reset(ui::Window* hwnd, int hard) {
    term.insert_mode = term.origin_mode = term.auto_wrap = 0;
    term.keypad_mode = term.cursor_key_mode = 0;
    term.scroll_top = 0;
    term.scroll_bottom = term.screen_rows - 1;

    for (gdi::FontHandle& f : term.gset_font) f = ascii_font_of_size();
    term.gr_set = 2;
    term.gl_set = 0;
    term.single_shift = 0;
    switch (term.charset_mode) {
    case CHARSET_DEC: select_font(term.gset_font[0]); break;
    case CHARSET_IBM: select_font(display.fonts.oem_fixed); break;
    case CHARSET_ANSI: select_font(display.fonts.ansi_fixed); break;
    default: break;
    }

    term.sgr_attr = term.graphics_attr = term.protect_attr = 0;
    set_colours_for_attr(0);
    set_underline(0);

    SavedCursor& s = term.saved_cursor;
    s.row = s.col = 0;
    s.sgr_attr = 0;
    s.gl_set = term.gl_set;
    s.gr_set = term.gr_set;
    for (int i = 0; i < 4; ++i) s.gset_font[i] = term.gset_font[i];
    s.auto_wrap = s.origin_mode = 0;
    s.protect_attr = 0;
    s.valid = true;

    if (hard) {
        if (term_hooks.reload_session) term_hooks.reload_session(hwnd);
        erase_rows(hwnd, 0, term.screen_rows - 1);
        set_cursor(hwnd, 0, 0);
        term.pending_wrap = 0;
        for (UdkEntry& k : term.udk_table) {
            k.text[0] = 0;
            k.lock = 0;
        }
        term.udk_total = 0;
        port_clear_error();
    }
    // The reset chose the single-width font; on a double-size cursor row (a
    // soft reset keeps the rows) the row's own font and width must follow, or
    // text would be drawn and wrapped at the wrong width.
    if (dec_normal_size()) {
        select_row_font();
        s.gset_font[0] = term.gset_font[0];
        term.cursor_col = std::min(term.cursor_col, term.screen_cols - 1);
    }
    recreate_caret(hwnd, false);
}
