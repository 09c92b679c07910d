// Arbitrary bytes from the line into the B-Plus packet reader. The first two
// bytes choose the engine's state (plain B or B-Plus, checksum or CRC, a
// small or the first buffer, packets of ours waiting for acknowledgement,
// the last sequence and the receive flags); the rest is what arrives. A
// transport-parameter packet is negotiated, a failure packet answered.
// Whatever comes, the received length stays within the buffer, the ring
// within its five entries, the buffer sizes within what was offered, and
// every block goes back (the sanitizers see the rest).
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "xfer/bplus/packet.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t flags = data[1];
    std::deque<int> in(data + 2, data + size);
    int live = 0;
    bplus::Pdb* p = bplus::BP_Create_PDB(
        [&live](std::size_t n) -> void* {
            ++live;
            return std::calloc(1, n);
        },
        [&live](void* b) {
            --live;
            std::free(b);
        });
    check(p != nullptr);
    p->read_byte = [&in](int) {
        if (in.empty()) return -1;
        const int c = in.front();
        in.pop_front();
        return c;
    };
    std::size_t written = 0;
    p->write_byte = [&written](int) {
        ++written;
        return 1;
    };
    check(bplus::bp_reset(p, mode & 1, 5) == 1);
    p->check_method = (mode >> 1) & 1;
    if (mode & 4) {
        p->buffer_size = 129;
        check(bplus::bp_alloc_buffers(p) == 1);
    }
    p->send_window = ((mode >> 3) & 3) % 3;
    for (int i = 0; i < ((mode >> 5) & 3); ++i) {
        p->send_buf[0] = 'N';
        p->send_buf[1] = static_cast<std::uint8_t>(i);
        if (!bplus::bp_send_data(2, p)) break;
    }
    p->recv_seq = flags % 10;
    const int offered = p->buffer_size;
    for (int round = 0; !in.empty() && round < 64; ++round) {
        bplus::bp_get_packet(1, round == 0 && (flags & 0x10), (flags >> 5) & 1, (flags >> 6) & 1, p);
        check(p->recv_len >= 0 && p->recv_len <= p->buffer_size);
        check(p->outstanding >= 0 && p->outstanding <= bplus::RING_SIZE);
        if (p->status != bplus::ST_PACKET || p->recv_len < 1) continue;
        if (p->recv_buf[0] == '+') {
            bplus::bp_negotiate(p);
            check(p->buffer_size >= 129 && p->buffer_size <= offered);
            check(p->send_window >= 0 && p->send_window <= 2);
        } else if (p->recv_buf[0] == 'T' && (flags & 0x80)) {
            bplus::bp_send_failure('N', "Unexpected packet type", p);
        }
        check(p->outstanding <= bplus::RING_SIZE);
    }
    bplus::bp_destroy_pdb(p);
    check(live == 0);
    return 0;
}
