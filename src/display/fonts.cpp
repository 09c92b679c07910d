// The terminal's font family and the metrics the emulator positions text with.
//
// Fonts are fixed-pitch bitmap faces; until glyphs are loaded each face
// carries its cell size and blank glyphs, which is all the screen model needs.
#include <algorithm>
#include <memory>

#include "display/display.h"
#include "platform/ui.h"
#include "term/term.h"

Display display;

void Display::reset() {
    fonts = Fonts{};
    screen_dc = nullptr;
    main_window = nullptr;
    selected_font.reset();
    horzres = 1024;
    vertres = 768;
    base_char_width = base_line_height = char_width_132 = 0;
    small_char_width = small_line_height = cur_char_width = cur_line_height = 0;
    fg_name = "BLACK";
    bg_name = "WHITE";
    bold_name.clear();
    fg_colour = gdi::rgb(0, 0, 0);
    bg_colour = gdi::rgb(255, 255, 255);
    bold_colour = fg_colour;
    bold_colour_set = 0;
    text_colour = fg_colour;
    text_bk_colour = bg_colour;
    window_maximized = 0;
    moved_for_wide = 0;
    saved_left = saved_top = 0;
    height_mode = requested_height_mode = 0;
    requested_rows = 24;
    requested_cols = 80;
    hscroll_range = 80;
    blink_hiding = 1;
}

namespace {

// The cell sizes the display's resolution asks for.
struct BaseSize {
    int height, width, width_132, small_height, small_width;
};

BaseSize base_size(int horzres, int vertres) {
    BaseSize s{};
    s.height = vertres > 600 ? 20 : vertres > 480 ? 16 : vertres > 350 ? 14 : 11;
    s.width = horzres > 800 ? 11 : horzres > 720 ? 9 : horzres > 640 ? 8 : 7;
    s.width_132 = horzres > 800 ? 7 : horzres > 720 ? 6 : 5;
    s.small_height = vertres > 480 ? 11 : 9;
    s.small_width = horzres > 640 ? 7 : 5;
    return s;
}

gdi::FontHandle make_font(const char* face, int width, int height, int charset, int weight = 400) {
    return make_terminal_font(face, width, height, charset, weight);
}

gdi::TextMetrics metrics(const gdi::FontHandle& f) { return f ? gdi::metrics_of(*f) : gdi::TextMetrics{}; }

}  // namespace

void make_fonts(int horzres, int vertres) {
    const BaseSize s = base_size(horzres, vertres);
    Fonts& F = display.fonts;
    const int A = FONT_CHARSET_ASCII, S = FONT_CHARSET_SPECIAL;
    F.vtascii_normal = make_font("vtascii_normal", s.width, s.height, A);
    F.vtspecl_normal = make_font("vtspecl_normal", s.width, s.height, S);
    F.vtascii_dblwide = make_font("vtascii_dblwide", s.width * 2, s.height, A);
    F.vtascii_dblhiwide = make_font("vtascii_dblhiwide", s.width * 2, s.height * 2, A);
    F.vtspecl_dblwide = make_font("vtspecl_dblwide", s.width * 2, s.height, S);
    F.vtspecl_dblhiwide = make_font("vtspecl_dblhiwide", s.width * 2, s.height * 2, S);
    F.vtascii_bold = make_font("vtascii_bold", s.width, s.height, A, 700);
    F.vtspecl_bold = make_font("vtascii_bold", s.width, s.height, S, 700);
    F.vtascii_132 = make_font("vtascii_132", s.width_132, s.height, A);
    F.vtascii_132_dblwide = make_font("vtascii_132_dblwide", s.width_132 * 2, s.height, A);
    F.vtascii_132_dblhiwide = make_font("vtascii_132_dblhiwide", s.width_132 * 2, s.height * 2, A);
    F.vtspecl_132 = make_font("vtspecl_132", s.width_132, s.height, S);
    F.vtspecl_132_dblwide = make_font("vtspecl_132_dblwide", s.width_132 * 2, s.height, S);
    F.vtspecl_132_dblhiwide = make_font("vtspecl_132_dblhiwide", s.width_132 * 2, s.height * 2, S);
    F.vtascii_small = make_font("vtascii_small", s.small_width, s.small_height, A);
    F.vtspecl_small = make_font("vtspecl_small", s.small_width, s.small_height, S);
    // The system's own fixed faces: the size the system picks for them.
    F.terminal = make_font("Terminal", SYSTEM_FONT_WIDTH, OEM_FONT_HEIGHT, FONT_CHARSET_OEM);
    F.oem_fixed = make_font("OEM fixed", SYSTEM_FONT_WIDTH, OEM_FONT_HEIGHT, FONT_CHARSET_OEM);
    F.ansi_fixed = make_font("ANSI fixed", SYSTEM_FONT_WIDTH, ANSI_FONT_HEIGHT, FONT_CHARSET_ANSI);

    gdi::TextMetrics tm = metrics(F.vtascii_normal);
    display.base_char_width = tm.ave_char_width;
    display.base_line_height = tm.height + tm.external_leading;
    display.char_width_132 = metrics(F.vtascii_132).ave_char_width;
    tm = metrics(F.vtascii_small);
    display.small_char_width = tm.ave_char_width;
    display.small_line_height = tm.height + tm.external_leading;
    display.horzres = horzres;
    display.vertres = vertres;
}

