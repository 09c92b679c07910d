// The window's size and the screen's size in step: rows, 80 or 132 columns,
// font size and character set switches, resizing, maximising and snapping to
// whole cells.
#include <algorithm>

#include "display/display.h"
#include "platform/ui.h"
#include "term/term.h"

namespace {

// Column switching needs a display tall enough for the 132-column font.
constexpr int MIN_VERTRES_FOR_COLUMNS = 348;
// Rows the screen keeps however small the window: 12 in the short height
// mode, 24 otherwise.
constexpr int MIN_ROWS_SHORT = 12;
constexpr int MIN_ROWS = 24;

bool dec_set() { return term.charset_mode == CHARSET_DEC; }
bool dec_normal_size() { return dec_set() && !term.small_font; }
bool focused(ui::Window* hwnd) { return hwnd && ui::has_focus(hwnd); }
bool cursor_row_double_width() { return term.line_attr[term.cursor_row] & LINE_DOUBLE_WIDTH; }

// The caret of the current font, in the sizes a resize gives it.
void create_resize_caret(ui::Window* hwnd) {
    int w = display.cur_char_width;
    int h = display.cur_line_height;
    if (!dec_set())
        w /= 2;
    else if (!term.small_font) {
        if (!term.wide_mode) w /= 2;
        h = display.base_line_height;
    }
    ui::create_caret(hwnd, w, h);
}

void show_caret_if_visible(ui::Window* hwnd) {
    if (term.cursor_visible && !ui::is_iconic(hwnd)) ui::show_caret(hwnd);
}

// The vertical scroll bar for the rows now hidden; the view stays on the live
// screen unless history is on view.
void set_vertical_bar(ui::Window* hwnd, int max) {
    if (term.view_pos > HISTORY_LINES - 1) term.view_pos = HISTORY_LINES + term.view_top;
    term.view_pos = std::min(term.view_pos, max);
    ui::set_scroll_range(hwnd, ui::Bar::Vertical, 0, max);
    ui::set_scroll_pos(hwnd, ui::Bar::Vertical, term.view_pos);
}

void set_horizontal_bar(ui::Window* hwnd) {
    ui::set_scroll_range(hwnd, ui::Bar::Horizontal, 0, display.hscroll_range);
    ui::set_scroll_pos(hwnd, ui::Bar::Horizontal, term.view_left);
}

// Blanks rows from..59 and cells from_col..159 of every screen row.
void blank_outside(int from_row, int from_col) {
    for (int r = std::max(from_row, 0); r < MAX_SCREEN_ROWS; ++r) std::fill_n(term.row(r), LINE_CELLS, BLANK_CELL);
    if (from_col < LINE_CELLS)
        for (int r = 0; r < MAX_SCREEN_ROWS; ++r) std::fill(term.row(r) + std::max(from_col, 0), term.row(r) + LINE_CELLS, BLANK_CELL);
}

// The screen takes the size of a maximised window's client area (after a font
// change there).
void fill_client_area(ui::Window* hwnd) {
    const ui::Rect client = ui::client_rect(hwnd);
    const int w = std::max(display.cur_char_width, 1), h = std::max(display.cur_line_height, 1);
    term.screen_cols = std::min((client.right + 1) / w, LINE_CELLS);
    term.screen_rows = std::clamp((client.bottom + 1) / h, 1, MAX_SCREEN_ROWS);
    term.view_rows = term.screen_rows;
    term.view_cols = term.screen_cols;
    if (dec_normal_size() && cursor_row_double_width()) term.view_cols = std::min(term.view_cols * 2, LINE_CELLS);
    display.requested_rows = term.screen_rows;
    display.requested_cols = term.screen_cols;
    term.scroll_bottom = term.screen_rows - 1;
    term.cursor_row = std::min(term.cursor_row, term.screen_rows - 1);
    term.cursor_col = std::min(term.cursor_col, std::max(term.screen_cols - 1, 0));
    ui::invalidate(hwnd, nullptr, true);
    ui::update_window(hwnd);
    if (focused(hwnd)) {
        recreate_caret(hwnd, true);
        show_caret_if_visible(hwnd);
    }
}

}  // namespace

int outer_width(int cols, int w) {
    return 2 * ui::system_metric(ui::SM_CXFRAME) + cols * w + ui::system_metric(ui::SM_CXVSCROLL);
}

int outer_height(int rows, int h) {
    return ui::system_metric(ui::SM_CYCAPTION) + rows * h + ui::system_metric(ui::SM_CYMENU) +
           ui::system_metric(ui::SM_CYHSCROLL) + 2 * ui::system_metric(ui::SM_CYFRAME);
}

