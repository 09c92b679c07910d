// The receive path: on each tick of the polling timer, what waits on the port
// goes to the terminal.
#include "app/host_transfers.h"
#include "app/shell.h"
#include "comm/port.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "platform/ui.h"
#include "term/term.h"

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
    if (!port_open) return;
    // Asking also writes carrier changes to the carrier log.
    const int waiting = port_pending();
    // A ZMODEM sender's start has posted the download: its bytes are the
    // receiver's.
    if (app::zmodem_download_waiting(hwnd)) return;
    // Held by the hold key, or history on view: the bytes stay queued, and the
    // driver's flow control holds the host as the queue fills.
    if (waiting < 1 || keyboard.hold_active || term.view_pos < HISTORY_LINES) return;

    // While B-Plus is switched on, the tick reads byte by byte, watching for
    // the protocol's enquiry and start sequence.
    if (shell.bplus_enabled) {
        app::bplus_receive(hwnd);
        return;
    }
    const int got = port_read(shell.rx_buffer, RX_BUFFER_SIZE);
    if (got > 0) term_input(hwnd, shell.rx_buffer, got);
}
