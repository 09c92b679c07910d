// Running the terminal without a window.
#include "term/headless.h"

#include "display/display.h"
#include "term/term.h"

void start_headless_terminal(int rows, bool wide, int level) {
    term.reset();
    display.reset();
    term.auto_wrap = 1;
    term.bell_audible = 1;
    term.local_echo = 0;
    term.zmodem_auto = 1;
    term.charset_mode = CHARSET_DEC;
    term.term_level = level;
    term.wide_mode = wide ? 1 : 0;
    create_fonts(nullptr);
    term.screen_rows = term.view_rows = rows;
    term.screen_cols = term.view_cols = wide ? 132 : 80;
    term.scroll_bottom = rows - 1;
}

#if __has_include("platform/serial.h")
#error "switch HostLine to the in-memory serial line"
#else
std::string dev_stub_take();
struct HostLine::Impl {};
HostLine::HostLine() : impl_(std::make_unique<Impl>()) { dev_stub_take(); }
HostLine::~HostLine() = default;
std::string HostLine::take() { return dev_stub_take(); }
#endif
