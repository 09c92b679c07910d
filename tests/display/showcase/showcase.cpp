// display_showcase: the terminal in a real main window, shown the host output
// recorded in a file, for the README's screenshots (scripts/display-screenshots).
//
//   display_showcase [options] FILE [BYTES]
//
// The first BYTES bytes of FILE (all of it without BYTES) go through the
// terminal in 1024-byte chunks, as the receive path hands them over. Then the
// program prints "ready" and runs until its window is closed or --seconds pass.
//
//   --fg NAME, --bg NAME, --bold NAME   screen colours (names or "r,g,b")
//   --repaint                           repaint the whole window from the screen
//                                       (bold text then shows in the bold face)
//   --blink-hidden                      take the blinking characters away
//   --seconds N                         end after N seconds (default 60)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/resources.h"
#include "comm/host_line.h"
#include "display/display.h"
#include "display/headless.h"
#include "display/terminal_window_proc.h"
#include "platform/ui.h"
#include "term/term.h"

namespace {

// The display's share of the window procedure, plus Exit and the showing time.
struct Proc : TerminalWindowProc {
    void on_command(ui::Window* w, int id) override {
        if (id == app::CMD_EXIT) ui::post_close(w);
    }
    void on_destroy(ui::Window*) override { ui::post_quit(0); }
    // The end of the showing time closes the window as its menu would.
    void on_timer(ui::Window* w, int) override { ui::post_close(w); }
};

int usage() {
    std::fprintf(stderr, "usage: display_showcase [--fg NAME] [--bg NAME] [--bold NAME] [--repaint] [--blink-hidden] [--seconds N] FILE [BYTES]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    ui::init(argc, argv);
    std::string fg = "BLACK", bg = "WHITE", bold, file;
    long bytes = -1;
    bool blink_hidden = false, repaint = false;
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--fg") fg = value();
        else if (a == "--bg") bg = value();
        else if (a == "--bold") bold = value();
        else if (a == "--blink-hidden") blink_hidden = true;
        else if (a == "--repaint") repaint = true;
        else if (a == "--seconds") seconds = std::atoi(value().c_str());
        else if (file.empty()) file = a;
        else bytes = std::atol(a.c_str());
    }
    if (file.empty()) return usage();
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    if (!in.good() && !in.eof()) return usage();
    if (bytes >= 0 && static_cast<std::size_t>(bytes) < data.size()) data.resize(static_cast<std::size_t>(bytes));
    if (!load_terminal_faces()) {
        std::fprintf(stderr, "display_showcase: no terminal faces found\n");
        return 1;
    }

    static Proc proc;
    ui::WindowOptions opt;
    opt.class_name = app::load_string(app::IDS_CLASS, 10);
    opt.caption = app::load_string(app::IDS_CAPTION, 30);
    opt.menu = app::load_menu(app::MENU_MAIN);
    ui::Window* w = ui::create_window(&proc, opt);
    if (!w || !create_fonts(w)) return 1;
    set_fg_colour_name(fg);
    set_bg_colour_name(bg);
    if (!bold.empty()) {
        display.bold_name = bold;
        display.bold_colour = colour_value(bold.c_str());
        display.bold_colour_set = 1;
    }
    set_colours_for_attr(0);
    term.auto_wrap = 1;
    ui::show_window(w, ui::SizeKind::Restored);
    resize_to_rows(w, 24);
    ui::set_scroll_range(w, ui::Bar::Vertical, 0, HISTORY_LINES);
    ui::set_scroll_pos(w, ui::Bar::Vertical, HISTORY_LINES);
    ui::pump_for(100);

    // The terminal's answers to the host's queries go to a line of their own.
    HostLine host;
    for (std::size_t at = 0; at < data.size(); at += 1024) {
        const int n = static_cast<int>(std::min<std::size_t>(1024, data.size() - at));
        term_input(w, data.data() + at, n);
        ui::pump_once();
    }
    if (repaint) ui::invalidate(w, nullptr, true);
    ui::update_window(w);
    if (blink_hidden) {
        display.blink_hiding = 1;
        blink_step(w);
    }
    ui::update_window(w);
    ui::pump_for(300);
    std::printf("ready\n");
    std::fflush(stdout);
    ui::set_timer(w, 1, seconds * 1000);
    return ui::run_message_loop();
}
