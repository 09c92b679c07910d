// VT52 mode: ESC and one character, or ESC Y with a row and a column.
#include <algorithm>

#include "term/dispatch.h"

namespace {

// The VT52 screen is 80 columns wide, also in 132-column mode.
constexpr int VT52_LAST_COLUMN = 79;
constexpr int VT52_POSITION_OFFSET = 32;

void graphics_mode(bool special) {
    // The font of the kind for the cursor row: the normal face would be the
    // wrong width in 132-column mode, with the small font or on a double row.
    const FontRef f = font_for_cursor_row(special);
    term.gset_font[term.gl_set] = f;
    select_font(f);
    update_graphics_attr();
}

}  // namespace

void vt52_dispatch(ui::Window* hwnd) {
    const std::uint8_t cmd = term.seq_buf[1];
    const int row = term.cursor_row, col = term.cursor_col;
    switch (cmd) {
    case '<': term.term_level = term.saved_level; break;
    case '=': term.keypad_mode = 1; break;
    case '>': term.keypad_mode = 0; break;
    case 'A':
        if (row > 0) set_cursor(hwnd, row - 1, col);
        break;
    case 'B':
        if (row < term.screen_rows - 1) set_cursor(hwnd, row + 1, col);
        break;
    case 'C':
        if (col < VT52_LAST_COLUMN) set_cursor(hwnd, row, col + 1);
        break;
    case 'D':
        if (col > 0) set_cursor(hwnd, row, col - 1);
        break;
    case 'F': graphics_mode(true); break;
    case 'G': graphics_mode(false); break;
    case 'H': set_cursor(hwnd, 0, 0); break;
    case 'I':
        if (row > 0)
            set_cursor(hwnd, row - 1, col);
        else
            scroll_rows(hwnd, 0, term.screen_rows - 1, 1, 1);
        break;
    case 'J':
        erase_cells(hwnd, row, col, term.screen_cols - 1);
        if (row < term.screen_rows - 1) erase_rows(hwnd, row + 1, term.screen_rows - 1);
        break;
    case 'K': erase_cells(hwnd, row, col, term.screen_cols - 1); break;
    case 'W': printer_controller_on(hwnd); break;
    case 'X': printer_controller_off(); break;
    case 'Y':
        if (term.seq_len >= 4) {
            // A row below the screen goes to the last row.
            const int r = std::min(term.seq_buf[2] - VT52_POSITION_OFFSET, term.screen_rows - 1);
            const int c = term.seq_buf[3] - VT52_POSITION_OFFSET;
            set_cursor(hwnd, std::max(r, 0), std::max(c, 0));
        }
        break;
    case 'Z':
        if (host_output.put) host_output.put(0x1B);
        if (host_output.send) host_output.send("/Z");
        break;
    case '^': auto_print_on(hwnd, false); break;
    case '_': auto_print_off(hwnd, false); break;
    default: break;
    }
    term.seq_len = 0;
    term.seq_state = SEQ_GROUND;
}
