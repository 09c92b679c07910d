// The C0 controls the terminal obeys.
#include "term/input_internal.h"
#include "term/view.h"

using namespace term_input_detail;

namespace {

// SUB shows as this character where it arrives.
constexpr std::uint8_t SUB_GLYPH = 0xA8;

void line_feed(ui::Window* hwnd) {
    const int row = term.cursor_row;
    if (row < term.scroll_bottom || (row > term.scroll_bottom && row < term.screen_rows - 1)) {
        set_cursor(hwnd, row + 1, term.newline_mode ? 0 : term.cursor_col);
        term.pending_wrap = 0;
    } else if (row == term.scroll_bottom) {
        const int old_size = term.line_attr[row] & LINE_SIZE_BITS;
        scroll_rows(hwnd, term.scroll_top, term.scroll_bottom, 1, 0);
        if (term.newline_mode)
            set_cursor(hwnd, term.cursor_row, 0);
        else if (old_size)
            select_normal_font();
        term.pending_wrap = 0;
    }
}

void horizontal_tab(ui::Window* hwnd) {
    int target = term.screen_cols - 1;
    for (int c = term.cursor_col + 1; c < term.screen_cols; ++c)
        if (term.tab_stops[c]) {
            target = c;
            break;
        }
    if (term.insert_mode) insert_blanks(hwnd, target - term.cursor_col);
    set_cursor(hwnd, term.cursor_row, target);
}

// SO and SI: G1 or G0 into GL.
void shift_to(ui::Window* hwnd, int set) {
    if (term.charset_mode == CHARSET_DEC && term.gl_set != set) {
        term.gl_set = set;
        select_gset_font(hwnd, set);
    }
}

}  // namespace

void control_char(ui::Window* hwnd, int ch) {
    term.zdetect_can = 0;
    switch (ch) {
    case 0x05:
        if (term.answerback[0] && host_output.send_paced) host_output.send_paced(term.answerback);
        break;
    case 0x07:
        // Without a window there is nobody to hear or see it.
        if (hwnd && term_view) term_view->bell(hwnd);
        break;
    case 0x08:
        if (term.cursor_col > 0) set_cursor(hwnd, term.cursor_row, term.cursor_col - 1);
        term.pending_wrap = 0;
        break;
    case 0x09: horizontal_tab(hwnd); break;
    case 0x0A:
    case 0x0B:
    case 0x0C: line_feed(hwnd); break;
    case 0x0D:
        set_cursor(hwnd, term.cursor_row, 0);
        term.pending_wrap = 0;
        break;
    case 0x0E: shift_to(hwnd, 1); break;
    case 0x0F: shift_to(hwnd, 0); break;
    case CAN:
        if (term.seq_len > 0)
            abandon_sequence();
        else if (term.zmodem_auto)
            term.zdetect_can = 1;
        break;
    case SUB: {
        const std::uint8_t glyph = SUB_GLYPH;
        write_run(hwnd, &glyph, 1);
        abandon_sequence();
        break;
    }
    default: break;
    }
}

namespace term_input_detail {

void show_control(ui::Window* hwnd, std::uint8_t ch) {
    const std::uint8_t shown[2] = {'^', static_cast<std::uint8_t>(ch + 0x40)};
    write_run(hwnd, shown, 2);
    if (ch >= 0x0A && ch <= 0x0C) {
        control_char(hwnd, 0x0D);
        control_char(hwnd, 0x0A);
    } else if (ch == CAN && term.zmodem_auto && term.seq_len == 0) {
        term.zdetect_can = 1;
    } else if (ch == SUB || ch == ESC) {
        term.seq_len = 0;
    }
}

}  // namespace term_input_detail
