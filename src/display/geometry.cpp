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
bool focused(ui::Window* hwnd) { return hwnd && ui::has_focus(hwnd); }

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
    const int pos = term_keep_view(max);
    ui::set_scroll_range(hwnd, ui::Bar::Vertical, 0, max);
    ui::set_scroll_pos(hwnd, ui::Bar::Vertical, pos);
}

void set_horizontal_bar(ui::Window* hwnd) {
    ui::set_scroll_range(hwnd, ui::Bar::Horizontal, 0, display.hscroll_range);
    ui::set_scroll_pos(hwnd, ui::Bar::Horizontal, term.view_left);
}

// The screen takes the size of a maximised window's client area (after a font
// change there).
void fill_client_area(ui::Window* hwnd) {
    const ui::Rect client = ui::client_rect(hwnd);
    const int w = std::max(display.cur_char_width, 1), h = std::max(display.cur_line_height, 1);
    term_fill_window((client.bottom + 1) / h, (client.right + 1) / w);
    display.requested_rows = term.screen_rows;
    display.requested_cols = term.screen_cols;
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

    term_set_screen_rows(rows, false);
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
    term_blank_outside(MAX_SCREEN_ROWS, 80);
    term_switch_width(wide);
    if (window && display.window_maximized) {
        term_set_screen_cols((ui::client_rect(hwnd).right + 1) / std::max(display.cur_char_width, 1));
        ui::invalidate(hwnd, nullptr, true);
    } else {
        term_set_screen_cols(wide ? 132 : 80);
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
    if (!term_set_font_size(small)) return;
    if (!resize || !hwnd || !display.screen_dc) return;
    if (display.window_maximized && focused(hwnd))
        fill_client_area(hwnd);
    else if (!display.window_maximized)
        resize_to_rows(hwnd, term.screen_rows);
}

void apply_charset_fonts(ui::Window* hwnd, int resize) {
    term_select_charset_font();
    const bool window = hwnd && display.screen_dc;
    if (window && display.window_maximized && resize) {
        if (focused(hwnd)) fill_client_area(hwnd);
        return;
    }
    term_set_screen_cols((dec_set() && term.wide_mode) ? 132 : 80);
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
        if (rows_changed) term_set_view_rows(rows, display.height_mode == 1 ? MIN_ROWS_SHORT : MIN_ROWS);
        // The width of a single-width line: the window's columns, at least 80
        // (132 in 132-column mode).
        const int line_cols = std::max(cols, term.wide_mode ? 132 : 80);
        if (cols_changed) {
            display.hscroll_range = LINE_CELLS - std::max(cols, 1);
            term_set_view_cols(cols, line_cols, display.hscroll_range);
        }
        if (term.hidden_rows == 0) term_blank_outside(term.screen_rows, LINE_CELLS);
        if (term.view_cols >= line_cols) term_blank_outside(MAX_SCREEN_ROWS, line_cols);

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
        display.hscroll_range = LINE_CELLS - cols;
        term_maximise(rows, cols, display.hscroll_range);
        set_vertical_bar(hwnd, HISTORY_LINES);
        set_horizontal_bar(hwnd);
        // A cursor below the new last row would write outside the screen.
        term_cursor_into_region();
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
