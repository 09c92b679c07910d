// Which face draws a character set or a row, and what that does to the
// line's width and the special graphics attribute.
#include "term/fonts.h"

#include <algorithm>

#include "term/term.h"
#include "term/view.h"

namespace {

bool dec_normal_size() { return term.charset_mode == CHARSET_DEC && !term.small_font; }

std::uint32_t bit(Face f) { return 1u << static_cast<int>(f); }

// The width of the cursor's line after a line or normal font was selected.
// Outside a maximised window the line is as wide as the window's columns (at
// least 80, or 132 in 132-column mode), halved on a double-width line: taking
// the display's full width instead would let text run on into columns the
// window does not show.
void update_screen_cols(bool double_width) {
    const int maximised = term_view ? term_view->maximised_columns() : -1;
    int cols;
    if (maximised >= 0) {
        cols = maximised;
    } else {
        cols = term.wide_mode ? 132 : 80;
        if (term_view && term_view->window_shown()) cols = std::max(cols, term.view_cols);
        if (double_width) cols /= 2;
    }
    term.screen_cols = std::clamp(cols, 1, LINE_CELLS);
}

}  // namespace

bool is_special_font(FontRef f) {
    switch (f.face) {
    case Face::vtspecl_normal:
    case Face::vtspecl_dblwide:
    case Face::vtspecl_dblhiwide:
    case Face::vtspecl_bold:
    case Face::vtspecl_132:
    case Face::vtspecl_132_dblwide:
    case Face::vtspecl_132_dblhiwide:
    case Face::vtspecl_small:
        return true;
    default:
        return false;
    }
}

FontRef named_font(Face f) { return {f, (term.face_underlined & bit(f)) != 0}; }

FontRef font_for_attr(bool special, int attr) {
    if (term.small_font) return named_font(special ? Face::vtspecl_small : Face::vtascii_small);
    const bool wide = term.wide_mode;
    if (attr & LINE_DOUBLE_HEIGHT) {
        if (wide) return named_font(special ? Face::vtspecl_132_dblhiwide : Face::vtascii_132_dblhiwide);
        return named_font(special ? Face::vtspecl_dblhiwide : Face::vtascii_dblhiwide);
    }
    if (attr & LINE_DOUBLE_WIDTH) {
        if (wide) return named_font(special ? Face::vtspecl_132_dblwide : Face::vtascii_132_dblwide);
        return named_font(special ? Face::vtspecl_dblwide : Face::vtascii_dblwide);
    }
    if (wide) return named_font(special ? Face::vtspecl_132 : Face::vtascii_132);
    return named_font(special ? Face::vtspecl_normal : Face::vtascii_normal);
}

FontRef font_for_cursor_row(bool special) { return font_for_attr(special, term.line_attr[term.cursor_row]); }

FontRef ascii_font_of_size() {
    if (term.small_font) return named_font(Face::vtascii_small);
    return named_font(term.wide_mode ? Face::vtascii_132 : Face::vtascii_normal);
}

FontRef normal_font_of_kind(bool special) {
    if (term.wide_mode) return named_font(special ? Face::vtspecl_132 : Face::vtascii_132);
    return named_font(special ? Face::vtspecl_normal : Face::vtascii_normal);
}

void select_font(FontRef f) {
    if (!f) return;
    term.selected_font = f;
    if (term_view) term_view->font_selected(f);
}

void update_graphics_attr() { term.graphics_attr = is_special_font(term.selected_font) ? CELL_GRAPHICS : 0; }

void select_line_font() {
    if (!dec_normal_size()) return;
    const bool special = is_special_font(term.gset_font[term.gl_set]);
    const int attr = term.line_attr[term.cursor_row];
    const FontRef f = font_for_attr(special, (attr & LINE_DOUBLE_HEIGHT) ? LINE_DOUBLE_HEIGHT : LINE_DOUBLE_WIDTH);
    term.gset_font[term.gl_set] = f;
    select_font(f);
    update_screen_cols(true);
}

void select_normal_font() {
    if (!dec_normal_size()) return;
    const bool special = is_special_font(term.gset_font[term.gl_set]);
    const FontRef f = normal_font_of_kind(special);
    term.gset_font[term.gl_set] = f;
    select_font(f);
    update_screen_cols(false);
}

void select_row_font() {
    if (term.line_attr[term.cursor_row] & LINE_SIZE_BITS)
        select_line_font();
    else
        select_normal_font();
}

void set_underline(int on) {
    if (term.charset_mode == CHARSET_IBM) return;
    if (term.charset_mode == CHARSET_DEC && term.small_font) return;
    // The Terminal face has no underlined variant of its own; the font of the
    // set in GL is not the one drawing then, so nothing changes.
    if (term.charset_mode == CHARSET_TERMINAL) return;
    const FontRef in_use =
        term.charset_mode == CHARSET_ANSI ? named_font(Face::ansi_fixed) : term.gset_font[term.gl_set];
    if (!in_use || in_use.underline == (on != 0)) return;
    const FontRef copy{in_use.face, on != 0};
    // The variant replaces the font under its name, in the set in GL and in
    // the saved cursor: wherever the very font in use is held.
    if (named_font(in_use.face) == in_use) term.face_underlined ^= bit(in_use.face);
    if (term.gset_font[term.gl_set] == in_use) term.gset_font[term.gl_set] = copy;
    for (FontRef& h : term.saved_cursor.gset_font)
        if (h == in_use) h = copy;
    select_font(copy);
}

void term_fonts_made() {
    term.face_underlined = 0;
    switch (term.charset_mode) {
    case CHARSET_IBM: select_font(named_font(Face::oem_fixed)); break;
    case CHARSET_ANSI: select_font(named_font(Face::ansi_fixed)); break;
    case CHARSET_TERMINAL: select_font(named_font(Face::terminal)); break;
    default: select_font(named_font(term.small_font ? Face::vtascii_small : Face::vtascii_normal)); break;
    }
    init_screen_model();
}
