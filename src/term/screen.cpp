// Screen operations: the only code that moves, inserts, erases and scrolls
// cells. Each keeps the window in step (scrolling its pixels, filling what is
// uncovered with the background, invalidating what must be repainted).
#include <algorithm>
#include <cstring>

#include "term/term.h"
#include "term/view.h"

namespace {

bool dec_normal_size() { return term.charset_mode == CHARSET_DEC && !term.small_font; }

// The view, when there is a window to draw in.
TermView* drawing(ui::Window* hwnd) { return hwnd ? term_view : nullptr; }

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
    if (TermView* v = drawing(hwnd)) v->place_caret(hwnd);
}

void insert_blanks(ui::Window* hwnd, int n) {
    const int c = term.cursor_col;
    if (n < 1) n = 1;
    n = std::min(n, term.screen_cols - c);
    if (n <= 0) return;
    cell* line = term.row(term.cursor_row);
    std::memmove(line + c + n, line + c, sizeof(cell) * (term.screen_cols - c - n));
    std::fill_n(line + c, n, BLANK_CELL);
    if (TermView* v = drawing(hwnd)) v->insert_cells(hwnd, term.cursor_row, c, n);
}

void delete_chars(ui::Window* hwnd, int n) {
    const int c = term.cursor_col;
    if (n < 1) n = 1;
    n = std::min(n, term.screen_cols - c);
    if (n <= 0) return;
    cell* line = term.row(term.cursor_row);
    std::memmove(line + c, line + c + n, sizeof(cell) * (term.screen_cols - c - n));
    std::fill_n(line + term.screen_cols - n, n, BLANK_CELL);
    if (TermView* v = drawing(hwnd)) v->delete_cells(hwnd, term.cursor_row, c, n);
}

void erase_cells(ui::Window* hwnd, int row, int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, LINE_CELLS - 1);
    if (to < from) return;
    std::fill(term.row(row) + from, term.row(row) + to + 1, BLANK_CELL);
    if (TermView* v = drawing(hwnd)) v->erase_cells(hwnd, row, from, to);
}

void erase_rows(ui::Window* hwnd, int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, MAX_SCREEN_ROWS - 1);
    if (to < from) return;
    for (int r = from; r <= to; ++r) {
        std::memcpy(term.row(r), term.blank_line, sizeof term.blank_line);
        term.line_attr[r] = 0;
    }
    if (TermView* v = drawing(hwnd)) v->erase_rows(hwnd, from, to);
}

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

    if (TermView* v = drawing(hwnd)) v->scroll_rows(hwnd, top, bottom, n, down);
    set_cursor(hwnd, term.cursor_row, term.cursor_col);
}

void repaint_cursor_row(ui::Window* hwnd) {
    if (TermView* v = drawing(hwnd)) v->repaint_row(hwnd, term.cursor_row);
}

void term_reset(ui::Window* hwnd, int hard) {
    term.insert_mode = term.origin_mode = term.auto_wrap = 0;
    term.keypad_mode = term.cursor_key_mode = 0;
    term.scroll_top = 0;
    term.scroll_bottom = term.screen_rows - 1;

    for (FontRef& f : term.gset_font) f = ascii_font_of_size();
    for (std::uint8_t& n : term.gset_nrc) n = NRC_NONE;
    term.gr_set = 2;
    term.gl_set = 0;
    term.single_shift = 0;
    switch (term.charset_mode) {
    case CHARSET_DEC: select_font(term.gset_font[0]); break;
    case CHARSET_IBM: select_font(named_font(Face::oem_fixed)); break;
    case CHARSET_ANSI: select_font(named_font(Face::ansi_fixed)); break;
    default: break;
    }

    term.sgr_attr = term.graphics_attr = term.protect_attr = 0;
    if (term_view) term_view->colours_for_attr(0);
    set_underline(0);

    SavedCursor& s = term.saved_cursor;
    s.row = s.col = 0;
    s.sgr_attr = 0;
    s.gl_set = term.gl_set;
    s.gr_set = term.gr_set;
    for (int i = 0; i < 4; ++i) s.gset_font[i] = term.gset_font[i];
    for (std::uint8_t& n : s.gset_nrc) n = NRC_NONE;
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
        term.nrc_mode = 0;
        if (term_hooks.reset_line) term_hooks.reset_line();
    }
    // The reset chose the single-width font; on a double-size cursor row (a
    // soft reset keeps the rows) the row's own font and width must follow, or
    // text would be drawn and wrapped at the wrong width.
    if (dec_normal_size()) {
        select_row_font();
        s.gset_font[0] = term.gset_font[0];
        term.cursor_col = std::min(term.cursor_col, term.screen_cols - 1);
    }
    if (TermView* v = drawing(hwnd)) v->recreate_caret(hwnd, false);
}
