#include "xfer/zmodem/zframe.h"

#include <array>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/serial.h"
#include "xfer/serial_link.h"

namespace xfer::zmodem {

namespace {

constexpr std::array<std::uint16_t, 256> make_crc16_table() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        t[i] = static_cast<std::uint16_t>(crc);
    }
    return t;
}

constexpr std::array<std::uint32_t, 256> make_crc32_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        t[i] = crc;
    }
    return t;
}

constexpr auto kCrc16 = make_crc16_table();
constexpr auto kCrc32 = make_crc32_table();

inline std::uint16_t crc16(std::uint16_t crc, std::uint8_t c) {
    return static_cast<std::uint16_t>((crc << 8) ^ kCrc16[((crc >> 8) ^ c) & 0xFF]);
}
inline std::uint32_t crc32(std::uint32_t crc, std::uint8_t c) { return kCrc32[(crc ^ c) & 0xFF] ^ (crc >> 8); }

// How a byte with bits 5 and 6 clear goes out.
enum EscapeClass : std::uint8_t { PLAIN = 0, ALWAYS, CR_RULE, IF_ALL };

constexpr std::array<std::uint8_t, 256> make_escape_table() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if (c & 0x60) t[c] = PLAIN;
        else if (c == ZDLE || c == 0x10 || c == XON || c == XOFF || c == 0x90 || c == 0x91 || c == 0x93) t[c] = ALWAYS;
        else if (c == 0x0D || c == 0x8D) t[c] = CR_RULE;
        else t[c] = IF_ALL;
    }
    return t;
}
constexpr auto kEscape = make_escape_table();

const char* const kNames[] = {
    "Carrier Lost", "TIMEOUT", "ERROR",  "ZRQINIT", "ZRINIT", "ZSINIT", "ZACK", "ZFILE",
    "ZSKIP",        "ZNAK",    "ZABORT", "ZFIN",    "ZRPOS",  "ZDATA",  "ZEOF", "ZFERR",
    "ZCRC",         "ZCHALLENGE", "ZCOMPL", "ZCAN", "ZFREECNT", "ZCOMMAND", "ZSTDERR", "xxxxx",
};

const char kHex[] = "0123456789abcdef";

// How long the end of a session waits for its last bytes to leave.
constexpr int LAST_BYTES_MS = 2000;

// NRK_ZTRACE=1 in the environment writes every header sent and received and
// every frame error to standard error, with the time: for looking into a
// session with a peer that goes wrong.
void trace(Link& link, Side side, const char* what, std::string_view name, std::uint32_t value) {
    static const bool on = std::getenv("NRK_ZTRACE") != nullptr;
    if (!on) return;
    std::fprintf(stderr, "%8u %s: %s %.*s %u\n", link.now_ms(), side == Side::sender ? "S" : "R", what,
                 static_cast<int>(name.size()), name.data(), value);
}

}  // namespace

std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t c) { return crc16(crc, c); }
std::uint32_t crc32_update(std::uint32_t crc, std::uint8_t c) { return crc32(crc, c); }

void stohdr(std::uint32_t pos, Header hdr) {
    hdr[ZP0] = static_cast<std::uint8_t>(pos);
    hdr[ZP1] = static_cast<std::uint8_t>(pos >> 8);
    hdr[ZP2] = static_cast<std::uint8_t>(pos >> 16);
    hdr[ZP3] = static_cast<std::uint8_t>(pos >> 24);
}

std::uint32_t rclhdr(const Header hdr) {
    return static_cast<std::uint32_t>(hdr[ZP0]) | static_cast<std::uint32_t>(hdr[ZP1]) << 8 |
           static_cast<std::uint32_t>(hdr[ZP2]) << 16 | static_cast<std::uint32_t>(hdr[ZP3]) << 24;
}

const char* frame_name(int code) {
    if (code < -3) return "xxxxx";
    if (code > 20) code = 20;
    return kNames[code + 3];
}

