#include "xfer/xymodem/xm_line.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace xfer::xymodem {

namespace {

// The program is kept alive at least this often while bytes move.
constexpr std::uint32_t YIELD_EVERY_MS = 100;
// Longest piece handed to the link at once; a whole block fits.
constexpr int WRITE_PIECE = 3 + 1024 + 2;
constexpr int PURGE_POLL_MS = 250;
constexpr int PURGE_QUIET_POLLS = 9;

constexpr std::array<std::uint16_t, 256> make_crc_table() {
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t r = static_cast<std::uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b) r = static_cast<std::uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : (r << 1));
        t[static_cast<std::size_t>(i)] = r;
    }
    return t;
}
constexpr auto CRC_TABLE = make_crc_table();

}  // namespace

std::uint16_t crc16(const std::uint8_t* data, int n, std::uint16_t crc) {
    for (int i = 0; i < n; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ CRC_TABLE[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

std::uint8_t checksum(const std::uint8_t* data, int n) {
    unsigned sum = 0;
    for (int i = 0; i < n; ++i) sum += data[i];
    return static_cast<std::uint8_t>(sum);
}

int frame_block(std::uint8_t* out, std::uint8_t header, std::uint8_t number, const std::uint8_t* data, int size,
                bool crc) {
    out[0] = header;
    out[1] = number;
    out[2] = static_cast<std::uint8_t>(~number);
    std::memcpy(out + 3, data, static_cast<std::size_t>(size));
    int n = 3 + size;
    if (crc) {
        const std::uint16_t c = crc16(data, size);
        out[n++] = static_cast<std::uint8_t>(c >> 8);
        out[n++] = static_cast<std::uint8_t>(c);
    } else {
        out[n++] = checksum(data, size);
    }
    return n;
}

int xm_read_byte(Link& link, int seconds, std::uint8_t& out) {
    const std::uint32_t start = link.now_ms();
    const std::uint32_t limit = static_cast<std::uint32_t>(seconds) * 1000u;
    for (;;) {
        if (link.read(&out, 1) == 1) return 1;
        if (link.abort_state() != ABORT_NONE) return -1;
        const std::uint32_t gone = link.now_ms() - start;
        if (gone >= limit) return -1;
        link.wait_input(static_cast<int>(limit - gone));
    }
}

int read_exact(Link& link, std::uint8_t* out, int n, int per_byte_ms) {
    int have = 0;
    std::uint32_t last_byte = link.now_ms();
    std::uint32_t last_yield = last_byte;
    while (have < n) {
        const int got = link.read(out + have, n - have);
        const std::uint32_t now = link.now_ms();
        if (got > 0) {
            have += got;
            last_byte = now;
            if (now - last_yield >= YIELD_EVERY_MS) {
                link.yield();
                last_yield = now;
            }
            continue;
        }
        if (link.abort_state() != ABORT_NONE) break;
        const std::uint32_t gone = now - last_byte;
        if (gone >= static_cast<std::uint32_t>(per_byte_ms)) break;
        link.wait_input(per_byte_ms - static_cast<int>(gone));  // yields
        last_yield = link.now_ms();
    }
    return have;
}

bool write_yielding(Link& link, const std::uint8_t* data, int n) {
    std::uint32_t last_yield = link.now_ms();
    while (n > 0) {
        const int piece = std::min(n, WRITE_PIECE);
        if (!link.write(data, piece)) return false;
        data += piece;
        n -= piece;
        const std::uint32_t now = link.now_ms();
        if (now - last_yield >= YIELD_EVERY_MS) {
            link.yield();
            last_yield = now;
        }
    }
    return true;
}

void discard_pending(Link& link) {
    std::uint8_t junk[1024];
    while (link.read(junk, sizeof junk) > 0) {
    }
}

bool xm_purge_send(Link& link, std::uint8_t byte) {
    discard_pending(link);
    for (int quiet = 0; quiet < PURGE_QUIET_POLLS;) {
        link.pause(PURGE_POLL_MS);
        if (link.pending() > 0) {
            discard_pending(link);
            quiet = 0;
        } else {
            ++quiet;
        }
        if (link.abort_state() != ABORT_NONE) break;  // the caller ends the transfer
    }
    return link.put(byte);
}

void drain_input(Link& link) {
    // After an abort the waits must still wait, or the far end's last block
    // would meet our cancel half-way.
    const int held = link.abort_state();
    if (held != ABORT_NONE) link.set_abort_state(ABORT_NONE);
    for (;;) {
        link.pause(PURGE_POLL_MS);
        if (link.pending() == 0) break;
        discard_pending(link);
    }
    if (held != ABORT_NONE) link.set_abort_state(held);
}

void send_cancel(Link& link) {
    const std::uint8_t cans[4] = {CAN, CAN, CAN, CAN};
    link.write(cans, 4);
}

int xm_read_block(std::FILE* file, std::uint8_t* buffer, int size) {
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), file);
    if (got < static_cast<std::size_t>(size) && std::ferror(file)) return -1;
    return static_cast<int>(got);
}

}  // namespace xfer::xymodem
