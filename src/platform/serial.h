#pragma once
// The communications driver: one open line per id, each with a 1024-byte (or
// as asked) receive queue and transmit queue held here in user space, a
// device control block, a status record, an error word, modem lines and
// events. Callers put bytes into the transmit queue and take them from the
// receive queue; the driver moves them between the queues and the device
// whenever it is called and on every pass of the event loop, in blocks (no
// system call per byte).
//
// What a COM name stands for comes from the caller (`com1`..`com4` of NRK.INI):
//   /dev/ttyUSB0, /dev/pts/7, ...  a terminal device: termios, exclusive open,
//                                  non-blocking. Where termios cannot do 7 data
//                                  bits or parity (a pseudo-terminal silently
//                                  stays 8N1) the driver strips and sets bit 7
//                                  itself.
//   tcp:HOST:PORT                  a raw TCP connection; carrier = connected.
//   telnet:HOST:PORT               the same with telnet framing (binary both
//                                  ways, suppress go-ahead, server echo).
//   exec:COMMAND                   COMMAND under /bin/sh -c on a new
//                                  pseudo-terminal (TERM=vt220, 80x24);
//                                  carrier = the program runs.
//   mem:NAME                       an in-memory line created by a test (below).
//   modem:                         a Hayes-compatible modem whose calls are
//                                  telnet or TCP connections: the numbers it
//                                  can dial come from set_modem_numbers().
// On tcp, telnet and exec lines dropping DTR ends the connection or program.
// A device without a modem line answers as a cable without that wire would:
// no carrier, CTS always on, DTR and RTS requests accepted.
//
// Tests: map COM1 to an in-memory line and act as the far end.
//
//     auto line = serial::mem::create("t");   // the far end of line "t"
//     settings.com[1] = "mem:t";              // COM1 is now that line
//     open_port(nullptr);                      // opens COM1
//     put_port('A');
//     EXPECT_EQ(line->take(), "A");            // what the port sent
//     line->send("hello");                     // arrives in the receive queue
//     line->set_carrier(true);                 // raises the carrier line
//
// serial::mem::null_modem("a", "b") joins two in-memory lines as a null-modem
// cable: what a port on "a" sends arrives at a port on "b" and back, DTR of
// one is carrier (and DSR) of the other, RTS of one is CTS of the other.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace serial {

// Results of open(): a negative code names the reason.
enum OpenError : int {
    ERR_NO_DEVICE = -1,  // no such device, host or program; a COM name that maps to nothing
    ERR_OPEN = -2,       // this driver already has the device open
    ERR_NOT_OPEN = -3,   // the id is not open
    ERR_MEMORY = -4,     // queues could not be allocated
    ERR_DEFAULT = -5,    // the device refused its initial settings
    ERR_BUSY = -10,      // the device is in use by another program (or locked)
    ERR_BYTESIZE = -11,  // data bits not 5..8
    ERR_BAUDRATE = -12,  // a rate the device cannot run at
};

// Error word bits (read and cleared by get_error()).
enum ErrorBits : unsigned {
    CE_RXOVER = 0x0001,   // receive queue overflow
    CE_OVERRUN = 0x0002,  // bytes lost by the device
    CE_RXPARITY = 0x0004, // parity error
    CE_FRAME = 0x0008,    // framing error
    CE_BREAK = 0x0010,    // a break was received
    CE_CTSTO = 0x0020,
    CE_DSRTO = 0x0040,
    CE_RLSDTO = 0x0080,
    CE_TXFULL = 0x0100,   // a write found the transmit queue full
    CE_IOE = 0x0400,      // the line failed or ended (device gone, reset, program exited)
    CE_MODE = 0x8000,     // settings not supported, or the id is not open
};

// Event bits (set_event_mask / take_events).
enum EventBits : unsigned {
    EV_RXCHAR = 0x0001,   // a byte was received
    EV_RXFLAG = 0x0002,   // the event character was received
    EV_TXEMPTY = 0x0004,  // the transmit queue became empty
    EV_CTS = 0x0008,      // CTS changed
    EV_DSR = 0x0010,      // DSR changed
    EV_RLSD = 0x0020,     // carrier (receive-line-signal detect) changed
    EV_BREAK = 0x0040,    // a break was received
    EV_ERR = 0x0080,      // a line error
    EV_RING = 0x0100,
};