ZmLink::ZmLink(Link& link, Progress& progress, Side side) : link_(link), progress_(progress), side_(side) {
    out_.reserve(kFlushAt + 4096);
    last_yield_ = link_.now_ms();
}

// ------------------------------------------------------------------ output --

void ZmLink::send_raw(std::string_view bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

void ZmLink::flush() {
    if (out_.empty()) return;
    link_.write(out_.data(), static_cast<int>(out_.size()));
    out_.clear();
}

inline void ZmLink::put_escaped(std::uint8_t c) {
    switch (kEscape[c]) {
    case PLAIN: break;
    case ALWAYS: goto escape;
    case CR_RULE:
        if (escape_all || (last_sent & 0x7F) == '@') goto escape;
        break;
    case IF_ALL:
        if (escape_all) goto escape;
        break;
    }
    out_.push_back(c);
    last_sent = c;
    return;
escape:
    out_.push_back(ZDLE);
    c ^= 0x40;
    out_.push_back(c);
    last_sent = c;
}

void ZmLink::zsend_escaped(int c) { put_escaped(static_cast<std::uint8_t>(c)); }

void ZmLink::zputhex(int c) {
    out_.push_back(static_cast<std::uint8_t>(kHex[(c >> 4) & 0x0F]));
    out_.push_back(static_cast<std::uint8_t>(kHex[c & 0x0F]));
}

void ZmLink::zshhdr(int type, const Header hdr) {
    trace(link_, side_, "hex", frame_name(type), rclhdr(hdr));
    out_.push_back(ZPAD);
    out_.push_back(ZPAD);
    out_.push_back(ZDLE);
    out_.push_back(ZHEX);
    zputhex(type);
    std::uint16_t crc = crc16(0, static_cast<std::uint8_t>(type));
    for (int i = 0; i < 4; ++i) {
        zputhex(hdr[i]);
        crc = crc16(crc, hdr[i]);
    }
    zputhex(crc >> 8);
    zputhex(crc & 0xFF);
    out_.push_back('\r');
    out_.push_back('\n');
    if (type != ZFIN && type != ZACK) out_.push_back(XON);
    tx_crc32 = false;
    flush();
}

void ZmLink::zsbhdr(int type, const Header hdr) {
    trace(link_, side_, "bin", frame_name(type), rclhdr(hdr));
    out_.push_back(ZPAD);
    out_.push_back(ZDLE);
    tx_crc32 = use_crc32;
    if (use_crc32) {
        out_.push_back(ZBIN32);
        std::uint32_t crc = 0xFFFFFFFFu;
        put_escaped(static_cast<std::uint8_t>(type));
        crc = crc32(crc, static_cast<std::uint8_t>(type));
        for (int i = 0; i < 4; ++i) {
            put_escaped(hdr[i]);
            crc = crc32(crc, hdr[i]);
        }
        crc = ~crc;
        for (int i = 0; i < 4; ++i) {
            put_escaped(static_cast<std::uint8_t>(crc));
            crc >>= 8;
        }
    } else {
        out_.push_back(ZBIN);
        std::uint16_t crc = crc16(0, static_cast<std::uint8_t>(type));
        put_escaped(static_cast<std::uint8_t>(type));
        for (int i = 0; i < 4; ++i) {
            put_escaped(hdr[i]);
            crc = crc16(crc, hdr[i]);
        }
        put_escaped(static_cast<std::uint8_t>(crc >> 8));
        put_escaped(static_cast<std::uint8_t>(crc));
    }
}

void ZmLink::zsdata(const std::uint8_t* buf, int length, int frame_end) {
    // Bytes that need no escaping (bit 5 or 6 set) go straight into the
    // buffer; the rest take the escaper's rules.
    if (tx_crc32) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (int i = 0; i < length; ++i) {
            std::uint8_t c = buf[i];
            crc = crc32(crc, c);
            if (c & 0x60) {
                out_.push_back(c);
                last_sent = c;
            } else {
                put_escaped(c);
            }
        }
        out_.push_back(ZDLE);
        out_.push_back(static_cast<std::uint8_t>(frame_end));
        crc = ~crc32(crc, static_cast<std::uint8_t>(frame_end));
        for (int i = 0; i < 4; ++i) {
            put_escaped(static_cast<std::uint8_t>(crc));
            crc >>= 8;
        }
    } else {
        std::uint16_t crc = 0;
        for (int i = 0; i < length; ++i) {
            std::uint8_t c = buf[i];
            crc = crc16(crc, c);
            if (c & 0x60) {
                out_.push_back(c);
                last_sent = c;
            } else {
                put_escaped(c);
            }
        }
        out_.push_back(ZDLE);
        out_.push_back(static_cast<std::uint8_t>(frame_end));
        crc = crc16(crc, static_cast<std::uint8_t>(frame_end));
        put_escaped(static_cast<std::uint8_t>(crc >> 8));
        put_escaped(static_cast<std::uint8_t>(crc));
    }
    if (frame_end == ZCRCW) out_.push_back(XON);
    if (frame_end != ZCRCG || out_.size() >= kFlushAt) flush();
    keep_alive();
}

