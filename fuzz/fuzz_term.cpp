// Arbitrary host output into the terminal, at every level, character set,
// font size and column mode, with and without a window to draw in.
//
// Input: 6 bytes of set-up, then the byte stream.
//   0: level (3) x character set (4) x small font x 132 columns x window
//   1: rows (12..60)
//   2: mode flags (auto wrap, shown controls, ZMODEM watch, new-line, insert,
//      origin, maximised window, 8-bit replies)
//   3: chunk size (0: sizes vary chunk by chunk)
//   4: rows on view (a window shorter than the screen)
//   5: first column on view
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/host_line.h"
#include "display/display.h"
#include "display/headless.h"
#include "platform/testmode.h"
#include "platform/ui.h"
#include "term/term.h"
#include "term/view.h"

namespace {

ui::WindowHandler handler;
ui::Window* window = nullptr;
// One line for the whole run: replies are taken and dropped after every chunk.
HostLine* line = nullptr;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// What must hold whatever the host sent.
void check_invariants(bool cells) {
    check(term.cursor_row >= 0 && term.cursor_row < term.screen_rows);
    check(term.cursor_col >= 0 && term.cursor_col < term.screen_cols);
    check(term.screen_cols >= 1 && term.screen_cols <= LINE_CELLS);
    check(term.scroll_top >= 0 && term.scroll_top <= term.scroll_bottom && term.scroll_bottom < term.screen_rows);
    check(term.seq_len >= 0 && term.seq_len <= SEQ_MAX);
    check(term.dcs_len >= 0 && term.dcs_len <= DCS_MAX);
    check(term.gl_set >= 0 && term.gl_set < 4);
    check(term.udk_total >= 0 && term.udk_total < UDK_TOTAL_LIMIT);
    check(term.print_match_len >= 0 && term.print_match_len < PRINT_MATCH_MAX);
    // Scrolling moves references: every block must still be there exactly once.
    std::vector<cell*> blocks(term.line_store, term.line_store + LINE_STORE_LINES);
    std::sort(blocks.begin(), blocks.end());
    check(std::adjacent_find(blocks.begin(), blocks.end()) == blocks.end());
    for (int r = 0; r < MAX_SCREEN_ROWS; ++r) check((term.line_attr[r] & ~0x0F) == 0);
    if (!cells) return;
    for (int i = 0; i < LINE_STORE_LINES; ++i)
        for (int c = 0; c < LINE_CELLS; ++c) check((term.line_store[i][c] & 0xC000) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::init(*argc, *argv);
    ui::test::enable(true);
    ui::set_virtual_display(1024, 768);
    ui::WindowOptions opt;
    opt.class_name = "nrk-fuzz";
    opt.caption = "fuzz";
    opt.width = 900;
    opt.height = 600;
    window = ui::create_window(&handler, opt);
    ui::show_window(window, ui::SizeKind::Restored);
    line = new HostLine;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const std::uint8_t b0 = data[0], flags = data[2];
    const int level = b0 % 3;
    const int charset = (b0 / 3) % 4;
    const bool small = (b0 / 12) & 1;
    const bool wide = (b0 / 24) & 1;
    const bool with_window = (b0 / 48) & 1;
    // Without a window, also the terminal with no view at all (as nrk runs it).
    const bool no_view = !with_window && ((b0 / 96) & 1);
    const int rows = 12 + data[1] % 49;

    if (no_view) {
        term_view = nullptr;
        term_start(rows, wide, level);
    } else {
        start_headless_terminal(rows, wide, level);
    }
    if (with_window) {
        display.window_maximized = (flags & 0x40) != 0;
        create_fonts(window);
    }
    term.charset_mode = charset;
    if (small && charset == CHARSET_DEC) {
        term.small_font = 1;
        for (FontRef& f : term.gset_font) f = ascii_font_of_size();
        select_font(term.gset_font[0]);
    }
    term.screen_rows = rows;
    term.scroll_bottom = rows - 1;
    term.auto_wrap = flags & 1;
    term.display_controls = (flags >> 1) & 1;
    term.zmodem_auto = (flags >> 2) & 1;
    term.newline_mode = (flags >> 3) & 1;
    term.insert_mode = (flags >> 4) & 1;
    term.origin_mode = (flags >> 5) & 1;
    if (flags & 0x80) {
        term.controls_7bit = 0;
        std::strcpy(term.csi_prefix, "\x9b");
    }
    term.view_rows = 1 + data[4] % rows;
    term.hidden_rows = rows - term.view_rows;
    term.view_top = term.hidden_rows;
    term.view_pos = HISTORY_LINES + term.view_top;
    term.view_cols = wide ? 132 : 80;
    term.view_left = data[5] % (LINE_CELLS - term.view_cols + 1);
    term.printer_port = "/dev/null";

    std::vector<std::uint8_t> stream(data + 6, data + size);
    std::size_t at = 0;
    unsigned varying = data[3];
    while (at < stream.size()) {
        std::size_t n = data[3] ? data[3] : 1 + (varying = varying * 1103515245u + 12345u) % 97;
        n = std::min(n, stream.size() - at);
        term_input(with_window ? window : nullptr, stream.data() + at, static_cast<int>(n));
        line->take();
        check_invariants(false);
        at += n;
    }
    check_invariants(true);
    printer_close();
    ui::test::clear_boxes();
    // Commands the terminal posted (a ZMODEM start) must not pile up.
    if (with_window) ui::pump_once();
    return 0;
}
