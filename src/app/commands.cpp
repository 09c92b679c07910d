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
#include "comm/port.h"
#include "config/setup.h"
#include "keyboard/keyboard.h"
#include "platform/dialog.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "version.h"

using namespace app;

namespace {

// The items that need a serial port: grayed in the menu resource, enabled
// once a port is open.
constexpr int kPortItems[] = {
    CMD_SAVE_AS,        CMD_LOG_FILE,         CMD_DIAL,          CMD_LOGIN,           CMD_HANGUP,
    CMD_UPLOAD_KERMIT,  CMD_DOWNLOAD_KERMIT,  CMD_KERMIT_GET,    CMD_KERMIT_FINISH,   CMD_UPLOAD_XMODEM,
    CMD_DOWNLOAD_XMODEM, CMD_UPLOAD_YMODEM,   CMD_DOWNLOAD_YMODEM, CMD_UPLOAD_ZMODEM, CMD_DOWNLOAD_ZMODEM,
    CMD_BPLUS,
};

// Runs `fn` with the polling timer stopped: the operation owns the port.
template <class F>
void without_polling(ui::Window* hwnd, F&& fn) {
    stop_poll_timer(hwnd);
    fn();
    if (ui::is_window(hwnd)) start_poll_timer(hwnd);
}

}  // namespace

bool command_built(int id) {
    switch (id) {
    case CMD_OPEN:
    case CMD_SAVE_AS:
    case CMD_SCREEN_IMAGE:
    case CMD_LOG_FILE:
    case CMD_EXIT:
    case CMD_ABOUT:
    case CMD_COPY:
    case CMD_PASTE:
    case CMD_CLEAR:
    case CMD_KEYMAP_MAIN:
    case CMD_KEYMAP_KEYPADS:
    case CMD_SETUP_PORT:
    case CMD_DOWNLOAD_CONFIRM:
        return true;
    default:
        return transfer_command_built(id);
    }
}

void enable_port_items(ui::Window* hwnd) {
    for (int id : kPortItems)
        if (command_built(id)) ui::menu_enable(hwnd, id, true);
}

void init_menu(ui::Window* hwnd) {
    // Whoever enabled them (opening a port does), commands this build does
    // not carry out stay grayed.
    for (int id : kPortItems)
        if (!command_built(id)) ui::menu_enable(hwnd, id, false);
    ui::menu_enable(hwnd, CMD_COPY, selection.selection_active != 0);
    const bool paste = port_open && clipboard_has_text(hwnd);
    ui::menu_enable(hwnd, CMD_PASTE, paste);
    ui::menu_enable(hwnd, CMD_CLEAR, paste);
    if (command_built(CMD_LOGIN)) ui::menu_enable(hwnd, CMD_LOGIN, port_open && !session.login.empty());
    if (command_built(CMD_NUMBERS))
        ui::menu_enable(hwnd, CMD_NUMBERS, port_open && (!settings.phone_book.empty() || session.phone_count > 1));
}

void menu_command(ui::Window* hwnd, int id) {
    // The hold key's loop, or a running login script, owns the program.
    if (keyboard.hold_active || (keyboard_hooks.script_running && keyboard_hooks.script_running())) {
        ui::beep();
        if (id == CMD_DOWNLOAD_ZMODEM) zmodem_download_refused(hwnd);
        return;
    }
    switch (id) {
    // Each of these stops the polling timer itself while it needs the port.
    case CMD_OPEN:
        cmd_open_session(hwnd);
        break;
    case CMD_SAVE_AS:
        cmd_save_session(hwnd);
        break;
    case CMD_SCREEN_IMAGE:
        cmd_screen_image(hwnd);
        break;
    case CMD_LOG_FILE:
        cmd_log_file(hwnd);
        break;
    case CMD_EXIT:
        ui::post_close(hwnd);
        break;
    case CMD_ABOUT:
        ABOUT(hwnd);
        break;
    case CMD_COPY:
        without_polling(hwnd, [&] { copy_selection(hwnd); });
        break;
    case CMD_PASTE:
        without_polling(hwnd, [&] { paste_clipboard(hwnd); });
        break;
    case CMD_CLEAR:
        clear_clipboard(hwnd);
        break;
    // The key maps' dialogs leave reception running.
    case CMD_KEYMAP_MAIN:
        REMAPMAINKB(hwnd);
        break;
    case CMD_KEYMAP_KEYPADS:
        REMAPKEYPADS(hwnd);
        break;
    case CMD_SETUP_PORT:
        without_polling(hwnd, [&] { CHGCOMM(hwnd); });
        break;
    // The transfers stop the polling timer themselves.
    case CMD_UPLOAD_KERMIT:
    case CMD_DOWNLOAD_KERMIT:
    case CMD_KERMIT_GET:
    case CMD_UPLOAD_XMODEM:
    case CMD_DOWNLOAD_XMODEM:
    case CMD_UPLOAD_YMODEM:
    case CMD_DOWNLOAD_YMODEM:
    case CMD_UPLOAD_ZMODEM:
    case CMD_DOWNLOAD_ZMODEM:
        cmd_transfer(hwnd, id);
        break;
    case CMD_KERMIT_FINISH:
        cmd_kermit_finish(hwnd);
        break;
    case CMD_BPLUS:
        cmd_bplus(hwnd);
        break;
    case CMD_DRAG_DOWNLOAD:
        cmd_drag_download(hwnd);
        break;
    case CMD_DOWNLOAD_CONFIRM:
        ui::menu_check(hwnd, CMD_DOWNLOAD_CONFIRM, session.download_confirm == 0);
        session.download_confirm = session.download_confirm ? 0 : 1;
        break;
    default:
        // Commands whose work is not part of this build do nothing.
        break;
    }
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