// Status byte bits of Status::flags.
enum StatusBits : unsigned {
    CSTF_CTSHOLD = 0x01,   // output held waiting for CTS
    CSTF_DSRHOLD = 0x02,
    CSTF_RLSDHOLD = 0x04,
    CSTF_XOFFHOLD = 0x08,  // output held by a received XOFF
    CSTF_XOFFSENT = 0x10,  // XOFF sent to hold the far end
    CSTF_EOF = 0x20,
    CSTF_TXIM = 0x40,
};

// Codes for escape().
enum Escape : int { SETXOFF = 1, SETXON = 2, SETRTS = 3, CLRRTS = 4, SETDTR = 5, CLRDTR = 6, RESETDEV = 7 };

// Queues for flush().
enum Queue : int { TRANSMIT = 0, RECEIVE = 1 };

// Parity and stop-bit codes as the program passes them.
enum Parity : int { NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4 };
enum StopBits : int { ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2 };

// The device control block.
struct Dcb {
    int id = -1;                    // the open line it belongs to
    std::uint32_t baud_rate = 2400;
    int byte_size = 8;              // data bits, 5..8
    int parity = NOPARITY;
    int stop_bits = ONESTOPBIT;
    int rls_timeout = 0, cts_timeout = 0, dsr_timeout = 0;  // ms
    bool binary = true;             // false: the eof character ends input
    bool rts_disable = false;       // RTS kept off (unless rts_flow)
    bool parity_check = false;      // report parity errors
    bool outx_cts_flow = false;     // output waits for CTS
    bool outx_dsr_flow = false;     // output waits for DSR
    bool dtr_disable = false;       // DTR kept off
    bool out_x = false;             // a received XOFF holds output until XON
    bool in_x = false;              // send XOFF/XON as the receive queue fills/empties
    bool pe_char = false;           // replace bytes with parity errors by pe_char_value
    bool null_discard = false;      // received NUL bytes are dropped
    bool ch_evt = false;            // raise EV_RXFLAG on evt_char
    bool dtr_flow = false;          // DTR follows the receive queue
    bool rts_flow = false;          // RTS follows the receive queue
    std::uint8_t xon_char = 0x11, xoff_char = 0x13;
    int xon_lim = 64;               // XON once the receive queue is down to this many bytes
    int xoff_lim = 512;             // XOFF once fewer than this many bytes are free
    std::uint8_t pe_char_value = 0, eof_char = 0x1A, evt_char = 0;
    int tx_delay = 0;
};

// The status record.
struct Status {
    unsigned flags = 0;   // StatusBits
    int in_count = 0;     // bytes in the receive queue
    int out_count = 0;    // bytes in the transmit queue
};

// Opens the line `device` (a device path or one of the forms above) for the
// COM name `name` with queues of the given sizes. Returns an id (0 or more)
// or an OpenError; open_failure() then says why in the system's words.
// A connection being made (tcp:, telnet:) is waited for through the connect
// wait below, up to 10 s an address.
int open(std::string_view name, std::string_view device, int rx_size, int tx_size);
// Why the last open() or probe() failed ("No such file or directory",
// "Connection refused", ...); empty after one that succeeded.
const std::string& open_failure();

// Whether `device` could be opened, without making a connection or starting
// a program: a device (or an in-memory line) is opened and closed again; for
// tcp:, telnet: and exec: only the form is looked at. 0 or an OpenError.
int probe(std::string_view name, std::string_view device);

// Called again and again while a connection is being made, each time with a
// few milliseconds to wait; returning false gives the connection up (open()
// then fails). A program with a window keeps its messages going here. Unset
// (nullptr), the driver just waits.
void set_connect_wait(bool (*wait)(int ms));

// True when `device` is a terminal the system itself uses as its console:
// /dev/console, or one named in /sys/class/tty/console/active. The driver
// opens it all the same; the caller decides whether it should.
bool is_system_console(std::string_view device);
// Tests: the file that lists the active consoles instead of the system's.
void set_console_list(std::string path);
// Closes the line: drops DTR (ending a connection or program) and frees it.
// Bytes still in the transmit queue are given a moment to go out.
int close(int id);

// The line's control block; false when the id is not open (CE_MODE is set).
bool get_state(int id, Dcb& dcb);
// Applies a control block to the line dcb.id: false (and CE_MODE in the error
// word) when the id is not open or the device cannot run the settings.
bool set_state(const Dcb& dcb);
// Fills a control block from a text such as "COM1:2400,N,8,1"; false when the
// text is not understood.
bool build_dcb(std::string_view def, Dcb& dcb);

