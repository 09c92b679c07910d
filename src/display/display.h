#pragma once
// The display state: the terminal's font family, the metrics read from the
// selected font, the screen colours and the drawing context of the main window.
//
// The drawing context (`screen_dc`) is the main window's own; it exists from
// `create_fonts` on. Without one (no window) nothing is drawn, but fonts,
// metrics and colours are kept exactly as with a window.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "term/fonts.h"

class TermView;

namespace ui {
class Window;
struct PaintInfo;
}

// Character sets of the fonts.
constexpr int FONT_CHARSET_ASCII = 220;
constexpr int FONT_CHARSET_SPECIAL = 221;
constexpr int FONT_CHARSET_OEM = 255;
constexpr int FONT_CHARSET_ANSI = 0;

// Every font the program creates, by face name. Each name stands for exactly
// one font object; underlining replaces the object under its name.
struct Fonts {
    gdi::FontHandle vtascii_normal;
    gdi::FontHandle vtspecl_normal;
    gdi::FontHandle vtascii_dblwide;
    gdi::FontHandle vtascii_dblhiwide;
    gdi::FontHandle vtspecl_dblwide;
    gdi::FontHandle vtspecl_dblhiwide;
    gdi::FontHandle vtascii_bold;   // the ASCII bold face
    gdi::FontHandle vtspecl_bold;   // the special graphics bold face (face name vtascii_bold)
    gdi::FontHandle vtascii_132;
    gdi::FontHandle vtascii_132_dblwide;
    gdi::FontHandle vtascii_132_dblhiwide;
    gdi::FontHandle vtspecl_132;
    gdi::FontHandle vtspecl_132_dblwide;
    gdi::FontHandle vtspecl_132_dblhiwide;
    gdi::FontHandle vtascii_small;
    gdi::FontHandle vtspecl_small;
    gdi::FontHandle terminal;       // "Terminal"
    gdi::FontHandle oem_fixed;      // the system's OEM fixed font
    gdi::FontHandle ansi_fixed;     // the system's ANSI fixed font

    // Every handle above, for the calls that visit them all.
    template <class F>
    void each(F&& f) {
        for (gdi::FontHandle* h : {&vtascii_normal, &vtspecl_normal, &vtascii_dblwide, &vtascii_dblhiwide,
                                   &vtspecl_dblwide, &vtspecl_dblhiwide, &vtascii_bold, &vtspecl_bold,
                                   &vtascii_132, &vtascii_132_dblwide, &vtascii_132_dblhiwide, &vtspecl_132,
                                   &vtspecl_132_dblwide, &vtspecl_132_dblhiwide, &vtascii_small, &vtspecl_small,
                                   &terminal, &oem_fixed, &ansi_fixed})
            f(*h);
    }

    // The font made for a face (nullptr for none, or before the fonts exist).
    const gdi::FontHandle& of(Face f) const;
};

struct Display {
    Fonts fonts;
    // The drawing context of the main window; nullptr without a window.
    gdi::DC* screen_dc = nullptr;
    ui::Window* main_window = nullptr;
    // The font selected into the drawing context (kept also without one).
    gdi::FontHandle selected_font;

    // Display size the font sizes were chosen for (HORZRES, VERTRES).
    int horzres = 1024;
    int vertres = 768;

    // Metrics read back from the fonts.
    int base_char_width = 0;
    int base_line_height = 0;
    int char_width_132 = 0;
    int small_char_width = 0;
    int small_line_height = 0;
    int cur_char_width = 0;
    int cur_line_height = 0;

    // Colours of the whole screen: names as the session file writes them,
    // values, and (since brushes are solid colours here) the brush colours.
    std::string fg_name = "BLACK";
    std::string bg_name = "WHITE";
    std::string bold_name;
    gdi::Colour fg_colour = gdi::rgb(0, 0, 0);
    gdi::Colour bg_colour = gdi::rgb(255, 255, 255);
    gdi::Colour bold_colour = gdi::rgb(0, 0, 0);
    int bold_colour_set = 0;
    // The drawing context's colours, kept also without a window.
    gdi::Colour text_colour = gdi::rgb(0, 0, 0);
    gdi::Colour text_bk_colour = gdi::rgb(255, 255, 255);