// ------------------------------------------------------------------- input --

void ZmLink::check_abort() {
    if (link_.abort_state() != ABORT_NONE) throw Aborted{};
}

void ZmLink::keep_alive() {
    std::uint32_t now = link_.now_ms();
    if (now - last_yield_ >= 100) {
        last_yield_ = now;
        flush();  // a slow line gets what is ready
        link_.yield();
    }
}

int ZmLink::pending() { return (rlen_ - rpos_) + link_.pending(); }

std::string ZmLink::take_read_ahead() {
    std::string out(reinterpret_cast<const char*>(rbuf_ + rpos_), static_cast<std::size_t>(rlen_ - rpos_));
    rpos_ = rlen_ = 0;
    return out;
}

int ZmLink::refill(int tenths) {
    if (side_ == Side::sender) {
        if (tenths < 10) tenths = 10;
    } else if (tenths < 2) {
        tenths = 3;
    }
    flush();
    const std::uint32_t start = link_.now_ms();
    const std::uint32_t limit = static_cast<std::uint32_t>(tenths) * 100u;
    for (;;) {
        check_abort();
        int n = link_.read(rbuf_, read_ahead_);
        if (n > 0) {
            rpos_ = 0;
            rlen_ = n;
            keep_alive();
            return rbuf_[rpos_++];
        }
        std::uint32_t gone = link_.now_ms() - start;
        if (gone >= limit) return TIMEOUT;
        link_.wait_input(static_cast<int>(limit - gone));
    }
}

int ZmLink::zread_byte(int tenths) {
    if (rpos_ < rlen_) return rbuf_[rpos_++];
    return refill(tenths);
}

int ZmLink::zread_7bit() {
    for (;;) {
        int c = zread_byte(rx_timeout);
        if (c < 0) return c;
        c &= 0x7F;
        if (c == XON || c == XOFF) continue;
        if (c == '\r' || c == '\n' || c == CAN) return c;
        if (escape_all && !(c & 0x60)) continue;
        return c;
    }
}

int ZmLink::zgethex() {
    int value = 0;
    for (int i = 0; i < 2; ++i) {
        int c = zread_7bit();
        if (c < 0) return c;
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return ERROR;
        value = (value << 4) | digit;
    }
    return value;
}

