// The window's size for 80 or 132 columns (the host's DECCOLM, the window setup).
#include <algorithm>

#include "display/display.h"
#include "platform/ui.h"
#include "term/term.h"

void size_window_for_columns(ui::Window* hwnd, int cols) {
    const ui::Rect r = ui::window_rect(hwnd);
    const int width = outer_width(cols, display.cur_char_width);
    const int height = outer_height(term.view_rows, display.cur_line_height);
    int left = r.left, top = r.top;
    if (cols == 132) {
        if (left + width > display.horzres) {
            display.saved_left = left;
            display.saved_top = top;
            display.moved_for_wide = 1;
            left = 0;
        }
    } else {
        if (display.moved_for_wide) {
            left = display.saved_left;
            top = display.saved_top;
        }
        display.moved_for_wide = 0;
    }
    ui::set_window_pos(hwnd, left, top, width, height);
}
