// Escape sequences: character sets and shifts, line attributes, save and
// restore, index and reverse index, keypad modes, strings and resets.
#include <algorithm>
#include <cstring>

#include "term/dispatch.h"
#include "term/view.h"

namespace {

bool dec_set() { return term.charset_mode == CHARSET_DEC; }

void bold_colour(int on) {
    if (term_view) term_view->bold_colour(on);
}

// ---------------------------------------------------------- character sets --

// ESC ( ) * + F: G0..G3 get the special graphics font for "0", else ASCII.
void designate(std::uint8_t intro, std::uint8_t set_byte) {
    if (!dec_set()) return;
    const int slot = intro == '(' ? 0 : intro == ')' ? 1 : intro == '*' ? 2 : 3;
    const FontRef f = font_for_cursor_row(set_byte == '0');
    term.gset_font[slot] = f;
    term.gset_nrc[slot] = national_set_of(set_byte);
    if (slot != term.gl_set) return;
    select_font(f);
    update_graphics_attr();
    if (!term.small_font) set_underline(term.sgr_attr & CELL_UNDERLINE ? 1 : 0);
    bold_colour(term.sgr_attr & CELL_BOLD ? 1 : 0);
}

// SS2, SS3: the next character only is drawn from G2 or G3.
void single_shift(int set) {
    if (!dec_set() || term.gl_set == set) return;
    select_font(font_for_cursor_row(is_special_font(term.gset_font[set])));
    update_graphics_attr();
    bold_colour(term.sgr_attr & CELL_BOLD ? 1 : 0);
    term.single_shift = 1;
    term.shift_set = set;
}

// LS2, LS3: G2 or G3 into GL.
void locking_shift(int set) {
    if (!dec_set() || term.gl_set == set) return;
    const FontRef f = font_for_cursor_row(is_special_font(term.gset_font[set]));
    term.gset_font[set] = f;
    term.gl_set = set;
    select_font(f);
    update_graphics_attr();
    if (!term.small_font) set_underline(term.sgr_attr & CELL_UNDERLINE ? 1 : 0);
    bold_colour(term.sgr_attr & CELL_BOLD ? 1 : 0);
}

// --------------------------------------------------------- line attributes --

void screen_alignment(ui::Window* hwnd) {
    TermView* const view = hwnd ? term_view : nullptr;
    for (int r = 0; r < term.screen_rows; ++r) {
        std::fill_n(term.row(r), 132, static_cast<cell>('E'));
        if (view) {
            std::uint8_t text[LINE_CELLS];
            const int n = std::min(term.screen_cols, LINE_CELLS);
            for (int c = 0; c < n; ++c) text[c] = static_cast<std::uint8_t>(term.alignment_line[c]);
            view->alignment_row(hwnd, r, text, n);
        }
    }
    term.pending_wrap = 0;
    set_cursor(hwnd, 0, 0);
}

void line_size(ui::Window* hwnd, std::uint8_t f) {
    const int row = term.cursor_row;
    const int old = term.line_attr[row] & LINE_SIZE_BITS;
    std::uint8_t attr = term.line_attr[row] & LINE_HAS_BLINK;
    if (f != '5') attr |= LINE_DOUBLE_WIDTH;
    if (f < '5') attr |= LINE_DOUBLE_HEIGHT;
    if (f == '4') attr |= LINE_BOTTOM_HALF;
    term.line_attr[row] = attr;
    if (!term.small_font) {
        if (attr & LINE_SIZE_BITS) {
            select_line_font();
            if (old == 0) {
                const int from = term.wide_mode ? 66 : 40;
                const int to = term.wide_mode ? 131 : 79;
                std::fill(term.row(row) + from, term.row(row) + to + 1, BLANK_CELL);
            }
        } else {
            select_normal_font();
        }
        repaint_cursor_row(hwnd);
    }
    set_cursor(hwnd, row, term.cursor_col);
}

// ---------------------------------------------------------- save, restore --

void save_cursor() {
    SavedCursor& s = term.saved_cursor;
    s.col = term.cursor_col;
    s.row = term.cursor_row;
    s.sgr_attr = term.sgr_attr;
    s.gl_set = term.gl_set;
    s.gr_set = term.gr_set;
    for (int i = 0; i < 4; ++i) s.gset_font[i] = term.gset_font[i];
    for (int i = 0; i < 4; ++i) s.gset_nrc[i] = term.gset_nrc[i];
    s.auto_wrap = static_cast<std::uint8_t>(term.auto_wrap);
    s.origin_mode = static_cast<std::uint8_t>(term.origin_mode);
    s.protect_attr = term.protect_attr;
    s.valid = true;
}

void restore_cursor(ui::Window* hwnd) {
    const cell before = term.sgr_attr;
    const SavedCursor& s = term.saved_cursor;
    if (!s.valid) {
        term.pending_wrap = 0;
        // The ASCII font of the current size: the normal face would be the
        // wrong width in 132-column mode or with the small font.
        const FontRef ascii = ascii_font_of_size();
        for (FontRef& f : term.gset_font) f = ascii;
        for (std::uint8_t& n : term.gset_nrc) n = NRC_NONE;
        term.sgr_attr = 0;
        term.gl_set = 0;
        term.gr_set = 2;
        if (term_view) term_view->colours_for_attr(0);
        select_font(ascii);
        update_graphics_attr();
        if (before & CELL_UNDERLINE) set_underline(0);
        if (before & CELL_BOLD) bold_colour(0);
        term.auto_wrap = term.origin_mode = 0;
        term.protect_attr = 0;
        if (dec_set() && !term.small_font) select_row_font();
        set_cursor(hwnd, 0, 0);
        return;
    }
    term.sgr_attr = s.sgr_attr;
    term.gl_set = s.gl_set;
    term.gr_set = s.gr_set;
    for (int i = 0; i < 4; ++i) term.gset_font[i] = s.gset_font[i];
    for (int i = 0; i < 4; ++i) term.gset_nrc[i] = s.gset_nrc[i];
    term.auto_wrap = s.auto_wrap;
    term.origin_mode = s.origin_mode;
    term.protect_attr = s.protect_attr;
    if (dec_set()) {
        select_font(term.gset_font[term.gl_set]);
        update_graphics_attr();
    }
    if (term_view) term_view->plain_colours(term.sgr_attr & CELL_REVERSE);
    const cell changed = before ^ term.sgr_attr;
    if (changed & CELL_UNDERLINE) set_underline(term.sgr_attr & CELL_UNDERLINE ? 1 : 0);
    if (changed & CELL_BOLD) bold_colour(term.sgr_attr & CELL_BOLD ? 1 : 0);
    const int row = std::min(s.row, term.screen_rows - 1);
    // The saved font may be of another size than the row the cursor returns
    // to (its line attributes may have changed since).
    if (dec_set() && !term.small_font) {
        const int current = term.cursor_row;
        term.cursor_row = row;
        select_row_font();
        term.cursor_row = current;
    }
    set_cursor(hwnd, row, s.col);
}

// ---------------------------------------------------- index, reverse index --

void index_down(ui::Window* hwnd, bool to_column_0) {
    const int row = term.cursor_row;
    if (row < term.scroll_bottom || (row > term.scroll_bottom && row < term.screen_rows - 1)) {
        set_cursor(hwnd, row + 1, to_column_0 ? 0 : term.cursor_col);
        term.pending_wrap = 0;
    } else if (row == term.scroll_bottom) {
        if (to_column_0) set_cursor(hwnd, term.scroll_bottom, 0);
        scroll_rows(hwnd, term.scroll_top, term.scroll_bottom, 1, 0);
        select_normal_font();
        term.pending_wrap = 0;
    }
}

void reverse_index(ui::Window* hwnd) {
    const int row = term.cursor_row;
    if (row > term.scroll_top || (row < term.scroll_top && row > 0)) {
        set_cursor(hwnd, row - 1, term.cursor_col);
        term.pending_wrap = 0;
    } else if (row == term.scroll_top) {
        scroll_rows(hwnd, term.scroll_top, term.scroll_bottom, 1, 1);
        select_normal_font();
        term.pending_wrap = 0;
    }
}

}  // namespace

