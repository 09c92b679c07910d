// The terminal with the display but no window.
#include "display/headless.h"

#include "display/display.h"
#include "term/term.h"
#include "term/view.h"

void start_headless_terminal(int rows, bool wide, int level) {
    display.reset();
    term_view = display_view();
    term_start(rows, wide, level, [] { create_fonts(nullptr); });
}
