#pragma once
// The devices behind the communications driver (private to the driver).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial.h"

namespace serial::detail {

// Outcome of moving bytes: n >= 0 bytes moved (0: the device has nothing now,
// or takes nothing now); Ended: the line is gone for good.
struct Io {
    static constexpr long Ended = -1;
    long n = 0;
    unsigned error = 0;  // CE_* bits to add to the error word
};

struct Lines {
    bool carrier = false;
    bool cts = true;
    bool dsr = false;
    bool ring = false;
};

class Device {
public:
    virtual ~Device() = default;
    // A file descriptor to watch for readiness; -1 when there is none.
    virtual int fd() const { return -1; }
    virtual Io read(std::uint8_t* buf, std::size_t n) = 0;
    // Takes bytes for the line; returns how many of buf it took.
    virtual Io write(const std::uint8_t* buf, std::size_t n) = 0;
    // Bytes that go out ahead of those taken by write() (XON, XOFF).
    virtual Io write_urgent(const std::uint8_t* buf, std::size_t n) { return write(buf, n); }
    // True while the device still holds bytes taken by write() but not yet
    // given to the system.
    virtual bool pending_output() const { return false; }
    // Applies the settings. Returns 0 or an OpenError. soft_frame is set when
    // the device carries 8 bits unchanged, so the driver must do data bits and
    // parity itself.
    virtual int apply(const Dcb& dcb, bool& soft_frame) = 0;
    virtual Lines lines() = 0;
    // True when lines() asks the system (the driver then asks less often).
    virtual bool lines_cost() const { return false; }
    virtual void set_dtr(bool on) = 0;
    virtual void set_rts(bool on) = 0;
    virtual void set_break(bool on) = 0;
    // Drops whatever the system holds received for the line.
    virtual void discard_input() {}
    // The line has ended (closed by the far end, failed, program exited).
    virtual bool ended() const = 0;
    // The carrier comes up once the line is open (a connection, a program):
    // the driver sees the rise as a carrier change.
    virtual bool connects() const { return false; }
    // The device hands RTS/CTS flow to the system (no need to drive RTS).
    virtual bool hardware_flow() const { return false; }
    // Gives bytes still held a moment to go out, then releases the device.
    virtual void shutdown() {}
};

// Opens a device by its mapping. Returns nullptr and sets err to an OpenError.
std::unique_ptr<Device> open_device(std::string_view where, int& err);
std::unique_ptr<Device> open_mem_device(std::string_view name, int& err);
// The Hayes modem ("modem:"); its calls are sockets handed to adopt_socket.
std::unique_ptr<Device> open_modem_device(std::string_view where, int& err);
// A connected socket as a TCP line (telnet: with telnet framing); the device
// owns the descriptor from here on.
std::unique_ptr<Device> adopt_socket(int fd, bool telnet);

// System calls made by the devices (for the benchmark).
extern std::uint64_t syscalls;

std::uint32_t now_ms();

}  // namespace serial::detail
