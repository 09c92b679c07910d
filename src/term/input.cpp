// The input interpreter: host bytes in, handed by kind to the printable runs
// (runs.cpp), the controls (controls.cpp), the sequence collector
// (collect.h) and the watches for what starts outside the terminal
// (watches.cpp: the ZMODEM start, the printer's end sequences).
#include "term/collect.h"
#include "term/input_internal.h"
#include "term/view.h"

using namespace term_input_detail;

void term_input(ui::Window* hwnd, std::uint8_t* data, int len) {
    if (len < 1) return;
    if (term_hooks.log_append) term_hooks.log_append(data, len);
    TermView* const view = hwnd ? term_view : nullptr;
    if (view) view->input_begin(hwnd);

    int run = 0;
    int i = 0;
    while (i < len) {
        const bool vt200 = term.term_level == LEVEL_VT200;
        const bool eight_bit_controls = vt200 && term.charset_mode == CHARSET_DEC;
        const bool printing = term.printer_controller || term.auto_print;

        // Plain text in ground state: gather as much of a run as fits at once.
        if (term.seq_state == SEQ_GROUND && !printing && !term.single_shift && !zmodem_watch_armed()) {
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
            zmodem_watch_reset();
            if (term.display_controls)
                show_control(hwnd, ch);
            else if (ch == ESC)
                start_escape();
            else if (term.seq_state == SEQ_DCS)
                collect_dcs_byte(ch);
            else
                control_char(hwnd, ch);
            continue;
        }

        if (term.seq_state != SEQ_GROUND) {
            collect_byte(hwnd, ch);
            continue;
        }
        // A ZMODEM sender: the download takes over the rest. Without a window
        // no download can start, and the byte is text like any other.
        if (term.zmodem_auto && zmodem_watch(ch) && view) {
            flush_run(hwnd, run);
            if (term_hooks.zmodem_hand_over) term_hooks.zmodem_hand_over(hwnd, data + i, len - i);
            view->post_command(hwnd, CMD_ZMODEM_DOWNLOAD);
            view->input_end(hwnd);
            return;
        }
        term.run_buf[run++] = ch;
        if (run_room(run) <= 0 || term.single_shift) {
            const bool shifted = term.single_shift;
            flush_run(hwnd, run);
            if (shifted) end_single_shift();
        }
    }
    flush_run(hwnd, run);
    if (view) view->input_end(hwnd);
}
