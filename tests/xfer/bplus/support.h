#pragma once
// What the B-Plus tests share: a progress sink that records and answers, the
// terminal's receive path as far as B-Plus is concerned, a link that watches
// carrier as the transfer dialog does, files and data.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "xfer/bplus/packet.h"
#include "xfer/bplus/transfer.h"
#include "xfer/link.h"

namespace bptest {

// Records every box, message and progress report; answers boxes from a list
// (then with the first button). With `dialog` it stands for the open
// transfer dialog, else for the window that owns the boxes.
struct Recorder : xfer::Progress {
    bool dialog = false;
    std::vector<std::string> boxes;     // "caption|text"
    std::vector<int> box_flags;
    std::vector<std::string> messages;
    std::deque<int> answers;
    std::string file_name;
    std::int64_t last_bytes = -1;
    std::vector<int> percents;
    std::function<void(std::int64_t)> on_bytes;

    bool has_dialog() override { return dialog; }
    void file(std::string_view name, std::int64_t) override { file_name = std::string(name); }
    void bytes(std::int64_t count) override {
        last_bytes = count;
        if (on_bytes) on_bytes(count);
    }
    void percent(int value) override { percents.push_back(value); }
    void message(std::string_view text) override {
        if (!text.empty()) messages.emplace_back(text);
    }
    int box(std::string_view text, std::string_view caption, int flags) override {
        boxes.push_back(std::string(caption) + "|" + std::string(text));
        box_flags.push_back(flags);
        if (answers.empty()) return xfer::default_box_answer(flags);
        int a = answers.front();
        answers.pop_front();
        return a;
    }
    bool said(const std::string& text) const {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }
};

// The terminal's receive path while B-Plus mode is on: ENQ is answered, ESC
// I is answered, DLE "B" hands the line to the dispatcher, a DLE pair is
// dropped, every other byte is what the screen would show.
struct TerminalSide {
    TerminalSide(xfer::Link& l, xfer::Progress& o, bplus::TransferRunner r) : link(l), owner(o), run(std::move(r)) {}
    xfer::Link& link;
    xfer::Progress& owner;
    bplus::TransferRunner run;
    std::string shown;
    int dispatches = 0;
    int last_dispatch = -1;

    // Until `finished` says so once the line has been quiet for quiet_ms.
    void serve(const std::function<bool()>& finished, int quiet_ms = 50) {
        bool dle = false, esc = false;
        for (;;) {
            if (!link.wait_input(quiet_ms)) {
                if (finished()) return;
                continue;
            }
            std::uint8_t c = 0;
            if (link.read(&c, 1) != 1) continue;
            if (c == bplus::ENQ) {
                bplus::bp_answer_enq(bplus::bp_pdb());
                dle = false;
                continue;
            }
            if (c == bplus::DLE) {
                dle = !dle;
                continue;
            }
            if (c == 'B' && dle) {
                dle = false;
                last_dispatch = bplus::bp_dispatch(owner, run);
                ++dispatches;
                continue;
            }
            dle = false;
            if (esc && c == 'I') {
                esc = false;
                bplus::bp_identify();
                continue;
            }
            esc = c == 0x1B;
            shown += static_cast<char>(c);
        }
    }
};

// Carrier watch as the transfer dialog keeps it: once carrier is gone, the
// abort state is "carrier lost".
class WatchedLink : public xfer::Link {
public:
    explicit WatchedLink(xfer::Link& inner) : in_(inner) {}
    bool write(const std::uint8_t* d, int n) override { return in_.write(d, n); }
    int pending() override { return in_.pending(); }
    int read(std::uint8_t* b, int m) override { return in_.read(b, m); }
    bool wait_input(int ms) override {
        const std::uint32_t start = now_ms();
        for (;;) {
            if (yield() != xfer::ABORT_NONE) return false;
            const int left = ms - static_cast<int>(now_ms() - start);
            if (left <= 0) return false;
            if (in_.wait_input(std::min(left, 20))) return true;
        }
    }
    void purge_input() override { in_.purge_input(); }
    void drain_output(int ms) override { in_.drain_output(ms); }
    bool carrier() override { return in_.carrier(); }
    std::uint32_t now_ms() override { return in_.now_ms(); }
    int yield() override {
        if (!in_.carrier() && in_.abort_state() == xfer::ABORT_NONE) in_.set_abort_state(xfer::ABORT_CARRIER);
        return in_.abort_state();
    }
    void pause(int ms) override { in_.pause(ms); }
    int abort_state() override { return in_.abort_state(); }
    void set_abort_state(int s) override { in_.set_abort_state(s); }

private:
    xfer::Link& in_;
};

// Bytes of every value, control characters and 0x80..0x9F included.
inline std::string pattern(std::size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>((x >> 16) & 0xFF);
    }
    return s;
}

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return "<missing>";
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

// A directory of its own, removed with what it holds.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/nrk-bplus-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

}  // namespace bptest
