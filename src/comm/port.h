#pragma once
// The serial-port operations: the only code that talks to the line.
// One port at a time; none of the operations takes a port argument.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/serial.h"
#include "term/caret.h"
#include "term/host.h"

namespace ui {
class Window;
}

// Results: 1 done, 0 failed (after the message box the operation shows).
void read_com_bases();
int open_port(ui::Window* owner);
void close_port();
void port_set_baud(int baud);
int config_port(int bits, int parity, int stop);
int carrier_present();
void set_dtr(int on);
void set_rts(int on);
void port_clear_error();
void port_flush();
int port_pending();
int port_read(std::uint8_t* buf, int max);
// Moves what the line has received into the receive queue now, rather than
// on the event loop's next pass (a reader that empties the queue in a loop).
void port_collect();
int put_port(std::uint8_t byte);
int port_str(const char* text);
int port_write(const std::uint8_t* buf, int count);
int send_paced(const char* text);
int send_paced_drain(const char* text);
void send_break();
// How long send_break holds the line for `break_secs`: whole units of 250 ms,
// a length below one unit as it is, at most BREAK_MAX_MS.
int break_length_ms(double secs);
constexpr int BREAK_MAX_MS = 10000;
int probe_session_port(std::FILE* session_file);

// The number of the open port (1..4), 0 when none is open.
extern int port_open;

// The rest of the port's state.
struct PortState {
    int comm_id = -1;              // the driver's id of the open line
    serial::Dcb comm_dcb;          // the line's control block as last read or written
    serial::Status comm_status;    // as the last look at the line found it
    int msr_port[5] = {0, 0x3FE, 0x2FE, 0x2EE, 0x2E6};  // COM1..COM4 (index 0 unused)
    int carrier_logged = 0;        // an "in:" carrier line waits for its "out:" line
    int line_gone_told = 0;        // the user was told the line has ended

    void reset() { *this = PortState{}; }
};
extern PortState port;

// The queue sizes the port is opened with.
constexpr int PORT_QUEUE_SIZE = 1024;

// The terminal's output (term/host.h) sent through the port: replies at
// once, the answerback paced.
HostOutput port_host_output();

// Formats a time as "Wed Jun 30 21:49:08 1993\n" (English names whatever the
// locale).
std::string carrier_log_time(std::time_t t);
