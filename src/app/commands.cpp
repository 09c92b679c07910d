// The menu commands, the menu's state, and the About box.
#include <initializer_list>

#include "app/host_transfers.h"
#include "app/log.h"
#include "app/resources.h"
#include "app/screen_image.h"
#include "app/selection.h"
#include "app/session_commands.h"
#include "app/shell.h"
#include "app/transfer_commands.h"
#include "app/vtwndproc.h"
#include "comm/dialer.h"
#include "comm/port.h"
#include "config/setup.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "platform/dialog.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "term/term.h"
#include "version.h"

using namespace app;

namespace {

// Runs `fn` with the polling timer stopped: the operation owns the port.
template <class F>
void without_polling(ui::Window* hwnd, F&& fn) {
    stop_poll_timer(hwnd);
    fn();
    if (ui::is_window(hwnd)) start_poll_timer(hwnd);
}

// The display setup; the screen mode and the character set's fonts follow.
void cmd_setup_display(ui::Window* hwnd) {
    const int charset = term.charset_mode;
    if (CHGDISP(hwnd) != 1) return;
    without_polling(hwnd, [&] {
        if (session.requested_screen_mode != term.reverse_screen) set_reverse_screen(hwnd, session.requested_screen_mode);
        if (term.charset_mode != charset) apply_charset_fonts(hwnd, 1);
    });
}

// The window setup; the font size, the columns and the height follow.
void cmd_setup_window(ui::Window* hwnd) {
    without_polling(hwnd, [&] {
        if (CHGWIND(hwnd) != 1) return;
        const bool same_height =
            display.requested_rows == term.screen_rows && display.requested_height_mode == display.height_mode;
        if (session.requested_small_font != term.small_font)
            set_font_size(hwnd, session.requested_small_font, same_height ? 1 : 0);
        if (display.requested_cols != term.screen_cols) set_columns(hwnd, display.requested_cols == 132);
        if (display.requested_rows != term.screen_rows || display.requested_height_mode != display.height_mode) {
            display.height_mode = display.requested_height_mode;
            resize_to_rows(hwnd, display.requested_rows);
        }
    });
}

void cmd_setup_colours(ui::Window* hwnd) {
    if (CHGCOLR(hwnd) != 1) return;
    without_polling(hwnd, [&] {
        ui::invalidate(hwnd, nullptr, true);
        ui::update_window(hwnd);
    });
}

// Dial, then offer the session's login script.
void cmd_dial(ui::Window* hwnd) {
    stop_poll_timer(hwnd);
    dialer.dial_abort = 0;
    if (AUTODIAL(hwnd) == 1 && dialer.modem_connected && !session.login.empty() && command_hooks.run_login_script) {
        if (session.phone_count >= 1)
            ui::post_command(hwnd, CMD_LOGIN);
        else if (ui::message_box(hwnd, "Execute login script?", "Norlek", ui::MB_ICONQUESTION | ui::MB_YESNO) != ui::IDNO)
            ui::post_command(hwnd, CMD_LOGIN);
    }
    if (ui::is_window(hwnd)) start_poll_timer(hwnd);
}

void cmd_login(ui::Window* hwnd) {
    if (session.login.empty() || !command_hooks.run_login_script) return;
    without_polling(hwnd, [&] { command_hooks.run_login_script(hwnd); });
}

void cmd_hangup(ui::Window* hwnd) {
    // Dropping DTR leaves reception running; the modem's escape needs the
    // line to itself.
    if (settings.hangup == 0)
        hangup_dtr();
    else
        without_polling(hwnd, [&] { hangup_modem(hwnd); });
    dialer.modem_connected = 0;
}

void cmd_numbers(ui::Window* hwnd) {
    if (NUMSELECT(hwnd) == 1) ui::post_command(hwnd, CMD_DIAL);
}

void cmd_download_confirm(ui::Window* hwnd) {
    ui::menu_check(hwnd, CMD_DOWNLOAD_CONFIRM, session.download_confirm == 0);
    session.download_confirm = session.download_confirm ? 0 : 1;
}

// When the items whose state depends on the moment may be chosen.
bool have_selection(ui::Window*) { return selection.selection_active != 0; }
bool have_clipboard_text(ui::Window* hwnd) { return clipboard_has_text(hwnd) != 0; }
bool have_login(ui::Window*) { return !session.login.empty(); }
bool have_numbers(ui::Window*) { return !settings.phone_book.empty() || session.phone_count > 1; }

bool login_built(int) { return command_hooks.run_login_script != nullptr; }

// Adapts a command that needs only the window.
template <void (*F)(ui::Window*)>
void run(ui::Window* hwnd, int) {
    F(hwnd);
}
template <int (*F)(ui::Window*)>
void run_dialog(ui::Window* hwnd, int) {
    F(hwnd);
}

void cmd_exit(ui::Window* hwnd) { ui::post_close(hwnd); }
void cmd_copy(ui::Window* hwnd) {
    without_polling(hwnd, [&] { copy_selection(hwnd); });
}
void cmd_paste(ui::Window* hwnd) {
    without_polling(hwnd, [&] { paste_clipboard(hwnd); });
}
void cmd_setup_port(ui::Window* hwnd) {
    without_polling(hwnd, [&] { CHGCOMM(hwnd); });
}
void cmd_setup_dialer(ui::Window* hwnd) {
    without_polling(hwnd, [&] { CHGDIAL(hwnd); });
}
void cmd_setup_names(ui::Window* hwnd) {
    without_polling(hwnd, [&] { CHGMISC(hwnd); });
}

// Every command of the main menu. The menu's enabling, the items a port
// brings, and the dispatch of WM_COMMAND all read this one table, so an item
// can only be chosen when something stands behind it.
constexpr MenuEntry kCommands[] = {
    {CMD_OPEN, run<cmd_open_session>},
    {CMD_SAVE_AS, run<cmd_save_session>, true},
    {CMD_SCREEN_IMAGE, run<cmd_screen_image>},
    {CMD_LOG_FILE, run<cmd_log_file>, true},
    {CMD_EXIT, run<cmd_exit>},
    {CMD_ABOUT, run_dialog<ABOUT>},
    {CMD_COPY, run<cmd_copy>, false, nullptr, have_selection},
    {CMD_PASTE, run<cmd_paste>, true, nullptr, have_clipboard_text},
    {CMD_CLEAR, run<clear_clipboard>, true, nullptr, have_clipboard_text},
    {CMD_SETUP_DISPLAY, run<cmd_setup_display>},
    {CMD_SETUP_KEYBOARD, run_dialog<CHGKEYP>},  // reception goes on meanwhile
    {CMD_SETUP_WINDOW, run<cmd_setup_window>},
    {CMD_SETUP_COLORS, run<cmd_setup_colours>},
    // The key maps' dialogs leave reception running.
    {CMD_KEYMAP_MAIN, run_dialog<REMAPMAINKB>},
    {CMD_KEYMAP_KEYPADS, run_dialog<REMAPKEYPADS>},
    {CMD_SETUP_PORT, run<cmd_setup_port>},
    {CMD_SETUP_DIALER, run<cmd_setup_dialer>},
    {CMD_SETUP_NAMES, run<cmd_setup_names>},
    {CMD_DIAL, run<cmd_dial>, true},
    {CMD_LOGIN, run<cmd_login>, true, login_built, have_login},
    {CMD_HANGUP, run<cmd_hangup>, true},
    {CMD_NUMBERS, run<cmd_numbers>, true, nullptr, have_numbers},
    // The transfers stop the polling timer themselves.
    {CMD_UPLOAD_KERMIT, cmd_transfer, true, transfer_command_built},
    {CMD_DOWNLOAD_KERMIT, cmd_transfer, true, transfer_command_built},
    {CMD_KERMIT_GET, cmd_transfer, true, transfer_command_built},
    {CMD_KERMIT_FINISH, run<cmd_kermit_finish>, true, transfer_command_built},
    {CMD_UPLOAD_XMODEM, cmd_transfer, true, transfer_command_built},
    {CMD_DOWNLOAD_XMODEM, cmd_transfer, true, transfer_command_built},
    {CMD_UPLOAD_YMODEM, cmd_transfer, true, transfer_command_built},
    {CMD_DOWNLOAD_YMODEM, cmd_transfer, true, transfer_command_built},
    {CMD_UPLOAD_ZMODEM, cmd_transfer, true, transfer_command_built},
    {CMD_DOWNLOAD_ZMODEM, cmd_transfer, true, transfer_command_built},
    // B-Plus switches the host's transfers on and off (a check mark).
    {CMD_BPLUS, run<cmd_bplus>, true},
    {CMD_DRAG_DOWNLOAD, run<cmd_drag_download>, true, transfer_command_built},
    {CMD_DOWNLOAD_CONFIRM, run<cmd_download_confirm>},
};

}  // namespace

