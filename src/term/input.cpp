// The input interpreter: host bytes in, printable runs into the line store,
// controls obeyed, sequences collected and handed to the dispatchers.
#include <algorithm>
#include <cstring>

#include "comm/port.h"
#include "display/display.h"
#include "platform/ui.h"
#include "term/term.h"

namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t CAN = 0x18;
constexpr std::uint8_t SUB = 0x1A;
// SUB shows as this character where it arrives.
constexpr std::uint8_t SUB_GLYPH = 0xA8;
// How long the window flashes for a silent bell.
constexpr std::uint32_t FLASH_MS = 100;

void abandon_sequence() {
    term.seq_len = 0;
    term.seq_state = 0;
}

bool caret_shown_while_receiving(ui::Window* hwnd) {
    return hwnd && term.cursor_visible && ui::has_focus(hwnd) && !ui::is_iconic(hwnd);
}

// After the character of a single shift: back to the font of the set in GL.
void end_single_shift() {
    select_font(term.gset_font[term.gl_set]);
    term.graphics_attr = is_special_font(display.selected_font) ? CELL_GRAPHICS : 0;
    term.single_shift = 0;
}

// The room the run being gathered may take before it must be written: it never
// crosses the line end and never holds more than one row.
int run_room(int run) { return std::min(RUN_MAX, term.screen_cols - term.cursor_col) - run; }

void flush_run(ui::Window* hwnd, int& run) {
    if (run > 0) write_run(hwnd, term.run_buf, run);
    run = 0;
}

}  // namespace

void select_gset_font(ui::Window*, int slot) {
    select_font(term.gset_font[slot]);
    term.graphics_attr = is_special_font(display.selected_font) ? CELL_GRAPHICS : 0;
    select_row_font();
    set_underline(term.sgr_attr & CELL_UNDERLINE ? 1 : 0);
    set_bold_colour(term.sgr_attr & CELL_BOLD ? 1 : 0);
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

    // Never past the block, whatever the caller hands in.
    const int stored = std::min(n, LINE_CELLS - term.cursor_col);
    const cell attr = term.sgr_attr | term.graphics_attr | term.protect_attr;
    cell* line = term.row(term.cursor_row) + term.cursor_col;
    for (int k = 0; k < stored; ++k) line[k] = text[k] | attr;

    if (hwnd && !ui::is_iconic(hwnd) && term.cursor_row >= term.view_top &&
        term.cursor_row < term.view_top + term.view_rows && term.cursor_col + n > term.view_left)
        draw_run(hwnd, text, n);

    term.cursor_col += n;
    if (term.cursor_col >= term.screen_cols) {
        term.cursor_col = term.screen_cols - 1;
        if (term.auto_wrap) term.pending_wrap = 1;
    }
    if (term.sgr_attr & CELL_BLINK) term.line_attr[term.cursor_row] |= LINE_HAS_BLINK;
    place_caret(hwnd);
}

