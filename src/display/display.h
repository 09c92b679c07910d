#pragma once
// The display state: the terminal's font family, the metrics read from the
// selected font, the screen colours and the drawing context of the main window.
//
// The drawing context (`screen_dc`) is the main window's own; it exists from
// `create_fonts` on. Without one (no window) nothing is drawn, but fonts,
// metrics and colours are kept exactly as with a window.
#include <string>

#include "platform/gdi.h"

namespace ui {
class Window;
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

    // Back to the state before the window exists: no fonts, default colours.
    void reset();
};

extern Display display;

// ------------------------------------------------------------------ fonts --
// Creates the fonts for the display size, takes the window's drawing context
// (hwnd may be nullptr: no drawing), selects the starting font and builds the
// screen model. Returns 1, or 0 after the failure message.
int create_fonts(ui::Window* hwnd);
// Makes the font family for a display of the given size (no window needed).
void make_fonts(int horzres, int vertres);

bool is_special_font(const gdi::FontHandle& f);
// The font of a kind (ASCII or special graphics) for a row with line attribute
// `attr`: small, double height, double width or single width, 132-column forms
// in `wide_mode`.
gdi::FontHandle font_for_attr(bool special, int attr);
// The same for the cursor row.
gdi::FontHandle font_for_cursor_row(bool special);
// The ASCII font of the current size (small, 132-column or normal).
gdi::FontHandle ascii_font_of_size();
// The single-width font of a kind at normal size (132-column form in `wide_mode`).
gdi::FontHandle normal_font_of_kind(bool special);

// Selects f into the drawing context and reads `cur_char_width` and
// `cur_line_height` from it.
void select_font(const gdi::FontHandle& f);
// Line font / normal font for the cursor row (DEC set at normal size only);
// recomputes `screen_cols`.
void select_line_font();
void select_normal_font();
// The line font or the normal font, whichever the cursor row's line attributes ask for.
void select_row_font();
// Switches the underline variant of the font in use.
void set_underline(int on);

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
// (reverse and bold).
void set_colours_for_attr(int attr);
void set_reverse_screen(ui::Window* hwnd, int on);
// The brush colour that fills a cell with attributes `attr`.
gdi::Colour cell_brush(int attr);

// ------------------------------------------------------------------- runs --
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

// ----------------------------------------------------------------- columns --
// DECCOLM: 80 or 132 columns for the host.
void host_set_columns(ui::Window* hwnd, int wide);
