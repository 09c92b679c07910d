#pragma once
// The terminal's fonts by name. Which face draws a character set or a row
// is part of the terminal's state (it decides the special graphics attribute
// and the width of a double-width row); what a face looks like, its size and
// its glyphs, is the display's business. The terminal chooses among faces
// and tells its view which one is selected.
#include <cstdint>

// Every face the program uses, by its face name.
enum class Face : std::uint8_t {
    none,
    vtascii_normal,
    vtspecl_normal,
    vtascii_dblwide,
    vtascii_dblhiwide,
    vtspecl_dblwide,
    vtspecl_dblhiwide,
    vtascii_bold,
    vtspecl_bold,  // face name "vtascii_bold", DEC special graphics set
    vtascii_132,
    vtascii_132_dblwide,
    vtascii_132_dblhiwide,
    vtspecl_132,
    vtspecl_132_dblwide,
    vtspecl_132_dblhiwide,
    vtascii_small,
    vtspecl_small,
    terminal,   // "Terminal"
    oem_fixed,  // the system's OEM fixed font
    ansi_fixed, // the system's ANSI fixed font
};
constexpr int FACE_COUNT = static_cast<int>(Face::ansi_fixed) + 1;

// A font as the terminal holds it: a face, plain or with its underlined
// variant. Underlining replaces the font under a face's name (every later
// choice of that face gets the variant) but not the fonts already held.
struct FontRef {
    Face face = Face::none;
    bool underline = false;

    explicit operator bool() const { return face != Face::none; }
    friend bool operator==(FontRef a, FontRef b) = default;
};

// A face of the DEC special graphics set.
bool is_special_font(FontRef f);

// The font under a face's name now (with the underlined variant where
// underlining replaced it).
FontRef named_font(Face f);

// The font of a kind (ASCII or special graphics) for a row with line
// attribute `attr`: small, double height, double width or single width,
// 132-column forms in `wide_mode`.
FontRef font_for_attr(bool special, int attr);
// The same for the cursor row.
FontRef font_for_cursor_row(bool special);
// The ASCII font of the current size (small, 132-column or normal).
FontRef ascii_font_of_size();
// The single-width font of a kind at normal size (132-column form in `wide_mode`).
FontRef normal_font_of_kind(bool special);

// Selects f for drawing (the view reads its metrics); nothing for no font.
void select_font(FontRef f);
// Line font / normal font for the cursor row (DEC set at normal size only);
// recomputes `screen_cols`.
void select_line_font();
void select_normal_font();
// The line font or the normal font, whichever the cursor row's line attributes ask for.
void select_row_font();
// Switches the underline variant of the font in use.
void set_underline(int on);
// `graphics_attr` from the font selected now.
void update_graphics_attr();

// The view made its fonts anew (all plain): the start font of the character
// set is selected and the screen model built.
void term_fonts_made();