CommandHooks command_hooks;

const MenuEntry* find_command(int id) {
    for (const MenuEntry& c : kCommands)
        if (c.id == id) return &c;
    return nullptr;
}

bool command_built(int id) {
    const MenuEntry* c = find_command(id);
    return c && c->run && (!c->built || c->built(id));
}

bool command_enabled(ui::Window* hwnd, int id) {
    const MenuEntry* c = find_command(id);
    if (!c || !command_built(id)) return false;
    if (c->needs_port && !port_open) return false;
    return !c->ready || c->ready(hwnd);
}

void update_menu(ui::Window* hwnd) {
    if (!hwnd) return;
    for (const MenuEntry& c : kCommands) ui::menu_enable(hwnd, c.id, command_enabled(hwnd, c.id));
}

void gray_port_items(ui::Window* hwnd) {
    if (!hwnd) return;
    for (const MenuEntry& c : kCommands)
        if (c.needs_port) ui::menu_enable(hwnd, c.id, false);
}

void init_menu(ui::Window* hwnd) { update_menu(hwnd); }

void menu_command(ui::Window* hwnd, int id) {
    // The hold key's loop, or a running login script, owns the program.
    if (keyboard.hold_active || (keyboard_hooks.script_running && keyboard_hooks.script_running())) {
        ui::beep();
        if (id == CMD_DOWNLOAD_ZMODEM) zmodem_download_refused(hwnd);
        return;
    }
    // Commands whose work is not part of this build do nothing.
    if (command_built(id)) find_command(id)->run(hwnd, id);
}

