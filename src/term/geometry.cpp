// The terminal's size and view as the window, the host and the session
// change them, and the session's terminal settings.
#include <algorithm>
#include <cstring>

#include "term/term.h"
#include "term/view.h"

namespace {

bool dec_normal_size() { return term.charset_mode == CHARSET_DEC && !term.small_font; }
bool cursor_row_double_width() { return term.line_attr[term.cursor_row] & LINE_DOUBLE_WIDTH; }

// A region that lost its rows (its top at or below its bottom) becomes the
// whole screen from the top.
void keep_region_valid() {
    term.scroll_bottom = std::clamp(term.scroll_bottom, 0, term.screen_rows - 1);
    if (term.scroll_top >= term.scroll_bottom) term.scroll_top = 0;
}

void keep_cursor_column() {
    term.cursor_col = std::clamp(term.cursor_col, 0, std::max(term.screen_cols - 1, 0));
}

}  // namespace

// ---------------------------------------------------------------- columns --

void host_set_columns(ui::Window* hwnd, int wide) {
    wide = wide ? 1 : 0;
    // Column switching needs a display tall enough for the 132-column font.
    if (term_view && !term_view->columns_switchable()) return;
    TermView* const view = hwnd ? term_view : nullptr;
    const bool caret = view && view->drop_caret(hwnd);

    for (int r = 0; r < MAX_SCREEN_ROWS; ++r) {
        std::fill_n(term.row(r), LINE_CELLS, BLANK_CELL);
        term.line_attr[r] = 0;
    }
    term.sgr_attr = 0;
    if (term_view) term_view->colours_for_attr(0);

    if (term.charset_mode != CHARSET_DEC || term.wide_mode == wide) {
        if (view) view->clear(hwnd);
        // Every row is single width now; so is the line the cursor goes to.
        select_normal_font();
    } else {
        term_switch_width(wide);
        const int maximised = view ? view->maximised_client_columns(hwnd) : -1;
        if (maximised >= 0) {
            term.screen_cols = std::min(maximised, LINE_CELLS);
            view->invalidate_all(hwnd);
        } else {
            term.screen_cols = wide ? 132 : 80;
            if (view) view->size_for_columns(hwnd, term.screen_cols);
        }
    }

    term.scroll_top = 0;
    term.scroll_bottom = term.screen_rows - 1;
    if (caret) view->recreate_caret(hwnd, false);
    set_cursor(hwnd, 0, 0);
}

void term_switch_width(int wide) {
    term.wide_mode = wide ? 1 : 0;
    if (!term.small_font)
        for (FontRef& f : term.gset_font) f = normal_font_of_kind(is_special_font(f));
    select_font(term.gset_font[term.gl_set]);
}

bool term_set_font_size(int small) {
    small = small ? 1 : 0;
    if (term.charset_mode != CHARSET_DEC || small == term.small_font) return false;
    for (FontRef& f : term.gset_font) {
        const bool special = is_special_font(f);
        if (small)
            f = named_font(special ? Face::vtspecl_small : Face::vtascii_small);
        else
            f = normal_font_of_kind(special);
    }
    select_font(term.gset_font[term.gl_set]);
    term.small_font = small;
    if (!small && cursor_row_double_width()) select_line_font();
    return true;
}

void term_select_charset_font() {
    switch (term.charset_mode) {
    case CHARSET_IBM: select_font(named_font(Face::oem_fixed)); break;
    case CHARSET_ANSI: select_font(named_font(Face::ansi_fixed)); break;
    case CHARSET_TERMINAL: select_font(named_font(Face::terminal)); break;
    default: select_font(term.gset_font[term.gl_set]); break;
    }
}

void term_set_charset(int mode, int small) {
    term.charset_mode = mode;
    term.small_font = mode == CHARSET_DEC && small ? 1 : 0;
}

void set_reverse_screen(ui::Window* hwnd, int on) {
    on = on ? 1 : 0;
    if (on == term.reverse_screen) return;
    term.reverse_screen = on;
    if (term_view) term_view->reverse_screen(hwnd);
}

// ------------------------------------------------------------------ sizes --

void term_set_screen_rows(int rows, bool whole_region) {
    rows = std::clamp(rows, 1, MAX_SCREEN_ROWS);
    for (int r = term.screen_rows; r < rows; ++r) term.line_attr[r] = 0;
    term.screen_rows = rows;
    term.scroll_bottom = whole_region ? rows - 1 : std::min(term.scroll_bottom, rows - 1);
    keep_region_valid();
}

void term_set_screen_cols(int cols) {
    term.screen_cols = std::min(cols, LINE_CELLS);
    keep_cursor_column();
}

void term_set_view_rows(int rows, int least) {
    term.screen_rows = std::clamp(rows, least, MAX_SCREEN_ROWS);
    term.scroll_bottom = term.screen_rows - 1;
    keep_region_valid();
    term.view_rows = std::max(rows, 1);
    term.hidden_rows = term.view_rows < term.screen_rows ? term.screen_rows - term.view_rows : 0;
    term.view_top = term.hidden_rows;
}

