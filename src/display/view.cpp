// The terminal's view: what the terminal asks of the main window, done in the
// display state and the window's own drawing context. Each drawing step keeps
// the window in step with the line store the terminal just changed: pixels
// scrolled, uncovered areas filled with the background, what must be drawn
// again invalidated.
#include <algorithm>
#include <memory>
#include <string>

#include "display/display.h"
#include "platform/events.h"
#include "platform/msgbox.h"
#include "platform/ui.h"
#include "term/term.h"
#include "term/view.h"

namespace {

// How long the window flashes for a silent bell.
constexpr std::uint32_t FLASH_MS = 100;
// Column switching needs a display tall enough for the 132-column font.
constexpr int MIN_VERTRES_FOR_COLUMNS = 348;

bool can_draw(ui::Window* hwnd) { return hwnd && display.screen_dc && !ui::is_iconic(hwnd); }

// Jump scroll: while a burst of output is being interpreted, the scrolls of
// one band add up and the pixels move once, by all of them, when the burst
// ends; the band is then painted again from the line store (what was drawn
// into it meanwhile was drawn where the rows stood before the move).
struct PendingScroll {
    int depth = 0;
    ui::Window* hwnd = nullptr;
    int first = 0, last = -1;  // the band, in rows of the window
    bool down = false;
    int rows = 0;
};
PendingScroll g_jump;

void flush_jump() {
    PendingScroll& j = g_jump;
    if (j.rows == 0) return;
    ui::Window* hwnd = j.hwnd;
    const int rows = j.rows;
    j.rows = 0;
    if (!can_draw(hwnd) || !ui::is_window(hwnd)) return;
    const int h = row_height();
    ui::Rect band{0, j.first * h, ui::client_rect(hwnd).right, (j.last + 1) * h};
    if (rows <= j.last - j.first) ui::scroll_window(hwnd, 0, j.down ? rows * h : -rows * h, &band);
    ui::invalidate(hwnd, &band, true);
    ui::update_window(hwnd);
}

bool dec_normal_size() { return term.charset_mode == CHARSET_DEC && !term.small_font; }

// Width of one cell of screen row r in the window.
int cell_width_of_row(int r) {
    if (dec_normal_size() && (term.line_attr[r] & LINE_DOUBLE_WIDTH)) return col_width() * 2;
    return col_width();
}

bool row_on_view(int r) { return r >= term.view_top && r < term.view_top + term.view_rows; }

int client_width(ui::Window* hwnd) { return ui::client_rect(hwnd).right; }

bool caret_shown_while_receiving(ui::Window* hwnd) {
    return term.cursor_visible && ui::has_focus(hwnd) && !ui::is_iconic(hwnd);
}

void apply_dc_colours() {
    if (!display.screen_dc) return;
    display.screen_dc->set_text_colour(display.text_colour);
    display.screen_dc->set_bk_colour(display.text_bk_colour);
}

class DisplayView : public TermView {
public:
    // ------------------------------------------------- drawing state --
    void font_selected(FontRef f) override { use_font(font_of(f)); }

    void colours_for_attr(std::uint32_t attr) override { set_colours_for_attr(attr); }

    void bold_colour(int on) override { set_bold_colour(on); }

    void sgr_colours(int fg, int bg, bool reverse_changed) override {
        if (fg >= 0) {
            const std::string name = sgr_colour_name(fg);
            set_fg_colour_name(name);
            display.bold_name = name;
            if (!reverse_changed) {
                display.text_colour = display.fg_colour;
                if (display.screen_dc) display.screen_dc->set_text_colour(display.text_colour);
            }
        }
        if (bg >= 0) {
            set_bg_colour_name(sgr_colour_name(bg));
            if (!reverse_changed) {
                display.text_bk_colour = display.bg_colour;
                if (display.screen_dc) display.screen_dc->set_bk_colour(display.text_bk_colour);
            }
        }
    }

    void plain_colours(bool reverse) override {
        if (reverse) {
            display.text_colour = display.bg_colour;
            display.text_bk_colour = display.fg_colour;
        } else {
            display.text_colour = display.fg_colour;
            display.text_bk_colour = display.bg_colour;
        }
        apply_dc_colours();
    }

    void reverse_screen(ui::Window* hwnd) override {
        std::swap(display.fg_colour, display.bg_colour);
        set_colours_for_attr(term.sgr_attr);
        if (hwnd && display.screen_dc) ui::invalidate(hwnd, nullptr, true);
    }

    // ------------------------------------------------------- questions --
    bool window_shown() override { return display.screen_dc != nullptr; }

