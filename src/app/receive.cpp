// The receive path: what waits on the port goes to the terminal as it
// arrives, and on each tick of the polling timer.
#include "app/host_transfers.h"
#include "app/shell.h"
#include "comm/port.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "platform/events.h"
#include "platform/ui.h"
#include "term/term.h"

namespace {

// Held by the hold key, or history on view: the bytes stay queued, and the
// driver's flow control holds the host as the queue fills.
bool reception_paused() { return keyboard.hold_active || term.view_pos < HISTORY_LINES; }

void post_receive(ui::Window* hwnd) {
    if (shell.receive_posted || !ui::is_window(hwnd)) return;
    shell.receive_posted = 1;
    ui::post_user(hwnd, MSG_RECEIVE);
}

// Reads and shows what the port has, again and again while more comes, until
// the port is empty or the time budget is spent; a flood that is still
// running then continues after the window has taken its messages.
void receive_port(ui::Window* hwnd) {
    if (!port_open) return;
    // Scrolls add up over the whole pass and move the window once at its end
    // (not while B-Plus may hand the window to a transfer in mid-pass).
    struct JumpScroll {
        bool on;
        explicit JumpScroll(bool on) : on(on) {
            if (on) jump_scroll_begin();
        }
        ~JumpScroll() {
            if (on) jump_scroll_end();
        }
    } jump(!shell.bplus_enabled);
    const std::uint32_t start = ui::tick_ms();
    const int timer_was_running = shell.poll_running;
    for (;;) {
        // Asking also writes carrier changes to the carrier log.
        const int waiting = port_pending();
        // A ZMODEM sender's start has posted the download: its bytes are the
        // receiver's.
        if (app::zmodem_download_waiting(hwnd)) return;
        if (waiting < 1 || reception_paused()) return;

        if (shell.bplus_enabled) {
            // Byte by byte, watching for the protocol's enquiry and start
            // sequence; an exchange that has run ends this pass.
            if (app::bplus_receive(hwnd)) return;
        } else {
            const int got = port_read(shell.rx_buffer, RX_BUFFER_SIZE);
            if (got > 0) term_input(hwnd, shell.rx_buffer, got);
        }
        // What the bytes started (a transfer, a dialog) owns the port now.
        if (timer_was_running && !shell.poll_running) return;
        if (!port_open) return;
        if (ui::tick_ms() - start >= RECEIVE_BUDGET_MS) {
            if (port_pending() > 0) post_receive(hwnd);
            return;
        }
        port_collect();
    }
}

}  // namespace

void receive_tick(ui::Window* hwnd) {
    // Blinking characters change phase about once a second, and only with the
    // DEC character set on a live port.
    if (port_open && term.charset_mode == CHARSET_DEC) {
        const std::uint32_t now = ui::message_time();
        if (shell.last_blink_time == 0) {
            shell.last_blink_time = now;
        } else if (now - shell.last_blink_time > BLINK_INTERVAL_MS) {
            blink_step(hwnd);
            shell.last_blink_time = now;
        }
    }
    receive_port(hwnd);
}

void receive_now(ui::Window* hwnd) {
    shell.receive_posted = 0;
    if (!shell.poll_running) return;
    receive_port(hwnd);
}

void receive_arrived(int id) {
    if (!port_open || id != port.comm_id || !shell.poll_running) return;
    post_receive(shell.main_window);
}
