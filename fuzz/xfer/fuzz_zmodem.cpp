// Arbitrary bytes from the line into the ZMODEM readers: the header and
// subpacket readers on their own, the whole receiver (which also parses the
// file offer and writes files), and the sender reading the reverse channel.
// The first byte chooses the mode and the layer's settings; the rest is the
// line. Time is simulated, so every wait for a byte that never comes ends at
// once.
//
// Checks: no crash, no read or write out of bounds, subpackets never longer
// than the reader's limit plus one, received files never outside their
// directory.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "xfer/link.h"
#include "xfer/zmodem/zframe.h"
#include "xfer/zmodem/zmodem.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// A line that delivers the fuzz input and swallows what is written.
class InputLink : public xfer::Link {
public:
    InputLink(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool write(const std::uint8_t*, int) override { return true; }
    int pending() override { return static_cast<int>(size_ - at_); }
    int read(std::uint8_t* buf, int max) override {
        std::size_t n = std::min<std::size_t>(size_ - at_, max > 0 ? static_cast<std::size_t>(max) : 0);
        std::copy_n(data_ + at_, n, buf);
        at_ += n;
        return static_cast<int>(n);
    }
    bool wait_input(int ms) override {
        if (at_ < size_) return true;
        clock_ += static_cast<std::uint32_t>(ms > 0 ? ms : 1);
        return false;
    }
    void purge_input() override { at_ = size_; }
    void drain_output(int) override {}
    bool carrier() override { return true; }
    std::uint32_t now_ms() override { return clock_ += 1; }
    int yield() override { return xfer::ABORT_NONE; }
    void pause(int ms) override { clock_ += static_cast<std::uint32_t>(ms > 0 ? ms : 1); }
    int abort_state() override { return xfer::ABORT_NONE; }
    void set_abort_state(int) override {}

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::uint32_t clock_ = 0;
};

std::string g_root;

void frames(InputLink& link, std::uint8_t mode) {
    xfer::NullProgress progress;
    using namespace xfer::zmodem;
    ZmLink z(link, progress, (mode & 2) ? Side::sender : Side::receiver);
    z.escape_all = (mode & 4) != 0;
    z.rx_timeout = 1;
    std::uint8_t buf[1026 + 16];
    for (int guard = 0; guard < 100000; ++guard) {
        Header hdr;
        int t = z.zgethdr(hdr);
        if (t == TIMEOUT) return;
        if (t == ZDATA || t == ZFILE || t == ZSINIT || t == ZCOMMAND) {
            for (;;) {
                const int max = (mode & 8) ? 32 : 1024;
                int r = z.zrdata(buf, max);
                check(z.rx_count >= 0 && z.rx_count <= max + 1);
                if (r != GOTCRCG && r != GOTCRCQ) break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/fuzz-zmodem-XXXXXX";
    char* d = ::mkdtemp(tmpl);
    if (!d) std::abort();
    g_root = d;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_root, ec);
    });
    std::filesystem::create_directories(g_root + "/in");
    std::filesystem::create_directories(g_root + "/out");
    std::FILE* f = std::fopen((g_root + "/in/send.bin").c_str(), "wb");
    for (int i = 0; i < 3000; ++i) std::fputc(i * 7, f);
    std::fclose(f);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    InputLink link(data + 1, size - 1);
    xfer::NullProgress progress;
    switch (mode & 3) {
    case 0:
    case 2: frames(link, mode); break;
    case 1: {
        const std::string out = g_root + "/out";
        xfer::zreceive_files(link, progress, out, (mode >> 2) & 1, nullptr);
        for (const auto& e : std::filesystem::directory_iterator(out)) {
            check(e.path().parent_path() == out);
            std::filesystem::remove(e.path());
        }
        for (const auto& e : std::filesystem::directory_iterator(g_root)) {
            auto n = e.path().filename().string();
            check(n == "in" || n == "out");
        }
        break;
    }
    default: xfer::zsend_files(link, progress, g_root + "/in/send.bin", false); break;
    }
    return 0;
}