int create_fonts(ui::Window* hwnd) {
    display.main_window = hwnd;
    display.screen_dc = nullptr;
    if (hwnd) {
        display.screen_dc = ui::dc(hwnd);
        if (!display.screen_dc) {
            ui::message_box(hwnd, "Window handle is not valid!", "Norlek", ui::MB_OK);
            return 0;
        }
        const ui::DisplayInfo info = ui::display();
        if (info.colours < 8) ui::menu_enable(hwnd, 3030, false);
        display.horzres = info.width;
        display.vertres = info.height;
    }
    make_fonts(display.horzres, display.vertres);
    if (!display.fonts.vtascii_normal || !display.fonts.vtspecl_normal) {
        ui::message_box(hwnd, "CreateFont() Error!", "", ui::MB_OK | ui::MB_ICONSTOP);
        return 0;
    }
    display.text_colour = display.fg_colour;
    display.text_bk_colour = display.bg_colour;
    if (display.screen_dc) {
        display.screen_dc->set_text_colour(display.text_colour);
        display.screen_dc->set_bk_colour(display.text_bk_colour);
    }
    switch (term.charset_mode) {
    case CHARSET_IBM: select_font(display.fonts.oem_fixed); break;
    case CHARSET_ANSI: select_font(display.fonts.ansi_fixed); break;
    case CHARSET_TERMINAL: select_font(display.fonts.terminal); break;
    default:
        select_font(term.small_font ? display.fonts.vtascii_small : display.fonts.vtascii_normal);
        break;
    }
    init_screen_model();
    return 1;
}

bool is_special_font(const gdi::FontHandle& f) { return f && f->charset == FONT_CHARSET_SPECIAL; }

gdi::FontHandle font_for_attr(bool special, int attr) {
    const Fonts& F = display.fonts;
    if (term.small_font) return special ? F.vtspecl_small : F.vtascii_small;
    const bool wide = term.wide_mode;
    if (attr & LINE_DOUBLE_HEIGHT) {
        if (wide) return special ? F.vtspecl_132_dblhiwide : F.vtascii_132_dblhiwide;
        return special ? F.vtspecl_dblhiwide : F.vtascii_dblhiwide;
    }
    if (attr & LINE_DOUBLE_WIDTH) {
        if (wide) return special ? F.vtspecl_132_dblwide : F.vtascii_132_dblwide;
        return special ? F.vtspecl_dblwide : F.vtascii_dblwide;
    }
    if (wide) return special ? F.vtspecl_132 : F.vtascii_132;
    return special ? F.vtspecl_normal : F.vtascii_normal;
}

gdi::FontHandle font_for_cursor_row(bool special) { return font_for_attr(special, term.line_attr[term.cursor_row]); }

gdi::FontHandle ascii_font_of_size() {
    if (term.small_font) return display.fonts.vtascii_small;
    return term.wide_mode ? display.fonts.vtascii_132 : display.fonts.vtascii_normal;
}

gdi::FontHandle normal_font_of_kind(bool special) {
    if (term.wide_mode) return special ? display.fonts.vtspecl_132 : display.fonts.vtascii_132;
    return special ? display.fonts.vtspecl_normal : display.fonts.vtascii_normal;
}

void select_font(const gdi::FontHandle& f) {
    if (!f) return;
    display.selected_font = f;
    if (display.screen_dc) display.screen_dc->select_font(f);
    const gdi::TextMetrics tm = gdi::metrics_of(*f);
    display.cur_char_width = tm.ave_char_width;
    display.cur_line_height = tm.height + tm.external_leading;
}

namespace {

bool dec_normal_size() { return term.charset_mode == CHARSET_DEC && !term.small_font; }

// The width of the cursor's line after a line or normal font was selected.
// Outside a maximised window the line is as wide as the window's columns (at
// least 80, or 132 in 132-column mode), halved on a double-width line: taking
// the display's full width instead would let text run on into columns the
// window does not show.
void update_screen_cols(bool double_width) {
    int cols;
    if (display.screen_dc && display.window_maximized) {
        const int w = std::max(1, display.cur_char_width);
        cols = (ui::system_metric(ui::SM_CXFULLSCREEN) - ui::system_metric(ui::SM_CXVSCROLL)) / w;
    } else {
        cols = term.wide_mode ? 132 : 80;
        if (display.screen_dc) cols = std::max(cols, term.view_cols);
        if (double_width) cols /= 2;
    }
    term.screen_cols = std::clamp(cols, 1, LINE_CELLS);
}

}  // namespace

void select_line_font() {
    if (!dec_normal_size()) return;
    const bool special = is_special_font(term.gset_font[term.gl_set]);
    const int attr = term.line_attr[term.cursor_row];
    gdi::FontHandle f = font_for_attr(special, (attr & LINE_DOUBLE_HEIGHT) ? LINE_DOUBLE_HEIGHT : LINE_DOUBLE_WIDTH);
    term.gset_font[term.gl_set] = f;
    select_font(f);
    update_screen_cols(true);
}

void select_normal_font() {
    if (!dec_normal_size()) return;
    const bool special = is_special_font(term.gset_font[term.gl_set]);
    gdi::FontHandle f = normal_font_of_kind(special);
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
    gdi::FontHandle& in_use =
        term.charset_mode == CHARSET_ANSI ? display.fonts.ansi_fixed : term.gset_font[term.gl_set];
    if (!in_use || in_use->underline == static_cast<bool>(on)) return;
    const gdi::FontHandle old = in_use;
    const gdi::FontHandle copy = underline_variant(old, on != 0);
    auto replace = [&](gdi::FontHandle& h) {
        if (h == old) h = copy;
    };
    display.fonts.each(replace);
    replace(term.gset_font[term.gl_set]);
    for (gdi::FontHandle& h : term.saved_cursor.gset_font) replace(h);
    select_font(copy);
}

int row_height() { return dec_normal_size() ? display.base_line_height : display.cur_line_height; }

int col_width() {
    if (dec_normal_size()) return term.wide_mode ? display.char_width_132 : display.base_char_width;
    return display.cur_char_width;
}