    int window_maximized = 0;
    // A switch to 132 columns that had to move the window to the left edge
    // keeps the old position to go back to at 80 columns.
    int moved_for_wide = 0;
    int saved_left = 0;
    int saved_top = 0;

    // Window height mode: 0 normal, 1 short, 2 tall; and what the session or
    // the window setup asks for (the caller makes them current).
    int height_mode = 0;
    int requested_height_mode = 0;
    int requested_rows = 24;
    int requested_cols = 80;
    // Range of the horizontal scroll bar: 160 - view_cols.
    int hscroll_range = 80;
    // The next blink step hides blinking characters (1) or shows them (0).
    int blink_hiding = 1;
    // The last audible bell and when it rang; a silent bell's flash on show.
    int bell_rang = 0;
    std::uint32_t bell_rang_at = 0;
    int flash_showing = 0;

    // Back to the state before the window exists: no fonts, default colours.
    void reset();
};

extern Display display;

// ----------------------------------------------------------------- glyphs --
// The system's fixed faces (the OEM fixed font, "Terminal", the ANSI fixed
// font): one size on every display.
constexpr int SYSTEM_FONT_WIDTH = 8;
constexpr int OEM_FONT_HEIGHT = 16;
constexpr int ANSI_FONT_HEIGHT = 13;

// A font of the family with its glyphs: `width` × `height` cells (the
// double-width and double-height faces twice the normal cell), the characters
// of its character set (ASCII faces Latin-1, special graphics faces the DEC
// special graphics set, OEM code page 437, ANSI Windows-1252), bold at weight
// 700. The same request gives the same font object.
gdi::FontHandle make_terminal_font(const char* face, int width, int height, int charset, int weight);
// Reads every face file the terminal's fonts are made from; the number found
// (0: the terminal has no glyphs, the start-up must fail).
int load_terminal_faces();
// What a character no face has looks like in a cw × ch cell: an empty box, so
// that it is seen rather than missing.
std::vector<std::uint64_t> unknown_glyph(int cw, int ch);
// The face that draws cells of the given size (for tests and the README).
std::string terminal_face_name(int cell_width, int cell_height, bool bold);
// Looks for face files in `dir` first (then $NRK_FONT_DIR, then the system's
// X11 misc font folder); forgets the faces and fonts made so far.
void set_font_dir(const std::string& dir);

// The same font with underlining on or off; asking again gives the same object.
gdi::FontHandle underline_variant(const gdi::FontHandle& f, bool underline);

// ------------------------------------------------------------------ fonts --
// Creates the fonts for the display size, takes the window's drawing context
// (hwnd may be nullptr: no drawing), selects the starting font and builds the
// screen model. Returns 1, or 0 after the failure message.
int create_fonts(ui::Window* hwnd);
// Makes the font family for a display of the given size (no window needed).
void make_fonts(int horzres, int vertres);

bool is_special_font(const gdi::FontHandle& f);
// The font object that draws a font the terminal names.
gdi::FontHandle font_of(FontRef f);
// Selects f into the drawing context and reads `cur_char_width` and
// `cur_line_height` from it.
void use_font(const gdi::FontHandle& f);

// Row height and column width that position rows and columns in the window
// (repainting, the caret's row, erasing and scrolling).
int row_height();
int col_width();

// ---------------------------------------------------------------- colours --
bool colour_name_valid(const char* text);
gdi::Colour colour_value(const char* text);
// The eight colour names, by SGR colour number (30..37 / 40..47 minus the base).
const char* sgr_colour_name(int index);
void set_fg_colour_name(const std::string& name);
void set_bg_colour_name(const std::string& name);
void set_bold_colour(int on);
// Text and background colour of the drawing context for attributes `attr`
// (reverse and bold, and a cell's own colours).
void set_colours_for_attr(std::uint32_t attr);
// The brush colour that fills a cell with attributes `attr`.
gdi::Colour cell_brush(std::uint32_t attr);
// The colour of the text of a cell with attributes `attr`.
gdi::Colour cell_text_colour(std::uint32_t attr);
// A cell's foreground and background before reverse video: its own colours,
// or the screen's (the bold colour for bold text, when one is set).
gdi::Colour cell_foreground(std::uint32_t attr);
gdi::Colour cell_background(std::uint32_t attr);
// The sixteen colours of colours per character (SGR 30..37, 90..97 order).
gdi::Colour cell_palette(int index);

