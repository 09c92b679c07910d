#pragma once
// An in-memory null modem for running engines against each other: two Links,
// each end on its own thread. What one end writes arrives at the other after
// passing a Tamper, which can drop, flip, duplicate or hold back bytes.
//
//     xfer::MemCable cable;
//     cable.tamper(xfer::MemCable::A_TO_B).flip_at({5000});
//     std::thread rx([&] { result_b = run_receiver(cable.b()); });
//     result_a = run_sender(cable.a());
//     rx.join();
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "xfer/link.h"

namespace xfer {

// Changes bytes on their way through one direction of a MemCable. Offsets
// count the bytes written into that direction since the cable was made.
class Tamper {
public:
    // Bytes at these offsets are lost.
    Tamper& drop_at(std::set<std::uint64_t> offsets);
    // The bytes [from, from + count) are lost.
    Tamper& drop_range(std::uint64_t from, std::uint64_t count);
    // Bytes at these offsets arrive with bit 0 inverted.
    Tamper& flip_at(std::set<std::uint64_t> offsets);
    // The bytes [from, from + count) arrive twice (the copy right after them).
    Tamper& duplicate_range(std::uint64_t from, std::uint64_t count);
    // Each byte is flipped with this probability (seeded, so runs repeat).
    Tamper& flip_rate(double p, std::uint32_t seed = 1);
    // Each write() call is one unit ("packet"): the n-th write (counting from
    // 0) is lost whole.
    Tamper& drop_write(std::set<std::uint64_t> write_numbers);
    // Any change of one's own: called with each written chunk and the offset of
    // its first byte; returns what arrives.
    Tamper& custom(std::function<std::string(std::string_view chunk, std::uint64_t offset)> fn);

    // Applies the above to one write.
    std::string apply(std::string_view chunk);
    std::uint64_t written() const { return offset_; }

private:
    std::set<std::uint64_t> drop_, flip_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> drop_ranges_, dup_ranges_;
    std::set<std::uint64_t> drop_writes_;
    double flip_rate_ = 0;
    std::mt19937 rng_{1};
    std::function<std::string(std::string_view, std::uint64_t)> custom_;
    std::uint64_t offset_ = 0;
    std::uint64_t writes_ = 0;
};

class MemCable {
public:
    enum Direction { A_TO_B = 0, B_TO_A = 1 };

    MemCable();
    ~MemCable();
    MemCable(const MemCable&) = delete;
    MemCable& operator=(const MemCable&) = delete;

    Link& a();
    Link& b();
    Tamper& tamper(Direction d);

    // Drops carrier on both ends (the cable is cut): writes are lost from now on.
    void cut();
    // Both ends see carrier until cut() (default on).
    void set_carrier(bool on);
    // Everything written into one direction so far, after tampering (what the
    // far end was given), for checks.
    std::string delivered(Direction d);
    // A write blocks while the far end holds this many unread bytes (a slow
    // reader); default 1 MiB.
    void set_capacity(std::size_t bytes);

    class End;

private:
    struct Pipe {
        std::deque<std::uint8_t> q;
        std::string log;
        Tamper tamper;
    };
    std::mutex mu_;
    std::condition_variable cv_;
    Pipe pipe_[2];
    bool carrier_ = true;
    bool cut_ = false;
    std::size_t capacity_ = 1u << 20;
    End* ends_[2];
    friend class End;
};

}  // namespace xfer
