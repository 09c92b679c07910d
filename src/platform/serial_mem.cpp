// In-memory lines: a far end that a test holds, or two lines joined as a
// null-modem cable so that two ports talk to each other in one process.
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "platform/serial_device.h"

namespace serial {
namespace {

// Simulates serial lines in memory, with no system device behind them. A State is one line, shared
// by two views: Far is the end a test holds, and MemDevice is the end the driver opens by name
// through the registry. Bytes sent by Far wait in to_port until the device reads them, and device
// writes collect in from_port. If two states are joined as peers, a write goes into the other's
// to_port instead, and each side's DTR and RTS appear as the other's input lines.
struct State {
    std::deque<std::uint8_t> to_port;
    // Grows as bytes are read or discarded, so positions in errors stay valid while the front of
    // the queue moves.
    std::uint64_t to_port_base = 0;  // stream position of to_port.front()
    std::deque<std::pair<std::uint64_t, unsigned>> errors;  // (stream position, CE bits)
    std::string from_port;
    std::size_t sent_total = 0;
    std::size_t capacity = 1 << 20;
    bool carrier = false, cts = true, dsr = false;
    bool dtr = false, rts = false, brk = false;
    std::vector<mem::Line::BreakChange> breaks;
    int dtr_drops = 0;
    bool opened = false;
    Dcb dcb;
    // Weak because two joined lines point at each other; strong pointers would keep both alive
    // forever.
    std::weak_ptr<State> peer;
    // Tells a device still open on this state that the line is gone: its reads and writes then
    // return Ended.
    bool removed = false;
};

std::map<std::string, std::shared_ptr<State>>& registry() {
    static std::map<std::string, std::shared_ptr<State>> r;
    return r;
}

class Far : public mem::Line {
public:
    explicit Far(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::string take() override {
        std::string out;
        out.swap(s_->from_port);
        return out;
    }
    std::size_t sent_count() const override { return s_->sent_total; }
    void send(std::string_view bytes) override { s_->to_port.insert(s_->to_port.end(), bytes.begin(), bytes.end()); }
    void send_error(unsigned ce_bits) override {
        // Stamps the error with the position of the next byte to be sent. With a base of 10 and 5
        // bytes waiting it gets 15, so it shows up after those 5 have been read.
        s_->errors.emplace_back(s_->to_port_base + s_->to_port.size(), ce_bits);
    }
    void set_capacity(std::size_t bytes) override { s_->capacity = bytes; }
    void set_carrier(bool on) override { s_->carrier = on; }
    void set_cts(bool on) override { s_->cts = on; }
    void set_dsr(bool on) override { s_->dsr = on; }
    bool dtr() const override { return s_->opened && s_->dtr; }
    bool rts() const override { return s_->opened && s_->rts; }
    bool in_break() const override { return s_->brk; }
    std::vector<BreakChange> break_changes() const override { return s_->breaks; }
    int dtr_drops() const override { return s_->dtr_drops; }
    bool opened() const override { return s_->opened; }
    Dcb settings() const override { return s_->dcb; }

private:
    std::shared_ptr<State> s_;
};

class MemDevice : public detail::Device {
public:
    explicit MemDevice(std::shared_ptr<State> s) : s_(std::move(s)) { s_->opened = true; }
    ~MemDevice() override { release(); }

    detail::Io read(std::uint8_t* buf, std::size_t n) override {
        detail::Io r;
        if (s_->removed) return {detail::Io::Ended, CE_IOE};
        std::size_t got = 0;
        while (got < n) {
            std::uint64_t pos = s_->to_port_base;
            // Errors that are due are merged into one result. For "ab", an error, then "cd", a
            // read of 10 returns 4 bytes with the error bits; a read of 2 returns "ab" clean, and
            // the next read carries the error.
            if (!s_->errors.empty() && s_->errors.front().first <= pos) {
                r.error |= s_->errors.front().second;
                s_->errors.pop_front();
                continue;
            }
            if (s_->to_port.empty()) break;
            std::size_t run = std::min(n - got, s_->to_port.size());
            // The run stops at the next error. That error lies beyond pos here, so the run is at
            // least one byte and the loop moves on.
            if (!s_->errors.empty())
                run = std::min<std::size_t>(run, static_cast<std::size_t>(s_->errors.front().first - pos));
            std::copy_n(s_->to_port.begin(), run, buf + got);
            s_->to_port.erase(s_->to_port.begin(), s_->to_port.begin() + static_cast<long>(run));
            s_->to_port_base += run;
            got += run;
        }
        r.n = static_cast<long>(got);
        return r;
    }

