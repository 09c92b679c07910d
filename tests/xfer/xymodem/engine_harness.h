#pragma once
// What the engine tests share: a link whose clock runs fast (so the
// protocols' 10- and 15-second waits pass in a moment) and which can watch
// carrier the way the transfer dialog does, and a progress sink that records
// what an engine showed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "xfer/link.h"

namespace xytest {

class FastLink : public xfer::Link {
public:
    // Time inside the engine runs `speed` times faster than real time.
    explicit FastLink(xfer::Link& inner, int speed = 10, bool watch_carrier = false)
        : in_(inner), speed_(speed), watch_(watch_carrier) {}

    bool write(const std::uint8_t* data, int n) override {
        const bool ok = in_.write(data, n);
        written_ += static_cast<std::uint64_t>(n);
        if (after_write) after_write(written_);
        return ok;
    }
    // Called after each write with the count written so far (for faults that
    // must strike at one point of a transfer, from the writer's own thread).
    std::function<void(std::uint64_t)> after_write;
    int pending() override { return in_.pending(); }
    int read(std::uint8_t* buf, int max) override { return in_.read(buf, max); }
    bool wait_input(int ms) override {
        return slices(ms, [&](int slice) { return in_.wait_input(slice); });
    }
    void purge_input() override { in_.purge_input(); }
    void drain_output(int ms) override { in_.drain_output(real(ms)); }
    bool carrier() override { return in_.carrier(); }
    std::uint32_t now_ms() override { return in_.now_ms() * static_cast<std::uint32_t>(speed_); }
    // The carrier watch of the transfer dialog: carrier gone means abort -1.
    // A transfer still running at the watchdog's time is aborted as a user
    // would, so a fault shows as a failed test, not a hung one.
    int yield() override {
        if (watch_ && in_.abort_state() == xfer::ABORT_NONE && !in_.carrier())
            in_.set_abort_state(xfer::ABORT_CARRIER);
        if (in_.abort_state() == xfer::ABORT_NONE && std::chrono::steady_clock::now() > watchdog_)
            in_.set_abort_state(xfer::ABORT_USER);
        return in_.abort_state();
    }
    void pause(int ms) override {
        slices(ms, [&](int slice) {
            in_.pause(slice);
            return false;
        });
    }
    int abort_state() override { return in_.abort_state(); }
    void set_abort_state(int state) override { in_.set_abort_state(state); }

private:
    int real(int ms) const { return ms <= 0 ? 0 : std::max(1, ms / speed_); }
    // Waits in short real slices, yielding between them as the window does.
    template <class F>
    bool slices(int ms, F wait) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(real(ms));
        for (;;) {
            if (yield() != xfer::ABORT_NONE) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            if (wait(static_cast<int>(std::min<long long>(left, 5)))) return true;
        }
    }

    xfer::Link& in_;
    std::uint64_t written_ = 0;
    std::chrono::steady_clock::time_point watchdog_ = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int speed_;
    bool watch_;
};

// A dialog that keeps what it was shown.
class Recorder : public xfer::Progress {
public:
    explicit Recorder(bool dialog = true) : dialog_(dialog) {}
    bool has_dialog() override { return dialog_; }
    void file(std::string_view name, std::int64_t size) override {
        std::lock_guard<std::mutex> lk(mu_);
        files.emplace_back(name);
        sizes.push_back(size);
    }
    void bytes(std::int64_t count) override {
        std::lock_guard<std::mutex> lk(mu_);
        byte_counts.push_back(count);
        events.push_back("bytes " + std::to_string(count));
    }
    void percent(int value) override {
        std::lock_guard<std::mutex> lk(mu_);
        percents.push_back(value);
    }
    void message(std::string_view text) override {
        std::lock_guard<std::mutex> lk(mu_);
        messages.emplace_back(text);
        events.push_back("message " + std::string(text));
    }
    int box(std::string_view text, std::string_view caption, int flags) override {
        std::lock_guard<std::mutex> lk(mu_);
        boxes.push_back(std::string(caption) + ": " + std::string(text));
        return xfer::default_box_answer(flags);
    }
    bool said(const std::string& prefix) const {
        for (auto& m : messages)
            if (m.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }
    std::string all_messages() const {
        std::string out;
        for (auto& m : messages) out += "[" + m + "]";
        return out;
    }

    std::vector<std::string> files, messages, boxes;
    std::vector<std::string> events;  // byte counts and messages, in order
    std::vector<std::int64_t> sizes, byte_counts;
    std::vector<int> percents;

private:
    bool dialog_;
    std::mutex mu_;
};

// Deterministic file contents that are not all alike: block numbers, control
// characters and 0xFF all occur.
inline std::string pattern(std::size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    std::uint32_t x = 2463534242u ^ seed;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace xytest
