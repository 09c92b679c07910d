#pragma once
// The transfer in progress (one at a time) and the services around an engine
// that need no window: the elapsed time, the port's preparation for a
// protocol and its restoration, and the Kermit parameters the port and the
// session give.
#include <cstdint>
#include <string>

#include "xfer/kermit/kermit.h"

namespace ui {
class Window;
class Dialog;
}  // namespace ui

namespace xfer {

// `xfer_protocol`
enum Protocol : int {
    PROTO_KERMIT = 0,
    PROTO_XMODEM = 1,
    PROTO_YMODEM = 2,
    PROTO_ZMODEM = 3,
    PROTO_KERMIT_GET = 4,
    PROTO_BPLUS = 8,
};
// `xfer_direction`
enum Direction : int { UPLOAD = 0, DOWNLOAD = 1 };

struct TransferContext {
    int protocol = PROTO_KERMIT;
    int direction = UPLOAD;
    // `xfer_abort`: ABORT_NONE, ABORT_USER or ABORT_CARRIER (link.h).
    int abort = 0;
    // The Start button of the open upload (xmit) or download (recv) dialog
    // has been pressed.
    int xmit_started = 0;
    int recv_started = 0;
    // Carrier was there when the engine started: only then does its loss abort.
    int carrier_watch = 0;
    // The upload takes its files from the file-list temp file at file_list_path;
    // otherwise file_list_path holds the file spec typed.
    int use_file_list = 0;
    std::string file_list_path;
    // The flow-control setting while a transfer runs with none.
    int saved_flow = 0;
    // The open transfer dialog.
    ui::Dialog* active_progress_dialog = nullptr;
    // XMODEM/YMODEM block size (128 or 1024) and XMODEM check (0 checksum, 1 CRC).
    int block_size = 128;
    int xmodem_crc = 0;
    // Kermit mode: 0 text, 1 binary; -1 until a dialog chose one (then the
    // session's `kerm_mode` stands).
    int kermit_mode = -1;
    // ZMODEM download: 1 text, 0 binary.
    int zmodem_text = 0;
    // Bytes of the line that the terminal took before the engine started (the
    // rest of a ZMODEM sender's start): the window's link reads them first.
    std::string held_input;

    void reset() { *this = TransferContext{}; }
};

extern TransferContext context;

// The Kermit mode now (the session's until a dialog changed it).
int kermit_mode();

// ------------------------------------------------------------ elapsed time --
// The elapsed time is counted from the monotonic tick, so a transfer that runs
// across midnight (or a clock change) still shows how long it has taken.
void elapsed_start();
// 1 (remembering it) when a new second has begun since the last call, else 0.
int elapsed_tick();
// The time since elapsed_start() as "%02d:%02d:%02d".
std::string elapsed_text();
// `ms` as "%02d:%02d:%02d" (hours, minutes, seconds).
std::string format_elapsed(std::uint32_t ms);

// ------------------------------------------------------- port preparation --
// Each returns 1, or 0 after the warning box "GetCommState Error" or
// "SetCommState Error" (caption "NRK") owned by `owner`. They act on the open
// port for context.protocol.

// Flow control none (the setting kept in context.saved_flow), no XON/XOFF
// in either direction, NUL bytes kept; 8N1 for XMODEM and YMODEM.
int xfer_port_raw(ui::Window* owner);
int xfer_port_raw_restore(ui::Window* owner);
// The session's Kermit line settings, where they differ from the port's.
// The caller saves the flow setting and sets it to none first, and restores
// it after xfer_port_kermit_restore().
int xfer_port_kermit(ui::Window* owner);
int xfer_port_kermit_restore(ui::Window* owner);

// What a Kermit transaction on the open port takes: the port's parity and
// rate as they are now.
KermitParams kermit_params();

}  // namespace xfer
