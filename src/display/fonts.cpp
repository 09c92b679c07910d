// The terminal's font family and the metrics text is positioned with. The
// terminal chooses faces by name (term/fonts.h); here each name has its font.
//
// Fonts are fixed-pitch bitmap faces; until glyphs are loaded each face
// carries its cell size and blank glyphs.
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
    bell_rang = 0;
    bell_rang_at = 0;
    // flash_showing is left to the timer that ends the flash.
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
    term_fonts_made();
    return 1;
}

bool is_special_font(const gdi::FontHandle& f) { return f && f->charset == FONT_CHARSET_SPECIAL; }

const gdi::FontHandle& Fonts::of(Face f) const {
    static const gdi::FontHandle none;
    switch (f) {
    case Face::vtascii_normal: return vtascii_normal;
    case Face::vtspecl_normal: return vtspecl_normal;
    case Face::vtascii_dblwide: return vtascii_dblwide;
    case Face::vtascii_dblhiwide: return vtascii_dblhiwide;
    case Face::vtspecl_dblwide: return vtspecl_dblwide;
    case Face::vtspecl_dblhiwide: return vtspecl_dblhiwide;
    case Face::vtascii_bold: return vtascii_bold;
    case Face::vtspecl_bold: return vtspecl_bold;
    case Face::vtascii_132: return vtascii_132;
    case Face::vtascii_132_dblwide: return vtascii_132_dblwide;
    case Face::vtascii_132_dblhiwide: return vtascii_132_dblhiwide;
    case Face::vtspecl_132: return vtspecl_132;
    case Face::vtspecl_132_dblwide: return vtspecl_132_dblwide;
    case Face::vtspecl_132_dblhiwide: return vtspecl_132_dblhiwide;
    case Face::vtascii_small: return vtascii_small;
    case Face::vtspecl_small: return vtspecl_small;
    case Face::terminal: return terminal;
    case Face::oem_fixed: return oem_fixed;
    case Face::ansi_fixed: return ansi_fixed;
    case Face::none: break;
    }
    return none;
}

gdi::FontHandle font_of(FontRef f) {
    const gdi::FontHandle& plain = display.fonts.of(f.face);
    return f.underline ? underline_variant(plain, true) : plain;
}

void use_font(const gdi::FontHandle& f) {
    if (!f) return;
    display.selected_font = f;
    if (display.screen_dc) display.screen_dc->select_font(f);
    const gdi::TextMetrics tm = gdi::metrics_of(*f);
    display.cur_char_width = tm.ave_char_width;
    display.cur_line_height = tm.height + tm.external_leading;
}

namespace {

bool dec_normal_size() { return term.charset_mode == CHARSET_DEC && !term.small_font; }

}  // namespace

int row_height() { return dec_normal_size() ? display.base_line_height : display.cur_line_height; }

int col_width() {
    if (dec_normal_size()) return term.wide_mode ? display.char_width_132 : display.base_char_width;
    return display.cur_char_width;
}
