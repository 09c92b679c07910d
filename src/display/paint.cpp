// Repainting the window from the line store, blinking, and the caret on focus.
#include <algorithm>

#include "display/display.h"
#include "platform/ui.h"
#include "term/term.h"

DisplayHooks display_hooks;

namespace {

constexpr cell RUN_BITS = CELL_GRAPHICS | CELL_REVERSE | CELL_BOLD | CELL_BLINK | CELL_UNDERLINE | CELL_COLOURS;

bool dec_set() { return term.charset_mode == CHARSET_DEC; }
bool dec_normal_size() { return dec_set() && !term.small_font; }

// The font that draws a row of the given line attributes whose first cell
// has `graphics` (only the DEC set changes fonts from row to row).
FontRef row_font(int attr, bool graphics) {
    switch (term.charset_mode) {
    case CHARSET_IBM: return named_font(Face::oem_fixed);
    case CHARSET_ANSI: return named_font(Face::ansi_fixed);
    case CHARSET_TERMINAL: return named_font(Face::terminal);
    default: return font_for_attr(graphics, attr);
    }
}

// True when a run would leave no pixels: blanks, no underline, no fill.
bool invisible_run(const gdi::Font& f, const cell* c, int n) {
    if (c[0] & (CELL_REVERSE | CELL_UNDERLINE | CELL_BG_MASK)) return false;
    for (int i = 0; i < n; ++i)
        if (!f.glyphs[c[i] & 0xFF].empty()) return false;
    return true;
}

}  // namespace

gdi::FontHandle run_font(FontRef face, std::uint32_t attr) {
    const bool dec = term.charset_mode == CHARSET_DEC;
    // The bold faces exist for single-width rows of the normal size.
    if (dec && !term.small_font && (attr & CELL_BOLD)) {
        if (face.face == Face::vtascii_normal)
            face = named_font(Face::vtascii_bold);
        else if (face.face == Face::vtspecl_normal)
            face = named_font(Face::vtspecl_bold);
    }
    gdi::FontHandle font = font_of(face);
    if (font && term.charset_mode != CHARSET_IBM && !(dec && term.small_font) && term.charset_mode != CHARSET_TERMINAL)
        font = underline_variant(font, attr & CELL_UNDERLINE);
    return font;
}

