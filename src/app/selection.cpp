// Mouse selection, the clipboard, and the drag to the drop target.
#include "app/selection.h"

#include <algorithm>
#include <cctype>

#include "app/resources.h"
#include "app/shell.h"
#include "comm/port.h"
#include "comm/yield.h"
#include "display/display.h"
#include "platform/ui.h"
#include "settings/settings.h"
#include "term/term.h"

Selection selection;

namespace {

// While the mouse is followed, this many milliseconds of messages are
// delivered between two looks at the pointer.
constexpr int FOLLOW_SLICE_MS = 10;

const char* const CAPTION = "NRK";

void complain(ui::Window* hwnd, const char* text) { ui::message_box(hwnd, text, CAPTION, ui::MB_ICONEXCLAMATION); }

// A run of columns [first, last] of one window row; empty when last < first.
struct Span {
    int first = 0;
    int last = -1;
    bool empty() const { return last < first; }
};

// The width in cells up to which a highlighted row reaches: the line width,
// or while maximised the columns of the screen.
int highlight_edge() {
    if (display.window_maximized) {
        int cols = term.screen_cols;
        if (term.charset_mode == CHARSET_DEC && !term.small_font && (term.line_attr[term.cursor_row] & LINE_DOUBLE_WIDTH))
            cols *= 2;
        return cols;
    }
    return term.wide_mode ? 132 : 80;
}

// The columns of window row `row` that a selection from (sr, sc) to (er, ec)
// covers, in reading order; nothing when the end lies before the start.
Span covered(int row, int sr, int sc, int er, int ec, int edge) {
    if (er < sr || (er == sr && ec < sc) || row < sr || row > er) return {};
    if (sr == er) return {sc, ec};
    if (row == sr) return {sc, edge - 1};
    if (row == er) return {0, ec};
    return {0, edge - 1};
}

void invert_span(int row, Span s) {
    if (s.empty() || !display.screen_dc) return;
    const int w = col_width(), h = row_height();
    gdi::invert_rect(*display.screen_dc, {s.first * w, row * h, (s.last + 1) * w, (row + 1) * h});
}

// Inverts what differs between the columns a and b cover in one row.
void invert_difference(int row, Span a, Span b) {
    if (a.empty()) return invert_span(row, b);
    if (b.empty()) return invert_span(row, a);
    if (a.last < b.first || b.last < a.first) {
        invert_span(row, a);
        invert_span(row, b);
        return;
    }
    invert_span(row, {std::min(a.first, b.first), std::max(a.first, b.first) - 1});
    invert_span(row, {std::min(a.last, b.last) + 1, std::max(a.last, b.last)});
}

// Moves the highlight of a selection starting at (sr, sc) from ending at
// (er0, ec0) (or from nothing, when `from_nothing`) to ending at (er1, ec1).
void move_highlight(int sr, int sc, int er0, int ec0, int er1, int ec1, bool from_nothing) {
    const int edge = highlight_edge();
    const int top = std::min({sr, er0, er1}), bottom = std::max({sr, er0, er1});
    for (int row = top; row <= bottom; ++row) {
        const Span before = from_nothing ? Span{} : covered(row, sr, sc, er0, ec0, edge);
        invert_difference(row, before, covered(row, sr, sc, er1, ec1, edge));
    }
}

// The cell under a point of the client area, kept inside what the window shows.
void cell_at(ui::Point p, int& row, int& col) {
    const int w = std::max(1, col_width()), h = std::max(1, row_height());
    row = std::clamp(std::max(p.y, 0) / h, 0, std::max(term.view_rows - 1, 0));
    col = std::clamp(std::max(p.x, 0) / w, 0, std::max(term.view_cols - 1, 0));
}

char plain_char(cell c) {
    const int ch = c & 0xFF;
    // Line-drawing characters become their nearest plain-text look.
    if ((c & CELL_GRAPHICS) && ch >= 'j' && ch <= 'x') {
        if (ch >= 'o' && ch <= 's') return '-';
        if (ch == 'x') return '|';
        return '+';
    }
    return static_cast<char>(ch);
}

// The text of the selection as the window shows it (history included).
std::string selected_text() {
    int width = term.wide_mode ? 132 : term.screen_cols;
    if (!term.wide_mode && (term.line_attr[term.cursor_row] & LINE_DOUBLE_WIDTH)) width *= 2;
    std::string out;
    for (int r = selection.start_row; r <= selection.end_row; ++r) {
        const int block = term.view_pos + r;
        if (block >= 0 && block < LINE_STORE_LINES) {
            const cell* line = term.line_store[block];
            const int first = r == selection.start_row ? term.view_left + selection.start_col : 0;
            int last = r == selection.end_row ? term.view_left + selection.end_col : width - 1;
            last = std::min(last, LINE_CELLS - 1);
            while (last >= first && (line[last] & 0xFF) <= 0x20) --last;
            for (int c = first; c <= last; ++c) out += plain_char(line[c]);
        }
        if (r != selection.end_row) out += "\r\n";
    }
    return out;
}

void hide_caret_if_shown(ui::Window* hwnd) {
    if (term.cursor_visible) ui::hide_caret(hwnd);
}

void show_caret_if_shown(ui::Window* hwnd) {
    if (term.cursor_visible) ui::show_caret(hwnd);
}

bool button_held(int mk) { return shell.mouse_keys & mk; }

}  // namespace

