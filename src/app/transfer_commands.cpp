#include "app/transfer_commands.h"

#include <cstdint>

#include "app/host_transfers.h"
#include "app/resources.h"
#include "app/selection.h"
#include "app/shell.h"
#include "comm/dialer.h"
#include "comm/port.h"
#include "comm/yield.h"
#include "display/display.h"
#include "platform/ui.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "term/term.h"
#include "xfer/window/xferdlg.h"

namespace app {

void (*start_script_file)(ui::Window* hwnd, const std::string& file) = nullptr;

namespace {

// The dialog of each Transfer item: protocol, and whether it uploads.
struct TransferItem {
    int id;
    int protocol;
    bool upload;
};
constexpr TransferItem kItems[] = {
    {CMD_UPLOAD_KERMIT, xfer::PROTO_KERMIT, true},     {CMD_DOWNLOAD_KERMIT, xfer::PROTO_KERMIT, false},
    {CMD_KERMIT_GET, xfer::PROTO_KERMIT_GET, false},   {CMD_UPLOAD_XMODEM, xfer::PROTO_XMODEM, true},
    {CMD_DOWNLOAD_XMODEM, xfer::PROTO_XMODEM, false},  {CMD_UPLOAD_YMODEM, xfer::PROTO_YMODEM, true},
    {CMD_DOWNLOAD_YMODEM, xfer::PROTO_YMODEM, false},  {CMD_UPLOAD_ZMODEM, xfer::PROTO_ZMODEM, true},
    {CMD_DOWNLOAD_ZMODEM, xfer::PROTO_ZMODEM, false},
};

const TransferItem* item_of(int id) {
    for (const TransferItem& t : kItems)
        if (t.id == id) return &t;
    return nullptr;
}

// The download command of each default protocol (0 Kermit .. 3 ZMODEM).
int download_command(int protocol) {
    static const int ids[4] = {CMD_DOWNLOAD_KERMIT, CMD_DOWNLOAD_XMODEM, CMD_DOWNLOAD_YMODEM, CMD_DOWNLOAD_ZMODEM};
    return protocol >= 0 && protocol <= 3 ? ids[protocol] : 0;
}

// A second transfer cannot start inside the one running (its dialog may be
// hidden while the main window is shown).
bool transfer_running() { return xfer::context.active_progress_dialog != nullptr; }

// Runs the dialog of item `id`; `clipboard_name` fills a download's name.
void run_transfer(ui::Window* hwnd, int id, const std::string& clipboard_name) {
    const TransferItem* t = item_of(id);
    if (!t || !xfer::protocol_built(t->protocol)) return;
    if (t->upload)
        xfer::XMITFIL(hwnd, t->protocol);
    else
        xfer::RECVFIL(hwnd, t->protocol, clipboard_name);
}

// Shows what the host sends until the line has been quiet for `quiet_ms`;
// Esc ends the wait early.
void show_until_quiet(ui::Window* hwnd, std::uint32_t quiet_ms) {
    ui::KeyWatch keys(hwnd);
    std::uint8_t buf[RX_BUFFER_SIZE];
    std::uint32_t last = ui::tick_ms();
    while (port_open && ui::is_window(hwnd)) {
        if (port_pending() > 0) {
            const int n = port_read(buf, sizeof buf);
            if (n > 0) term_input(hwnd, buf, n);
            last = ui::tick_ms();
        } else if (ui::tick_ms() - last >= quiet_ms) {
            break;
        }
        if (keys.escape()) break;
        ui::pump_for(20);
    }
}

}  // namespace

bool transfer_command_built(int id) {
    if (const TransferItem* t = item_of(id)) return xfer::protocol_built(t->protocol);
    return id == CMD_KERMIT_FINISH || id == CMD_DRAG_DOWNLOAD || id == CMD_BPLUS;
}

void cmd_transfer(ui::Window* hwnd, int id) {
    if (transfer_running()) {
        ui::beep();
        return;
    }
    stop_poll_timer(hwnd);
    // A download a ZMODEM sender's start brought up reads what the terminal
    // had taken of it first.
    const bool zmodem_download = id == CMD_DOWNLOAD_ZMODEM;
    if (zmodem_download) zmodem_download_begin();
    run_transfer(hwnd, id, {});
    if (zmodem_download) zmodem_download_end(hwnd);
    if (ui::is_window(hwnd)) start_poll_timer(hwnd);
}

void cmd_kermit_finish(ui::Window* hwnd) {
    if (transfer_running()) {
        ui::beep();
        return;
    }
    stop_poll_timer(hwnd);
    xfer::kermit_finish(hwnd);
    if (ui::is_window(hwnd)) start_poll_timer(hwnd);
}

void cmd_drag_download(ui::Window* hwnd) {
    if (transfer_running()) {
        ui::beep();
        return;
    }
    stop_poll_timer(hwnd);
    // The host's answer must not start a download of its own.
    const int zmodem_auto = term_set_zmodem_auto(0);
    const std::string& cmd = session.download_cmd;
    if (!cmd.empty() && cmd[0] == '@') {
        if (start_script_file) start_script_file(hwnd, cmd.substr(1));
    } else {
        port_str(cmd.c_str());
    }
    paste_clipboard(hwnd);
    put_port('\r');
    yield_messages(1);
    show_until_quiet(hwnd, 1000);
    term_set_zmodem_auto(zmodem_auto);
    if (ui::is_window(hwnd)) {
        const int id = download_command(session.protocol);
        if (id && transfer_command_built(id)) {
            char word[64] = {};
            clipboard_first_word(hwnd, word, sizeof word);
            run_transfer(hwnd, id, word);
        } else if (id) {
            ui::beep();
        }
        start_poll_timer(hwnd);
    }
}

void transfer_hang_up(ui::Window* main) {
    if (port_open) {
        if (settings.hangup == 0)
            hangup_dtr();
        else if (carrier_present() && (session.phone_count > 0 || !settings.phone_book.empty()))
            hangup_modem(main);
    }
    dialer.modem_connected = 0;
}

gdi::FontHandle transfer_bar_font() {
    return display.fonts.ansi_fixed ? display.fonts.ansi_fixed : display.fonts.vtascii_normal;
}

void show_hidden_transfer_dialog() {
    if (ui::Dialog* d = xfer::context.active_progress_dialog)
        if (!d->shown()) d->show();
}

}  // namespace app
