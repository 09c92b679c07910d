#pragma once
// What XMODEM and YMODEM share on the line: the control characters, the two
// block checks, and reading, purging and cancelling through a Link.
#include <cstdint>
#include <cstdio>
#include <string>

#include "xfer/link.h"

namespace xfer::xymodem {

constexpr std::uint8_t SOH = 0x01;
constexpr std::uint8_t STX = 0x02;
constexpr std::uint8_t EOT = 0x04;
constexpr std::uint8_t ACK = 0x06;
constexpr std::uint8_t NAK = 0x15;
constexpr std::uint8_t CAN = 0x18;
constexpr std::uint8_t CRC_START = 'C';
constexpr std::uint8_t G_START = 'G';

// A byte run shifted through the XMODEM CRC (polynomial 0x1021, start 0,
// most significant bit first, no final inversion). The result equals shifting
// the data and then two zero bytes through the bit-wise register.
std::uint16_t crc16(const std::uint8_t* data, int n, std::uint16_t crc = 0);
// The sum of the bytes, modulo 256.
std::uint8_t checksum(const std::uint8_t* data, int n);

// Lays out one block: header byte, number, its complement, the data, then the
// checksum or the CRC (high byte first). Returns the length.
int frame_block(std::uint8_t* out, std::uint8_t header, std::uint8_t number, const std::uint8_t* data, int size,
                bool crc);

// `xm_read_byte`: one byte within `seconds`, keeping the program alive while
// none is there. 1 with the byte; -1 when the time has passed or an abort is
// pending.
int xm_read_byte(Link& link, int seconds, std::uint8_t& out);

// Reads n bytes, each within per_byte_ms of the one before, yielding at least
// every 100 ms. Returns how many arrived (n unless a wait ran out or an abort
// came).
int read_exact(Link& link, std::uint8_t* out, int n, int per_byte_ms);

// Writes a run (a block: the transmit queue takes it in one piece unless the
// line is slow), yielding at least every 100 ms while it goes out. False when
// the line would not take it.
bool write_yielding(Link& link, const std::uint8_t* data, int n);

// Reads and throws away what is waiting.
void discard_pending(Link& link);

// `xm_purge_send`: throws away everything that arrives until nine polls in a
// row, 250 ms apart, found the line quiet, then sends the byte. False when
// the line would not take it.
bool xm_purge_send(Link& link, std::uint8_t byte);

// `drain_input`: waits 250 ms at a time, throwing away what came, until one
// wait found nothing.
void drain_input(Link& link);

// Four CAN bytes: the far end stops.
void send_cancel(Link& link);

// `xm_read_block`: up to size bytes of the file. The count (0 at the end of
// the file), or -1 when the file could not be read.
int xm_read_block(std::FILE* file, std::uint8_t* buffer, int size);

// A message with up to two values, printf-formatted (the program's own texts).
template <class... A>
std::string format_message(const char* fmt, A... args) {
    char buf[300];
    if constexpr (sizeof...(A) == 0) {
        std::snprintf(buf, sizeof buf, "%s", fmt);
    } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(buf, sizeof buf, fmt, args...);
#pragma GCC diagnostic pop
    }
    return buf;
}

}  // namespace xfer::xymodem
