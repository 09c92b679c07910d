#include "app/host_transfers.h"

#include <memory>

#include "app/log.h"
#include "app/resources.h"
#include "app/shell.h"
#include "comm/port.h"
#include "keyboard/keyboard.h"
#include "settings/session.h"
#include "term/term.h"
#include "xfer/bplus/transfer.h"
#include "xfer/window/xferdlg.h"

namespace app {

HostTransfers host_transfers;

namespace {

// How long reception waits for the download a ZMODEM sender's start posted
// before it gives up on it and shows the bytes after all (a refused command
// says so at once; this is for a command that never arrives).
constexpr std::uint32_t ZMODEM_POST_WAIT_MS = 10000;

constexpr std::uint8_t ENQ = 0x05;
constexpr std::uint8_t DLE = 0x10;

// Shows host bytes without letting them start another ZMODEM download.
void show_quietly(ui::Window* hwnd, std::string bytes) {
    if (bytes.empty()) return;
    const int zmodem_auto = term_set_zmodem_auto(0);
    term_input(hwnd, reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    term_set_zmodem_auto(zmodem_auto);
}

// What B-Plus uses between transfers: the session's port (made again when
// the port was) and boxes over the main window.
struct BplusLine {
    std::unique_ptr<xfer::WindowLink> link;
    int comm_id = -1;
    std::unique_ptr<xfer::WindowProgress> owner;
    ui::Window* main = nullptr;
} g_bplus;

void use_idle_line(ui::Window* hwnd) {
    if (!g_bplus.link || g_bplus.comm_id != port.comm_id) {
        g_bplus.link = std::make_unique<xfer::WindowLink>(nullptr);
        g_bplus.comm_id = port.comm_id;
    }
    if (!g_bplus.owner || g_bplus.main != hwnd) {
        g_bplus.owner = std::make_unique<xfer::WindowProgress>(hwnd, nullptr);
        g_bplus.main = hwnd;
    }
    bplus::bp_use(g_bplus.link.get(), g_bplus.owner.get());
}

// DLE "B": the host starts a B-Plus exchange; reception stops until it ends.
void bplus_dispatch(ui::Window* hwnd) {
    stop_poll_timer(hwnd);
    host_transfers.bplus_running = 1;
    xfer::context.protocol = xfer::PROTO_BPLUS;
    xfer::xfer_port_raw(hwnd);
    use_idle_line(hwnd);
    xfer::context.abort = xfer::ABORT_NONE;
    xfer::context.carrier_watch = carrier_present();
    bplus::bp_dispatch(*g_bplus.owner, [hwnd](const bplus::TransferRequest& request) {
        xfer::bplus_dialog(hwnd, request.download, request.name);
        use_idle_line(hwnd);
    });
    xfer::context.abort = xfer::ABORT_NONE;
    xfer::context.carrier_watch = 0;
    if (port_open) xfer::xfer_port_raw_restore(hwnd);
    host_transfers.bplus_running = 0;
    if (ui::is_window(hwnd)) start_poll_timer(hwnd);
}

}  // namespace

// ------------------------------------------------------------------ ZMODEM --

void zmodem_hand_over(ui::Window*, const std::uint8_t* rest, int len) {
    if (len > 0) host_transfers.zmodem_held.append(reinterpret_cast<const char*>(rest), static_cast<std::size_t>(len));
    host_transfers.zmodem_waiting = 1;
    host_transfers.waiting_since = ui::tick_ms();
}

bool zmodem_download_waiting(ui::Window* hwnd) {
    if (!host_transfers.zmodem_waiting) return false;
    if (ui::tick_ms() - host_transfers.waiting_since < ZMODEM_POST_WAIT_MS) return true;
    // Held output, or history on view, keeps them too.
    if (keyboard.hold_active || term.view_pos < HISTORY_LINES) return true;
    zmodem_download_refused(hwnd);
    return false;
}

void zmodem_download_refused(ui::Window* hwnd) {
    if (!host_transfers.zmodem_waiting) return;
    host_transfers.zmodem_waiting = 0;
    std::string held = std::move(host_transfers.zmodem_held);
    host_transfers.zmodem_held.clear();
    show_quietly(hwnd, std::move(held));
}

void zmodem_download_begin() {
    xfer::context.held_input += host_transfers.zmodem_held;
    host_transfers.zmodem_held.clear();
    host_transfers.zmodem_waiting = 0;
}

void zmodem_download_end(ui::Window* hwnd) {
    std::string rest = std::move(xfer::context.held_input);
    xfer::context.held_input.clear();
    if (ui::is_window(hwnd)) show_quietly(hwnd, std::move(rest));
}

// ------------------------------------------------------------------ B-Plus --

void cmd_bplus(ui::Window* hwnd) {
    // The exchange in progress uses what switching off would free.
    if (host_transfers.bplus_running) {
        ui::beep();
        return;
    }
    if (shell.bplus_enabled) {
        bplus_off();
        return;
    }
    use_idle_line(hwnd);
    if (!bplus::bp_activate(*g_bplus.link, *g_bplus.owner, session.baud)) return;
    ui::menu_check(hwnd, CMD_BPLUS, true);
    shell.bplus_enabled = 1;
    term_set_zmodem_auto(0);
}

void bplus_off() {
    if (bplus::bp_active()) bplus::bp_release();
    shell.bplus_enabled = 0;
    shell.dle_seen = 0;
    if (shell.main_window && ui::is_window(shell.main_window)) ui::menu_check(shell.main_window, CMD_BPLUS, false);
}

void bplus_enquiry(ui::Window* hwnd) {
    if (!shell.bplus_enabled || !bplus::bp_active() || !port_open) return;
    use_idle_line(hwnd);
    bplus::bp_identify();
}

bool bplus_receive(ui::Window* hwnd) {
    const int n = port_pending();
    int count = 0;
    auto show = [&] {
        if (count > 0) term_input(hwnd, shell.rx_buffer, count);
        count = 0;
    };
    for (int k = 0; k < n; ++k) {
        std::uint8_t c = 0;
        if (port_read(&c, 1) != 1) break;
        if (c == ENQ) {
            show();
            log_append(&c, 1);
            use_idle_line(hwnd);
            bplus::bp_answer_enq(bplus::bp_pdb());
            shell.dle_seen = 0;
        } else if (c == DLE) {
            log_append(&c, 1);
            shell.dle_seen = !shell.dle_seen;
        } else if (c == 'B' && shell.dle_seen) {
            show();
            log_append(&c, 1);
            bplus_dispatch(hwnd);
            shell.dle_seen = 0;
            return true;
        } else {
            shell.rx_buffer[count++] = c;
            shell.dle_seen = 0;
            if (count == RX_BUFFER_SIZE) show();
        }
    }
    show();
    return false;
}

}  // namespace app
