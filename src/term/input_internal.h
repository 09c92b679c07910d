#pragma once
// Shared by the parts of the input interpreter (term/*.cpp) only.
#include <algorithm>
#include <cstdint>

#include "term/term.h"

namespace term_input_detail {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t CAN = 0x18;
constexpr std::uint8_t SUB = 0x1A;

inline void abandon_sequence() {
    term.seq_len = 0;
    term.seq_state = SEQ_GROUND;
}

// The room the run being gathered may take before it must be written: it never
// crosses the line end and never holds more than one row.
inline int run_room(int run) { return std::min(RUN_MAX, term.screen_cols - term.cursor_col) - run; }

inline void flush_run(ui::Window* hwnd, int& run) {
    if (run > 0) write_run(hwnd, term.run_buf, run);
    run = 0;
}

// After the character of a single shift: back to the font of the set in GL.
void end_single_shift();

// ------------------------------------------------------------- controls --
// A control shown as ^X (display controls mode); line ends still end lines.
void show_control(ui::Window* hwnd, std::uint8_t ch);

// --------------------------------------------------------------- watches --
// Disarms the ZMODEM start watch (a control arrived).
inline void zmodem_watch_reset() { term.zdetect_can = term.zdetect_b = term.zdetect_0 = 0; }
// True while the ZMODEM start watch is part way through its header.
inline bool zmodem_watch_armed() { return term.zdetect_can || term.zdetect_b || term.zdetect_0; }
// A printable byte on ground: true when it completes a ZMODEM sender's start
// (CAN B 0 0), which then takes over the rest of the chunk.
bool zmodem_watch(std::uint8_t ch);

}  // namespace term_input_detail
