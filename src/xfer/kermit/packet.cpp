#include "xfer/kermit/packet.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "xfer/link.h"

namespace xfer {

namespace {

thread_local KermLink kl;

// Characters between the mark and the terminator that a received packet may
// have: the longest extended packet this side announces plus its header, and
// never less than what 1024-character packets need.
int rx_capacity() { return std::max(1040, std::min(kl.params.max_long_packet, KERM_MAX_LONG) + 16); }

bool printable_prefix(int c) { return (c >= 0x21 && c <= 0x3F) || (c >= 0x61 && c <= 0x7E); }

int ch(const std::uint8_t* p, int n) { return kl.seven_bit ? (p[n] & 0x7F) : p[n]; }

// Bytes until the yield that keeps the program alive about every tenth of a
// second of line time (the first count at which rate / count is exactly 100).
int pace_for(std::uint32_t baud) {
    if (baud < 100) return 0;
    std::uint32_t k = baud / 101 + 1;
    return baud / k == 100 ? static_cast<int>(k) : 0;
}

// Hands a whole packet to the line, yielding at the pace of the line.
void put_paced(const std::string& out) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(out.data());
    int left = static_cast<int>(out.size());
    if (kl.pace_bytes <= 0) {
        // A packet the line refuses is not offered again: the peer's check
        // rejects what arrived, and the retry rules send it anew.
        kl.link->write(p, left);
        return;
    }
    while (left > 0) {
        int n = std::min(left, kl.pace_bytes - kl.pace_count);
        kl.link->write(p, n);
        p += n;
        left -= n;
        kl.pace_count += n;
        if (kl.pace_count >= kl.pace_bytes) {
            kl.link->yield();
            kl.pace_count = 0;
        }
    }
}

// The next byte of the file as the wire should carry it, or -1.
int next_file_byte() {
    if (kl.lf_pending) {
        kl.lf_pending = false;
        kl.last_read = '\n';
        return '\n';
    }
    if (!kl.file) return -1;
    int c = std::fgetc(kl.file);
    if (c == EOF) {
        if (std::ferror(kl.file)) kl.read_error = true;
        return -1;
    }
    ++kl.bytes;
    // Text goes out with CR LF line ends; a file of this machine ends its
    // lines with LF alone.
    if (!kl.binary && kl.params.line_end == KERM_LINES_LF && c == '\n' && kl.last_read != '\r') {
        kl.lf_pending = true;
        kl.last_read = '\r';
        return '\r';
    }
    kl.last_read = c;
    return c;
}

void encode_byte(std::string& out, int t) {
    const int t7 = t & 0x7F;
    if (kl.hibit_on && (t & 0x80)) {
        out += static_cast<char>(kl.hibit_prefix);
        t &= 0x7F;
    }
    if (t7 < 0x20 || t7 == 0x7F) {
        out += static_cast<char>(kl.own_ctl_prefix);
        t = ctl(t);
    } else if (t7 == kl.own_ctl_prefix || (kl.hibit_on && t7 == kl.hibit_prefix) ||
               (kl.rpt_on && t7 == kl.rpt_prefix)) {
        out += static_cast<char>(kl.own_ctl_prefix);
    }
    out += static_cast<char>(t);
}

// Calls put(byte, count) for each decoded group; stops (false) when put does.
template <class Put>
bool decode(const std::uint8_t* d, int len, Put put) {
    for (int i = 0; i < len; ++i) {
        int c = d[i];
        int count = 1;
        if (kl.rpt_on && c == kl.rpt_prefix) {
            if (++i >= len) break;
            count = std::max(1, unchar(d[i]));
            if (++i >= len) break;
            c = d[i];
        }
        bool hi = false;
        if (kl.hibit_on && c == kl.hibit_prefix) {
            hi = true;
            if (++i >= len) break;
            c = d[i];
        }
        if (c == kl.ctl_prefix) {
            if (++i >= len) break;
            c = d[i];
            const int c7 = c & 0x7F;
            if ((c7 >= 0x40 && c7 <= 0x5F) || c7 == 0x3F) c = ctl(c);
        }
        if (hi) c |= 0x80;
        if (!put(c, count)) return false;
    }
    return true;
}

}  // namespace