int ZmLink::zdlread() {
    int c;
    for (;;) {
        c = zread_byte(rx_timeout);
        if (c < 0 || (c & 0x60)) return c;
        if ((c & 0x7F) == XON || (c & 0x7F) == XOFF) continue;
        if (c != ZDLE) {
            if (escape_all) continue;  // an unescaped control byte is line noise here
            return c;
        }
        break;
    }
    // After ZDLE.
    c = zread_byte(rx_timeout);
    for (int cans = 0;;) {
        if (c < 0) return c;
        if (c == CAN) {
            if (++cans == 4) return GOTCAN;
            c = zread_byte(rx_timeout);
            continue;
        }
        switch (c) {
        case ZCRCE:
        case ZCRCG:
        case ZCRCQ:
        case ZCRCW: return GOTOR | c;
        case ZRUB0: return 0x7F;
        case ZRUB1: return 0xFF;
        default: break;
        }
        if ((c & 0x7F) == XON || (c & 0x7F) == XOFF || (escape_all && !(c & 0x60))) {
            c = zread_byte(rx_timeout);
            continue;
        }
        if ((c & 0x60) == 0x40) return c ^ 0x40;
        char text[40];
        std::snprintf(text, sizeof text, "Bad escape sequence %x", c);
        zshow_error(text);
        return ERROR;
    }
}

int ZmLink::zgethdr(Header hdr) {
    int garbage = garbage_base + static_cast<int>(baud > 0x7FFF0000u ? 0x7FFF0000u : baud);
    int cancount = 5;
    int c = 0;
    int result = ERROR;
    frame_form = 0;

    // Steps: look for ZPAD (with the CAN and garbage rules), skip further
    // ZPADs to ZDLE, take the form character, read the header.
    for (;;) {
        c = zread_byte(rx_timeout);
        if (c == TIMEOUT) {
            result = TIMEOUT;
            goto finish;
        }
        if (c == CAN) goto can_rule;
        if (c == ZPAD || c == (ZPAD | 0x80)) {
            hibit_pad = (c & 0x80) != 0;
            goto pads;
        }
        goto garbage_rule;

    can_rule:
        for (;;) {
            if (--cancount <= 0) {
                result = ZCAN;
                goto finish;
            }
            c = zread_byte(1);
            if (c == TIMEOUT) goto next;  // the counter keeps its count
            if (c == CAN) continue;
            if (c == ZCRCW) {
                result = ERROR;
                goto finish;
            }
            goto garbage_rule;
        }

    pads:
        for (;;) {
            c = zread_7bit();
            if (c == ZPAD) continue;
            if (c == ZDLE) break;
            if (c == TIMEOUT) {
                result = TIMEOUT;
                goto finish;
            }
            goto garbage_rule;
        }
        c = zread_7bit();
        switch (c) {
        case ZBIN:
        case ZBIN32:
        case ZHEX: frame_form = c; goto header;
        case CAN: goto can_rule;
        case TIMEOUT: result = TIMEOUT; goto finish;
        default: goto garbage_rule;
        }

    garbage_rule:
        if (--garbage <= 0) {
            zshow_error("Garbage count exceeded");
            return ERROR;
        }
        cancount = 5;
    next:
        continue;
    }

header:
    if (frame_form == ZBIN) {
        std::uint8_t raw[7];
        std::uint16_t crc = 0;
        for (int i = 0; i < 7; ++i) {
            c = zdlread();
            if (c < 0 || c >= 256) {
                result = c;
                goto finish;
            }
            raw[i] = static_cast<std::uint8_t>(c);
            crc = crc16(crc, raw[i]);
        }
        if (crc != 0) goto bad_crc;
        for (int i = 0; i < 4; ++i) hdr[i] = raw[i + 1];
        result = raw[0];
    } else if (frame_form == ZBIN32) {
        std::uint8_t raw[9];
        std::uint32_t crc = 0xFFFFFFFFu;
        for (int i = 0; i < 9; ++i) {
            c = zdlread();
            if (c < 0 || c >= 256) {
                result = c;
                goto finish;
            }
            raw[i] = static_cast<std::uint8_t>(c);
            crc = crc32(crc, raw[i]);
        }
        if (crc != CRC32_RESIDUE) goto bad_crc;
        for (int i = 0; i < 4; ++i) hdr[i] = raw[i + 1];
        result = raw[0];
    } else {
        std::uint8_t raw[7];
        std::uint16_t crc = 0;
        for (int i = 0; i < 7; ++i) {
            c = zgethex();
            if (c < 0) {
                result = c;
                goto finish;
            }
            raw[i] = static_cast<std::uint8_t>(c);
            crc = crc16(crc, raw[i]);
        }
        if (crc != 0) {
            zshow_error("Bad CRC");
            result = ERROR;
            goto finish;
        }
        for (int i = 0; i < 4; ++i) hdr[i] = raw[i + 1];
        result = raw[0];
        // The CR LF after a hex header.
        if (zread_byte(1) == '\r') zread_byte(1);
    }
    header_seen = true;
    rx_pos = rclhdr(hdr);
    goto finish;

bad_crc:
    if (hibit_pad) zshow_error("8 bit transparent path required");
    zshow_error("Bad CRC");
    result = ERROR;

finish:
    if (result == GOTCAN) result = ZCAN;
    trace(link_, side_, "got", frame_name(result), rx_pos);
    if (result == TIMEOUT || result == ERROR || result == ZNAK || result == ZCAN) {
        std::string text = "Got ";
        text += frame_name(result);
        zshow_error(text);
    }
    return result;
}

