#include "cli/transfer_line.h"

#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/serial.h"

namespace cli {

namespace {

// Roomier queues than the window's port: the engines write whole blocks and
// the driver moves them to the device in fewer calls.
constexpr int QUEUE_SIZE = 16384;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string open_failure(const std::string& port, int code) {
    switch (code) {
    case serial::ERR_NO_DEVICE:
        if (starts_with(port, "tcp:") || starts_with(port, "telnet:"))
            return "no connection (HOST:PORT unknown, or nothing answers there)";
        if (starts_with(port, "exec:")) return "no program to run";
        if (dosfile::exists(port)) return "not a serial device or terminal";
        return "no such device";
    case serial::ERR_BUSY: return "in use by another program, or not ours to open";
    case serial::ERR_BAUDRATE: return "the device cannot run at that rate";
    case serial::ERR_DEFAULT: return "the device refused its settings";
    case serial::ERR_MEMORY: return "no memory for its queues";
    default: return "cannot be opened (error " + std::to_string(code) + ")";
    }
}

}  // namespace

int open_transfer_line(const std::string& port, const LineSettings& settings, std::string& error) {
    if (port.empty()) {
        error = "no port given";
        return -1;
    }
    if (port.rfind("mem:", 0) == 0) {
        error = port + ": not a port here";  // in-memory lines belong to tests
        return -1;
    }
    const int id = serial::open("NRK", port, QUEUE_SIZE, QUEUE_SIZE);
    if (id < 0) {
        error = port + ": " + open_failure(port, id);
        return -1;
    }
    serial::Dcb dcb;
    if (!serial::get_state(id, dcb)) {
        serial::close(id);
        error = port + ": cannot read the line's settings";
        return -1;
    }
    dcb.baud_rate = settings.baud;
    dcb.byte_size = settings.parity == serial::NOPARITY ? 8 : 7;
    dcb.parity = settings.parity;
    dcb.stop_bits = serial::ONESTOPBIT;
    dcb.binary = true;
    dcb.out_x = dcb.in_x = false;
    dcb.null_discard = false;
    dcb.outx_cts_flow = dcb.outx_dsr_flow = false;
    dcb.rts_flow = dcb.dtr_flow = false;
    dcb.parity_check = false;
    dcb.pe_char = false;
    if (!serial::set_state(dcb)) {
        serial::close(id);
        error = port + ": the line refused " + std::to_string(settings.baud) + " bits per second or its framing";
        return -1;
    }
    return id;
}

ConsoleLink::ConsoleLink(int comm_id, bool connection)
    : SerialLink(comm_id),
      interrupts_seen_(0),
      connection_(connection),
      carrier_watch_(!connection && serial::carrier(comm_id)) {}

void ConsoleLink::take_interrupt() {
    // Each interrupt is turned into an abort once: an engine that clears the
    // abort state to finish its own clean-up keeps it cleared.
    const unsigned now = console::interrupts();
    if (now == interrupts_seen_) return;
    interrupts_seen_ = now;
    interrupted_ = true;
    set_abort_state(xfer::ABORT_USER);
}

int ConsoleLink::abort_state() {
    take_interrupt();
    return SerialLink::abort_state();
}

int ConsoleLink::yield() {
    take_interrupt();
    if (SerialLink::abort_state() == xfer::ABORT_NONE) {
        const bool lost = connection_ ? serial::ended(id_) && pending() == 0 : carrier_watch_ && !carrier();
        if (lost) {
            line_lost_ = true;
            set_abort_state(xfer::ABORT_CARRIER);
        }
    }
    return SerialLink::abort_state();
}

}  // namespace cli
