#pragma once
// The line a headless transfer runs on: a port opened through the serial
// driver and set up as transfers want it, and the link the engines use over
// it, with Ctrl+C as the abort and the carrier watched.
#include <cstdint>
#include <string>

#include "xfer/serial_link.h"

namespace cli {

struct LineSettings {
    std::uint32_t baud = 115200;
    // serial::Parity; anything but none makes the line 7-bit (Kermit only).
    int parity = 0;
};

// Opens `port` (a device path, tcp:, telnet: or exec:) and sets it up: the
// rate, 8 bits without parity (or 7 with the parity given), one stop bit, no
// flow control, no XON/XOFF, NUL bytes kept. Returns the line's id, or -1
// with `error` saying why.
int open_transfer_line(const std::string& port, const LineSettings& settings, std::string& error);

// The engines' link: the driver line, plus the interrupt keys (the first one
// asks the engine to abort, so that it tells the peer) and the carrier watch.
// On a device, a line that had carrier when the transfer began aborts when it
// goes. A connection or a program is watched by its end instead: once it has
// ended and everything it sent has been read, nothing more can come and the
// transfer aborts as on a lost carrier. (Its carrier itself is no guide: the
// peer may close the moment its last bytes are out, before they are read.)
class ConsoleLink : public xfer::SerialLink {
public:
    ConsoleLink(int comm_id, bool connection);

    int yield() override;
    int abort_state() override;

    // An interrupt arrived while this link was in use.
    bool interrupted() const { return interrupted_; }
    // The carrier watch ended the transfer.
    bool line_lost() const { return line_lost_; }

private:
    void take_interrupt();

    unsigned interrupts_seen_;  // since the program began catching them
    bool connection_;
    bool carrier_watch_;
    bool interrupted_ = false;
    bool line_lost_ = false;
};

}  // namespace cli
