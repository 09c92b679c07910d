// The Kermit packet reader on arbitrary line input: its first byte chooses
// the block check, a 7-bit line and the prefixes in force; the rest arrives on
// the line. Every packet the reader accepts is decoded as data, as a text, as
// Send-Init parameters and as attributes, and must read back the same after
// this side sends it again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xfer/kermit/packet.h"
#include "xfer/kermit/transaction.h"
#include "xfer/link.h"

namespace {

// A line that delivers the given bytes and keeps what is written; its clock
// runs only while the reader waits, so a wait for bytes that never come ends
// at once.
class InputLink : public xfer::Link {
public:
    explicit InputLink(std::string in) : in_(std::move(in)) {}
    bool write(const std::uint8_t* data, int n) override {
        out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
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
        if (pending() == 0) clock_ += static_cast<std::uint32_t>(ms);
        return pending() > 0;
    }
    void purge_input() override { pos_ = in_.size(); }
    void drain_output(int) override {}
    bool carrier() override { return true; }
    std::uint32_t now_ms() override { return clock_; }
    int yield() override { return xfer::ABORT_NONE; }
    void pause(int ms) override { clock_ += static_cast<std::uint32_t>(ms); }
    int abort_state() override { return xfer::ABORT_NONE; }
    void set_abort_state(int) override {}

    std::string out;

private:
    std::string in_;
    std::size_t pos_ = 0;
    std::uint32_t clock_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    InputLink line(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    xfer::NullProgress quiet;
    xfer::KermitParams params;
    params.parity = (mode & 0x04) ? 2 : 0;
    params.timeout = 1;
    params.max_long_packet = (mode & 0x40) ? 9024 : 1024;
    xfer::kerm_reset(line, quiet, params);
    auto& k = xfer::kerm_link();
    k.check_used = 1 + (mode & 3) % 3;
    k.rpt_on = mode & 0x08;
    k.hibit_on = mode & 0x10;
    k.binary = (mode & 0x20) ? 0 : 1;

    std::FILE* sink = std::fopen("/dev/null", "wb");
    while (line.pending() > 0 || k.rx_ahead_pos < k.rx_ahead_len) {
        int len = 0, seq = 0;
        std::string field;
        const int type = xfer::kerm_read_packet(len, seq, field);
        if (type == 0) continue;
        if (len != static_cast<int>(field.size()) || seq < -32 || seq > 223) std::abort();
        k.file = sink;
        xfer::kerm_decode_data(reinterpret_cast<const std::uint8_t*>(field.data()), len);
        k.file = nullptr;
        (void)xfer::kerm_decode_text(field);
        (void)xfer::kerm_attr_time(xfer::kerm_parse_attrs(field).date);

        // Sent again and read back, the packet is the same.
        const xfer::KermLink saved = k;
        if (seq >= 0 && seq < 64 && len <= 1000) {
            InputLink echo("");
            k.link = &echo;
            k.terminator = k.rx_terminator;
            k.pad_count = 0;
            k.check_used = k.rx_check;
            xfer::kerm_send_packet(type, seq, field);
            InputLink back_line(echo.out);
            k.link = &back_line;
            k.rx_ahead_pos = k.rx_ahead_len = 0;
            int len2 = 0, seq2 = 0;
            std::string back;
            if (xfer::kerm_read_packet(len2, seq2, back) != type || back != field || seq2 != seq) std::abort();
        }
        k = saved;

        xfer::kerm_peer_params(reinterpret_cast<const std::uint8_t*>(field.data()), len);
        (void)xfer::kerm_local_params();
        k = saved;
    }
    std::fclose(sink);
    return 0;
}
