// The terminal's state and its start values.
#include "term/term.h"

#include <algorithm>
#include <cstring>

#include "term/view.h"

// Holds the one global terminal and gives it its start values. The constructor and reset share one
// routine, which differs only in whether the character-set slots get real fonts. term_start runs
// that reset first, then lays the caller's level and size over it, with the font step in between.
// init_screen_model redoes just the cells, tab stops, keys and character-set slots, leaving modes,
// cursor and geometry as they are.
Term term;
TermHooks term_hooks;
HostOutput host_output;
TermView* term_view = nullptr;

namespace {

// DEC key numbers of F6..F14, Help, Do, F17..F20 in table order.
const std::uint8_t kUdkKeys[UDK_KEYS] = {17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32, 33, 34};

// Writes through the global term, also when called from that object's own constructor; the table's
// members are already built by then.
void empty_udks() {
    for (int i = 0; i < UDK_KEYS; ++i) {
        term.udk_table[i] = UdkEntry{};
        term.udk_table[i].key = kUdkKeys[i];
    }
    term.udk_total = 0;
}

}  // namespace

// The global terminal is built before any fonts are made: the slots start
// empty and init_screen_model fills them.
Term::Term() { reset_state(false); }

void Term::reset() { reset_state(true); }

void Term::reset_state(bool with_fonts) {
    // Member initialisers run before the constructor's body, so at first construction the stream
    // is null and nothing is closed.
    if (printer_stream) std::fclose(printer_stream);
    printer_stream = nullptr;

    for (int i = 0; i < LINE_STORE_LINES; ++i) {
        // Scrolling shuffles these references, so each is pointed back at its own block; every
        // block must be referenced exactly once.
        line_store[i] = blocks_[i];
        std::fill_n(blocks_[i], LINE_CELLS, BLANK_CELL);
    }
    std::fill_n(line_attr, MAX_SCREEN_ROWS, 0);
    std::fill_n(blank_line, LINE_CELLS, BLANK_CELL);
    std::fill_n(alignment_line, LINE_CELLS, static_cast<cell>('E'));

    screen_rows = 24;
    screen_cols = 80;
    view_rows = 24;
    view_cols = 80;
    hidden_rows = 0;
    view_top = 0;
    view_left = 0;
    // Store index 50 is screen row 0, so the view starts on the live screen with the history above
    // it.
    view_pos = HISTORY_LINES;

    cursor_row = cursor_col = 0;
    pending_wrap = 0;
    scroll_top = 0;
    scroll_bottom = screen_rows - 1;
    // Stops fall on columns 8, 16 and so on up to 152; column 0 has none.
    for (int c = 0; c < LINE_CELLS; ++c) tab_stops[c] = (c >= 8 && c % 8 == 0) ? 1 : 0;

    sgr_attr = graphics_attr = protect_attr = 0;
    for (FontRef& f : gset_font) f = with_fonts ? ascii_font_of_size() : FontRef{};
    selected_font = {};
    face_underlined = 0;
    for (std::uint8_t& n : gset_nrc) n = NRC_NONE;
    nrc_mode = 0;
    gl_set = 0;
    gr_set = 2;
    single_shift = 0;
    shift_set = 0;

    term_level = saved_level = LEVEL_VT200;
    charset_mode = CHARSET_DEC;
    small_font = wide_mode = 0;
    insert_mode = origin_mode = auto_wrap = 0;
    cursor_key_mode = keypad_mode = newline_mode = 0;
    auto_repeat = 1;
    cursor_visible = 1;
    smooth_scroll = reverse_screen = local_echo = 0;
    print_form_feed = 1;
    print_extent_region = 0;
    printer_controller = auto_print = 0;
    // The choice starts as 8-bit controls, but the replies go out 7-bit until
    // a host chooses.
    choose_controls(1);
    // Must follow the call, which sets this flag to 1; the prefixes keep their ESC forms.
    controls_7bit = 0;
    display_controls = 0;
    bell_audible = 1;
    backspace_code = 127;
    zmodem_auto = 1;
    cell_colours = 0;

    saved_cursor = SavedCursor{};
    ansi_saved_pos.row = ansi_saved_pos.col = -1;

    seq_state = SEQ_GROUND;
    std::memset(seq_buf, 0, sizeof seq_buf);
    seq_len = 0;
    std::memset(dcs_buf, 0, sizeof dcs_buf);
    dcs_len = 0;
    dcs_ended = 0;
    std::memset(run_buf, 0, sizeof run_buf);
    zdetect_can = zdetect_b = zdetect_0 = 0;

    param_count = 1;
    std::memset(param_text, 0, sizeof param_text);
    param_inter = param_final = 0;

    std::memset(answerback, 0, sizeof answerback);
    empty_udks();

    printer_port = "LPT1";
    printer_init.clear();
    printer_open = 0;
    std::memset(print_match_buf, 0, sizeof print_match_buf);
    print_match_len = 0;
    print_match_skip = 0;
}

// Any nonzero argument means 7-bit. The longest prefix is two characters and a NUL, which just
// fills the three-byte arrays.
void Term::choose_controls(int seven_bit) {
    controls_7bit = seven_bit ? 1 : 0;
    if (controls_7bit) {
        std::strcpy(csi_prefix, "\x1b[");
        std::strcpy(ss3_prefix, "\x1bO");
    } else {
        std::strcpy(csi_prefix, "\x9b");
        std::strcpy(ss3_prefix, "\x8f");
    }
}

void init_screen_model() {
    // Goes through the references in whatever order scrolling left them; as they cover all blocks,
    // the whole store is blanked.
    for (int i = 0; i < LINE_STORE_LINES; ++i) std::fill_n(term.line_store[i], LINE_CELLS, BLANK_CELL);
    for (int c = 0; c < LINE_CELLS; ++c) term.tab_stops[c] = (c >= 8 && c % 8 == 0) ? 1 : 0;
    std::fill_n(term.line_attr, MAX_SCREEN_ROWS, 0);
    std::fill_n(term.blank_line, LINE_CELLS, BLANK_CELL);
    std::fill_n(term.alignment_line, LINE_CELLS, static_cast<cell>('E'));
    empty_udks();
    for (FontRef& f : term.gset_font) f = ascii_font_of_size();
    for (std::uint8_t& n : term.gset_nrc) n = NRC_NONE;
    term.gl_set = 0;
    term.gr_set = 2;
    term.single_shift = 0;
}

// The key numbers have gaps, so the table is searched: 23 gives index 5, while 22 gives -1.
int udk_index(int key) {
    for (int i = 0; i < UDK_KEYS; ++i)
        if (term.udk_table[i].key == key) return i;
    return -1;
}

void term_start(int rows, bool wide, int level, void (*make_fonts)()) {
    // Has to come first, since it would undo everything set below; it turns auto wrap off, for
    // one.
    term.reset();
    term.auto_wrap = 1;
    term.bell_audible = 1;
    term.local_echo = 0;
    term.zmodem_auto = 1;
    term.charset_mode = CHARSET_DEC;
    term.term_level = level;
    term.wide_mode = wide ? 1 : 0;
    if (make_fonts)
        make_fonts();
    else
        term_fonts_made();
    // rows must be from 1 to MAX_SCREEN_ROWS, the size of line_attr. Screen and view get the same
    // size, and the region covers it all: 24 rows end at row 23.
    term.screen_rows = term.view_rows = rows;
    term.screen_cols = term.view_cols = wide ? 132 : 80;
    term.scroll_bottom = rows - 1;
}
