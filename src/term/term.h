#pragma once
// The terminal: the screen model (line store, cursor, region, modes, character
// sets) and the state of the input interpreter, the reports and the printer.
//
// One terminal per program: everything lives in the global `term`. The screen
// operations and the interpreter take the main window first; with nullptr
// (no window) they change the model and draw nothing.
//
// The terminal reaches the outside only through what it owns here: its view
// (term/view.h: what it asks of the window), its host output (term/host.h:
// replies to the host) and its hooks (below: calls up into the application).
// Other parts change its state only through its functions, which keep it
// whole (the cursor inside the screen, a valid scrolling region).
#include <cstdint>
#include <cstdio>
#include <string>

#include "term/fonts.h"
#include "term/host.h"

namespace ui {
class Window;
}

// A cell: the character code in the low byte, attribute flags in the next
// byte, and in the two upper bytes the cell's own foreground and background
// colours (0: the screen's colour; else the colour index + 1). Only colours
// per character (`cell_colours`) ever set the upper bytes.
using cell = std::uint32_t;

constexpr cell CELL_REVERSE = 0x0100;
constexpr cell CELL_BOLD = 0x0200;
constexpr cell CELL_BLINK = 0x0400;
constexpr cell CELL_UNDERLINE = 0x0800;
constexpr cell CELL_GRAPHICS = 0x1000;
constexpr cell CELL_PROTECTED = 0x2000;
constexpr cell BLANK_CELL = 0x0020;
constexpr cell CELL_FG_MASK = 0x00FF0000;
constexpr cell CELL_BG_MASK = 0xFF000000;
constexpr cell CELL_COLOURS = CELL_FG_MASK | CELL_BG_MASK;
// Eight colours (SGR 30..37 order: black, red, green, brown, blue, magenta,
// cyan, white) and their bright forms (SGR 90..97).
constexpr int CELL_COLOUR_COUNT = 16;

// A cell's own colour index, -1 for the screen's colour.
constexpr int cell_fg(cell c) { return static_cast<int>((c & CELL_FG_MASK) >> 16) - 1; }
constexpr int cell_bg(cell c) { return static_cast<int>((c & CELL_BG_MASK) >> 24) - 1; }
// The bits of a colour index (-1: the screen's colour).
constexpr cell fg_bits(int index) { return static_cast<cell>(index + 1) << 16; }
constexpr cell bg_bits(int index) { return static_cast<cell>(index + 1) << 24; }

constexpr std::uint8_t LINE_DOUBLE_WIDTH = 0x01;
constexpr std::uint8_t LINE_DOUBLE_HEIGHT = 0x02;
constexpr std::uint8_t LINE_BOTTOM_HALF = 0x04;
constexpr std::uint8_t LINE_HAS_BLINK = 0x08;
constexpr std::uint8_t LINE_SIZE_BITS = 0x07;  // the bits that choose the row's font

// Line store layout: the history (oldest first), then the screen rows.
constexpr int LINE_CELLS = 160;
constexpr int HISTORY_LINES = 50;
constexpr int MAX_SCREEN_ROWS = 60;
constexpr int LINE_STORE_LINES = HISTORY_LINES + MAX_SCREEN_ROWS;

// Collector limits. A sequence longer than SEQ_MAX is dropped; a device control
// string keeps its first DCS_MAX bytes.
constexpr int SEQ_MAX = 256;
constexpr int DCS_MAX = 512;
constexpr int RUN_MAX = 160;  // one row of the widest line
// Parameters beyond the 16th merge into the 16th; digits beyond 20 are dropped.
constexpr int MAX_PARAMS = 16;
constexpr int PARAM_CHARS = 20;
// Numbers are read as 16-bit values; larger ones stop at the largest.
constexpr int PARAM_VALUE_MAX = 32767;

constexpr int UDK_KEYS = 15;
constexpr int UDK_STRING_SIZE = 257;   // 255 bytes used and the NUL
constexpr int UDK_TOTAL_LIMIT = 256;   // all definitions together stay below this
constexpr int UDK_TEXT_MAX = 512;      // hex characters taken per definition
constexpr int ANSWERBACK_SIZE = 33;
constexpr int PRINT_MATCH_MAX = 5;