void resize_to_rows(ui::Window* hwnd, int rows) {
    const bool window = hwnd && display.screen_dc;
    const bool has_focus = focused(hwnd);
    if (has_focus) {
        ui::hide_caret(hwnd);
        ui::destroy_caret();
    }
    const int h = row_height(), w = col_width();
    const int cols = dec_set() ? (term.wide_mode ? 132 : 80) : term.screen_cols;

    // A window taller than the display loses rows, but the screen keeps 24.
    int height = outer_height(rows, h);
    while (height >= display.vertres && height > h) {
        height -= h;
        if (rows > MIN_ROWS) --rows;
    }
    rows = std::clamp(rows, 1, MAX_SCREEN_ROWS);
    for (int r = term.screen_rows; r < rows; ++r) term.line_attr[r] = 0;

    const int width = outer_width(cols, w);
    int left = 0, top = 0;
    if (window) {
        const ui::Rect now = ui::window_rect(hwnd);
        left = now.left;
        top = now.top;
        const int old_left = left, old_top = top;
        if (rows > MIN_ROWS && (display.window_maximized || term.screen_rows < MIN_ROWS + 1))
            top = (display.vertres - height) / 2;
        if (width > display.horzres)
            left = 0;
        else if (left == 0)
            left = 5;
        if (left != old_left || top != old_top) display.moved_for_wide = 0;
    }

    term.screen_rows = rows;
    term.scroll_bottom = std::min(term.scroll_bottom, rows - 1);
    if (window) {
        ui::set_window_pos(hwnd, left, top, width, height);
        display.screen_dc->set_clip({});
        fill_window_rect(hwnd, ui::client_rect(hwnd), display.bg_colour);
        ui::invalidate(hwnd, nullptr, false);
        ui::update_window(hwnd);
    }
    if (has_focus) create_resize_caret(hwnd);
    set_cursor(hwnd, std::min(term.cursor_row, term.scroll_bottom), term.cursor_col);
    if (has_focus) show_caret_if_visible(hwnd);
}

void set_columns(ui::Window* hwnd, int wide) {
    wide = wide ? 1 : 0;
    if (!dec_set() || display.vertres < MIN_VERTRES_FOR_COLUMNS || term.wide_mode == wide) return;
    if (term.small_font && display.window_maximized) return;
    const bool window = hwnd && display.screen_dc;
    const bool has_focus = focused(hwnd);
    if (has_focus) ui::destroy_caret();

    // The first 80 columns keep their text.
    for (int r = 0; r < MAX_SCREEN_ROWS; ++r) std::fill(term.row(r) + 80, term.row(r) + LINE_CELLS, BLANK_CELL);
    term.wide_mode = wide;
    if (!term.small_font)
        for (gdi::FontHandle& f : term.gset_font) f = normal_font_of_kind(is_special_font(f));
    select_font(term.gset_font[term.gl_set]);
    if (window && display.window_maximized) {
        term.screen_cols = std::min((ui::client_rect(hwnd).right + 1) / std::max(display.cur_char_width, 1), LINE_CELLS);
        ui::invalidate(hwnd, nullptr, true);
    } else {
        term.screen_cols = wide ? 132 : 80;
        if (window) {
            size_window_for_columns(hwnd, term.screen_cols);
            display.screen_dc->set_clip({});
            ui::invalidate(hwnd, nullptr, true);
        }
    }
    // A double-size cursor row keeps its own font (and so its width).
    if (!term.small_font && (term.line_attr[term.cursor_row] & LINE_SIZE_BITS)) select_row_font();
    if (has_focus) recreate_caret(hwnd, false);
    set_cursor(hwnd, term.cursor_row, term.cursor_col);
    if (has_focus) show_caret_if_visible(hwnd);
}

void set_font_size(ui::Window* hwnd, int small, int resize) {
    small = small ? 1 : 0;
    if (!dec_set() || small == term.small_font) return;
    for (gdi::FontHandle& f : term.gset_font) {
        const bool special = is_special_font(f);
        if (small)
            f = special ? display.fonts.vtspecl_small : display.fonts.vtascii_small;
        else
            f = normal_font_of_kind(special);
    }
    select_font(term.gset_font[term.gl_set]);
    term.small_font = small;
    if (!small && cursor_row_double_width()) select_line_font();
    if (!resize || !hwnd || !display.screen_dc) return;
    if (display.window_maximized && focused(hwnd))
        fill_client_area(hwnd);
    else if (!display.window_maximized)
        resize_to_rows(hwnd, term.screen_rows);
}

void apply_charset_fonts(ui::Window* hwnd, int resize) {
    switch (term.charset_mode) {
    case CHARSET_IBM: select_font(display.fonts.oem_fixed); break;
    case CHARSET_ANSI: select_font(display.fonts.ansi_fixed); break;
    case CHARSET_TERMINAL: select_font(display.fonts.terminal); break;
    default: select_font(term.gset_font[term.gl_set]); break;
    }
    const bool window = hwnd && display.screen_dc;
    if (window && display.window_maximized && resize) {
        if (focused(hwnd)) fill_client_area(hwnd);
        return;
    }
    term.screen_cols = (dec_set() && term.wide_mode) ? 132 : 80;
    if (resize && window) resize_to_rows(hwnd, term.screen_rows);
}