void paint(ui::Window* hwnd, const ui::PaintInfo& ps) {
    if (!hwnd || !display.screen_dc) return;
    // Minimised, the window system shows the program's icon.
    if (ui::is_iconic(hwnd)) return;
    const ui::Rect update = ps.update.intersected(ui::client_rect(hwnd));
    if (update.empty()) return;
    gdi::DC& dc = *display.screen_dc;
    // Drawing reaches only the area being repainted, as BeginPaint clips it.
    const ui::Rect saved_clip = dc.clip();
    dc.set_clip(update);
    if (ps.erase) gdi::fill_rect(dc, update, display.bg_colour);

    const gdi::FontHandle saved_font = display.selected_font;
    const bool dec_normal = dec_normal_size();

    // Row height and column width of single-width rows.
    int h = row_height();
    const int w_single = col_width();
    if (h <= 0 || w_single <= 0) {
        dc.set_clip(saved_clip);
        return;
    }
    int first = update.top / h;
    if (update.top % h && first > 0) --first;
    int last = update.bottom / h - 1;
    if (update.bottom % h && last < term.view_rows - 1) ++last;
    last = std::min({last, MAX_SCREEN_ROWS - 1, term.view_rows - 1});
    int cols = (ui::client_rect(hwnd).right + 1) / w_single + term.view_left;
    cols = std::clamp(cols, term.wide_mode ? 132 : 80, LINE_CELLS);

    std::uint8_t text[LINE_CELLS];
    for (int j = std::max(first, 0); j <= last; ++j) {
        const int block = term.view_pos + j;
        if (block < 0 || block >= LINE_STORE_LINES) break;
        const cell* line = term.line_store[block];
        const int attr = block >= HISTORY_LINES ? term.line_attr[block - HISTORY_LINES] & LINE_SIZE_BITS : 0;
        const bool double_width = dec_normal && (attr & LINE_DOUBLE_WIDTH);
        const bool double_height = dec_normal && (attr & LINE_DOUBLE_HEIGHT);
        const bool bottom_half = attr & LINE_BOTTOM_HALF;
        const int ncols = double_width ? cols / 2 : cols;

        for (int c = 0; c < ncols;) {
            const cell kind = line[c] & RUN_BITS;
            int e = c + 1;
            while (e < ncols && (line[e] & RUN_BITS) == kind) ++e;
            const int n = e - c;

            const gdi::FontHandle font = run_font(row_font(attr, kind & CELL_GRAPHICS), kind);
            if (!font) {
                c = e;
                continue;
            }
            const gdi::Font& f = *font;
            const int w = f.width;
            const int x0 = (c - term.view_left) * w, x1 = x0 + n * w;
            if (x1 <= update.left || x0 >= update.right || invisible_run(f, line + c, n)) {
                c = e;
                continue;
            }
            for (int i = 0; i < n; ++i) text[i] = static_cast<std::uint8_t>(line[c + i] & 0xFF);
            dc.select_font(font);
            dc.set_text_colour(cell_text_colour(kind));
            // Reverse runs and runs with a background of their own are filled;
            // the others lie on the screen's background already.
            const bool filled = kind & (CELL_REVERSE | CELL_BG_MASK);
            if (double_height) {
                const int half = f.height / 2;
                const ui::Rect rect{x0, half * j, x1, half * (j + 1)};
                if (filled) gdi::fill_rect(dc, rect, cell_brush(kind));
                gdi::draw_text(dc, rect, text, n, bottom_half);
            } else {
                if (filled) gdi::fill_rect(dc, {x0, j * h, x1, (j + 1) * h}, cell_brush(kind));
                gdi::text_out(dc, x0, j * h, text, n);
            }
            c = e;
        }
    }

    // The drawing context as the emulator left it.
    use_font(saved_font);
    set_colours_for_attr(term.sgr_attr);
    dc.set_clip(saved_clip);
    if (display_hooks.show_selection) display_hooks.show_selection(hwnd);
}

void blink_step(ui::Window* hwnd) {
    const bool hiding = display.blink_hiding;
    bool found = false;
    const bool window = hwnd && display.screen_dc && !ui::is_iconic(hwnd);
    const int h = row_height();
    for (int r = 0; r < term.screen_rows; ++r) {
        if (!(term.line_attr[r] & LINE_HAS_BLINK)) continue;
        found = true;
        if (!window) continue;
        const cell* line = term.row(r);
        int w = col_width();
        if (dec_normal_size() && (term.line_attr[r] & LINE_DOUBLE_WIDTH)) w *= 2;
        // The row's place in the window: screen row r is block 50 + r.
        const int y = (HISTORY_LINES + r - term.view_pos) * h;
        for (int c = 0; c < term.screen_cols; ++c) {
            if (!(line[c] & CELL_BLINK)) continue;
            const ui::Rect rect{(c - term.view_left) * w, y, (c + 1 - term.view_left) * w, y + h};
            if (hiding)
                fill_window_rect(hwnd, rect, cell_brush(line[c]));
            else
                ui::invalidate(hwnd, &rect, false);
        }
    }
    if (!hiding && found && window) {
        ui::hide_caret(hwnd);
        ui::update_window(hwnd);
        ui::show_caret(hwnd);
    }
    display.blink_hiding = (!hiding && found) ? 1 : 0;
}

void focus_changed(ui::Window* hwnd, bool gained) {
    if (!hwnd) return;
    if (!gained) {
        ui::hide_caret(hwnd);
        ui::destroy_caret();
        return;
    }
    recreate_caret(hwnd, true);
    if (term.cursor_visible && !ui::is_iconic(hwnd)) ui::show_caret(hwnd);
}
