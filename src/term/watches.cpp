// The watches over the host's stream for what starts or ends outside the
// terminal's own sequences: a ZMODEM sender's start, and the sequences that
// end printer controller mode and auto print (which the printer would
// otherwise be handed).
#include "term/input_internal.h"

namespace {

constexpr std::uint8_t CSI8 = 0x9B;

}  // namespace

namespace term_input_detail {

bool zmodem_watch(std::uint8_t ch) {
    if (term.zdetect_can) {
        term.zdetect_can = 0;
        if (ch == 'B') term.zdetect_b = 1;
    } else if (term.zdetect_b) {
        term.zdetect_b = 0;
        if (ch == '0') term.zdetect_0 = 1;
    } else if (term.zdetect_0) {
        term.zdetect_0 = 0;
        if (ch == '0') return true;
    }
    return false;
}

}  // namespace term_input_detail

using term_input_detail::ESC;

// Printer controller mode and auto print: the bytes go to the printer, except
// those of the sequence that ends the mode (which, once complete, ends it).
void printer_watch(std::uint8_t byte, bool converting) {
    if (term.print_match_skip) {
        term.print_match_skip = 0;
        return;
    }
    if (converting) term.print_match_skip = 1;

    static const std::uint8_t kCtrl7[] = {ESC, '[', '4', 'i'};
    static const std::uint8_t kCtrl8[] = {CSI8, '4', 'i'};
    static const std::uint8_t kAuto7[] = {ESC, '[', '?', '4', 'i'};
    static const std::uint8_t kAuto8[] = {CSI8, '?', '4', 'i'};
    static const std::uint8_t kCtrl52[] = {ESC, 'X'};
    static const std::uint8_t kAuto52[] = {ESC, '_'};

    const std::uint8_t* end = nullptr;
    int end_len = 0;
    const std::uint8_t first = term.print_match_len == 0 ? byte : term.print_match_buf[0];
    const bool controller = term.printer_controller;
    if (term.term_level == LEVEL_VT52) {
        end = controller ? kCtrl52 : kAuto52;
        end_len = 2;
    } else if (first == CSI8) {
        end = controller ? kCtrl8 : kAuto8;
        end_len = controller ? 3 : 4;
    } else {
        end = controller ? kCtrl7 : kAuto7;
        end_len = controller ? 4 : 5;
    }

    if (term.print_match_len < end_len && byte == end[term.print_match_len]) {
        term.print_match_buf[term.print_match_len++] = byte;
        if (term.print_match_len == end_len) {
            if (controller) {
                printer_close();
                term.printer_controller = 0;
            }
            term.print_match_len = 0;
        }
        return;
    }
    for (int k = 0; k < term.print_match_len; ++k) printer_put(term.print_match_buf[k]);
    printer_put(byte);
    term.print_match_len = 0;
}
