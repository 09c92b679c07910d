// Control sequences: ESC [ (or CSI) parameters, intermediate, final.
#include <algorithm>
#include <cstring>

#include "term/dispatch.h"
#include "term/view.h"

void dispatch_sequence(ui::Window* hwnd) {
    term.seq_buf[term.seq_len] = 0;
    term.seq_state = SEQ_GROUND;
    if (term.seq_len >= 2 && term.seq_buf[1] == '[')
        control_sequence(hwnd);
    else
        escape_sequence(hwnd);
    term.seq_len = 0;
}

void parse_params() {
    std::memset(term.param_text, 0, sizeof term.param_text);
    term.param_count = 1;
    term.param_inter = 0;
    term.param_final = 0;
    int cur = 0;     // the parameter being read
    int closed = 0;  // parameters ended by ';'
    int len = 0;     // characters in the current parameter
    for (int k = 2; k < term.seq_len; ++k) {
        const std::uint8_t ch = term.seq_buf[k];
        if (ch >= 0x40) {
            term.param_final = ch;
            break;
        }
        if (ch == ';') {
            if (closed < MAX_PARAMS - 1) {
                cur = ++closed;
                term.param_count = closed + 1;
            } else {
                term.param_text[cur][0] = 0;
            }
            len = 0;
        } else if (ch == '<' || ch == '=' || ch == '>' || ch == '?') {
            if (len == 0) term.param_text[cur][len++] = static_cast<char>(ch);
        } else if (ch >= 0x20 && ch <= 0x2F) {
            term.param_inter = ch;
        } else if (ch >= '0' && ch <= '9') {
            if (len < PARAM_CHARS && !(ch == '0' && len == 0)) {
                term.param_text[cur][len++] = static_cast<char>(ch);
                term.param_text[cur][len] = 0;
            }
        }
    }
}

namespace {

// Digits as a 16-bit number; larger values stop at the largest.
int digits_value(const char* p) {
    int v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = std::min(v * 10 + (*p - '0'), PARAM_VALUE_MAX);
    return v;
}

char marker(int i) {
    const char c = term.param_text[i][0];
    return (c == '<' || c == '=' || c == '>' || c == '?') ? c : 0;
}

// The value of a parameter whose "?" counts as a "0" (erasing, modes, reports).
int value_after_marker(int i) { return digits_value(term.param_text[i] + (marker(i) ? 1 : 0)); }

}  // namespace

int param_value(int i) {
    if (i >= term.param_count) return 0;
    return digits_value(term.param_text[i]);
}

int param_count_value(int i) { return std::max(param_value(i), 1); }

