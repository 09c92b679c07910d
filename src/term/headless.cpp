// Running the terminal without a window.
#include "term/headless.h"

#include "comm/port.h"
#include "config/session.h"
#include "config/settings.h"
#include "display/display.h"
#include "platform/serial.h"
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

// The port is COM1, mapped to an in-memory line this object is the far end of.
struct HostLine::Impl {
    std::shared_ptr<serial::mem::Line> line;
    int old_port = 1;
    int old_flow = 0;
    std::string old_com1;
};

HostLine::HostLine() : impl_(std::make_unique<Impl>()) {
    static int lines = 0;
    const std::string name = "nrk-host-" + std::to_string(++lines);
    impl_->line = serial::mem::create(name);
    impl_->old_port = session.port;
    impl_->old_flow = session.flow;
    impl_->old_com1 = settings.com[1];
    close_port();
    settings.com[1] = "mem:" + name;
    session.port = 1;
    // No flow control: nothing but the terminal's own replies goes out.
    session.flow = 2;
    open_port(nullptr);
}

HostLine::~HostLine() {
    close_port();
    settings.com[1] = impl_->old_com1;
    session.port = impl_->old_port;
    session.flow = impl_->old_flow;
}

std::string HostLine::take() { return impl_->line->take(); }