    int maximised_columns() override {
        if (!display.screen_dc || !display.window_maximized) return -1;
        const int w = std::max(1, display.cur_char_width);
        return (ui::system_metric(ui::SM_CXFULLSCREEN) - ui::system_metric(ui::SM_CXVSCROLL)) / w;
    }

    bool columns_switchable() override { return display.vertres >= MIN_VERTRES_FOR_COLUMNS; }

    // ---------------------------------------------------------- drawing --
    void input_begin(ui::Window* hwnd) override {
        if (caret_shown_while_receiving(hwnd)) ui::hide_caret(hwnd);
    }

    void input_end(ui::Window* hwnd) override {
        if (caret_shown_while_receiving(hwnd)) ui::show_caret(hwnd);
    }

    void draw_run(ui::Window* hwnd, const std::uint8_t* text, int n) override {
        if (!ui::is_iconic(hwnd)) ::draw_run(hwnd, text, n);
    }

    void place_caret(ui::Window* hwnd) override { ::place_caret(hwnd); }

    void recreate_caret(ui::Window* hwnd, bool with_double_height) override {
        ::recreate_caret(hwnd, with_double_height);
    }

    bool drop_caret(ui::Window* hwnd) override {
        if (!display.screen_dc || !ui::has_focus(hwnd)) return false;
        ui::destroy_caret();
        return true;
    }

    // Bells that come while the last one still sounds or shows belong to it:
    // a host that sends a run of them rings once, and the window goes on.
    void bell(ui::Window* hwnd) override {
        if (term.bell_audible) {
            const std::uint32_t now = ui::tick_ms();
            if (display.bell_rang && now - display.bell_rang_at < FLASH_MS) return;
            display.bell_rang = 1;
            display.bell_rang_at = now;
            ui::beep();
            return;
        }
        if (display.flash_showing) return;
        display.flash_showing = 1;
        ui::flash(hwnd);
        // The event loop takes the flash back, so nothing waits here.
        auto timer = std::make_shared<int>(0);
        *timer = ui::set_timer_proc(static_cast<int>(FLASH_MS), [hwnd, timer] {
            ui::kill_timer_proc(*timer);
            display.flash_showing = 0;
            if (ui::is_window(hwnd)) ui::flash(hwnd);
        });
    }

    void insert_cells(ui::Window* hwnd, int row, int c, int n) override {
        if (!can_draw(hwnd) || !row_on_view(row)) return;
        const int w = display.cur_char_width;
        const int h = row_height();
        const int y = (row - term.view_top) * h;
        const int x0 = (c - term.view_left) * w;
        const int x1 = (term.screen_cols - term.view_left) * w;
        ui::Rect area{x0, y, x1, y + h};
        ui::scroll_window(hwnd, n * w, 0, &area);
        ui::Rect gap{x0, y, x0 + n * w, y + h};
        fill_window_rect(hwnd, gap, display.bg_colour);
        ui::validate(hwnd, gap);
    }

    void delete_cells(ui::Window* hwnd, int row, int c, int n) override {
        if (!can_draw(hwnd) || !row_on_view(row)) return;
        const int w = display.cur_char_width;
        const int h = row_height();
        const int y = (row - term.view_top) * h;
        const int x0 = (c - term.view_left) * w;
        const int x1 = (term.screen_cols - term.view_left) * w;
        ui::Rect area{x0, y, x1, y + h};
        ui::scroll_window(hwnd, -n * w, 0, &area);
        ui::Rect gap{x1 - n * w, y, x1, y + h};
        ui::invalidate(hwnd, &gap, true);
        ui::update_window(hwnd);
    }

    void erase_cells(ui::Window* hwnd, int row, int from, int to) override {
        if (!can_draw(hwnd) || !row_on_view(row)) return;
        const int w = cell_width_of_row(row);
        const int h = row_height();
        const int y = (row - term.view_top) * h;
        fill_window_rect(hwnd, {(from - term.view_left) * w, y, (to + 1 - term.view_left) * w, y + h},
                         display.bg_colour);
    }

    void erase_rows(ui::Window* hwnd, int from, int to) override {
        if (!can_draw(hwnd)) return;
        const int h = row_height();
        const int y0 = std::max(from - term.view_top, 0) * h;
        const int y1 = std::min(to + 1 - term.view_top, term.view_rows) * h;
        if (y1 > y0) fill_window_rect(hwnd, {0, y0, client_width(hwnd), y1}, display.bg_colour);
    }