// ------------------------------------------------------------------- runs --
// The font that draws a run of cells with attributes `attr` in face `face`:
// the bold face for bold text at the normal size, underlined as the run is.
gdi::FontHandle run_font(FontRef face, std::uint32_t attr);
// Draws n characters at the cursor position at once (the step of write_run
// that shows received text), with the font selected now.
void draw_run(ui::Window* hwnd, const std::uint8_t* text, int n);
// Fills a rectangle of the window with a colour (through the drawing context).
void fill_window_rect(ui::Window* hwnd, const ui::Rect& r, gdi::Colour c);

// ------------------------------------------------------------------ caret --
void place_caret(ui::Window* hwnd);
// Destroys and creates the caret again (after a reset); with_double_height
// lets a double-height cursor row get the half-size caret.
void recreate_caret(ui::Window* hwnd, bool with_double_height);

// -------------------------------------------------------------------- view --
// The terminal's view (term/view.h): what the terminal asks of the main
// window, done in `display`'s state and the window's drawing context.
TermView* display_view();

// ------------------------------------------------------------------ paint --
// Calls from the display into the application; one not set does nothing.
struct DisplayHooks {
    // Inverts the mouse selection again after a repaint, when one is shown.
    void (*show_selection)(ui::Window* hwnd) = nullptr;
};
extern DisplayHooks display_hooks;

// The body of WM_PAINT: repaints the update area from the line store. The
// window procedure hides the caret around it and shows it again afterwards.
void paint(ui::Window* hwnd, const ui::PaintInfo& ps);
// One step of blinking (about once a second, from the receive timer):
// hides or shows the blinking characters of the rows marked as having them.
void blink_step(ui::Window* hwnd);
// WM_SETFOCUS / WM_KILLFOCUS: the caret is created and placed, or destroyed.
void focus_changed(ui::Window* hwnd, bool gained);

// --------------------------------------------------------------- geometry --
// The window's outer size for `cols` columns of width w and `rows` rows of
// height h, with the frame, caption, menu and both scroll bars.
int outer_width(int cols, int w);
int outer_height(int rows, int h);
// Makes the screen `rows` rows and sizes the window for them.
void resize_to_rows(ui::Window* hwnd, int rows);
// 80 or 132 columns from the window setup (keeps the first 80 columns).
void set_columns(ui::Window* hwnd, int wide);
// Normal or small font (window setup, session file).
void set_font_size(ui::Window* hwnd, int small, int resize);
// The fonts of the character set in `charset_mode` after it changed.
void apply_charset_fonts(ui::Window* hwnd, int resize);
// WM_SIZE (kind 0 restored, 1 minimised, 2 maximised). The window procedure
// guards it against re-entry; it ends by posting WM_USER (ui::post_user with
// code SNAP_WINDOW), whose handler calls snap_window.
void on_size(ui::Window* hwnd, int kind, int client_width, int client_height);
constexpr int SNAP_WINDOW = 1024;
// Around a burst of output: the terminal's scrolls of one band in between
// move the window's pixels once, when the last end is reached (smooth
// scrolling still moves them line by line). Pairs nest.
void jump_scroll_begin();
void jump_scroll_end();
// The deferred step after a resize: a window whose client area is not a whole
// number of cells is sized to exactly `view_rows` × `view_cols` cells.
void snap_window(ui::Window* hwnd);
// Sizes the window for `cols` columns and `view_rows` rows of the current
// font, moving it to the left edge (and back) for 132 columns.
void size_window_for_columns(ui::Window* hwnd, int cols);
