#pragma once
// Transfers the host starts: the ZMODEM download a sender's start brings up,
// and B-Plus (the menu item that switches it on and off, the answers to the
// host's ENQ and ESC I, and the receive path's watch for DLE "B").
#include <cstdint>
#include <string>

#include "platform/ui.h"

namespace app {

struct HostTransfers {
    // The terminal saw a ZMODEM sender start and posted the download: the
    // rest of that chunk, for the receiver, and reception waits (since
    // `waiting_since`) until the download takes the line.
    std::string zmodem_held;
    int zmodem_waiting = 0;
    std::uint32_t waiting_since = 0;
    // A B-Plus exchange the host started is running.
    int bplus_running = 0;

    void reset() { *this = HostTransfers{}; }
};

extern HostTransfers host_transfers;

// The terminal's hand-over of a ZMODEM sender's start (term_hooks).
void zmodem_hand_over(ui::Window* hwnd, const std::uint8_t* rest, int len);
// For the receive path: true while reception waits for the posted download.
// A download that never comes (the command was refused) gives the held bytes
// back to the terminal after a while.
bool zmodem_download_waiting(ui::Window* hwnd);
// The posted download was refused: the held bytes go to the terminal.
void zmodem_download_refused(ui::Window* hwnd);
// Around the ZMODEM download dialog: the held bytes go to the receiver's
// link first; what it did not read goes back to the terminal afterwards.
void zmodem_download_begin();
void zmodem_download_end(ui::Window* hwnd);

// Transfer > B-Plus Protocol (5080): switches B-Plus on or off.
void cmd_bplus(ui::Window* hwnd);
// B-Plus off entirely (a session load, the program's end).
void bplus_off();
// ESC I while B-Plus is on: the identification answer.
void bplus_enquiry(ui::Window* hwnd);
// The receive path while B-Plus is on: byte by byte, ENQ answered, DLE "B"
// handed to the B-Plus exchange. True when an exchange ran: the bytes after
// its start stay queued.
bool bplus_receive(ui::Window* hwnd);

}  // namespace app