void escape_sequence(ui::Window* hwnd) {
    const std::uint8_t b1 = term.seq_buf[1];
    const std::uint8_t b2 = term.seq_len > 2 ? term.seq_buf[2] : 0;
    switch (b1) {
    case '(':
    case ')':
    case '*':
    case '+': designate(b1, b2); break;
    case ' ':
        // S7C1T and S8C1T.
        if (b2 == 'F')
            term.choose_controls(1);
        else if (b2 == 'G')
            term.choose_controls(0);
        break;
    case '#':
        if (!dec_set()) break;
        if (b2 == '8')
            screen_alignment(hwnd);
        else
            line_size(hwnd, b2);
        break;
    case '\\':
    case '/':
        // A terminator with no string before it loads nothing (the buffer
        // still holds the last string).
        if (term.term_level == LEVEL_VT200 && term.dcs_ended) {
            load_udks(term.dcs_buf);
            term.seq_state = SEQ_GROUND;
        }
        break;
    case '7': save_cursor(); break;
    case '8': restore_cursor(hwnd); break;
    case '=': term.keypad_mode = 1; break;
    case '>': term.keypad_mode = 0; break;
    case 'D': index_down(hwnd, false); break;
    case 'E': index_down(hwnd, true); break;
    case 'H': term.tab_stops[term.cursor_col] = 1; break;
    case 'I':
        if (term_hooks.bplus_enquiry) term_hooks.bplus_enquiry(hwnd);
        break;
    case 'M': reverse_index(hwnd); break;
    case 'N': single_shift(2); break;
    case 'O': single_shift(3); break;
    case 'P':
        if (term.term_level == LEVEL_VT200) {
            std::memset(term.dcs_buf, 0, sizeof term.dcs_buf);
            term.seq_state = SEQ_DCS;
        }
        break;
    case 'Z': reply_primary_da(); break;
    case 'c': term_reset(hwnd, 1); break;
    case 'n': locking_shift(2); break;
    case 'o': locking_shift(3); break;
    case '|': term.gr_set = 3; break;
    case '}': term.gr_set = 2; break;
    case '~': term.gr_set = 1; break;
    default: break;
    }
}
