#pragma once
// The Kermit packet layer: one packet out, one packet in, the three block
// checks, the Send-Init parameters, and the encoding of file bytes into data
// fields (control, eighth-bit and repeat prefixes) and back.
//
// All of it works on this thread's `kerm_link` record, which a transaction
// resets (kerm_reset) before it starts.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "xfer/kermit/kermit.h"

namespace xfer {

inline int tochar(int n) { return n + 32; }
inline int unchar(int c) { return c - 32; }
inline int ctl(int c) { return c ^ 64; }

constexpr std::uint8_t KERM_SOH = 0x01;
// Longest packet this side sends, whatever the peer accepts.
constexpr int KERM_MAX_SEND = 2048;
// A longer extended length cannot be written in two length characters.
constexpr int KERM_MAX_LONG = 95 * 95 - 1;

struct KermLink {
    int seq = 0;
    int retries = 0;
    int prev_retries = 0;
    char state = 0;
    int timeout = 10;          // seconds to wait for one packet
    int pad_count = 0;         // pads sent before each packet (the peer's NPAD)
    std::uint8_t pad_char = 0;
    std::uint8_t terminator = 13;     // sent after each packet (the peer's EOL)
    std::uint8_t rx_terminator = 13;  // ends a received packet (our own EOL)
    std::uint8_t ctl_prefix = '#';    // the peer's control prefix: decoding
    std::uint8_t own_ctl_prefix = '#';  // ours: encoding
    std::uint8_t hibit_prefix = '&';
    bool hibit_on = false;
    std::uint8_t rpt_prefix = '~';
    bool rpt_on = true;
    int check_wanted = 1;
    int check_used = 1;
    int peer_max = 80;
    int capas_last = 9;
    int attr_bit = 8, attr_enabled = 1, attr_on = 0;
    int long_bit = 2, long_enabled = 1, long_on = 0;
    int win_bit = 4, win_enabled = 0, win_on = 0;
    int rx_len = 0;
    int rx_check = 1;  // the check type the last good packet carried
    int binary = 0;
    std::FILE* file = nullptr;
    std::int64_t bytes = 0;
    bool at_eof = false;
    int held_byte = 0;
    bool held_flag = false;

    // The line and where to report.
    Link* link = nullptr;
    Progress* progress = nullptr;
    KermitParams params;
    bool seven_bit = false;  // the port has parity: checks see 7 bits
    int pace_bytes = 0;      // bytes of line time between yields inside a packet; 0: none
    int pace_count = 0;      // bytes sent since the last of those yields

    // Bytes taken from the link and not yet looked at.
    std::uint8_t rx_ahead[4096];
    int rx_ahead_pos = 0, rx_ahead_len = 0;

    // The file being read: a read error (not the end), and text mode's LF that
    // follows the CR put in front of it.
    bool read_error = false;
    bool lf_pending = false;
    int last_read = -1;
};

// This thread's link record.
KermLink& kerm_link();
// Sets the start values of a transaction.
void kerm_reset(Link& link, Progress& progress, const KermitParams& params);

void kerm_send_packet(int type, int seq, int len, const std::uint8_t* data);
inline void kerm_send_packet(int type, int seq, std::string_view data) {
    kerm_send_packet(type, seq, static_cast<int>(data.size()), reinterpret_cast<const std::uint8_t*>(data.data()));
}
// The type letter of a good packet, or 0 (time-out, abort, bad length, bad check).
int kerm_read_packet(int& len, int& seq, std::string& data);
// A byte 0..255, or 256 once `deadline` (link clock) has passed or an abort is set.
int kerm_read_byte(std::uint32_t deadline);
// Drops what has been received (and read ahead) until the line is quiet for 250 ms.
void kerm_drain_input();

int kerm_check1(const std::uint8_t* text, int n);
int kerm_check2(const std::uint8_t* text, int n);
int kerm_crc(const std::uint8_t* text, int n);

// Fills `out` with the next data field from the open file; the field length,
// or -1 when the file has no more data (read_error tells a read error).
int kerm_encode_data(std::string& out);
// Writes the bytes a data field stands for to the open file: 1, or 0 when a
// write failed.
int kerm_decode_data(const std::uint8_t* data, int len);
// The same encoding for a short text (a file name, a message): every byte
// prefixed as needed, no repeat counts; and decoding back into a string.
std::string kerm_encode_text(std::string_view text);
std::string kerm_decode_text(std::string_view field);

// Send-Init parameters: this side's field (13 characters), and the peer's.
std::string kerm_local_params();
void kerm_peer_params(const std::uint8_t* data, int rx_len);

}  // namespace xfer