// `term_level`
constexpr int LEVEL_VT200 = 0;
constexpr int LEVEL_VT100 = 1;
constexpr int LEVEL_VT52 = 2;
// `charset_mode`
constexpr int CHARSET_DEC = 0;
constexpr int CHARSET_IBM = 1;
constexpr int CHARSET_ANSI = 2;
constexpr int CHARSET_TERMINAL = 3;
// `seq_state`: what the collector is in the middle of.
constexpr int SEQ_GROUND = 0;   // text and controls
constexpr int SEQ_ESCAPE = 1;   // after ESC
constexpr int SEQ_CONTROL = 2;  // after ESC [ (or CSI)
constexpr int SEQ_DCS = 3;      // inside a device control string

// The menu command a host-started ZMODEM download posts (Transfer > Download > Zmodem).
constexpr int CMD_ZMODEM_DOWNLOAD = 5070;

struct SavedCursor {
    int row = 0;
    int col = 0;
    cell sgr_attr = 0;
    int gl_set = 0;
    int gr_set = 2;
    FontRef gset_font[4];
    std::uint8_t gset_nrc[4] = {};
    std::uint8_t auto_wrap = 0;
    std::uint8_t origin_mode = 0;
    cell protect_attr = 0;
    bool valid = false;
};

struct UdkEntry {
    std::uint8_t key = 0;                 // the DEC key number the host uses
    char text[UDK_STRING_SIZE] = {};      // NUL-terminated
    std::uint8_t lock = 0;                // 1: the host cannot redefine the key
};

struct Term {
    Term();
    Term(const Term&) = delete;
    Term& operator=(const Term&) = delete;

    // ---------------------------------------------------------- line store --
    // References to the blocks; scrolling moves references, not cells.
    cell* line_store[LINE_STORE_LINES];
    std::uint8_t line_attr[MAX_SCREEN_ROWS];
    cell blank_line[LINE_CELLS];
    cell alignment_line[LINE_CELLS];

    cell* row(int r) { return line_store[HISTORY_LINES + r]; }
    const cell* row(int r) const { return line_store[HISTORY_LINES + r]; }

    // ------------------------------------------------------------ geometry --
    int screen_rows = 24;
    int screen_cols = 80;
    int view_rows = 24;
    int view_cols = 80;
    int hidden_rows = 0;
    int view_top = 0;
    int view_left = 0;
    int view_pos = HISTORY_LINES;

    // ---------------------------------------------------- cursor and region --
    int cursor_row = 0;
    int cursor_col = 0;
    int pending_wrap = 0;
    int scroll_top = 0;
    int scroll_bottom = 23;
    std::uint8_t tab_stops[LINE_CELLS];

    // Attributes OR-ed into every character written (with colours per
    // character, the colours too).
    cell sgr_attr = 0;
    cell graphics_attr = 0;
    cell protect_attr = 0;

    // ------------------------------------------------------ character sets --
    FontRef gset_font[4];
    // The national replacement set designated into each slot (NRC_NONE: the
    // set is ASCII or special graphics, as its font says).
    std::uint8_t gset_nrc[4] = {};
    // National replacement character set mode (DECNRCM): the national sets
    // designated into the slots take effect.
    int nrc_mode = 0;
    // The font selected for drawing received text.
    FontRef selected_font;
    // Bit f: underlining replaced the font under the name of face f.
    std::uint32_t face_underlined = 0;
    int gl_set = 0;
    int gr_set = 2;
    int single_shift = 0;
    int shift_set = 0;  // the slot of a pending single shift (2 or 3)

    // --------------------------------------------------------------- modes --
    int term_level = LEVEL_VT200;
    int saved_level = LEVEL_VT200;
    int charset_mode = CHARSET_DEC;
    int small_font = 0;
    int wide_mode = 0;
    int insert_mode = 0;
    int origin_mode = 0;
    int auto_wrap = 0;
    int cursor_key_mode = 0;
    int keypad_mode = 0;
    int newline_mode = 0;
    int auto_repeat = 1;
    int cursor_visible = 1;
    int smooth_scroll = 0;
    int reverse_screen = 0;
    int local_echo = 0;
    int print_form_feed = 1;
    int print_extent_region = 0;
    int printer_controller = 0;
    int auto_print = 0;
    int controls_7bit = 0;
    char csi_prefix[3] = {0x1B, '[', 0};
    char ss3_prefix[3] = {0x1B, 'O', 0};
    int display_controls = 0;
    int bell_audible = 1;
    int backspace_code = 127;
    int zmodem_auto = 1;
    // Colours per character (session key colors=cell): SGR colours go into
    // the cells written after them and leave the screen's colours alone.
    int cell_colours = 0;