KermLink& kerm_link() { return kl; }

void kerm_reset(Link& link, Progress& progress, const KermitParams& params) {
    KermLink fresh;
    fresh.link = &link;
    fresh.progress = &progress;
    fresh.params = params;
    fresh.params.max_packet = std::clamp(params.max_packet, 10, 94);
    fresh.params.max_long_packet = std::clamp(params.max_long_packet, 0, KERM_MAX_LONG);
    fresh.params.timeout = std::clamp(params.timeout, 1, 94);
    fresh.params.pad_count = std::clamp(params.pad_count, 0, 94);
    fresh.seven_bit = params.parity != 0;
    fresh.pace_bytes = pace_for(params.baud);
    fresh.timeout = fresh.params.timeout;
    fresh.rx_terminator = params.eol;
    fresh.own_ctl_prefix = params.ctl_prefix;
    fresh.check_wanted = std::clamp(params.block_check, 1, 3);
    fresh.long_enabled = fresh.params.max_long_packet > 0 ? 1 : 0;
    fresh.attr_enabled = params.attributes ? 1 : 0;
    // The record holds a read-ahead buffer: assign the fields, not the array.
    std::FILE* open_file = kl.file;
    kl = fresh;
    if (open_file) std::fclose(open_file);
}

// ------------------------------------------------------------------ checks --

int kerm_check2(const std::uint8_t* text, int n) {
    unsigned s = 0;
    for (int i = 0; i < n; ++i) s += static_cast<unsigned>(ch(text, i));
    return static_cast<int>(s & 07777);
}

int kerm_check1(const std::uint8_t* text, int n) {
    int s = kerm_check2(text, n);
    return (s + ((s >> 6) & 3)) & 63;
}

int kerm_crc(const std::uint8_t* text, int n) {
    unsigned crc = 0;
    for (int i = 0; i < n; ++i) {
        unsigned c = static_cast<unsigned>(ch(text, i));
        crc = (crc >> 4) ^ (((crc ^ c) & 15) * 0x1081);
        crc = (crc >> 4) ^ (((crc ^ (c >> 4)) & 15) * 0x1081);
    }
    return static_cast<int>(crc & 0xFFFF);
}

// ----------------------------------------------------------------- packets --

void kerm_send_packet(int type, int seq, int len, const std::uint8_t* data) {
    std::string out;
    out.reserve(static_cast<std::size_t>(len) + 16 + kl.pad_count);
    out.append(static_cast<std::size_t>(kl.pad_count), static_cast<char>(kl.pad_char));
    const std::size_t start = out.size() + 1;  // LEN
    out += static_cast<char>(KERM_SOH);
    const int c = len + kl.check_used;
    if (c + 2 <= 94) {
        out += static_cast<char>(tochar(c + 2));
        out += static_cast<char>(tochar(seq));
        out += static_cast<char>(type);
    } else {
        out += ' ';
        out += static_cast<char>(tochar(seq));
        out += static_cast<char>(type);
        out += static_cast<char>(tochar(c / 95));
        out += static_cast<char>(tochar(c % 95));
        out += static_cast<char>(tochar(kerm_check1(reinterpret_cast<const std::uint8_t*>(out.data()) + start, 5)));
    }
    if (len > 0) out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
    const auto* body = reinterpret_cast<const std::uint8_t*>(out.data()) + start;
    const int body_len = static_cast<int>(out.size() - start);
    switch (kl.check_used) {
    case 1: out += static_cast<char>(tochar(kerm_check1(body, body_len))); break;
    case 2: {
        int s = kerm_check2(body, body_len);
        out += static_cast<char>(tochar((s >> 6) & 63));
        out += static_cast<char>(tochar(s & 63));
        break;
    }
    case 3: {
        int k = kerm_crc(body, body_len);
        out += static_cast<char>(tochar((k >> 12) & 15));
        out += static_cast<char>(tochar((k >> 6) & 63));
        out += static_cast<char>(tochar(k & 63));
        break;
    }
    default: break;
    }
    out += static_cast<char>(kl.terminator);
    put_paced(out);
}