void on_size(ui::Window* hwnd, int kind, int client_width, int client_height) {
    if (!hwnd || !display.screen_dc) return;
    const int h = std::max(row_height(), 1), w = std::max(col_width(), 1);
    const bool has_focus = focused(hwnd);
    if (kind == 1) return;

    if (kind == 0) {
        const int rows = std::min(client_height / h, MAX_SCREEN_ROWS);
        const int cols = std::min(client_width / w, LINE_CELLS);
        const bool rows_changed = rows != term.view_rows, cols_changed = cols != term.view_cols;
        if (rows_changed || cols_changed) ui::invalidate(hwnd, nullptr, true);
        if (rows_changed) {
            const int least = display.height_mode == 1 ? MIN_ROWS_SHORT : MIN_ROWS;
            term.screen_rows = std::clamp(rows, least, MAX_SCREEN_ROWS);
            term.scroll_bottom = term.screen_rows - 1;
            term.view_rows = std::max(rows, 1);
            term.hidden_rows = term.view_rows < term.screen_rows ? term.screen_rows - term.view_rows : 0;
            term.view_top = term.hidden_rows;
        }
        // The width of a single-width line: the window's columns, at least 80
        // (132 in 132-column mode).
        const int line_cols = std::max(cols, term.wide_mode ? 132 : 80);
        if (cols_changed) {
            term.view_cols = std::max(cols, 1);
            term.screen_cols = line_cols;
            if (dec_normal_size() && cursor_row_double_width()) term.screen_cols /= 2;
            display.hscroll_range = LINE_CELLS - term.view_cols;
            term.view_left = std::min(term.view_left, display.hscroll_range);
        }
        if (term.hidden_rows == 0) blank_outside(term.screen_rows, LINE_CELLS);
        if (term.view_cols >= line_cols) blank_outside(MAX_SCREEN_ROWS, line_cols);

        if (has_focus) ui::hide_caret(hwnd);
        display.screen_dc->set_clip({});
        set_vertical_bar(hwnd, HISTORY_LINES + term.hidden_rows);
        set_horizontal_bar(hwnd);
        set_cursor(hwnd, std::min(term.cursor_row, term.scroll_bottom), term.cursor_col);
        if (has_focus) ui::show_caret(hwnd);
        display.window_maximized = 0;
        ui::post_user(hwnd, SNAP_WINDOW);
        return;
    }

    if (kind != 2) return;
    if (!display.window_maximized) {
        display.window_maximized = 1;
        display.screen_dc->set_clip({});
        const int rows = std::clamp(client_height / h, 1, MAX_SCREEN_ROWS);
        const int cols = std::clamp(client_width / w, 1, LINE_CELLS);
        for (int r = term.screen_rows; r < rows; ++r) term.line_attr[r] = 0;
        // Cells beyond the width of a single-width line go (a double-width
        // cursor row has half as many columns, but the other rows keep theirs).
        int line_cols = term.screen_cols;
        if (dec_normal_size() && cursor_row_double_width()) line_cols *= 2;
        blank_outside(term.screen_rows, line_cols);
        term.view_rows = term.screen_rows = rows;
        term.scroll_bottom = rows - 1;
        term.hidden_rows = term.view_top = 0;
        term.view_cols = cols;
        term.screen_cols = LINE_CELLS;
        display.hscroll_range = LINE_CELLS - cols;
        term.view_left = std::min(term.view_left, display.hscroll_range);
        set_vertical_bar(hwnd, HISTORY_LINES);
        set_horizontal_bar(hwnd);
        // A cursor below the new last row would write outside the screen.
        term.cursor_row = std::min(term.cursor_row, term.scroll_bottom);
        ui::invalidate(hwnd, nullptr, true);
    }
    if (has_focus) ui::hide_caret(hwnd);
    ui::update_window(hwnd);
    if (has_focus) ui::show_caret(hwnd);
    place_caret(hwnd);
}

void snap_window(ui::Window* hwnd) {
    if (!hwnd || !display.screen_dc || ui::is_iconic(hwnd) || ui::is_zoomed(hwnd)) return;
    const int h = std::max(row_height(), 1), w = std::max(col_width(), 1);
    const ui::Rect client = ui::client_rect(hwnd);
    if (client.right % w == 0 && client.bottom % h == 0) return;
    const bool has_focus = focused(hwnd);
    if (has_focus) ui::hide_caret(hwnd);
    const ui::Rect now = ui::window_rect(hwnd);
    ui::set_window_pos(hwnd, now.left, now.top, outer_width(term.view_cols, w), outer_height(term.view_rows, h));
    if (has_focus) ui::show_caret(hwnd);
}