// What a code of 256 and more (or a negative one) ends a subpacket with.
int ZmLink::subpacket_code(int code) {
    if (code == GOTCAN) {
        zshow_error("Sender Canceled");
        return ZCAN;
    }
    if (code == TIMEOUT) {
        zshow_error("TIMEOUT");
        return TIMEOUT;
    }
    zshow_error("Bad data subpacket");
    return code;
}

int ZmLink::zrdata(std::uint8_t* buf, int max) {
    if (frame_form == ZBIN32) return zrdat32(buf, max);
    rx_count = 0;
    std::uint16_t crc = 0;
    int n = 0;
    for (;;) {
        // Plain bytes already read ahead, without the escape rules.
        while (rpos_ < rlen_ && n <= max) {
            std::uint8_t b = rbuf_[rpos_];
            if (!(b & 0x60)) break;
            ++rpos_;
            buf[n++] = b;
            crc = crc16(crc, b);
        }
        int c = zdlread();
        if (c >= 0 && c < 256) {
            if (n > max) {
                zshow_error("Data subpacket too long");
                return ERROR;
            }
            buf[n++] = static_cast<std::uint8_t>(c);
            crc = crc16(crc, static_cast<std::uint8_t>(c));
            continue;
        }
        for (;;) {
            if (c < GOTCRCE || c > GOTCRCW) return subpacket_code(c);
            int end = c;
            crc = crc16(crc, static_cast<std::uint8_t>(c & 0xFF));
            int got = 0;
            for (; got < 2; ++got) {
                c = zdlread();
                if (c < 0 || c >= 256) break;
                crc = crc16(crc, static_cast<std::uint8_t>(c));
            }
            if (got < 2) continue;  // a code among the CRC bytes
            if (crc != 0) {
                zshow_error("Bad CRC");
                return ERROR;
            }
            rx_count = n;
            return end;
        }
    }
}

int ZmLink::zrdat32(std::uint8_t* buf, int max) {
    rx_count = 0;
    std::uint32_t crc = 0xFFFFFFFFu;
    int n = 0;
    for (;;) {
        while (rpos_ < rlen_ && n <= max) {
            std::uint8_t b = rbuf_[rpos_];
            if (!(b & 0x60)) break;
            ++rpos_;
            buf[n++] = b;
            crc = crc32(crc, b);
        }
        int c = zdlread();
        if (c >= 0 && c < 256) {
            if (n > max) {
                zshow_error("Data subpacket too long");
                return ERROR;
            }
            buf[n++] = static_cast<std::uint8_t>(c);
            crc = crc32(crc, static_cast<std::uint8_t>(c));
            continue;
        }
        for (;;) {
            if (c < GOTCRCE || c > GOTCRCW) return subpacket_code(c);
            int end = c;
            crc = crc32(crc, static_cast<std::uint8_t>(c & 0xFF));
            int got = 0;
            for (; got < 4; ++got) {
                c = zdlread();
                if (c < 0 || c >= 256) break;
                crc = crc32(crc, static_cast<std::uint8_t>(c));
            }
            if (got < 4) continue;
            if (crc != CRC32_RESIDUE) {
                zshow_error("Bad CRC");
                return ERROR;
            }
            rx_count = n;
            return end;
        }
    }
}