    SavedCursor saved_cursor;
    struct {
        int row = -1;
        int col = -1;
    } ansi_saved_pos;

    // ----------------------------------------------------------- collector --
    int seq_state = SEQ_GROUND;
    std::uint8_t seq_buf[SEQ_MAX + 1] = {};
    int seq_len = 0;
    std::uint8_t dcs_buf[DCS_MAX + 1] = {};
    int dcs_len = 0;
    // The open escape sequence began with the ESC that ended a device control
    // string: only then is an ESC \ that string's terminator.
    int dcs_ended = 0;
    std::uint8_t run_buf[RUN_MAX] = {};
    std::uint8_t zdetect_can = 0;
    std::uint8_t zdetect_b = 0;
    std::uint8_t zdetect_0 = 0;

    // ------------------------------------------------- control sequence table --
    int param_count = 1;
    char param_text[MAX_PARAMS][PARAM_CHARS + 1] = {};
    std::uint8_t param_inter = 0;
    std::uint8_t param_final = 0;

    // ------------------------------------------------- answerback and keys --
    char answerback[ANSWERBACK_SIZE] = {};  // caret notation
    UdkEntry udk_table[UDK_KEYS];
    int udk_total = 0;

    // ------------------------------------------------------------- printer --
    std::string printer_port = "LPT1";
    std::string printer_init;  // caret notation
    std::FILE* printer_stream = nullptr;
    int printer_open = 0;
    std::uint8_t print_match_buf[PRINT_MATCH_MAX] = {};
    int print_match_len = 0;
    int print_match_skip = 0;

    // Back to the values before any session file is read: an empty screen,
    // every mode at its start value. Closes the printer if it is open.
    // Character-set slots get the ASCII font of the current size.
    void reset();

    // The replies' control prefixes: ESC [ and ESC O with 7-bit controls,
    // CSI and SS3 with 8-bit ones; `controls_7bit` records the choice.
    void choose_controls(int seven_bit);

private:
    void reset_state(bool with_fonts);
    cell blocks_[LINE_STORE_LINES][LINE_CELLS];
};

extern Term term;

// Calls from the terminal into the application. The application sets them at
// start-up; one that is not set does nothing.
struct TermHooks {
    // Hard reset: read the current session file again, reopen the port and
    // set the window title.
    void (*reload_session)(ui::Window* hwnd) = nullptr;
    // Hard reset, last step: the line's error state is cleared (and an XOFF
    // hold released).
    void (*reset_line)() = nullptr;
    // Append a received chunk, unchanged, to the session log (when one is open).
    void (*log_append)(const std::uint8_t* data, int len) = nullptr;
    // Fill in the printer device and its initialisation string (caret notation)
    // from the program settings, just before the printer is opened.
    void (*printer_settings)(std::string& port, std::string& init) = nullptr;
    // ESC I: the B-Plus enquiry (answered only while B-Plus is switched on).
    void (*bplus_enquiry)(ui::Window* hwnd) = nullptr;
    // A ZMODEM sender has started and the download command is posted: the
    // bytes of the chunk after its start belong to that download, not to the
    // screen. Left unset, they are dropped.
    void (*zmodem_hand_over)(ui::Window* hwnd, const std::uint8_t* rest, int len) = nullptr;
};

extern TermHooks term_hooks;

// ---------------------------------------------------------------- start-up --
// Builds the screen model when the main window is created (after the fonts):
// blank line store, tab stops, templates, empty keys, character-set slots.
void init_screen_model();
// Puts the terminal back to its start and then as an empty session file
// leaves it (auto wrap on, DEC set), at `level` with `rows` rows and 80 or
// 132 columns, without a window. `make_fonts` makes the view's fonts (and
// calls term_fonts_made); nullptr: there is no view to make them for.
void term_start(int rows, bool wide, int level, void (*make_fonts)() = nullptr);

