#pragma once
// Mouse selection on the terminal screen and the clipboard: the selected text
// is copied as plain text, and clipboard text is typed to the host.
#include <string>

#include "platform/geometry.h"

namespace ui {
class Window;
}

struct Selection {
    // A selection exists: its cells are shown inverted and its text is kept.
    int selection_active = 0;
    // One line per selected row, rows separated by CR LF, none after the last.
    std::string selection_text;
    // Corners in window cells (row, column from the top-left cell shown):
    // start where the button went down, end where it was released.
    int start_row = 0, start_col = 0;
    int end_row = 0, end_col = 0;
    // Where the button went down (client coordinates); the drag to the drop
    // target starts from here too.
    ui::Point press;

    void reset() { *this = Selection{}; }
};

extern Selection selection;

// Left button down inside the client area without a selection: follows the
// mouse until the button is released. 1 when a selection was made.
int select_with_mouse(ui::Window* hwnd);
// Inverts the selected cells again (shows or hides the highlight).
void unhighlight_selection();
// Removes the selection: the highlight, its text and the flag.
void remove_selection(ui::Window* hwnd);
// Puts the selection's text on the clipboard and removes the selection.
void copy_selection(ui::Window* hwnd);
// 1 when the clipboard holds text.
int clipboard_has_text(ui::Window* hwnd);
// Types the clipboard's text to the host (CR LF goes out as CR), showing the
// host's echo as it comes.
void paste_clipboard(ui::Window* hwnd);
// With `primary=on` in NRK.INI: types the X primary selection to the host.
void paste_primary(ui::Window* hwnd);
// The clipboard's first word (up to the first blank or control), in upper
// case, into buffer; at most size - 1 bytes are written and no terminator, so
// the caller clears the buffer first.
void clipboard_first_word(ui::Window* hwnd, char* buffer, int size);
void clear_clipboard(ui::Window* hwnd);
// Right-button drag of the selection to the drop target in a corner of the
// window. 1 when the button was released over the target.
int drag_to_target(ui::Window* hwnd);

// The drop target's square for a press at `press` in a client area of the
// given size: the bottom-right corner, or the bottom-left when the press lies
// in the bottom-right square.
ui::Rect drop_target_rect(const ui::Rect& client, ui::Point press);