namespace {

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

void bell(ui::Window* hwnd) {
    // Without a window there is nobody to hear or see it.
    if (!hwnd) return;
    if (term.bell_audible) {
        ui::beep();
        return;
    }
    ui::flash(hwnd);
    const std::uint32_t start = ui::tick_ms();
    while (ui::tick_ms() - start < FLASH_MS) {
    }
    ui::flash(hwnd);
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

}  // namespace

void control_char(ui::Window* hwnd, int ch) {
    term.zdetect_can = 0;
    switch (ch) {
    case 0x05:
        if (term.answerback[0]) send_paced(term.answerback);
        break;
    case 0x07: bell(hwnd); break;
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
    case 0x0E:
        if (term.charset_mode == CHARSET_DEC && term.gl_set != 1) {
            term.gl_set = 1;
            select_gset_font(hwnd, 1);
        }
        break;
    case 0x0F:
        if (term.charset_mode == CHARSET_DEC && term.gl_set != 0) {
            term.gl_set = 0;
            select_gset_font(hwnd, 0);
        }
        break;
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

void term_input(ui::Window* hwnd, std::uint8_t* data, int len) {
    if (len < 1) return;
    if (term_hooks.log_append) term_hooks.log_append(data, len);
    if (caret_shown_while_receiving(hwnd)) ui::hide_caret(hwnd);

    int run = 0;
    int i = 0;
    while (i < len) {
        const bool vt200 = term.term_level == LEVEL_VT200;
        const bool eight_bit_controls = vt200 && term.charset_mode == CHARSET_DEC;
        const bool printing = term.printer_controller || term.auto_print;

        // Plain text in ground state: gather as much of a run as fits at once.
        if (term.seq_state == 0 && !printing && !term.single_shift && !term.zdetect_can && !term.zdetect_b &&
            !term.zdetect_0) {
            int room = run_room(run);
            const int start = i;
            while (room > 0 && i < len) {
                std::uint8_t ch = data[i];
                if (!vt200) ch &= 0x7F;
                if (ch < 0x20 || (eight_bit_controls && ch >= 0x84 && ch <= 0x9F)) break;
                term.run_buf[run++] = ch;
                ++i;
                --room;
            }
            if (room <= 0) flush_run(hwnd, run);
            if (i > start) continue;
            if (i >= len) break;
        }

        std::uint8_t ch = data[i];
        if (!vt200) ch &= 0x7F;
        const bool convert = eight_bit_controls && ch >= 0x84 && ch <= 0x9F;
        const bool controller = term.printer_controller;
        if (printing) printer_watch(ch, convert);
        if (convert) {
            // The 8-bit control becomes ESC and its 7-bit final, read next.
            data[i] = static_cast<std::uint8_t>(ch - 0x40);
            ch = ESC;
        } else {
            ++i;
        }
        if (controller) continue;

        if (ch < 0x20) {
            flush_run(hwnd, run);
            term.zdetect_can = term.zdetect_b = term.zdetect_0 = 0;
            if (term.display_controls) {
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
                continue;
            }
            if (ch == ESC) {
                term.seq_buf[0] = ESC;
                term.seq_len = 1;
                term.seq_state = 1;
            } else if (term.seq_state == 3) {
                if (term.dcs_len < DCS_MAX) term.dcs_buf[term.dcs_len++] = ch;
            } else {
                control_char(hwnd, ch);
            }
            continue;
        }

        switch (term.seq_state) {
        case 1:
            term.seq_buf[term.seq_len++] = ch;
            if (term.term_level == LEVEL_VT52) {
                // (At least four: a sequence opened before the level changed
                // to VT52 ends here too.)
                if ((term.seq_len == 2 && ch != 'Y') || term.seq_len >= 4) vt52_dispatch(hwnd);
            } else if (ch == '[') {
                term.seq_state = 2;
                if (term.seq_len > SEQ_MAX - 1) abandon_sequence();
            } else if (ch >= 0x30 && ch <= 0x7E) {
                dispatch_sequence(hwnd);
                if (term.seq_state == 3) term.dcs_len = 0;
            } else if (term.seq_len > SEQ_MAX - 1) {
                abandon_sequence();
            }
            break;
        case 2:
            term.seq_buf[term.seq_len++] = ch;
            if (ch >= 0x40 && ch <= 0x7E)
                dispatch_sequence(hwnd);
            else if (term.seq_len > SEQ_MAX - 1)
                abandon_sequence();
            break;
        case 3:
            if (term.dcs_len < DCS_MAX) term.dcs_buf[term.dcs_len++] = ch;
            break;
        default:
            if (term.zmodem_auto) {
                if (term.zdetect_can) {
                    term.zdetect_can = 0;
                    if (ch == 'B') term.zdetect_b = 1;
                } else if (term.zdetect_b) {
                    term.zdetect_b = 0;
                    if (ch == '0') term.zdetect_0 = 1;
                } else if (term.zdetect_0) {
                    term.zdetect_0 = 0;
                    if (ch == '0') {
                        // A ZMODEM sender: the download takes over the rest.
                        flush_run(hwnd, run);
                        if (hwnd) ui::post_command(hwnd, CMD_ZMODEM_DOWNLOAD);
                        if (caret_shown_while_receiving(hwnd)) ui::show_caret(hwnd);
                        return;
                    }
                }
            }
            term.run_buf[run++] = ch;
            if (run_room(run) <= 0 || term.single_shift) {
                const bool shifted = term.single_shift;
                flush_run(hwnd, run);
                if (shifted) end_single_shift();
            }
            break;
        }
    }
    flush_run(hwnd, run);
    if (caret_shown_while_receiving(hwnd)) ui::show_caret(hwnd);
}