// Returns the error word as a signed 16-bit value (so CE_MODE makes it
// negative) and clears it; fills `st` when given.
int get_error(int id, Status* st);

void set_event_mask(int id, unsigned mask);
// Returns the events of `mask` that are also in the line's event mask and
// have happened since they were last taken, and clears them.
unsigned take_events(int id, unsigned mask);

// Empties a queue. Emptying the receive queue also drops what the machine has
// already received for the line and, when an XOFF was sent, sends XON.
int flush(int id, int queue);
// One of the Escape codes; negative when the id is not open or the code unknown.
int escape(int id, int code);
int set_break(int id);
int clear_break(int id);

// Takes up to n bytes from the receive queue. Returns the count, negated when
// the error word is not zero (the bytes were read all the same).
int read(int id, std::uint8_t* buf, int n);
// Puts n bytes into the transmit queue. Returns n; fewer (negated) when the
// queue had no room for all of them or the line has ended (the error word then
// says why).
int write(int id, const std::uint8_t* buf, int n);

// True once the line has ended (connection closed, program exited, device
// gone): nothing more can be sent or received on it.
bool ended(int id);

// Modem status, read from the line now.
bool carrier(int id);
bool cts(int id);
bool dsr(int id);

// Called from the event loop (never from within the driver's own calls) when
// bytes have come into a line's receive queue: a program that reads as bytes
// arrive, rather than on a clock, starts its reading from here. Unset
// (nullptr), nothing is called.
void set_arrival_hook(void (*hook)(int id));

// Waits until the line can move bytes or ms milliseconds have passed, then
// moves them. For callers that must wait without dispatching messages.
void wait(int id, int ms);

// Waits until any open line can move bytes or ms milliseconds have passed,
// then moves what every line can: the waits of a program without an event
// loop keep the lines going with this.
void wait_any(int ms);

// Closes every open line (a program, or a test, back at its start).
void close_all();

// The numbers a `modem:` line dials, each as its digits and where the call
// goes: "HOST:PORT" or "telnet:HOST:PORT" (telnet), "tcp:HOST:PORT" (raw
// TCP). A modem takes the list that is set when it is opened; with an empty
// list it has no line plugged in and hears no dial tone.
void set_modem_numbers(std::vector<std::pair<std::string, std::string>> numbers);

// The longest time the send operations wait for room in the transmit queue
// (10 s). Tests shorten it.
int transmit_wait_ms();
void set_transmit_wait_ms(int ms);

// Counters for the benchmark: system calls the driver has made.
std::uint64_t syscall_count();

// -------------------------------------------------------------------- in-memory lines

namespace mem {

// The far end of an in-memory line.
class Line {
public:
    virtual ~Line() = default;

    // What the port has sent, taken out of the line.
    virtual std::string take() = 0;
    virtual std::size_t sent_count() const = 0;
    // Bytes arrive at the port.
    virtual void send(std::string_view bytes) = 0;
    // Sets error bits as if the next byte sent arrived with a line error.
    virtual void send_error(unsigned ce_bits) = 0;
    // How many sent bytes the far end holds before it stops taking more
    // (a peer that stops reading). Default: 1 MB.
    virtual void set_capacity(std::size_t bytes) = 0;

    // The far end's lines as the port sees them.
    virtual void set_carrier(bool on) = 0;
    virtual void set_cts(bool on) = 0;
    virtual void set_dsr(bool on) = 0;
    // The port's lines as the far end sees them.
    virtual bool dtr() const = 0;
    virtual bool rts() const = 0;
    virtual bool in_break() const = 0;
    // Each change of the port's break state, with the tick (ms) it happened at.
    struct BreakChange {
        bool on;
        std::uint32_t tick;
    };
    virtual std::vector<BreakChange> break_changes() const = 0;
    // How often the port has dropped DTR, as a hang-up does (closing the
    // line is not counted).
    virtual int dtr_drops() const = 0;
    // The line the port has open (true between open and close).
    virtual bool opened() const = 0;
    // The settings the port last applied.
    virtual Dcb settings() const = 0;
};

// Creates the line NAME (replacing one of that name); a port opens it as
// "mem:NAME".
std::shared_ptr<Line> create(const std::string& name);
// Joins two new lines as a null-modem cable.
void null_modem(const std::string& a, const std::string& b);
void remove(const std::string& name);

}  // namespace mem

}  // namespace serial
