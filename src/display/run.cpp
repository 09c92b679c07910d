// Drawing received text at once, and the caret.
#include "display/display.h"
#include "platform/ui.h"
#include "term/term.h"

void fill_window_rect(ui::Window* hwnd, const ui::Rect& r, gdi::Colour c) {
    if (!hwnd || !display.screen_dc || r.empty()) return;
    gdi::fill_rect(*display.screen_dc, r, c);
}

void draw_run(ui::Window* hwnd, const std::uint8_t* text, int n) {
    if (!hwnd || !display.screen_dc || n <= 0) return;
    gdi::DC& dc = *display.screen_dc;
    const int r = term.cursor_row - term.view_top;
    const int w = display.cur_char_width;
    const int h = display.cur_line_height;
    const int x0 = (term.cursor_col - term.view_left) * w;
    const int x1 = x0 + n * w;
    // Drawn exactly as a repaint will draw these cells: the bold face for
    // bold text on a single-width row, and the colours of the attributes.
    const cell cells = term.sgr_attr;
    const gdi::Colour brush = cell_brush(cells);
    gdi::FontHandle font = display.selected_font;
    if ((cells & CELL_BOLD) && (term.selected_font.face == Face::vtascii_normal || term.selected_font.face == Face::vtspecl_normal))
        font = run_font(term.selected_font, cells);
    const bool own_font = font != display.selected_font;
    if (own_font) dc.select_font(font);
    dc.set_text_colour(cell_text_colour(cells));
    const int attr = term.line_attr[term.cursor_row];
    if (attr & LINE_DOUBLE_HEIGHT) {
        // h is the tall font's height: two rows. The top half shows the upper
        // half of the glyphs; the bottom half spans this row and the one above.
        ui::Rect rect;
        const bool bottom = attr & LINE_BOTTOM_HALF;
        if (!bottom)
            rect = {x0, (h / 2) * r, x1, (h / 2) * (r + 1)};
        else
            rect = {x0, (h / 2) * (r - 1), x1, (h / 2) * (r - 1) + h};
        gdi::fill_rect(dc, rect, brush);
        gdi::draw_text(dc, rect, text, n, bottom);
    } else {
        gdi::fill_rect(dc, {x0, r * h, x1, (r + 1) * h}, brush);
        gdi::text_out(dc, x0, r * h, text, n);
    }
    if (own_font) dc.select_font(display.selected_font);
    dc.set_text_colour(display.text_colour);
}

void place_caret(ui::Window* hwnd) {
    if (!hwnd || !ui::has_focus(hwnd)) return;
    const int x = (term.cursor_col - term.view_left) * display.cur_char_width;
    const int y = (term.cursor_row - term.view_top) * row_height();
    ui::set_caret_pos(x, y);
}

void recreate_caret(ui::Window* hwnd, bool with_double_height) {
    if (!hwnd || !ui::has_focus(hwnd)) return;
    ui::destroy_caret();
    int w = display.cur_char_width;
    int h = display.cur_line_height;
    if (with_double_height && (term.line_attr[term.cursor_row] & LINE_DOUBLE_HEIGHT)) {
        w /= 2;
        h /= 2;
    } else if (!term.wide_mode && !term.small_font) {
        w /= 2;
    }
    // Created hidden: the caller shows it (term_input does at the end of the chunk).
    ui::create_caret(hwnd, w, h);
    place_caret(hwnd);
}