namespace {
// Bytes the packet being collected still needs (at least 1): reading no
// further than that leaves what follows the last packet on the line.
thread_local int rx_want = 1;
}  // namespace

int kerm_read_byte(std::uint32_t deadline) {
    for (;;) {
        if (kl.rx_ahead_pos < kl.rx_ahead_len) return kl.rx_ahead[kl.rx_ahead_pos++];
        const std::int32_t left = static_cast<std::int32_t>(deadline - kl.link->now_ms());
        if (left <= 0 || kl.link->abort_state() != ABORT_NONE) return 256;
        const int want = std::clamp(rx_want, 1, static_cast<int>(sizeof kl.rx_ahead));
        int n = kl.link->read(kl.rx_ahead, want);
        if (n > 0) {
            kl.rx_ahead_pos = 0;
            kl.rx_ahead_len = n;
            continue;
        }
        kl.link->wait_input(std::min<std::int32_t>(left, 100));
    }
}

namespace {
// Reads the characters between the mark and the terminator as a packet with
// the given check type; false when the length or the check is wrong.
bool parse_packet(const std::uint8_t* buf, int n, int check, int& len, int& seq, std::string& data) {
    if (n < 3 || check < 1 || check > 3) return false;
    const int lenc = unchar(buf[0]);
    int start = 0, dlen = 0;
    if (lenc == 0) {
        if (n < 6) return false;
        if (buf[5] != tochar(kerm_check1(buf, 5))) return false;
        dlen = 95 * unchar(buf[3]) + unchar(buf[4]) - check;
        start = 6;
    } else if (lenc < 3) {
        return false;
    } else {
        dlen = lenc - check - 2;
        start = 3;
    }
    if (dlen < 0 || start + dlen + check > n) return false;
    const std::uint8_t* chk = buf + start + dlen;
    const int span = start + dlen;
    bool good = false;
    switch (check) {
    case 1: good = chk[0] == tochar(kerm_check1(buf, span)); break;
    case 2: good = ((unchar(chk[0]) << 6) | unchar(chk[1])) == kerm_check2(buf, span); break;
    case 3: good = ((unchar(chk[0]) << 12) | (unchar(chk[1]) << 6) | unchar(chk[2])) == kerm_crc(buf, span); break;
    }
    if (!good) return false;
    seq = unchar(buf[1]);
    len = dlen;
    kl.rx_len = dlen;
    data.assign(reinterpret_cast<const char*>(buf) + start, static_cast<std::size_t>(dlen));
    return true;
}
}  // namespace

int kerm_read_packet(int& len, int& seq, std::string& data) {
    Link& link = *kl.link;
    const std::uint32_t deadline = link.now_ms() + static_cast<std::uint32_t>(kl.timeout) * 1000u;
    rx_want = 1;
    for (;;) {
        int c = kerm_read_byte(deadline);
        if (c == 256) return 0;
        if ((c & 0x7F) == KERM_SOH) break;
    }
    const int cap = rx_capacity();
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(cap));
    int n = 0;
    std::uint32_t last_yield = link.now_ms();
    for (;;) {
        // What is left of this packet, once its length is known.
        int total = 0;
        if (n >= 1) {
            // Normal: LEN counts what follows it; extended: six header
            // characters and LENX1/LENX2's count. Then the terminator.
            int l = unchar(buf[0]);
            if (l > 0) total = 1 + l + 1;
            else if (l < 0) total = 0;
            else if (n >= 5) total = 6 + 95 * unchar(buf[3]) + unchar(buf[4]) + 1;
            else total = 5;
        }
        rx_want = total > n ? total - n : 1;
        int c = kerm_read_byte(deadline);
        if (c == 256) return 0;
        if (c == KERM_SOH) {
            n = 0;
            continue;
        }
        if (c == kl.rx_terminator) break;
        if (n >= cap) return 0;  // longer than anything announced: not a packet
        buf[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(c);
        if ((n & 63) == 0 && link.now_ms() - last_yield >= 100) {
            link.yield();
            last_yield = link.now_ms();
        }
    }
    rx_want = 1;
    if (parse_packet(buf.data(), n, kl.check_used, len, seq, data)) {
        kl.rx_check = kl.check_used;
        return buf[2];
    }
    // A Send-Init and its acknowledgement always carry the type-1 check, also
    // when the sender repeats its Send-Init after this side has gone over to
    // the agreed check (the acknowledgement was lost).
    if (kl.check_used != 1 && n >= 3 && buf[2] == 'S' && parse_packet(buf.data(), n, 1, len, seq, data)) {
        kl.rx_check = 1;
        return 'S';
    }
    return 0;
}

