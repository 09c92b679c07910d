#include "xfer/memlink.h"

#include <algorithm>
#include <chrono>

namespace xfer {

// ------------------------------------------------------------------ Tamper --

Tamper& Tamper::drop_at(std::set<std::uint64_t> offsets) {
    drop_.insert(offsets.begin(), offsets.end());
    return *this;
}
Tamper& Tamper::drop_range(std::uint64_t from, std::uint64_t count) {
    drop_ranges_.emplace_back(from, count);
    return *this;
}
Tamper& Tamper::flip_at(std::set<std::uint64_t> offsets) {
    flip_.insert(offsets.begin(), offsets.end());
    return *this;
}
Tamper& Tamper::duplicate_range(std::uint64_t from, std::uint64_t count) {
    dup_ranges_.emplace_back(from, count);
    return *this;
}
Tamper& Tamper::flip_rate(double p, std::uint32_t seed) {
    flip_rate_ = p;
    rng_.seed(seed);
    return *this;
}
Tamper& Tamper::drop_write(std::set<std::uint64_t> write_numbers) {
    drop_writes_.insert(write_numbers.begin(), write_numbers.end());
    return *this;
}
Tamper& Tamper::custom(std::function<std::string(std::string_view, std::uint64_t)> fn) {
    custom_ = std::move(fn);
    return *this;
}

std::string Tamper::apply(std::string_view chunk) {
    const std::uint64_t base = offset_;
    offset_ += chunk.size();
    if (drop_writes_.count(writes_++)) return {};
    std::string out;
    out.reserve(chunk.size());
    std::string dup;  // bytes of a duplicated range, sent once it ends
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const std::uint64_t at = base + i;
        std::uint8_t c = static_cast<std::uint8_t>(chunk[i]);
        bool lost = drop_.count(at) > 0;
        for (auto& [from, count] : drop_ranges_)
            if (at >= from && at < from + count) lost = true;
        if (flip_.count(at)) c ^= 1;
        if (flip_rate_ > 0 && coin(rng_) < flip_rate_) c ^= 1;
        if (!lost) out.push_back(static_cast<char>(c));
        for (auto& [from, count] : dup_ranges_) {
            if (at >= from && at < from + count) {
                dup.push_back(static_cast<char>(c));
                if (at == from + count - 1) {
                    out += dup;
                    dup.clear();
                }
            }
        }
    }
    out += dup;  // a range the chunk cut short is repeated at its end
    if (custom_) out = custom_(out, base);
    return out;
}

// -------------------------------------------------------------------- ends --

class MemCable::End : public Link {
public:
    End(MemCable& c, int side) : c_(c), side_(side) {}

    bool write(const std::uint8_t* data, int n) override {
        if (n <= 0) return true;
        std::unique_lock<std::mutex> lk(c_.mu_);
        Pipe& p = c_.pipe_[side_];
        if (c_.cut_) return false;
        std::string got = p.tamper.apply(std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n)));
        // A slow reader holds the writer back, as a full transmit queue would.
        c_.cv_.wait_for(lk, std::chrono::seconds(10), [&] { return c_.cut_ || p.q.size() < c_.capacity_; });
        if (c_.cut_) return false;
        p.q.insert(p.q.end(), got.begin(), got.end());
        p.log += got;
        c_.cv_.notify_all();
        return true;
    }

    int pending() override {
        std::lock_guard<std::mutex> lk(c_.mu_);
        return static_cast<int>(in().q.size());
    }

    int read(std::uint8_t* buf, int max) override {
        std::lock_guard<std::mutex> lk(c_.mu_);
        Pipe& p = in();
        int n = static_cast<int>(std::min<std::size_t>(p.q.size(), max > 0 ? static_cast<std::size_t>(max) : 0));
        std::copy_n(p.q.begin(), n, buf);
        p.q.erase(p.q.begin(), p.q.begin() + n);
        if (n) c_.cv_.notify_all();
        return n;
    }

    bool wait_input(int ms) override {
        std::unique_lock<std::mutex> lk(c_.mu_);
        c_.cv_.wait_for(lk, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                        [&] { return !in().q.empty() || abort_.load() != ABORT_NONE; });
        return !in().q.empty();
    }

    void purge_input() override {
        std::lock_guard<std::mutex> lk(c_.mu_);
        in().q.clear();
        c_.cv_.notify_all();
    }

    void drain_output(int ms) override {
        std::unique_lock<std::mutex> lk(c_.mu_);
        c_.cv_.wait_for(lk, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                        [&] { return c_.cut_ || c_.pipe_[side_].q.empty(); });
    }

    bool carrier() override {
        std::lock_guard<std::mutex> lk(c_.mu_);
        return c_.carrier_ && !c_.cut_;
    }

    std::uint32_t now_ms() override {
        using namespace std::chrono;
        static const auto start = steady_clock::now();
        return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
    }

    int yield() override { return abort_.load(); }

    void pause(int ms) override {
        std::unique_lock<std::mutex> lk(c_.mu_);
        c_.cv_.wait_for(lk, std::chrono::milliseconds(ms < 0 ? 0 : ms), [&] { return abort_.load() != ABORT_NONE; });
    }

    int abort_state() override { return abort_.load(); }
    void set_abort_state(int state) override {
        abort_.store(state);
        c_.cv_.notify_all();
    }

private:
    Pipe& in() { return c_.pipe_[1 - side_]; }
    MemCable& c_;
    int side_;
    std::atomic<int> abort_{ABORT_NONE};
};

MemCable::MemCable() {
    ends_[0] = new End(*this, A_TO_B);
    ends_[1] = new End(*this, B_TO_A);
}

MemCable::~MemCable() {
    delete ends_[0];
    delete ends_[1];
}

Link& MemCable::a() { return *ends_[0]; }
Link& MemCable::b() { return *ends_[1]; }

Tamper& MemCable::tamper(Direction d) {
    std::lock_guard<std::mutex> lk(mu_);
    return pipe_[d].tamper;
}

void MemCable::cut() {
    std::lock_guard<std::mutex> lk(mu_);
    cut_ = true;
    cv_.notify_all();
}

void MemCable::set_carrier(bool on) {
    std::lock_guard<std::mutex> lk(mu_);
    carrier_ = on;
    cv_.notify_all();
}

std::string MemCable::delivered(Direction d) {
    std::lock_guard<std::mutex> lk(mu_);
    return pipe_[d].log;
}

void MemCable::set_capacity(std::size_t bytes) {
    std::lock_guard<std::mutex> lk(mu_);
    capacity_ = bytes;
    cv_.notify_all();
}

}  // namespace xfer