void term_set_view_cols(int cols, int line_cols, int max_left) {
    term.view_cols = std::max(cols, 1);
    term.screen_cols = line_cols;
    if (dec_normal_size() && cursor_row_double_width()) term.screen_cols /= 2;
    term.screen_cols = std::min(term.screen_cols, LINE_CELLS);
    keep_cursor_column();
    term.view_left = std::min(term.view_left, max_left);
}

void term_maximise(int rows, int cols, int max_left) {
    for (int r = term.screen_rows; r < rows; ++r) term.line_attr[r] = 0;
    // Cells beyond the width of a single-width line go (a double-width
    // cursor row has half as many columns, but the other rows keep theirs).
    int line_cols = term.screen_cols;
    if (dec_normal_size() && cursor_row_double_width()) line_cols *= 2;
    term_blank_outside(term.screen_rows, line_cols);
    term.view_rows = term.screen_rows = rows;
    term.scroll_bottom = rows - 1;
    keep_region_valid();
    term.hidden_rows = term.view_top = 0;
    term.view_cols = cols;
    term.screen_cols = LINE_CELLS;
    term.view_left = std::min(term.view_left, max_left);
}

void term_fill_window(int rows, int cols) {
    term.screen_cols = std::min(cols, LINE_CELLS);
    term.screen_rows = std::clamp(rows, 1, MAX_SCREEN_ROWS);
    term.view_rows = term.screen_rows;
    term.view_cols = term.screen_cols;
    if (dec_normal_size() && cursor_row_double_width()) term.view_cols = std::min(term.view_cols * 2, LINE_CELLS);
    term.scroll_bottom = term.screen_rows - 1;
    keep_region_valid();
    term.cursor_row = std::min(term.cursor_row, term.screen_rows - 1);
    keep_cursor_column();
}

void term_blank_outside(int from_row, int from_col) {
    for (int r = std::max(from_row, 0); r < MAX_SCREEN_ROWS; ++r) std::fill_n(term.row(r), LINE_CELLS, BLANK_CELL);
    if (from_col < LINE_CELLS)
        for (int r = 0; r < MAX_SCREEN_ROWS; ++r)
            std::fill(term.row(r) + std::max(from_col, 0), term.row(r) + LINE_CELLS, BLANK_CELL);
}

void term_cursor_into_region() { term.cursor_row = std::min(term.cursor_row, term.scroll_bottom); }

int term_keep_view(int last) {
    if (term.view_pos > HISTORY_LINES - 1) term.view_pos = HISTORY_LINES + term.view_top;
    term.view_pos = std::min(term.view_pos, last);
    return term.view_pos;
}

void term_scroll_view(int pos) {
    term.view_pos = std::clamp(pos, 0, LINE_STORE_LINES - 1);
    term.view_top = term.view_pos > HISTORY_LINES ? term.view_pos - HISTORY_LINES : 0;
}

void term_set_view_left(int left) { term.view_left = std::clamp(left, 0, LINE_CELLS - 1); }

// ---------------------------------------------------------------- session --

TermSession term_session() {
    TermSession s;
    std::memcpy(s.answerback, term.answerback, sizeof s.answerback);
    s.backspace_code = term.backspace_code;
    s.bell_audible = term.bell_audible;
    s.auto_wrap = term.auto_wrap;
    s.local_echo = term.local_echo;
    s.term_level = term.term_level;
    s.smooth_scroll = term.smooth_scroll;
    s.charset_mode = term.charset_mode;
    s.small_font = term.small_font;
    s.zmodem_auto = term.zmodem_auto;
    s.keypad_mode = term.keypad_mode;
    s.cursor_key_mode = term.cursor_key_mode;
    s.cell_colours = term.cell_colours;
    return s;
}

void term_apply_session(const TermSession& s) {
    std::memcpy(term.answerback, s.answerback, sizeof term.answerback);
    term.answerback[ANSWERBACK_SIZE - 1] = 0;
    term.backspace_code = s.backspace_code;
    term.bell_audible = s.bell_audible;
    term.auto_wrap = s.auto_wrap;
    term.local_echo = s.local_echo;
    term.term_level = s.term_level;
    term.smooth_scroll = s.smooth_scroll;
    term_set_charset(s.charset_mode, s.small_font);
    term.zmodem_auto = s.zmodem_auto;
    term.keypad_mode = s.keypad_mode;
    term.cursor_key_mode = s.cursor_key_mode;
    term_set_cell_colours(s.cell_colours);
    term.sgr_attr = 0;
    term.single_shift = 0;
}

void term_set_cell_colours(int on) {
    on = on ? 1 : 0;
    if (term.cell_colours == on) return;
    term.cell_colours = on;
    if (on) return;
    // Back to the screen's colours alone: no cell, history included, keeps a
    // colour of its own.
    for (cell* line : term.line_store)
        for (int c = 0; c < LINE_CELLS; ++c) line[c] &= ~CELL_COLOURS;
    term.sgr_attr &= ~CELL_COLOURS;
    term.saved_cursor.sgr_attr &= ~CELL_COLOURS;
}

void term_set_printer(const std::string& port, const std::string& init) {
    term.printer_port = port;
    term.printer_init = init;
}

int term_set_zmodem_auto(int on) {
    const int was = term.zmodem_auto;
    term.zmodem_auto = on ? 1 : 0;
    return was;
}