// ---------------------------------------------------------------- About --

namespace {

constexpr int DLG_ABOUT = 120;
constexpr int IDC_ABOUT_ICON = 1201;

ui::DialogTemplate about_template() {
    using ui::ControlKind;
    ui::DialogTemplate t;
    t.id = DLG_ABOUT;
    t.caption = "About Norlek";
    t.centred = true;
    t.w = 180;
    t.h = 124;
    t.font = "Helv";
    t.font_size = 10;
    auto centred = [&](const char* text, int y) {
        t.controls.push_back({-1, ControlKind::Static, text, 10, y, 160, 10, ui::CS_CENTER});
    };
    t.controls.push_back({IDC_ABOUT_ICON, ControlKind::Custom, "", 80, 6, 20, 20, ui::CS_NONE});
    centred("N o r l e k", 30);
    centred("VT220 Terminal Emulator", 42);
    centred("Version " NRK_VERSION, 56);
    centred("Made by the Norlek project", 74);
    centred("for hosts on serial lines", 84);
    t.controls.push_back({ui::IDOK, ControlKind::PushButton, "Ok", 70, 102, 40, 14, ui::CS_DEFAULT | ui::CS_TABSTOP});
    return t;
}

class AboutProc : public ui::DialogProc {
public:
    bool on_init(ui::Dialog&) override { return true; }
    void on_command(ui::Dialog& dlg, int, int) override { dlg.end(1); }
    void on_draw(ui::Dialog&, int id, gdi::DC& dc, const ui::Rect& client) override {
        if (id != IDC_ABOUT_ICON) return;
        static const gdi::Image icon = load_icon("nrk");
        gdi::fill_rect(dc, client, gdi::rgb(255, 255, 255));
        gdi::draw_image(dc, (client.width() - icon.width) / 2, (client.height() - icon.height) / 2, icon,
                        {0, 0, icon.width, icon.height});
    }
};

}  // namespace

int ABOUT(ui::Window* owner) {
    AboutProc proc;
    return ui::dialog_box(owner, about_template(), proc);
}