// ------------------------------------------------------- screen operations --
void set_cursor(ui::Window* hwnd, int row, int col);
void insert_blanks(ui::Window* hwnd, int n);
void delete_chars(ui::Window* hwnd, int n);
void erase_cells(ui::Window* hwnd, int row, int from, int to);
void erase_rows(ui::Window* hwnd, int from, int to);
void scroll_rows(ui::Window* hwnd, int top, int bottom, int n, int down);
void repaint_cursor_row(ui::Window* hwnd);
void term_reset(ui::Window* hwnd, int hard);

// ------------------------------------------------- national replacement sets --
// DEC's 7-bit national sets: ASCII with a few characters replaced. A set
// designated into a slot takes effect in national mode (DECNRCM); the
// British set, which the VT100 already had, at any time. Sets whose
// characters the Latin-1 faces lack (Dutch) are not offered and stay ASCII.
enum NationalSet : std::uint8_t {
    NRC_NONE,
    NRC_BRITISH,
    NRC_FINNISH,
    NRC_FRENCH,
    NRC_FRENCH_CANADIAN,
    NRC_GERMAN,
    NRC_ITALIAN,
    NRC_NORWEGIAN_DANISH,
    NRC_SPANISH,
    NRC_SWEDISH,
    NRC_SWISS,
};
// The national set a designation's final byte names; NRC_NONE for others.
NationalSet national_set_of(std::uint8_t final);
// The character (Latin-1) national set `set` shows for byte ch.
std::uint8_t national_char(NationalSet set, std::uint8_t ch);
// The national set the next character is drawn from (GL, or the slot of a
// pending single shift); NRC_NONE when no national set is in effect.
NationalSet national_set_in_use();

// ------------------------------------------------------------------- input --
// Interprets len host bytes. May change bytes of data in place (8-bit controls).
void term_input(ui::Window* hwnd, std::uint8_t* data, int len);
void write_run(ui::Window* hwnd, const std::uint8_t* text, int n);
void control_char(ui::Window* hwnd, int ch);

// ------------------------------------------------------------- dispatchers --
void dispatch_sequence(ui::Window* hwnd);
void vt52_dispatch(ui::Window* hwnd);
void parse_params();

// Selects the font of G-set `slot` into the drawing context for the cursor row
// (SO, SI, the locking shifts, designation into GL).
void select_gset_font(ui::Window* hwnd, int slot);

// DECCOLM: 80 or 132 columns for the host.
void host_set_columns(ui::Window* hwnd, int wide);
// DECSCNM and the session's screen mode: foreground and background swapped.
void set_reverse_screen(ui::Window* hwnd, int on);

// ----------------------------------------------------------------- reports --
void load_udks(std::uint8_t* buf);
// The index of the user-defined key with DEC key number `key`, -1 if none.
int udk_index(int key);

// ----------------------------------------------------------------- printer --
int printer_open_dev(ui::Window* hwnd);
void printer_put(std::uint8_t byte);
void printer_close();
void printer_form_feed();
int print_screen(ui::Window* hwnd);
void print_cursor_line(ui::Window* hwnd);
// Returns true when the byte was taken by printer controller mode.
void printer_watch(std::uint8_t byte, bool converting);
// The mode switches of the host and of Alt+P.
void printer_controller_on(ui::Window* hwnd);
void printer_controller_off();
void auto_print_on(ui::Window* hwnd, bool mark_title);
void auto_print_off(ui::Window* hwnd, bool unmark_title);

// ------------------------------------------------------ changes from outside --
// The window's geometry, the session and the setup dialogs change the
// terminal through these. Each keeps the scrolling region valid (a region
// the screen no longer holds becomes the whole screen) and the cursor's
// column on the line; a caller that shrinks the screen under the cursor's
// row moves it with set_cursor in the same step, so that the row's font
// follows.