int select_with_mouse(ui::Window* hwnd) {
    const ui::Point p = shell.mouse_pos;
    if (!ui::client_rect(hwnd).contains(p)) return 0;
    selection.press = p;
    hide_caret_if_shown(hwnd);
    ui::capture_mouse(hwnd);

    int sr = 0, sc = 0;
    cell_at(p, sr, sc);
    int er = sr, ec = sc;
    move_highlight(sr, sc, er, ec, er, ec, true);
    ui::pump_for(FOLLOW_SLICE_MS);
    while (ui::is_window(hwnd) && button_held(ui::MK_LBUTTON)) {
        int r = 0, c = 0;
        cell_at(shell.mouse_pos, r, c);
        if (r != er || c != ec) {
            move_highlight(sr, sc, er, ec, r, c, false);
            er = r;
            ec = c;
        }
        ui::pump_for(FOLLOW_SLICE_MS);
    }
    if (!ui::is_window(hwnd)) return 0;
    // The last move before the release counts.
    {
        int r = 0, c = 0;
        cell_at(shell.mouse_pos, r, c);
        if (r != er || c != ec) {
            move_highlight(sr, sc, er, ec, r, c, false);
            er = r;
            ec = c;
        }
    }
    if (er < sr || (er == sr && ec < sc)) {
        ui::release_mouse();
        show_caret_if_shown(hwnd);
        return 0;
    }
    selection.start_row = sr;
    selection.start_col = sc;
    selection.end_row = er;
    selection.end_col = ec;
    selection.selection_text = selected_text();
    if (settings.primary_selection) ui::set_primary_text(selection.selection_text);
    ui::release_mouse();
    show_caret_if_shown(hwnd);
    selection.selection_active = 1;
    return 1;
}

void unhighlight_selection() {
    const Selection& s = selection;
    move_highlight(s.start_row, s.start_col, s.end_row, s.end_col, s.end_row, s.end_col, true);
}

void remove_selection(ui::Window*) {
    if (!selection.selection_active) return;
    unhighlight_selection();
    selection.selection_text.clear();
    selection.selection_active = 0;
}

void copy_selection(ui::Window* hwnd) {
    if (!selection.selection_active) return;
    ui::set_clipboard_text(selection.selection_text);
    remove_selection(hwnd);
}

int clipboard_has_text(ui::Window*) { return ui::clipboard_has_text() ? 1 : 0; }

