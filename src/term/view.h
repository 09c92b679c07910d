#pragma once
// What the terminal asks of the window that shows it. The display implements
// this; the application installs it. With none installed (the headless tool)
// the terminal keeps its state exactly as with one and nothing is shown.
//
// The terminal's operations take the main window first; the drawing calls
// below are made only with a window (hwnd not nullptr). The state calls
// (fonts, colours) are made with or without one: the display keeps its
// drawing state in step even before its window exists.
#include <cstdint>
#include <string>

#include "term/fonts.h"

namespace ui {
class Window;
}

class TermView {
public:
    virtual ~TermView() = default;

    // ------------------------------------------------- drawing state --
    // The font selected for drawing received text.
    virtual void font_selected(FontRef f) = 0;
    // Text and background colours for character attributes `attr` (a cell's
    // attribute bits, with its colours).
    virtual void colours_for_attr(std::uint32_t attr) = 0;
    // The bold colour on or off for the text drawn next.
    virtual void bold_colour(int on) = 0;
    // SGR colours 30..37 (fg) and 40..47 (bg), -1 for none; the drawing
    // colours follow unless the reverse attribute changed in the same sequence.
    virtual void sgr_colours(int fg, int bg, bool reverse_changed) = 0;
    // Text colours for the restored cursor: the screen's colours, swapped for
    // reverse, without the bold colour.
    virtual void plain_colours(bool reverse) = 0;
    // The screen's foreground and background swap (`reverse_screen` changed).
    virtual void reverse_screen(ui::Window* hwnd) = 0;

    // ------------------------------------------------------- questions --
    // A window draws (its drawing context exists).
    virtual bool window_shown() = 0;
    // The columns of a single-width line in a maximised window (the display's
    // full width); -1 when the window is not maximised.
    virtual int maximised_columns() = 0;
    // The display is tall enough for 132 columns.
    virtual bool columns_switchable() = 0;

    // ---------------------------------------------- drawing (hwnd set) --
    // Around a chunk of host output: the caret is hidden while it is drawn.
    virtual void input_begin(ui::Window* hwnd) = 0;
    virtual void input_end(ui::Window* hwnd) = 0;
    // n characters at the cursor, in the selected font.
    virtual void draw_run(ui::Window* hwnd, const std::uint8_t* text, int n) = 0;
    virtual void place_caret(ui::Window* hwnd) = 0;
    virtual void recreate_caret(ui::Window* hwnd, bool with_double_height) = 0;
    // Destroys the caret when the window has the focus; true when it did.
    virtual bool drop_caret(ui::Window* hwnd) = 0;
    virtual void bell(ui::Window* hwnd) = 0;
    // The cells of `row` from `col` moved right (insert) or left (delete) by n.
    virtual void insert_cells(ui::Window* hwnd, int row, int col, int n) = 0;
    virtual void delete_cells(ui::Window* hwnd, int row, int col, int n) = 0;
    virtual void erase_cells(ui::Window* hwnd, int row, int from, int to) = 0;
    virtual void erase_rows(ui::Window* hwnd, int from, int to) = 0;
    // Rows top..bottom moved up (or down) by n.
    virtual void scroll_rows(ui::Window* hwnd, int top, int bottom, int n, bool down) = 0;
    virtual void repaint_row(ui::Window* hwnd, int row) = 0;
    // Columns from..to-1 of `row` changed in place (selective erase); update
    // shows what changed.
    virtual void invalidate_cells(ui::Window* hwnd, int row, int from, int to) = 0;
    virtual void update(ui::Window* hwnd) = 0;
    // The columns the window shows (selective erase reaches them all).
    virtual int shown_columns(ui::Window* hwnd) = 0;
    // Screen row `row` of the alignment pattern, drawn at once.
    virtual void alignment_row(ui::Window* hwnd, int row, const std::uint8_t* text, int n) = 0;
    // The whole window in the background colour.
    virtual void clear(ui::Window* hwnd) = 0;
    // The columns of a maximised window's client area; -1 when the window is
    // not maximised.
    virtual int maximised_client_columns(ui::Window* hwnd) = 0;
    // The window sized for `cols` columns of the font selected now.
    virtual void size_for_columns(ui::Window* hwnd, int cols) = 0;
    // The whole window repainted (erased first).
    virtual void invalidate_all(ui::Window* hwnd) = 0;
    // Posts a menu command to the window (the ZMODEM start starts a download).
    virtual void post_command(ui::Window* hwnd, int id) = 0;
    virtual std::string title(ui::Window* hwnd) = 0;
    virtual void set_title(ui::Window* hwnd, const std::string& text) = 0;
};

// The view in use; nullptr for none.
extern TermView* term_view;
