// The XMODEM and YMODEM receivers on arbitrary line input: the first byte
// chooses XMODEM with checksum or CRC, YMODEM or YMODEM-G; the rest arrives
// on the line. Whatever arrives, nothing is created outside the download
// directory, an XMODEM file is whole blocks long, and a YMODEM file is never
// longer than the blocks that could have carried it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "xfer/link.h"
#include "xfer/xymodem/xymodem.h"

namespace {

namespace fs = std::filesystem;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// A line that delivers the given bytes and keeps what is written. Its clock
// runs only while the receiver waits; once the input is spent and a long
// while has passed on that clock, the user aborts (YMODEM would ask again
// for ever).
class InputLink : public xfer::Link {
public:
    explicit InputLink(std::string in) : in_(std::move(in)) {}
    bool write(const std::uint8_t* /*data*/, int n) override {
        written += static_cast<std::size_t>(n);
        return true;
    }
    int pending() override { return static_cast<int>(in_.size() - pos_); }
    int read(std::uint8_t* buf, int max) override {
        int n = std::min(max, pending());
        std::memcpy(buf, in_.data() + pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return n;
    }
    bool wait_input(int ms) override {
        if (pending() == 0) clock_ += static_cast<std::uint32_t>(ms > 0 ? ms : 1);
        return pending() > 0 && yield() == xfer::ABORT_NONE;
    }
    void purge_input() override { pos_ = in_.size(); }
    void drain_output(int) override {}
    bool carrier() override { return true; }
    std::uint32_t now_ms() override { return clock_; }
    int yield() override {
        if (abort_ == xfer::ABORT_NONE && pending() == 0 && clock_ > 600000) abort_ = xfer::ABORT_USER;
        return abort_;
    }
    void pause(int ms) override { clock_ += static_cast<std::uint32_t>(ms > 0 ? ms : 1); }
    int abort_state() override { return abort_; }
    void set_abort_state(int s) override { abort_ = s; }

    std::size_t written = 0;

private:
    std::string in_;
    std::size_t pos_ = 0;
    std::uint32_t clock_ = 0;
    int abort_ = xfer::ABORT_NONE;
};

std::string make_base() {
    static std::string base;
    if (base.empty()) {
        char tmpl[] = "/tmp/nrk-fuzz-xy-XXXXXX";
        base = mkdtemp(tmpl);
        // Gone with the run.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(make_base(), ec);
        });
    }
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int mode = data[0] % 4;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string base = make_base();
    const std::string dir = base + "/in";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);

    InputLink line(input);
    xfer::NullProgress quiet;
    int result = 0;
    if (mode < 2)
        result = xfer::xmodem_receive(line, quiet, dir + "/OUT", mode == 1 ? xfer::XMODEM_CRC : 0);
    else
        result = xfer::ymodem_receive(line, quiet, dir, mode == 3);
    check(result >= -1 && result <= 1);

    // Nothing beside the download directory; inside it, plain files only.
    int beside = 0;
    for (auto& e : fs::directory_iterator(base)) (void)e, ++beside;
    check(beside == 1);
    std::uintmax_t total = 0;
    for (auto& e : fs::directory_iterator(dir)) {
        check(e.is_regular_file());
        const std::uintmax_t n = e.file_size();
        if (mode < 2) check(n % 128 == 0);
        total += n;
    }
    // Every stored byte came in a block on the line.
    check(total <= input.size());
    return 0;
}