namespace {

// Types `text` to the host, showing its echo as it comes.
void paste_text(ui::Window* hwnd, const std::string& text) {
    hide_caret_if_shown(hwnd);
    char previous = 0;
    for (char c : text) {
        if (c == 0) break;
        // CR LF line ends go out as the CR a typed Enter would send.
        if (!(c == '\n' && previous == '\r')) put_port(static_cast<std::uint8_t>(c));
        previous = c;
        // Show the host's echo as it comes, before the next byte.
        while (port_open && port_pending() > 0) {
            std::uint8_t b = 0;
            while (port_pending() > 0 && port_read(&b, 1) == 1) term_input(hwnd, &b, 1);
            yield_messages(1);
            if (!ui::is_window(hwnd)) return;
        }
    }
    // What the host sends after the last byte is left for the receive path:
    // throwing it away would lose the answer to a pasted command.
    port_clear_error();
    show_caret_if_shown(hwnd);
}

}  // namespace

void paste_clipboard(ui::Window* hwnd) {
    if (!ui::clipboard_has_text()) {
        complain(hwnd, "No Text Data Available!");
        return;
    }
    paste_text(hwnd, ui::clipboard_text());
}

void paste_primary(ui::Window* hwnd) {
    if (!settings.primary_selection) return;
    // An empty primary selection is nothing to paste, as in other X programs.
    const std::string text = ui::primary_text();
    if (!text.empty()) paste_text(hwnd, text);
}

void clipboard_first_word(ui::Window* hwnd, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    if (!ui::clipboard_has_text()) {
        complain(hwnd, "No Text Data Available!");
        return;
    }
    const std::string text = ui::clipboard_text();
    int n = 0;
    for (char c : text) {
        // Compared as a signed byte: a blank, a control or a byte from 0x80 up ends the word.
        if (static_cast<signed char>(c) < 0x21 || n >= size - 1) break;
        buffer[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
}

void clear_clipboard(ui::Window*) { ui::empty_clipboard(); }

ui::Rect drop_target_rect(const ui::Rect& client, ui::Point press) {
    ui::Rect r{client.right - 50, client.bottom - 48, client.right - 2, client.bottom};
    if (r.contains(press)) r = {client.left + 2, client.bottom - 48, client.left + 50, client.bottom};
    return r;
}

namespace {

void frame_rect(gdi::DC& dc, const ui::Rect& r, gdi::Colour c) {
    gdi::fill_rect(dc, {r.left, r.top, r.right, r.top + 1}, c);
    gdi::fill_rect(dc, {r.left, r.bottom - 1, r.right, r.bottom}, c);
    gdi::fill_rect(dc, {r.left, r.top, r.left + 1, r.bottom}, c);
    gdi::fill_rect(dc, {r.right - 1, r.top, r.right, r.bottom}, c);
}

}  // namespace

int drag_to_target(ui::Window* hwnd) {
    gdi::DC* dc = ui::dc(hwnd);
    if (!dc) return 0;
    static const gdi::Image icon = app::load_icon("target");
    const gdi::Colour red = gdi::rgb(255, 0, 0), green = gdi::rgb(0, 255, 0), light_gray = gdi::rgb(192, 192, 192);
    ui::set_cursor_shape(hwnd, ui::CursorShape::Drag);
    ui::capture_mouse(hwnd);
    hide_caret_if_shown(hwnd);

    const ui::Rect target = drop_target_rect(ui::client_rect(hwnd), selection.press);
    gdi::fill_rect(*dc, target, light_gray);
    frame_rect(*dc, target, red);
    gdi::draw_image(*dc, target.left + 8, target.top + 8, icon, {0, 0, icon.width, icon.height});

    bool inside = false;
    ui::pump_for(FOLLOW_SLICE_MS);
    while (ui::is_window(hwnd) && button_held(ui::MK_RBUTTON)) {
        const bool now = target.contains(shell.mouse_pos);
        if (now != inside) {
            frame_rect(*dc, target, now ? green : red);
            inside = now;
        }
        ui::pump_for(FOLLOW_SLICE_MS);
    }
    if (!ui::is_window(hwnd)) return 0;
    const int result = target.contains(shell.mouse_pos) ? 1 : 0;
    ui::invalidate(hwnd, &target, true);
    ui::update_window(hwnd);
    ui::set_cursor_shape(hwnd, ui::CursorShape::IBeam);
    ui::release_mouse();
    show_caret_if_shown(hwnd);
    return result;
}