namespace {

// ------------------------------------------------------------ cursor moves --

void cursor_up(ui::Window* hwnd) {
    const int n = param_count_value(0);
    const int floor = term.cursor_row >= term.scroll_top ? term.scroll_top : 0;
    set_cursor(hwnd, std::max(term.cursor_row - n, floor), term.cursor_col);
    term.pending_wrap = 0;
}

void cursor_down(ui::Window* hwnd) {
    const int n = param_count_value(0);
    const int limit = term.cursor_row > term.scroll_bottom ? term.screen_rows - 1 : term.scroll_bottom;
    set_cursor(hwnd, std::min(term.cursor_row + n, limit), term.cursor_col);
    term.pending_wrap = 0;
}

void cursor_forward(ui::Window* hwnd) {
    const int n = param_count_value(0);
    set_cursor(hwnd, term.cursor_row, std::min(term.cursor_col + n, term.screen_cols - 1));
}

void cursor_back(ui::Window* hwnd) {
    const int n = param_count_value(0);
    set_cursor(hwnd, term.cursor_row, std::max(term.cursor_col - n, 0));
    term.pending_wrap = 0;
}

void cursor_position(ui::Window* hwnd) {
    int row = param_value(0) > 0 ? param_value(0) - 1 : 0;
    int col = (term.param_count >= 2 && param_value(1) > 0) ? param_value(1) - 1 : 0;
    if (term.origin_mode)
        row = std::min(row + term.scroll_top, term.scroll_bottom);
    else
        row = std::min(row, term.screen_rows - 1);
    // The column is limited by set_cursor to the width of the row the cursor
    // goes to: limited here, a double-width row the cursor leaves would cut
    // it to half a line.
    set_cursor(hwnd, row, col);
    term.pending_wrap = 0;
}

// ----------------------------------------------------------------- erasing --

// Columns of a row as far as the window shows them (selective erase).
int row_end(ui::Window* hwnd, int row) {
    int cols = term.wide_mode ? 132 : 80;
    if (hwnd && term_view) cols = std::max(cols, term_view->shown_columns(hwnd));
    cols = std::min(cols, LINE_CELLS);
    if (term.charset_mode == CHARSET_DEC && !term.small_font && (term.line_attr[row] & LINE_DOUBLE_WIDTH))
        cols /= 2;
    return cols;
}

// Turns the unprotected characters of columns from..to-1 of a row into
// spaces that keep their attributes and colours.
void selective_erase_cells(ui::Window* hwnd, int row, int from, int to, bool& changed) {
    cell* line = term.row(row);
    to = std::min(to, LINE_CELLS);
    for (int c = std::max(from, 0); c < to; ++c) {
        if (line[c] & CELL_PROTECTED) continue;
        line[c] = (line[c] & ~cell{0xFF}) | 0x20;
        changed = true;
    }
    if (hwnd && term_view && changed) term_view->invalidate_cells(hwnd, row, from, to);
}

void selective_erase_display(ui::Window* hwnd, int mode) {
    bool changed = false;
    const int row = term.cursor_row;
    switch (mode) {
    case 0:
        selective_erase_cells(hwnd, row, term.cursor_col, row_end(hwnd, row), changed);
        for (int r = row + 1; r < term.screen_rows; ++r) selective_erase_cells(hwnd, r, 0, row_end(hwnd, r), changed);
        break;
    case 1:
        for (int r = 0; r < row; ++r) selective_erase_cells(hwnd, r, 0, row_end(hwnd, r), changed);
        selective_erase_cells(hwnd, row, 0, term.cursor_col + 1, changed);
        break;
    case 2:
        for (int r = 0; r < term.screen_rows; ++r) selective_erase_cells(hwnd, r, 0, row_end(hwnd, r), changed);
        break;
    default: return;
    }
    if (hwnd && term_view) term_view->update(hwnd);
}

void selective_erase_line(ui::Window* hwnd, int mode) {
    bool changed = false;
    const int row = term.cursor_row;
    switch (mode) {
    case 0: selective_erase_cells(hwnd, row, term.cursor_col, row_end(hwnd, row), changed); break;
    case 1: selective_erase_cells(hwnd, row, 0, term.cursor_col + 1, changed); break;
    case 2: selective_erase_cells(hwnd, row, 0, row_end(hwnd, row), changed); break;
    default: return;
    }
    if (hwnd && term_view) term_view->update(hwnd);
}

void erase_display(ui::Window* hwnd) {
    if (marker(0) == '?') {
        selective_erase_display(hwnd, value_after_marker(0));
        return;
    }
    const int row = term.cursor_row;
    switch (param_value(0)) {
    case 0:
        erase_cells(hwnd, row, term.cursor_col, term.screen_cols - 1);
        if (term.cursor_col == 0) {
            term.line_attr[row] = 0;
            select_normal_font();
        }
        if (row < term.screen_rows - 1) erase_rows(hwnd, row + 1, term.screen_rows - 1);
        break;
    case 1:
        if (row > 0) erase_rows(hwnd, 0, row - 1);
        erase_cells(hwnd, row, 0, term.cursor_col);
        if (term.cursor_col >= term.screen_cols - 1) {
            term.line_attr[row] = 0;
            select_normal_font();
        }
        break;
    case 2:
        erase_rows(hwnd, 0, term.screen_rows - 1);
        select_normal_font();
        if (term.charset_mode == CHARSET_IBM) {
            set_cursor(hwnd, term.scroll_top, 0);
            term.pending_wrap = 0;
        }
        break;
    default: break;
    }
}

void erase_line(ui::Window* hwnd) {
    if (marker(0) == '?') {
        selective_erase_line(hwnd, value_after_marker(0));
        return;
    }
    const int row = term.cursor_row;
    switch (param_value(0)) {
    case 0:
        erase_cells(hwnd, row, term.cursor_col, term.screen_cols - 1);
        if (term.cursor_col == 0) term.line_attr[row] &= ~LINE_HAS_BLINK;
        break;
    case 1:
        erase_cells(hwnd, row, 0, term.cursor_col);
        if (term.cursor_col >= term.screen_cols - 1) term.line_attr[row] &= ~LINE_HAS_BLINK;
        break;
    case 2:
        erase_cells(hwnd, row, 0, term.screen_cols - 1);
        term.line_attr[row] &= ~LINE_HAS_BLINK;
        break;
    default: break;
    }
}

// ------------------------------------------------- inserting and deleting --

void insert_lines(ui::Window* hwnd) {
    const int row = term.cursor_row;
    if (row < term.scroll_top || row > term.scroll_bottom) return;
    const int n = param_count_value(0);
    if (row == term.scroll_bottom || n >= term.scroll_bottom - row + 1)
        erase_rows(hwnd, row, term.scroll_bottom);
    else
        scroll_rows(hwnd, row, term.scroll_bottom, n, 1);
    set_cursor(hwnd, row, 0);
    select_normal_font();
    term.pending_wrap = 0;
}

void delete_lines(ui::Window* hwnd) {
    const int row = term.cursor_row;
    if (row < term.scroll_top || row > term.scroll_bottom) return;
    const int n = param_count_value(0);
    if (row == term.scroll_bottom || n >= term.scroll_bottom - row + 1)
        erase_rows(hwnd, row, term.scroll_bottom);
    else
        scroll_rows(hwnd, row, term.scroll_bottom, n, 0);
    set_cursor(hwnd, row, 0);
    select_row_font();
    term.pending_wrap = 0;
}

// ------------------------------------------------------------------- modes --

void ansi_mode(int mode, bool set) {
    switch (mode) {
    case 4: term.insert_mode = set; break;
    case 12: term.local_echo = !set; break;
    case 20: term.newline_mode = set; break;
    default: break;
    }
}

void dec_mode(ui::Window* hwnd, int mode, bool set) {
    switch (mode) {
    case 1: term.cursor_key_mode = set; break;
    case 2:
        if (!set) {
            term.saved_level = term.term_level;
            term.term_level = LEVEL_VT52;
            term.choose_controls(1);
        }
        break;
    case 3:
        host_set_columns(hwnd, set);
        // The screen was cleared and the cursor sent home: a wrap pending
        // from the old last column would put the next character on row 2.
        term.pending_wrap = 0;
        break;
    case 4: term.smooth_scroll = set; break;
    case 5: set_reverse_screen(hwnd, set); break;
    case 6:
        term.origin_mode = set;
        set_cursor(hwnd, set ? term.scroll_top : 0, 0);
        term.pending_wrap = 0;
        break;
    case 7: term.auto_wrap = set; break;
    // DECRST 8 turns auto-repeat off, as the DEC terminal does.
    case 8: term.auto_repeat = set; break;
    case 18: term.print_form_feed = set; break;
    case 19: term.print_extent_region = !set; break;
    case 25: term.cursor_visible = set; break;
    // DECNRCM: the national sets designated into the slots take effect (the
    // device attributes answer says the terminal has them).
    case 42: term.nrc_mode = set; break;
    default: break;
    }
}

void set_modes(ui::Window* hwnd, bool set) {
    bool dec_private = false;
    for (int i = 0; i < term.param_count; ++i) {
        const char first = term.param_text[i][0];
        if (first >= '0' && first <= '9' && !dec_private) {
            ansi_mode(param_value(i), set);
            continue;
        }
        if (first == '?') dec_private = true;
        dec_mode(hwnd, first == '?' ? value_after_marker(i) : param_value(i), set);
    }
}

// -------------------------------------------------------- character attributes --

// The nearest of the sixteen colours to an RGB value, by the levels the
// colours nominally have (the display gives them their exact values).
int nearest_colour(int r, int g, int b) {
    int best = 0;
    long best_d = -1;
    for (int i = 0; i < CELL_COLOUR_COUNT; ++i) {
        // Index bits: 1 red, 2 green, 4 blue (SGR order); 8 bright.
        const int on = i & 8 ? 255 : 170, off = i & 8 ? 85 : 0;
        const int cr = i & 1 ? on : off, cg = i & 2 ? on : off, cb = i & 4 ? on : off;
        const long d = long(r - cr) * (r - cr) + long(g - cg) * (g - cg) + long(b - cb) * (b - cb);
        if (best_d < 0 || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

// SGR 38 and 48 (extended colours) starting at parameter i: 5;N picks from
// the 256-colour table, 2;R;G;B an RGB value; each becomes the nearest of
// the sixteen. Returns the colour (-2 for none) and moves i past the
// parameters used.
int extended_colour(int& i) {
    const int kind = param_value(i + 1);
    if (kind == 5 && i + 2 < term.param_count) {
        const int n = param_value(i + 2);
        i += 2;
        if (n < CELL_COLOUR_COUNT) return n;
        if (n < 232) {
            static const int level[6] = {0, 95, 135, 175, 215, 255};
            const int k = n - 16;
            return nearest_colour(level[k / 36], level[k / 6 % 6], level[k % 6]);
        }
        if (n < 256) {
            const int grey = 8 + 10 * (n - 232);
            return nearest_colour(grey, grey, grey);
        }
        return -2;
    }
    if (kind == 2 && i + 4 < term.param_count) {
        const int c = nearest_colour(std::min(param_value(i + 2), 255), std::min(param_value(i + 3), 255),
                                     std::min(param_value(i + 4), 255));
        i += 4;
        return c;
    }
    ++i;
    return -2;
}

// SGR with colours per character: the colours join the attributes written
// into the cells; the screen's own colours stay as the session set them.
void cell_rendition() {
    const cell before = term.sgr_attr;
    cell a = term.sgr_attr;
    for (int i = 0; i < term.param_count; ++i) {
        const int v = param_value(i);
        switch (v) {
        case 0: a = 0; break;
        case 1: a |= CELL_BOLD; break;
        case 4: a |= CELL_UNDERLINE; break;
        case 5: a |= CELL_BLINK; break;
        case 7: a |= CELL_REVERSE; break;
        case 22: a &= ~CELL_BOLD; break;
        case 24: a &= ~CELL_UNDERLINE; break;
        case 25: a &= ~CELL_BLINK; break;
        case 27: a &= ~CELL_REVERSE; break;
        case 39: a &= ~CELL_FG_MASK; break;
        case 49: a &= ~CELL_BG_MASK; break;
        case 38:
        case 48:
            if (const int c = extended_colour(i); c >= 0)
                a = v == 38 ? (a & ~CELL_FG_MASK) | fg_bits(c) : (a & ~CELL_BG_MASK) | bg_bits(c);
            break;
        default:
            if (v >= 30 && v <= 37) a = (a & ~CELL_FG_MASK) | fg_bits(v - 30);
            if (v >= 40 && v <= 47) a = (a & ~CELL_BG_MASK) | bg_bits(v - 40);
            if (v >= 90 && v <= 97) a = (a & ~CELL_FG_MASK) | fg_bits(v - 90 + 8);
            if (v >= 100 && v <= 107) a = (a & ~CELL_BG_MASK) | bg_bits(v - 100 + 8);
            break;
        }
    }
    term.sgr_attr = a;
    const cell changed = before ^ a;
    if (changed & CELL_UNDERLINE) set_underline(a & CELL_UNDERLINE ? 1 : 0);
    if (changed && term_view) term_view->colours_for_attr(static_cast<int>(a));
}

void select_graphic_rendition() {
    if (term.cell_colours) {
        cell_rendition();
        return;
    }
    const cell before = term.sgr_attr;
    int fg = -1, bg = -1;
    for (int i = 0; i < term.param_count; ++i) {
        const int v = param_value(i);
        switch (v) {
        case 0: term.sgr_attr = 0; break;
        case 1: term.sgr_attr |= CELL_BOLD; break;
        case 4: term.sgr_attr |= CELL_UNDERLINE; break;
        case 5: term.sgr_attr |= CELL_BLINK; break;
        case 7: term.sgr_attr |= CELL_REVERSE; break;
        case 22: term.sgr_attr &= ~CELL_BOLD; break;
        case 24: term.sgr_attr &= ~CELL_UNDERLINE; break;
        case 25: term.sgr_attr &= ~CELL_BLINK; break;
        case 27: term.sgr_attr &= ~CELL_REVERSE; break;
        default:
            if (v >= 30 && v <= 37) fg = v - 30;
            if (v >= 40 && v <= 47) bg = v - 40;
            break;
        }
    }
    const cell changed = before ^ term.sgr_attr;
    const bool reverse_changed = changed & CELL_REVERSE;
    if (term_view) {
        if (fg >= 0 || bg >= 0) term_view->sgr_colours(fg, bg, reverse_changed);
        if (reverse_changed) term_view->colours_for_attr(term.sgr_attr);
    }
    if (changed & CELL_UNDERLINE) set_underline(term.sgr_attr & CELL_UNDERLINE ? 1 : 0);
    if ((changed & CELL_BOLD) && term_view) term_view->bold_colour(term.sgr_attr & CELL_BOLD ? 1 : 0);
}

// ------------------------------------------------------------------ levels --

void set_conformance_level(ui::Window* hwnd) {
    const int p1 = param_value(0);
    int seven_bit = term.controls_7bit;
    if (p1 == 61) {
        term.term_level = LEVEL_VT100;
        seven_bit = 1;
    } else if (p1 == 62) {
        term.term_level = LEVEL_VT200;
        if (term.param_count < 2) {
            seven_bit = 0;
        } else {
            const int p2 = param_value(1);
            if (p2 == 1) seven_bit = 1;
            if (p2 == 0 || p2 == 2) seven_bit = 0;
        }
    }
    term.choose_controls(seven_bit);
    term_reset(hwnd, 0);
}

// ------------------------------------------------------------------ region --

void set_region(ui::Window* hwnd) {
    int top = param_value(0) > 0 ? param_value(0) - 1 : 0;
    int bottom = (term.param_count >= 2 && param_value(1) >= 1) ? param_value(1) - 1 : term.screen_rows - 1;
    bottom = std::min(bottom, term.screen_rows - 1);
    if (top >= bottom) {
        top = 0;
        bottom = term.screen_rows - 1;
    }
    term.scroll_top = top;
    term.scroll_bottom = bottom;
    set_cursor(hwnd, term.origin_mode ? term.scroll_top : 0, 0);
    term.pending_wrap = 0;
}

// ------------------------------------------------------------- media copy --

void media_copy(ui::Window* hwnd) {
    const char m = marker(0);
    if (m == '?') {
        switch (value_after_marker(0)) {
        case 1: print_cursor_line(hwnd); break;
        case 5: auto_print_on(hwnd, true); break;
        case 4: auto_print_off(hwnd, true); break;
        default: break;
        }
        return;
    }
    switch (param_value(0)) {
    case 0: print_screen(hwnd); break;
    case 5: printer_controller_on(hwnd); break;
    case 4: printer_controller_off(); break;
    default: break;
    }
}

}  // namespace

void control_sequence(ui::Window* hwnd) {
    parse_params();
    switch (term.param_final) {
    case '@': insert_blanks(hwnd, param_count_value(0)); break;
    case 'A': cursor_up(hwnd); break;
    case 'B': cursor_down(hwnd); break;
    case 'C': cursor_forward(hwnd); break;
    case 'D': cursor_back(hwnd); break;
    case 'H':
    case 'f': cursor_position(hwnd); break;
    case 'J': erase_display(hwnd); break;
    case 'K': erase_line(hwnd); break;
    case 'L': insert_lines(hwnd); break;
    case 'M': delete_lines(hwnd); break;
    case 'P':
        delete_chars(hwnd, param_count_value(0));
        term.pending_wrap = 0;
        break;
    case 'X': {
        const int n = param_count_value(0);
        erase_cells(hwnd, term.cursor_row, term.cursor_col, std::min(term.cursor_col + n - 1, term.screen_cols - 1));
        break;
    }
    case 'c':
        if (marker(0) == '>') {
            if (term.term_level == LEVEL_VT200) reply_secondary_da();
        } else {
            reply_primary_da();
        }
        break;
    case 'g':
        if (param_value(0) == 0 && term.cursor_col < LINE_CELLS)
            term.tab_stops[term.cursor_col] = 0;
        else if (param_value(0) == 3)
            std::fill_n(term.tab_stops, LINE_CELLS, 0);
        break;
    case 'h': set_modes(hwnd, true); break;
    case 'l': set_modes(hwnd, false); break;
    case 'i': media_copy(hwnd); break;
    case 'm': select_graphic_rendition(); break;
    case 'n':
        if (marker(0) == '?')
            reply_status(value_after_marker(0), true);
        else if (!marker(0))
            reply_status(param_value(0), false);
        break;
    case 'p':
        if (term.param_inter == '!') {
            if (term.term_level == LEVEL_VT200) term_reset(hwnd, 0);
        } else if (term.param_inter == '"') {
            set_conformance_level(hwnd);
        }
        break;
    case 'q':
        if (term.term_level == LEVEL_VT200 && term.param_inter == '"') {
            const int p = param_value(0);
            if (p == 1) term.protect_attr = CELL_PROTECTED;
            if (p == 0 || p == 2) term.protect_attr = 0;
        }
        break;
    case 'r': set_region(hwnd); break;
    case 's':
        term.ansi_saved_pos.row = term.cursor_row;
        term.ansi_saved_pos.col = term.cursor_col;
        break;
    case 'u':
        if (term.ansi_saved_pos.row != -1 && term.ansi_saved_pos.col != -1)
            set_cursor(hwnd, std::min(term.ansi_saved_pos.row, term.screen_rows - 1), term.ansi_saved_pos.col);
        break;
    default: break;
    }
}