void kerm_drain_input() {
    Link& link = *kl.link;
    kl.rx_ahead_pos = kl.rx_ahead_len = 0;
    std::uint8_t sink[512];
    for (;;) {
        // A quiet quarter of a second ends it. An abort in force must not cut
        // the wait short: the drain is what lets an error packet be heard.
        const std::uint32_t start = link.now_ms();
        for (;;) {
            if (link.pending() > 0) break;
            const std::int32_t left = 250 - static_cast<std::int32_t>(link.now_ms() - start);
            if (left <= 0) break;
            if (link.abort_state() == ABORT_NONE) {
                link.wait_input(left);
            } else {
                link.yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int32_t>(left, 10)));
            }
        }
        if (link.pending() == 0) return;
        while (link.read(sink, sizeof sink) > 0) {
        }
    }
}

// ---------------------------------------------------------------- encoding --

int kerm_encode_data(std::string& out) {
    out.clear();
    if (kl.at_eof) return -1;
    int t;
    if (kl.held_flag) {
        t = kl.held_byte;
        kl.held_flag = false;
    } else {
        t = next_file_byte();
        if (t < 0) {
            kl.at_eof = true;
            return -1;
        }
    }
    const int full = kl.peer_max - 12;
    for (;;) {
        int n = 0;
        if (kl.rpt_on) {
            auto next = [&] {
                int b = next_file_byte();
                if (b < 0) {
                    kl.at_eof = true;
                    return 0xFF;
                }
                return b;
            };
            int r = 0;
            n = next();
            while (n == t && !kl.at_eof) {
                if (++r == 94) break;
                n = next();
            }
            if (r == 94 || r >= 2) {
                out += static_cast<char>(kl.rpt_prefix);
                out += static_cast<char>(tochar(r == 94 ? 94 : r + 1));
                encode_byte(out, t);
            } else {
                encode_byte(out, t);
                if (r == 1) encode_byte(out, t);
            }
        } else {
            encode_byte(out, t);
        }
        if (static_cast<int>(out.size()) >= full) {
            if (kl.rpt_on && !kl.at_eof) {
                kl.held_byte = n;
                kl.held_flag = true;
            }
            return static_cast<int>(out.size());
        }
        if (kl.rpt_on) {
            if (kl.at_eof) return static_cast<int>(out.size());
            t = n;
        } else {
            t = next_file_byte();
            if (t < 0) {
                kl.at_eof = true;
                return static_cast<int>(out.size());
            }
        }
    }
}

int kerm_decode_data(const std::uint8_t* data, int len) {
    if (!kl.file) return 0;
    const bool text = !kl.binary;
    const bool crlf = kl.params.line_end == KERM_LINES_CRLF;
    bool ok = decode(data, len, [&](int c, int count) {
        for (int i = 0; i < count; ++i) {
            if (text) {
                // Lines arrive ending in CR LF; this machine's end of line is
                // written in their place.
                if (c == '\r') continue;
                if (c == '\n' && crlf) {
                    if (std::fputc('\r', kl.file) == EOF) return false;
                    ++kl.bytes;
                }
            }
            if (std::fputc(c, kl.file) == EOF) return false;
            ++kl.bytes;
        }
        return true;
    });
    return ok && !std::ferror(kl.file) ? 1 : 0;
}

std::string kerm_encode_text(std::string_view text) {
    std::string out;
    for (unsigned char c : text) encode_byte(out, c);
    return out;
}

std::string kerm_decode_text(std::string_view field) {
    std::string out;
    decode(reinterpret_cast<const std::uint8_t*>(field.data()), static_cast<int>(field.size()), [&](int c, int count) {
        out.append(static_cast<std::size_t>(count), static_cast<char>(c));
        return out.size() < 4096;
    });
    return out;
}

