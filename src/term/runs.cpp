// Printable runs: text into the line store at the cursor, with wrapping,
// insert mode and the attributes in force, drawn at once where it shows.
#include <algorithm>

#include "term/input_internal.h"
#include "term/view.h"

namespace term_input_detail {

void end_single_shift() {
    select_font(term.gset_font[term.gl_set]);
    update_graphics_attr();
    term.single_shift = 0;
}

}  // namespace term_input_detail

void select_gset_font(ui::Window*, int slot) {
    select_font(term.gset_font[slot]);
    update_graphics_attr();
    select_row_font();
    set_underline(term.sgr_attr & CELL_UNDERLINE ? 1 : 0);
    if (term_view) term_view->bold_colour(term.sgr_attr & CELL_BOLD ? 1 : 0);
}

void write_run(ui::Window* hwnd, const std::uint8_t* text, int n) {
    if (n <= 0) return;
    if (term.pending_wrap) {
        if (term.auto_wrap && term.cursor_row < term.scroll_bottom) {
            set_cursor(hwnd, term.cursor_row + 1, 0);
        } else if (term.auto_wrap && term.cursor_row == term.scroll_bottom) {
            const int old_size = term.line_attr[term.cursor_row] & LINE_SIZE_BITS;
            scroll_rows(hwnd, term.scroll_top, term.scroll_bottom, 1, 0);
            term.line_attr[term.cursor_row] = 0;
            if (old_size) select_normal_font();
            set_cursor(hwnd, term.cursor_row, 0);
        }
        term.pending_wrap = 0;
    }
    if (term.insert_mode) insert_blanks(hwnd, n);

    // A national set shows its own characters in place of the ASCII ones it
    // replaces: the cells keep the characters shown, so that a repaint, the
    // screen image and a copy agree with what was drawn.
    std::uint8_t national[RUN_MAX];
    if (term.gset_nrc[(term.single_shift ? term.shift_set : term.gl_set) & 3] != NRC_NONE) {
        if (const NationalSet set = national_set_in_use(); set != NRC_NONE) {
            n = std::min(n, RUN_MAX);
            for (int k = 0; k < n; ++k) national[k] = national_char(set, text[k]);
            text = national;
        }
    }

    // Never past the block, whatever the caller hands in.
    const int stored = std::min(n, LINE_CELLS - term.cursor_col);
    const cell attr = term.sgr_attr | term.graphics_attr | term.protect_attr;
    cell* line = term.row(term.cursor_row) + term.cursor_col;
    for (int k = 0; k < stored; ++k) line[k] = text[k] | attr;

    TermView* const view = hwnd ? term_view : nullptr;
    if (view && term.cursor_row >= term.view_top && term.cursor_row < term.view_top + term.view_rows &&
        term.cursor_col + n > term.view_left)
        view->draw_run(hwnd, text, n);

    term.cursor_col += n;
    if (term.cursor_col >= term.screen_cols) {
        term.cursor_col = term.screen_cols - 1;
        if (term.auto_wrap) term.pending_wrap = 1;
    }
    if (term.sgr_attr & CELL_BLINK) term.line_attr[term.cursor_row] |= LINE_HAS_BLINK;
    if (view) view->place_caret(hwnd);
}
