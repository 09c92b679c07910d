#pragma once
// Driving the transfer dialogs from a test: steps that run from a timer while
// a dialog (and the engine inside it) runs, a Kermit packet made by hand, and
// the tools the real peers need.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/events.h"

namespace xfertest {

inline bool on_path(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Steps run in order from a 10 ms timer, each once its condition holds: what
// a user does while the transfer runs. The timer fires inside the engine's
// yields, as the user's clicks would arrive.
class Steps {
public:
    using Cond = std::function<bool()>;
    using Act = std::function<void()>;

    Steps() = default;
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;
    ~Steps() { stop(); }

    Steps& when(Cond cond, Act act) {
        steps_.push_back({std::move(cond), std::move(act)});
        return *this;
    }
    void start() {
        if (timer_) return;
        timer_ = ui::set_timer_proc(10, [this] {
            if (busy_) return;  // an action that waits delivers this timer again
            while (next_ < steps_.size() && steps_[next_].cond()) {
                busy_ = true;
                Act act = steps_[next_++].act;
                act();
                busy_ = false;
            }
        });
    }
    void stop() {
        if (timer_) ui::kill_timer_proc(timer_);
        timer_ = 0;
    }
    bool done() const { return next_ == steps_.size(); }
    std::size_t reached() const { return next_; }

private:
    struct Step {
        Cond cond;
        Act act;
    };
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int timer_ = 0;
    bool busy_ = false;
};

// A Kermit packet with a one-character block check (what a sender uses until
// the Send-Init exchange agrees on more).
inline std::string kermit_packet(char type, int seq, const std::string& data) {
    auto tochar = [](int x) { return static_cast<char>(x + 32); };
    std::string body;
    body += tochar(static_cast<int>(data.size()) + 3);
    body += tochar(seq & 63);
    body += type;
    body += data;
    unsigned s = 0;
    for (unsigned char c : body) s += c;
    std::string p = "\x01" + body;
    p += tochar(static_cast<int>((s + ((s & 192) >> 6)) & 63));
    p += '\r';
    return p;
}

}  // namespace xfertest