// -------------------------------------------------------------- parameters --

std::string kerm_local_params() {
    const KermitParams& p = kl.params;
    std::string s;
    s += static_cast<char>(tochar(p.max_packet));
    s += static_cast<char>(tochar(p.timeout));
    s += static_cast<char>(tochar(p.pad_count));
    s += static_cast<char>(ctl(p.pad_char));
    s += static_cast<char>(tochar(p.eol));
    s += static_cast<char>(kl.own_ctl_prefix);
    if (kl.seven_bit || kl.hibit_on) {
        s += '&';
        if (printable_prefix(kl.hibit_prefix) || kl.hibit_prefix == 'Y') kl.hibit_on = true;
    } else {
        s += 'Y';
    }
    s += static_cast<char>('0' + kl.check_wanted);
    s += '~';
    s += static_cast<char>(tochar(kl.attr_bit * kl.attr_enabled + kl.long_bit * kl.long_enabled));
    s += ' ';
    s += static_cast<char>(tochar(p.max_long_packet / 95));
    s += static_cast<char>(tochar(p.max_long_packet % 95));
    return s;
}

void kerm_peer_params(const std::uint8_t* p, int rx_len) {
    // A field the peer left out reads as the NUL after its data.
    auto at = [&](int i) -> int { return i < rx_len ? p[i] : 0; };
    kl.peer_max = unchar(at(0));
    // A time-out of 0 (none) or less keeps this side's own: a wait without end
    // would leave a lost packet unanswered for ever.
    if (int t = unchar(at(1)); t > 0) kl.timeout = t;
    kl.pad_count = std::max(0, unchar(at(2)));
    kl.pad_char = static_cast<std::uint8_t>(ctl(at(3)));
    int eol = unchar(at(4));
    kl.terminator = static_cast<std::uint8_t>(eol > 0 ? eol : 13);
    kl.ctl_prefix = static_cast<std::uint8_t>(at(5) ? at(5) : '#');

    if (rx_len > 6) {
        const int q = p[6];
        kl.hibit_prefix = static_cast<std::uint8_t>(q);
        if (printable_prefix(q)) {
            kl.hibit_on = true;
        } else if (q == 'Y' && (kl.seven_bit || kl.hibit_on)) {
            kl.hibit_on = true;
            kl.hibit_prefix = '&';
        } else {
            kl.hibit_on = false;
        }
    } else {
        kl.hibit_on = false;
    }

    if (rx_len > 7) {
        const int c = p[7];
        kl.check_wanted = (c >= '1' && c <= '3') ? c - '0' : 1;
    } else {
        kl.check_wanted = 1;
    }

    if (rx_len > 8) {
        const int r = p[8];
        kl.rpt_prefix = static_cast<std::uint8_t>(r);
        kl.rpt_on = (r >= 0x21 && r <= 0x3E) || (r >= 0x60 && r <= 0x7E);
    } else {
        kl.rpt_on = false;
    }

    kl.capas_last = 9;
    if (rx_len > 9) {
        const int k = unchar(p[9]);
        kl.attr_on = (k & kl.attr_bit) && kl.attr_enabled ? 1 : 0;
        kl.long_on = (k & kl.long_bit) && kl.long_enabled ? 1 : 0;
        kl.win_on = 0;
        while ((unchar(at(kl.capas_last)) & 1) && kl.capas_last <= rx_len) ++kl.capas_last;
    } else {
        kl.attr_on = kl.long_on = kl.win_on = 0;
    }

    if (kl.long_on && kl.capas_last + 2 < rx_len) {
        const int hi = unchar(p[kl.capas_last + 2]);
        // A field that ends before the low part counts it as 0.
        const int lo = kl.capas_last + 3 < rx_len ? unchar(p[kl.capas_last + 3]) : 0;
        kl.peer_max = std::min(95 * hi + lo, KERM_MAX_SEND);
    }
    if (kl.peer_max < 10) kl.peer_max = 80;
}

}  // namespace xfer