    detail::Io write(const std::uint8_t* buf, std::size_t n) override {
        if (s_->removed) return {detail::Io::Ended, CE_IOE};
        if (auto peer = s_->peer.lock()) {
            // Takes just what fits: with a capacity of 10 and 8 bytes waiting, a write of 5
            // accepts 2. If the capacity was lowered below what already waits, the room is 0
            // rather than a wrapped subtraction.
            std::size_t room = peer->to_port.size() < s_->capacity ? s_->capacity - peer->to_port.size() : 0;
            n = std::min(n, room);
            peer->to_port.insert(peer->to_port.end(), buf, buf + n);
        } else {
            std::size_t room = s_->from_port.size() < s_->capacity ? s_->capacity - s_->from_port.size() : 0;
            n = std::min(n, room);
            s_->from_port.append(reinterpret_cast<const char*>(buf), n);
        }
        s_->sent_total += n;
        return {static_cast<long>(n), 0};
    }

    int apply(const Dcb& dcb, bool& soft_frame) override {
        s_->dcb = dcb;
        soft_frame = true;
        return 0;
    }

    detail::Lines lines() override {
        detail::Lines l;
        if (auto peer = s_->peer.lock()) {
            // Crosses the wires as a null-modem cable does: the peer's DTR gives carrier and DSR,
            // its RTS gives CTS. A closed peer shows all three as off.
            bool up = peer->opened && peer->dtr;
            l.carrier = up;
            l.dsr = up;
            l.cts = peer->opened && peer->rts;
        } else {
            l.carrier = s_->carrier;
            l.cts = s_->cts;
            l.dsr = s_->dsr;
        }
        return l;
    }

    void set_dtr(bool on) override {
        // Counts only changes from on to off. release() clears dtr directly, so closing the port
        // adds nothing here.
        if (s_->dtr && !on) ++s_->dtr_drops;
        s_->dtr = on;
    }
    void set_rts(bool on) override { s_->rts = on; }
    void set_break(bool on) override {
        // Repeating the present state is ignored, so breaks records real changes only.
        if (on == s_->brk) return;
        s_->brk = on;
        s_->breaks.push_back({on, detail::now_ms()});
    }
    void discard_input() override {
        // The base moves past the discarded bytes, so errors sent later get positions that still
        // match the stream.
        s_->to_port_base += s_->to_port.size();
        s_->to_port.clear();
        s_->errors.clear();
    }
    bool ended() const override { return s_->removed; }
    void shutdown() override { release(); }

private:
    void release() {
        s_->opened = false;
        s_->dtr = s_->rts = false;
    }
    std::shared_ptr<State> s_;
};

}  // namespace

namespace mem {

std::shared_ptr<Line> create(const std::string& name) {
    auto s = std::make_shared<State>();
    auto& r = registry();
    // A line of the same name is replaced, not reused. A device open on the old state sees its
    // end, while the new state starts empty and can be opened at once.
    if (auto it = r.find(name); it != r.end()) it->second->removed = true;
    r[name] = s;
    return std::make_shared<Far>(s);
}

void null_modem(const std::string& a, const std::string& b) {
    create(a);
    create(b);
    auto& r = registry();
    r[a]->peer = r[b];
    r[b]->peer = r[a];
}

void remove(const std::string& name) {
    auto& r = registry();
    if (auto it = r.find(name); it != r.end()) {
        // Marked before it leaves the registry, because an open device or a Far may still hold the
        // state.
        it->second->removed = true;
        r.erase(it);
    }
}

}  // namespace mem

namespace detail {

std::unique_ptr<Device> open_mem_device(std::string_view name, int& err) {
    auto& r = registry();
    auto it = r.find(std::string(name));
    if (it == r.end()) {
        err = ERR_NO_DEVICE;
        return nullptr;
    }
    // One device at a time may hold a line. The flag is set by the MemDevice constructor and
    // cleared by shutdown or destruction, after which the name can be opened again.
    if (it->second->opened) {
        err = ERR_BUSY;
        return nullptr;
    }
    return std::make_unique<MemDevice>(it->second);
}

}  // namespace detail
}  // namespace serial