// The screen is `rows` rows (1..60): rows that join it lose their line
// attributes; the region ends on the last row at the latest (whole_region:
// the region becomes the whole screen).
void term_set_screen_rows(int rows, bool whole_region);
// A line is `cols` columns long (at most 160).
void term_set_screen_cols(int cols);
// The window shows `rows` rows: the screen keeps at least `least` rows (the
// rows the window does not show are hidden above the view), and the region
// ends on its last row.
void term_set_view_rows(int rows, int least);
// The window shows `cols` columns; a single-width line is `line_cols` long
// (half on a double-width cursor row); the view's left column stays at most
// `max_left`.
void term_set_view_cols(int cols, int line_cols, int max_left);
// A maximised window of `rows` × `cols` cells: the screen takes its rows and
// the longest line; cells beyond the old width go.
void term_maximise(int rows, int cols, int max_left);
// A window whose client area is `rows` × `cols` cells after a font change.
void term_fill_window(int rows, int cols);
// Blanks the rows from `from_row` down, and the cells from `from_col` on of
// every screen row.
void term_blank_outside(int from_row, int from_col);
// The cursor's row back inside the region when it is below it.
void term_cursor_into_region();
// While history is not on view the view follows the live screen's top row;
// never past `last`. Returns the view's position.
int term_keep_view(int last);
// The view shows the store from block `pos` (history above the screen).
void term_scroll_view(int pos);
// The view's first column.
void term_set_view_left(int left);

// 80 or 132 columns from the window setup (the first 80 columns keep their
// text): the fonts of the character sets follow. The window's part is the
// display's (set_columns).
void term_switch_width(int wide);
// Normal or small font for the DEC set: the character sets' fonts follow.
// False when nothing changed (not the DEC set, or the size already so).
bool term_set_font_size(int small);
// The font of the character set in `charset_mode` selected.
void term_select_charset_font();
// The character set and, with the DEC set, the font size (only the DEC set
// has a small size), as a session or the setup asks; the fonts are the
// caller's next step.
void term_set_charset(int mode, int small);

// The terminal's part of a session: what a session file sets.
struct TermSession {
    char answerback[ANSWERBACK_SIZE] = {};  // caret notation
    int backspace_code = 127;
    int bell_audible = 1;
    int auto_wrap = 1;
    int local_echo = 0;
    int term_level = LEVEL_VT200;
    int smooth_scroll = 0;
    int charset_mode = CHARSET_DEC;
    int small_font = 0;
    int zmodem_auto = 1;
    int keypad_mode = 0;
    int cursor_key_mode = 0;
    int cell_colours = 0;
};
// The session values in force now.
TermSession term_session();
// Takes a session's values; the attributes and a pending single shift end.
void term_apply_session(const TermSession& s);
// Colours per character on or off. Off, every cell goes back to the
// screen's colours.
void term_set_cell_colours(int on);
// The printer's device and initialisation (caret notation) until the
// printer_settings hook says otherwise.
void term_set_printer(const std::string& port, const std::string& init);
// Switches the watch for a ZMODEM sender's start on or off; returns whether
// it was on.
int term_set_zmodem_auto(int on);

// What the display and keyboard setups change.
struct TermSetup {
    int term_level = LEVEL_VT200;
    int charset_mode = CHARSET_DEC;
    int display_controls = 0;
    char answerback[ANSWERBACK_SIZE] = {};  // caret notation
    int auto_wrap = 1;
    int bell_audible = 1;
    int local_echo = 0;
    int smooth_scroll = 0;
    int keypad_mode = 0;
    int cursor_key_mode = 0;
    int backspace_code = 127;  // 127 DEL or 8 BS
};
// The values in force now.
TermSetup term_setup();
// Takes the setup's values: a new character set keeps the font size where
// it can (the fonts are the caller's next step).
void term_apply_setup(const TermSetup& s);
// Printer controller mode and auto print as the display setup's check
// boxes ask: controller mode wins when both are asked for, and a printer
// that one mode leaves open the other keeps using. The caption carries
// " [P]" while auto print is on.
void term_printer_setup(ui::Window* hwnd, int auto_print, int controller);
// The display setup's Reset: VT200, auto wrap and bell on, keypads, insert
// mode, echo and smooth scrolling off, the printer closed, plain text in the
// ASCII font of the current size.
void term_setup_reset(ui::Window* hwnd);

// ------------------------------------------------------------- screen text --
// Columns a screen row shows: 80 (132 in 132-column mode), half of that on a
// double-width row.
int row_width(int r);
// The characters of `width` cells as UTF-8, trailing blanks removed: special
// graphics cells as the Unicode character of their glyph, other bytes from
// 0x80 up as Latin-1.
std::string cells_utf8(const cell* line, int width);
// Screen row r as above.
std::string screen_row_utf8(int r);
