#pragma once
// A Link over a line of the communications driver (serial.h): a device, a
// pseudo-terminal, tcp:, telnet:, exec: or mem:. Waiting sleeps on the line;
// yield() only reports the abort state. The window's link (the transfer
// dialog) derives from it and keeps the program alive in yield() and the waits.
#include <atomic>

#include "xfer/link.h"

namespace xfer {

class SerialLink : public Link {
public:
    explicit SerialLink(int comm_id) : id_(comm_id) {}

    bool write(const std::uint8_t* data, int n) override;
    int pending() override;
    int read(std::uint8_t* buf, int max) override;
    bool wait_input(int ms) override;
    void purge_input() override;
    void drain_output(int ms) override;
    bool carrier() override;
    std::uint32_t now_ms() override;
    int yield() override;
    void pause(int ms) override;
    int abort_state() override { return abort_.load(); }
    void set_abort_state(int state) override { abort_.store(state); }

    int comm_id() const { return id_; }

protected:
    // Sleeps on the line up to ms (moving bytes meanwhile).
    virtual void sleep(int ms);

    int id_;
    std::atomic<int> abort_{ABORT_NONE};
};

}  // namespace xfer
