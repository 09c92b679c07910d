// What the Setup menu's dialogs change in the terminal: the options of the
// display and keyboard setups, the printer modes as the display setup's
// check boxes ask for them, and the display setup's Reset.
#include <cstring>
#include <string>

#include "term/term.h"
#include "term/view.h"

namespace {

// Carries the terminal's options out to a dialog and back, and moves the printer between closed,
// auto print and controller mode. Everything works on the global term. Values coming in are
// brought to legal ones before they are stored. The two printer flags share one open printer, so a
// switch from one mode to the other hands it over instead of closing and reopening it. The title's
// suffix goes on and off with auto print, and is left alone when there is no window or view.
const char kTitleMark[] = " [P]";
constexpr std::size_t TITLE_MARK_LEN = sizeof kTitleMark - 1;

void mark_title(ui::Window* hwnd) {
    if (hwnd && term_view) term_view->set_title(hwnd, term_view->title(hwnd) + kTitleMark);
}

// Cuts the last four characters without comparing them, so call it only while the title ends in
// the mark: "Host [P]" becomes "Host". A title shorter than the mark becomes empty.
void unmark_title(ui::Window* hwnd) {
    if (!hwnd || !term_view) return;
    std::string t = term_view->title(hwnd);
    t.resize(t.size() >= TITLE_MARK_LEN ? t.size() - TITLE_MARK_LEN : 0);
    term_view->set_title(hwnd, t);
}

}  // namespace

TermSetup term_setup() {
    TermSetup s;
    s.term_level = term.term_level;
    s.charset_mode = term.charset_mode;
    s.display_controls = term.display_controls;
    std::memcpy(s.answerback, term.answerback, sizeof s.answerback);
    s.auto_wrap = term.auto_wrap;
    s.bell_audible = term.bell_audible;
    s.local_echo = term.local_echo;
    s.smooth_scroll = term.smooth_scroll;
    s.keypad_mode = term.keypad_mode;
    s.cursor_key_mode = term.cursor_key_mode;
    s.backspace_code = term.backspace_code;
    return s;
}

void term_apply_setup(const TermSetup& s) {
    // The levels run from 0 to 2 without a gap, so a range test is enough; anything outside
    // becomes VT200.
    term.term_level = s.term_level >= LEVEL_VT200 && s.term_level <= LEVEL_VT52 ? s.term_level : LEVEL_VT200;
    if (s.charset_mode != term.charset_mode) term_set_charset(s.charset_mode, term.small_font);
    term.display_controls = s.display_controls ? 1 : 0;
    std::memcpy(term.answerback, s.answerback, sizeof term.answerback);
    // A source that fills all 33 bytes would leave the text without an end, so the last byte is
    // forced to NUL.
    term.answerback[ANSWERBACK_SIZE - 1] = 0;
    term.auto_wrap = s.auto_wrap ? 1 : 0;
    term.bell_audible = s.bell_audible ? 1 : 0;
    term.local_echo = s.local_echo ? 1 : 0;
    term.smooth_scroll = s.smooth_scroll ? 1 : 0;
    term.keypad_mode = s.keypad_mode ? 1 : 0;
    term.cursor_key_mode = s.cursor_key_mode ? 1 : 0;
    term.backspace_code = s.backspace_code == 8 ? 8 : 127;
}

void term_printer_setup(ui::Window* hwnd, int auto_print, int controller) {
    // Both arguments become 0 or 1 because they are compared with the stored flags below; a 2
    // would look like a change from 1.
    auto_print = auto_print ? 1 : 0;
    controller = controller ? 1 : 0;
    bool left_open = false;
    if (controller != term.printer_controller) {
        if (controller) {
            if (term.auto_print) {
                // Printer controller mode takes the open printer over from
                // auto print, and with it the caption's mark.
                term.printer_controller = 1;
                term.auto_print = 0;
                unmark_title(hwnd);
                term.print_match_len = 0;
            } else if (printer_open_dev(hwnd)) {
                term.printer_controller = 1;
                term.print_match_len = 0;
            }
        } else {
            // Auto print about to start keeps the printer open.
            if (!term.auto_print && !auto_print)
                printer_close();
            else
                left_open = true;
            term.printer_controller = 0;
            term.print_match_len = 0;
        }
    }
    // This reads the flags as the controller step left them. Going from controller mode to auto
    // print, left_open is true and the printer is used without a second open. With both asked for,
    // printer_controller is already 1 and auto print stays off.
    if (auto_print != term.auto_print) {
        if (auto_print) {
            if (!term.printer_controller && (left_open || printer_open_dev(hwnd))) {
                term.auto_print = 1;
                mark_title(hwnd);
                term.print_match_len = 0;
            }
        } else {
            // Controller mode may still be using the printer, so it is closed only when that mode
            // is off.
            if (!term.printer_controller) {
                printer_close();
                unmark_title(hwnd);
            }
            term.auto_print = 0;
            term.print_match_len = 0;
        }
    }
}

void term_setup_reset(ui::Window* hwnd) {
    term.backspace_code = 127;
    term.auto_wrap = 1;
    term.bell_audible = 1;
    term.term_level = LEVEL_VT200;
    term.keypad_mode = 0;
    term.cursor_key_mode = 0;
    term.smooth_scroll = 0;
    term.insert_mode = 0;
    term.local_echo = 0;
    // One close serves both modes, and auto_print must still hold its old value when the title is
    // decided.
    if (term.printer_controller || term.auto_print) {
        printer_close();
        // The caption no longer claims auto print.
        if (term.auto_print) unmark_title(hwnd);
        term.printer_controller = 0;
        term.auto_print = 0;
    }
    if (term.charset_mode == CHARSET_DEC) {
        const FontRef f = ascii_font_of_size();
        term.gset_font[term.gl_set] = f;
        select_font(f);
        term.graphics_attr = 0;
        if (f.underline) set_underline(0);
    }
    term.sgr_attr = 0;
    if (term_view) term_view->colours_for_attr(0);
}
