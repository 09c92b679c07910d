// Start-up, the message loop and shutdown.
#include "app/program.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "app/host_transfers.h"
#include "app/log.h"
#include "app/login.h"
#include "app/resources.h"
#include "app/selection.h"
#include "app/shell.h"
#include "app/transfer_commands.h"
#include "app/vtwndproc.h"
#include "comm/dialer.h"
#include "comm/port.h"
#include "config/session.h"
#include "config/setup.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "platform/dosfile.h"
#include "platform/serial.h"
#include "platform/testmode.h"
#include "platform/ui.h"
#include "script/script.h"
#include "settings/settings.h"
#include "term/term.h"
#include "term/view.h"
#include "xfer/window/xferdlg.h"

namespace app {

namespace {

// How long the logo stays up unless a key or a click ends it.
constexpr std::uint32_t LOGO_MS = 5000;
constexpr int LOGO_X = 30, LOGO_Y = 10;
// Where the main window is created.
constexpr int START_X = 10, START_Y = 10;
// Of a window's caption, this much must be on a screen for a hand to take it.
constexpr int CAPTION_GRIP = 64;
// While the logo waits, messages are delivered in slices of this length.
constexpr int LOGO_SLICE_MS = 20;

// The scroll bars' ranges at start: 50 lines of history above the live
// screen, and the columns of a 132-column line beyond the 80 shown.
constexpr int HSCROLL_START_RANGE = 132 - 80;

// ------------------------------------------------------------ hooks --

void printer_settings(std::string& port_name, std::string& init) {
    port_name = settings.printer_port;
    init = settings.printer_init;
}

// After a repaint the selection's cells are inverted again, where they were
// repainted: elsewhere they still show inverted.
void show_selection(ui::Window* hwnd) {
    gdi::DC* dc = ui::dc(hwnd);
    if (!selection.selection_active || !dc || shell.painting.empty()) return;
    const ui::Rect saved = dc->clip();
    dc->set_clip(shell.painting);
    unhighlight_selection();
    dc->set_clip(saved);
}

// The Transfer menu's commands by protocol (0 Kermit .. 3 ZMODEM).
int transfer_command(int protocol, bool upload) {
    static const int up[4] = {CMD_UPLOAD_KERMIT, CMD_UPLOAD_XMODEM, CMD_UPLOAD_YMODEM, CMD_UPLOAD_ZMODEM};
    static const int down[4] = {CMD_DOWNLOAD_KERMIT, CMD_DOWNLOAD_XMODEM, CMD_DOWNLOAD_YMODEM, CMD_DOWNLOAD_ZMODEM};
    if (protocol < 0 || protocol > 3) return 0;
    const int id = upload ? up[protocol] : down[protocol];
    // A protocol this build has no engine for is refused like no protocol.
    return command_built(id) ? id : 0;
}

// While a connection is being made the window keeps painting and taking
// its messages; Esc gives the connection up.
bool connect_wait(int ms) {
    ui::KeyWatch keys(nullptr);
    ui::pump_for(ms);
    return !keys.escape();
}

// Every upward call of the layers below, and the terminal's view and output.
void wire() {
    serial::set_connect_wait(connect_wait);
    serial::set_arrival_hook(receive_arrived);
    term_view = display_view();
    host_output = port_host_output();
    term_hooks = TermHooks{};
    term_hooks.reload_session = reload_session;
    term_hooks.reset_line = port_clear_error;
    term_hooks.printer_settings = printer_settings;
    term_hooks.log_append = log_append;
    term_hooks.bplus_enquiry = bplus_enquiry;
    term_hooks.zmodem_hand_over = zmodem_hand_over;
    session_hooks = SessionHooks{};
    session_hooks.set_window_title = set_window_title;
    session_hooks.bplus_off = bplus_off;
    setup_hooks = SetupHooks{};
    setup_hooks.port_changed = update_menu;
    keyboard_hooks = KeyboardHooks{};
    keyboard_hooks.remove_selection = remove_selection;
    keyboard_hooks.transfer_command = transfer_command;
    keyboard_hooks.abort_transfer = [] { xfer::context.abort = xfer::ABORT_USER; };
    xfer::xfer_hooks = xfer::XferHooks{};
    xfer::xfer_hooks.hang_up = transfer_hang_up;
    xfer::xfer_hooks.bar_font = transfer_bar_font;
    display_hooks = DisplayHooks{};
    display_hooks.show_selection = show_selection;
    command_hooks = CommandHooks{};
    dialer_hooks = DialerHooks{};
    dialer_hooks.hide_caret = [](ui::Window* w) {
        if (!ui::caret_visible()) return false;
        ui::hide_caret(w);
        return true;
    };
    dialer_hooks.show_caret = ui::show_caret;
    wire_script_hooks();
}

// ------------------------------------------------------------ start-up --

// Everything a run starts from, before any file is read, wired as the
// program runs.
void start_values() {
    if (port_open) close_port();
    log_close();
    term.reset();
    display.reset();
    session.reset();
    keyboard.reset();
    dialer.reset();
    port.reset();
    selection.reset();
    shell.reset();
    script.reset();
    xfer::context.reset();
    bplus_off();
    host_transfers.reset();
    wire();
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The session file of the command line (or "default.vt") into the settings.
void load_start_session() {
    if (session.session_file.empty()) return;
    session.session_file = upper(session.session_file);
    std::FILE* f = dosfile::open(session.session_file, "rb");
    // A file that does not open is passed over: the start values stay.
    if (!f) return;
    if (!probe_session_port(f))
        ui::message_box(ui::active_window(), "Warning: Requested COM port is unavailable!", "Norlek",
                        ui::MB_ICONEXCLAMATION);
    load_session(f);
    term_set_screen_rows(display.requested_rows, true);
    display.height_mode = display.requested_height_mode;
    set_reverse_screen(nullptr, session.requested_screen_mode);
}

// Whether a window at (x, y) of this width shows its whole caption's height,
// over enough of its width to be taken and moved, on some screen.
bool caption_reachable(int x, int y, int width) {
    const int caption = ui::system_metric(ui::SM_CYCAPTION) + ui::system_metric(ui::SM_CYFRAME);
    const ui::Rect strip{x, y, x + width, y + caption};
    for (const ui::Rect& screen : ui::screen_rects()) {
        const ui::Rect seen = strip.intersected(screen);
        if (seen.height() == caption && seen.width() >= std::min(width, CAPTION_GRIP)) return true;
    }
    return false;
}

// The window for the session's rows and 80 columns, as many rows as the
// display has room for.
void size_main_window(ui::Window* w) {
    using ui::system_metric;
    const int ch = std::max(display.cur_line_height, 1), cw = display.cur_char_width;
    const int vertres = ui::display().height;
    int rows = term.screen_rows;
    int height = system_metric(ui::SM_CYCAPTION) + rows * ch + system_metric(ui::SM_CYMENU) +
                 system_metric(ui::SM_CYHSCROLL) + 2 * system_metric(ui::SM_CYFRAME);
    while (height >= vertres && rows > 1) {
        --rows;
        height -= ch;
    }
    term_set_screen_rows(rows, false);
    int x = session.winpos_x, y = session.winpos_y;
    // A tall window is centred on the display.
    if (rows > 24) y = (vertres - height) / 2;
    const int width = 2 * (system_metric(ui::SM_CXFRAME) + 40 * cw) + system_metric(ui::SM_CXVSCROLL);
    // A place kept from other screens could hide the window from everyone:
    // it then opens where a new window does.
    if (!caption_reachable(x, y, width)) {
        x = START_X;
        y = START_Y;
    }
    ui::set_scroll_range(w, ui::Bar::Vertical, 0, HISTORY_LINES);
    ui::set_scroll_pos(w, ui::Bar::Vertical, HISTORY_LINES);
    ui::set_scroll_range(w, ui::Bar::Horizontal, 0, HSCROLL_START_RANGE);
    ui::set_scroll_pos(w, ui::Bar::Horizontal, 0);
    ui::set_window_pos(w, x, y, width, height);
}

// Shows the logo until LOGO_MS have passed, a key is pressed or the window
// is clicked; that key or click goes no further.
void show_logo(ui::Window* w) {
    const gdi::Image logo = load_bitmap("logo");
    gdi::DC* dc = ui::dc(w);
    if (!dc || logo.width == 0) return;
    shell.logo_on_show = 1;
    shell.logo_ended = 0;
    gdi::draw_image(*dc, LOGO_X, LOGO_Y, logo, {0, 0, logo.width, logo.height});
    {
        ui::KeyWatch keys(w);
        const std::uint32_t start = ui::tick_ms();
        while (ui::is_window(w) && !shell.logo_ended && ui::tick_ms() - start < LOGO_MS) {
            ui::pump_for(LOGO_SLICE_MS);
            if (keys.any_key()) shell.logo_ended = 1;
        }
    }
    shell.logo_on_show = 0;
    if (!ui::is_window(w)) return;
    // The terminal's screen replaces the logo.
    ui::invalidate(w, nullptr, true);
    ui::update_window(w);
}

}  // namespace

// The command posted once the window is up: dial, choose a number, log in,
// or choose a session file.
int first_command(ui::Window* w) {
    const std::string& cmd = shell.command_line;
    const bool named = !cmd.empty() && static_cast<unsigned char>(cmd[0]) > ' ';
    if (port_open && named) {
        if (session.phone_count > 1) return CMD_NUMBERS;
        if (session.phone_count == 1) return CMD_DIAL;
        if (!settings.phone_book.empty() && session.login.empty() && session.dial_on_load) return CMD_NUMBERS;
        if (!session.login.empty() && session.dial_on_load) return CMD_LOGIN;
        return 0;
    }
    if (settings.select_on_load && cmd.empty() && !ui::is_iconic(w)) return CMD_OPEN;
    return 0;
}

void reset_program() {
    start_values();
    settings.reset();
    serial::close_all();
    ui::test::reset();
}

bool start_program(const std::string& command_line, ui::SizeKind show) {
    start_values();
    // The terminal's faces: without glyphs it could show nothing.
    if (load_terminal_faces() == 0) {
        ui::message_box(nullptr, "Unable to Load Fonts!", "Norlek", ui::MB_ICONSTOP);
        return false;
    }
    read_settings();
    read_com_bases();

    shell.command_line = command_line;
    session.session_file = command_line;
    if (session.session_file.empty() && dosfile::exists("default.vt")) session.session_file = "default.vt";
    load_start_session();

    ui::WindowOptions opt;
    opt.class_name = load_string(IDS_CLASS, 10);
    opt.caption = load_string(IDS_CAPTION, 30);
    opt.menu = load_menu(MENU_MAIN);
    opt.accelerators = load_accelerators(ACCEL_MAIN);
    opt.icon = load_icon(opt.class_name);
    opt.x = START_X;
    opt.y = START_Y;
    shell.creating = 1;
    ui::Window* w = ui::create_window(&main_window_procedure(), opt);
    shell.creating = 0;
    if (!w) return false;
    shell.main_window = w;

    size_main_window(w);
    ui::menu_check(w, CMD_DOWNLOAD_CONFIRM, session.download_confirm != 0);
    ui::show_window(w, show);
    ui::update_window(w);
    set_window_title(w);

    if (settings.hello && !ui::is_iconic(w)) show_logo(w);
    if (!ui::is_window(w)) return false;

    open_port(w);
    update_menu(w);

    shell.accelerators_loaded = !opt.accelerators.empty();
    if (!shell.accelerators_loaded)
        ui::message_box(w, "Unable to load accelerators!", "Norlek", ui::MB_ICONEXCLAMATION);

    if (!start_poll_timer(w)) {
        ui::message_box(w, "There are no timers available!", "Norlek", ui::MB_ICONEXCLAMATION);
        if (port_open) close_port();
        ui::destroy_window(w);
        return false;
    }

    if (const int id = first_command(w)) ui::post_command(w, id);
    return true;
}

int message_loop() { return ui::run_message_loop(); }

void shutdown_program() {
    close_port();
    log_close();
    if (term.auto_print || term.printer_controller) printer_close();
    if (session.phone_capacity > 0) phone_list_free();
    bplus_off();
    host_transfers.reset();
    display.screen_dc = nullptr;
    display.main_window = nullptr;
    shell.main_window = nullptr;
}

int program_main(int argc, char** argv) {
    ui::init(argc, argv);
    // The command line is one session file name, taken whole.
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command_line += ' ';
        command_line += argv[i];
    }
    if (!start_program(command_line)) return 0;
    const int code = message_loop();
    shutdown_program();
    return code;
}

}  // namespace app