    void scroll_rows(ui::Window* hwnd, int top, int bottom, int n, bool down) override {
        if (!can_draw(hwnd)) return;
        const int h = row_height();
        const int first = std::max(top - term.view_top, 0);
        const int last = std::min(bottom - term.view_top, term.view_rows - 1);
        if (last < first) return;
        if (g_jump.depth > 0 && !term.smooth_scroll) {
            PendingScroll& j = g_jump;
            if (j.rows > 0 && (j.hwnd != hwnd || j.first != first || j.last != last || j.down != down)) flush_jump();
            j.hwnd = hwnd;
            j.first = first;
            j.last = last;
            j.down = down;
            j.rows += n;
            return;
        }
        flush_jump();
        ui::Rect band{0, first * h, client_width(hwnd), (last + 1) * h};
        const int total = n * h;
        // Smooth scrolling moves the band in half-row steps. Each step's
        // uncovered strip is filled at once (the rows scrolled in are blank);
        // anything else waiting to be painted is painted once the band is in
        // place: painted between two steps, it would be carried on by the next
        // one and stay half a row out of place.
        const int step = term.smooth_scroll ? std::max(h / 2, 1) : total;
        for (int done = 0; done < total;) {
            const int d = std::min(step, total - done);
            ui::scroll_window(hwnd, 0, down ? d : -d, &band);
            const ui::Rect uncovered = down ? ui::Rect{band.left, band.top, band.right, std::min(band.top + d, band.bottom)}
                                            : ui::Rect{band.left, std::max(band.bottom - d, band.top), band.right, band.bottom};
            fill_window_rect(hwnd, uncovered, display.bg_colour);
            ui::validate(hwnd, uncovered);
            done += d;
        }
        ui::update_window(hwnd);
    }

    void repaint_row(ui::Window* hwnd, int row) override {
        if (!can_draw(hwnd) || !row_on_view(row)) return;
        const int h = row_height();
        const int y = (row - term.view_top) * h;
        ui::Rect r{0, y, client_width(hwnd), y + h};
        ui::invalidate(hwnd, &r, true);
        ui::update_window(hwnd);
    }

    void invalidate_cells(ui::Window* hwnd, int row, int from, int to) override {
        if (!display.screen_dc) return;
        const int h = row_height();
        const int w = cell_width_of_row(row);
        const int y = (row - term.view_top) * h;
        ui::Rect r{(from - term.view_left) * w, y, (to - term.view_left) * w, y + h};
        // Erased first: the paint draws only the glyphs of a cell, so a
        // character turned into a space would otherwise stay on the window.
        ui::invalidate(hwnd, &r, true);
    }

    void update(ui::Window* hwnd) override {
        if (display.screen_dc) ui::update_window(hwnd);
    }

    int shown_columns(ui::Window* hwnd) override {
        if (!display.screen_dc || col_width() <= 0) return 0;
        return (ui::client_rect(hwnd).right + 1) / col_width() + term.view_left;
    }

    void alignment_row(ui::Window* hwnd, int row, const std::uint8_t* text, int n) override {
        if (!can_draw(hwnd)) return;
        const int y = row * display.cur_line_height;
        // Cleared first: the text is drawn without a background. The letters
        // have no attributes, so they take the screen's own colour whatever
        // the attributes in force (as a repaint draws them).
        fill_window_rect(hwnd, {0, y, n * display.cur_char_width, y + display.cur_line_height}, display.bg_colour);
        display.screen_dc->set_text_colour(cell_text_colour(0));
        gdi::text_out(*display.screen_dc, 0, y, text, n);
        display.screen_dc->set_text_colour(display.text_colour);
    }

    void clear(ui::Window* hwnd) override {
        if (display.screen_dc) fill_window_rect(hwnd, ui::client_rect(hwnd), display.bg_colour);
    }

    int maximised_client_columns(ui::Window* hwnd) override {
        if (!display.screen_dc || !display.window_maximized) return -1;
        return (ui::client_rect(hwnd).right + 1) / std::max(display.cur_char_width, 1);
    }

    void size_for_columns(ui::Window* hwnd, int cols) override {
        if (display.screen_dc) size_window_for_columns(hwnd, cols);
    }

    void invalidate_all(ui::Window* hwnd) override { ui::invalidate(hwnd, nullptr, true); }

    void post_command(ui::Window* hwnd, int id) override { ui::post_command(hwnd, id); }

    std::string title(ui::Window* hwnd) override { return ui::title(hwnd); }

    void set_title(ui::Window* hwnd, const std::string& text) override { ui::set_title(hwnd, text); }
};

}  // namespace

TermView* display_view() {
    static DisplayView view;
    return &view;
}

void jump_scroll_begin() { ++g_jump.depth; }

void jump_scroll_end() {
    if (g_jump.depth > 0 && --g_jump.depth == 0) flush_jump();
}