// ------------------------------------------------------------ the rest --

void ZmLink::zcancel() {
    if (side_ == Side::sender) {
        // One CAN at a time, as a paced string goes out.
        flush();
        for (int i = 0; i < 10; ++i) {
            if (!link_.put(CAN)) break;  // the line has ended or is held
            link_.pause(55);
        }
    } else {
        std::uint8_t cans[10];
        for (auto& b : cans) b = CAN;
        flush();
        link_.write(cans, sizeof cans);
        discard_read_ahead();
    }
}

void ZmLink::zport_mode(bool on) {
    auto* line = dynamic_cast<SerialLink*>(&link_);
    if (on) {
        if (!line) return;  // an in-memory cable has no modes
        serial::Dcb dcb;
        if (!serial::get_state(line->comm_id(), dcb)) return;
        if (!mode_saved_) {
            baud = dcb.baud_rate;
            saved_bits_ = dcb.byte_size;
            saved_parity_ = dcb.parity;
            saved_stop_ = dcb.stop_bits;
            saved_null_ = dcb.null_discard;
            saved_outx_ = dcb.out_x;
            mode_saved_ = true;
        }
        dcb.byte_size = 8;
        dcb.parity = serial::NOPARITY;
        dcb.stop_bits = serial::ONESTOPBIT;
        dcb.out_x = false;
        dcb.null_discard = false;
        serial::set_state(dcb);
        serial::get_error(line->comm_id(), nullptr);
        return;
    }
    flush();
    // Queued is not sent: the session's last bytes (a cancel, the final
    // "OO") leave before the caller goes on or closes the line.
    link_.drain_output(LAST_BYTES_MS);
    if (!line || !mode_saved_) return;
    serial::Dcb dcb;
    if (!serial::get_state(line->comm_id(), dcb)) return;
    dcb.byte_size = saved_bits_;
    dcb.parity = saved_parity_;
    dcb.stop_bits = saved_stop_;
    dcb.null_discard = saved_null_;
    dcb.out_x = saved_outx_;
    serial::set_state(dcb);
    serial::get_error(line->comm_id(), nullptr);
}

void ZmLink::zshow_error(std::string_view text) {
    trace(link_, side_, "!!", text, 0);
    if (side_ == Side::sender || progress_.dialog_visible()) progress_.message(text);
    message_shown = true;
}

}  // namespace xfer::zmodem

namespace xfer::zmodem {

void quiet_wait(Link& link, int ms) {
    const std::uint32_t start = link.now_ms();
    for (;;) {
        std::uint32_t gone = link.now_ms() - start;
        if (gone >= static_cast<std::uint32_t>(ms)) return;
        link.pause(static_cast<int>(std::min<std::uint32_t>(static_cast<std::uint32_t>(ms) - gone, 50)));
        if (link.abort_state() != ABORT_NONE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void drain_input(ZmLink& z) {
    Link& link = z.link();
    z.discard_read_ahead();
    std::uint8_t junk[4096];
    for (;;) {
        quiet_wait(link, 250);
        if (link.pending() == 0) {
            if (auto* line = dynamic_cast<SerialLink*>(&link)) serial::get_error(line->comm_id(), nullptr);
            return;
        }
        while (link.read(junk, sizeof junk) > 0) {
        }
    }
}

void send_break(Link& link) {
    auto* line = dynamic_cast<SerialLink*>(&link);
    if (!line) return;
    link.drain_output(1000);
    serial::set_break(line->comm_id());
    quiet_wait(link, 250);
    serial::clear_break(line->comm_id());
    serial::get_error(line->comm_id(), nullptr);
}

}  // namespace xfer::zmodem
