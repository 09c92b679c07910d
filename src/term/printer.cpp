// Printer pass-through: screen prints, printer controller mode and auto print.
// The printer is a device or a file, opened by name, or a command of the
// user's ("|lp") that takes what is printed.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/msgbox.h"
#include "term/caret.h"
#include "term/dispatch.h"
#include "term/view.h"

namespace {

// The window title is read up to this many characters before the mark is added.
constexpr int TITLE_READ_MAX = 80;
const char kTitleMark[] = " [P]";

bool printer_held() { return term.auto_print || term.printer_controller; }

void warn(ui::Window* hwnd, const std::string& text) {
    ui::message_box(hwnd, text, "Norlek", ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

// The line-drawing characters print as the plain characters nearest to them.
std::uint8_t printable_of(cell c) {
    const std::uint8_t ch = static_cast<std::uint8_t>(c & 0xFF);
    if (!(c & CELL_GRAPHICS)) return ch;
    switch (ch) {
    case 'j': case 'k': case 'l': case 'm': case 'n': case 't': case 'u': case 'v': case 'w': return '+';
    case 'o': case 'p': case 'q': case 'r': case 's': return '-';
    case 'x': return '|';
    default: return ch;
    }
}

void mark_title(ui::Window* hwnd) {
    if (!hwnd || !term_view) return;
    std::string t = term_view->title(hwnd).substr(0, TITLE_READ_MAX);
    term_view->set_title(hwnd, t + kTitleMark);
}

void unmark_title(ui::Window* hwnd) {
    if (!hwnd || !term_view) return;
    std::string t = term_view->title(hwnd);
    t.resize(t.size() >= 4 ? t.size() - 4 : 0);
    term_view->set_title(hwnd, t);
}

}  // namespace

int printer_open_dev(ui::Window* hwnd) {
    if (term.printer_open) {
        warn(hwnd, "Printer Already Open!");
        return 0;
    }
    if (term_hooks.printer_settings) term_hooks.printer_settings(term.printer_port, term.printer_init);
    // Each job is added to what the printer file already holds.
    term.printer_stream = dosfile::open_printer(term.printer_port);
    if (!term.printer_stream) {
        warn(hwnd, "Error! Unable to open '" + term.printer_port + "'");
        return 0;
    }
    std::vector<std::uint8_t> init(term.printer_init.size() + 1);
    const int n = caret_decode(init.data(), term.printer_init.c_str());
    for (int k = 0; k < n; ++k) std::fputc(init[k], term.printer_stream);
    term.printer_open = 1;
    return 1;
}

void printer_put(std::uint8_t byte) {
    if (term.printer_open && term.printer_stream) std::fputc(byte, term.printer_stream);
}

void printer_close() {
    if (term.printer_open && term.printer_stream) std::fclose(term.printer_stream);
    term.printer_stream = nullptr;
    term.printer_open = 0;
}

void printer_form_feed() { printer_put(0x0C); }

int print_screen(ui::Window* hwnd) {
    const bool held = printer_held();
    if (!held && !printer_open_dev(hwnd)) return 0;
    int first = 0, last = term.screen_rows - 1;
    if (term.print_extent_region) {
        first = term.scroll_top;
        last = term.scroll_bottom;
    }
    for (int i = first; i <= last; ++i) {
        // Rows counted from the top line on view; the store ends after the
        // last possible screen row, and so does the print.
        const int block = term.view_pos + i;
        if (block >= LINE_STORE_LINES) break;
        const cell* line = term.line_store[block];
        for (int c = 0; c < term.screen_cols; ++c) printer_put(printable_of(line[c]));
        printer_put('\r');
        printer_put('\n');
    }
    if (term.print_form_feed) printer_form_feed();
    if (!held) printer_close();
    return 1;
}

void print_cursor_line(ui::Window* hwnd) {
    const bool held = printer_held();
    if (!held && !printer_open_dev(hwnd)) return;
    const cell* line = term.row(term.cursor_row);
    for (int c = 0; c < term.screen_cols; ++c) printer_put(static_cast<std::uint8_t>(line[c] & 0xFF));
    if (!held) printer_close();
}

void printer_controller_on(ui::Window* hwnd) {
    if (term.printer_controller) return;
    if (term.auto_print) {
        term.printer_controller = 1;
        term.auto_print = 0;
    } else if (printer_open_dev(hwnd)) {
        term.printer_controller = 1;
    }
    term.print_match_len = 0;
}

void printer_controller_off() {
    if (!term.printer_controller) return;
    printer_close();
    term.printer_controller = 0;
    term.print_match_len = 0;
}

void auto_print_on(ui::Window* hwnd, bool mark) {
    if (term.auto_print || term.printer_controller) return;
    if (!printer_open_dev(hwnd)) return;
    term.auto_print = 1;
    if (mark) mark_title(hwnd);
    term.print_match_len = 0;
}

void auto_print_off(ui::Window* hwnd, bool unmark) {
    if (!term.auto_print) return;
    printer_close();
    term.auto_print = 0;
    if (unmark) unmark_title(hwnd);
    term.print_match_len = 0;
}
