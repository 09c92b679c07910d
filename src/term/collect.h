#pragma once
// The sequence collector, shared by the input interpreter only: ESC (or an
// 8-bit control turned into ESC and its final) opens a sequence; its bytes
// are gathered until the final byte hands it to the dispatcher of its kind.
// A device control string is kept until its terminator. Inline: it runs for
// every byte of every sequence.
#include "term/input_internal.h"

namespace term_input_detail {

inline void start_escape() {
    term.dcs_ended = term.seq_state == SEQ_DCS;
    term.seq_buf[0] = ESC;
    term.seq_len = 1;
    term.seq_state = SEQ_ESCAPE;
}

inline void collect_dcs_byte(std::uint8_t ch) {
    if (term.dcs_len < DCS_MAX) term.dcs_buf[term.dcs_len++] = ch;
}

inline void collect_byte(ui::Window* hwnd, std::uint8_t ch) {
    switch (term.seq_state) {
    case SEQ_ESCAPE:
        term.seq_buf[term.seq_len++] = ch;
        if (term.term_level == LEVEL_VT52) {
            // (At least four: a sequence opened before the level changed
            // to VT52 ends here too.)
            if ((term.seq_len == 2 && ch != 'Y') || term.seq_len >= 4) vt52_dispatch(hwnd);
        } else if (ch == '[') {
            term.seq_state = SEQ_CONTROL;
            if (term.seq_len > SEQ_MAX - 1) abandon_sequence();
        } else if (ch >= 0x30 && ch <= 0x7E) {
            dispatch_sequence(hwnd);
            if (term.seq_state == SEQ_DCS) term.dcs_len = 0;
        } else if (term.seq_len > SEQ_MAX - 1) {
            abandon_sequence();
        }
        break;
    case SEQ_CONTROL:
        term.seq_buf[term.seq_len++] = ch;
        if (ch >= 0x40 && ch <= 0x7E)
            dispatch_sequence(hwnd);
        else if (term.seq_len > SEQ_MAX - 1)
            abandon_sequence();
        break;
    case SEQ_DCS: collect_dcs_byte(ch); break;
    default: break;
    }
}

}  // namespace term_input_detail
