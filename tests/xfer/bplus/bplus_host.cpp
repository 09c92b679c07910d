#include "bplus_host.h"

#include <algorithm>
#include <cstdlib>

namespace bphost {

namespace {

constexpr int INNER_TIMEOUT_MS = 5000;  // between the bytes of one packet
constexpr std::size_t MAX_PACKET = 1100;

int next(int seq) { return (seq + 1) % 10; }

// A quoted byte as it arrives after DLE.
std::uint8_t unquote(int x) {
    return static_cast<std::uint8_t>(x < 0x60 ? (x & 0x1F) : ((x & 0x1F) | 0x80));
}

}  // namespace

std::uint8_t checksum(const std::string& bytes) {
    unsigned sum = 0;
    for (unsigned char b : bytes) {
        sum <<= 1;
        if (sum & 0x100) sum = (sum & 0xFF) | 1;  // bit 7 comes back in at bit 0
        sum += b;
        if (sum & 0x100) sum = (sum + 1) & 0xFF;  // end-around carry
    }
    return static_cast<std::uint8_t>(sum);
}

std::uint16_t crc16(std::uint16_t crc, const std::string& bytes) {
    unsigned c = crc;
    for (unsigned char b : bytes) {
        c ^= static_cast<unsigned>(b) << 8;
        for (int i = 0; i < 8; ++i) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1);
        c &= 0xFFFF;
    }
    return static_cast<std::uint16_t>(c);
}

std::string frame_packet(int seq, const std::string& data, bool crc, bool quote_all) {
    auto quoted = [quote_all](unsigned char c) {
        if (quote_all) return c < 0x20 || (c >= 0x80 && c < 0xA0);
        return c == ETX || c == ENQ || c == DLE || c == 0x11 || c == 0x13 || c == NAK;
    };
    std::string f = {static_cast<char>(DLE), 'B', static_cast<char>('0' + seq)};
    auto add = [&](unsigned char c) {
        if (quoted(c)) {
            f += static_cast<char>(DLE);
            f += static_cast<char>(c < 0x20 ? c + 0x40 : (c & 0x1F) + 0x60);
        } else {
            f += static_cast<char>(c);
        }
    };
    for (unsigned char c : data) add(c);
    f += static_cast<char>(ETX);
    const std::string covered = std::string(1, static_cast<char>('0' + seq)) + data + static_cast<char>(ETX);
    if (crc) {
        const std::uint16_t v = crc16(0xFFFF, covered);
        add(static_cast<unsigned char>(v >> 8));
        add(static_cast<unsigned char>(v & 0xFF));
    } else {
        add(checksum(covered));
    }
    return f;
}

std::string Params::encode(int length) const {
    std::string p = "+";
    for (int v : {ws, wr, bs, cm, dq, tl}) p += static_cast<char>(v);
    for (std::uint8_t m : masks) p += static_cast<char>(m);
    for (int v : {dr, ur, fi}) p += static_cast<char>(v);
    p.resize(static_cast<std::size_t>(std::clamp(length, 1, 18)));
    return p;
}

Params Params::decode(const std::string& packet) {
    std::string p = packet;
    p.resize(18, '\0');
    auto at = [&p](int i) { return static_cast<int>(static_cast<unsigned char>(p[static_cast<std::size_t>(i)])); };
    Params r;
    r.ws = at(1);
    r.wr = at(2);
    r.bs = at(3);
    r.cm = at(4);
    r.dq = at(5);
    r.tl = at(6);
    for (int i = 0; i < 8; ++i) r.masks[i] = static_cast<std::uint8_t>(at(7 + i));
    r.dr = at(15);
    r.ur = at(16);
    r.fi = at(17);
    return r;
}

Host::Host(xfer::Link& link, Config config) : link_(link), cfg_(std::move(config)) {}

// ------------------------------------------------------------------ bytes --

int Host::get(int timeout_ms) {
    std::uint8_t b = 0;
    bool got = link_.read(&b, 1) == 1;
    if (!got) {
        const std::uint32_t start = link_.now_ms();
        for (;;) {
            const std::uint32_t gone = link_.now_ms() - start;
            if (gone >= static_cast<std::uint32_t>(std::max(timeout_ms, 0))) return -1;
            if (link_.wait_input(timeout_ms - static_cast<int>(gone)) && link_.read(&b, 1) == 1) break;
        }
    }
    if (cfg_.flip_in.count(in_offset_)) b ^= 0x01;
    ++in_offset_;
    return b;
}

void Host::put(const std::string& bytes) {
    std::string out = bytes;
    for (char& c : out) {
        if (cfg_.flip_out.count(out_offset_)) c = static_cast<char>(c ^ 0x01);
        ++out_offset_;
    }
    link_.write(out);
}

void Host::put_raw(const std::string& bytes) {
    out_offset_ += bytes.size();
    link_.write(bytes);
}

bool Host::quoted(std::uint8_t c) const {
    const bool control = c < 0x20;
    const bool high = c >= 0x80 && c < 0xA0;
    if (quote_all_) return control || high;
    if (control) return quote_[c] & 0x01;
    if (high) return quote_[c - 0x80] & 0x10;
    return false;
}

std::string Host::frame(int seq, const std::string& data) const {
    std::string f;
    f += static_cast<char>(DLE);
    f += 'B';
    f += static_cast<char>('0' + seq);
    auto add = [this, &f](std::uint8_t c) {
        if (!quoted(c)) {
            f += static_cast<char>(c);
            return;
        }
        f += static_cast<char>(DLE);
        f += static_cast<char>(c < 0x20 ? c + 0x40 : (c & 0x1F) + 0x60);
    };
    for (unsigned char c : data) add(c);
    f += static_cast<char>(ETX);
    const std::string covered = std::string(1, static_cast<char>('0' + seq)) + data + static_cast<char>(ETX);
    if (crc_) {
        const std::uint16_t v = crc16(0xFFFF, covered);
        add(static_cast<std::uint8_t>(v >> 8));
        add(static_cast<std::uint8_t>(v & 0xFF));
    } else {
        add(checksum(covered));
    }
    return f;
}

// ---------------------------------------------------------------- events --

Host::Event Host::read_packet() {
    Event bad;
    bad.kind = Ev::BadPacket;
    const int s = get(INNER_TIMEOUT_MS);
    if (s < 0) return bad;
    if (s == ENQ) return Event{Ev::Enq};
    std::string data;
    auto get_quoted = [this]() -> int {
        int c = get(INNER_TIMEOUT_MS);
        if (c != DLE) return c;
        c = get(INNER_TIMEOUT_MS);
        return c < 0 ? -1 : unquote(c);
    };
    for (;;) {
        int c = get(INNER_TIMEOUT_MS);
        if (c < 0) return bad;
        if (c == DLE) {
            c = get(INNER_TIMEOUT_MS);
            if (c < 0) return bad;
            data += static_cast<char>(unquote(c));
        } else if (c == ETX) {
            break;
        } else if (c == ENQ) {
            return Event{Ev::Enq};
        } else {
            data += static_cast<char>(c);
        }
        if (data.size() > MAX_PACKET) return bad;
    }
    const std::string covered = std::string(1, static_cast<char>(s)) + data + static_cast<char>(ETX);
    bool good = false;
    if (crc_) {
        const int hi = get_quoted();
        const int lo = get_quoted();
        if (hi < 0 || lo < 0) return bad;
        good = crc16(0xFFFF, covered + static_cast<char>(hi) + static_cast<char>(lo)) == 0;
    } else {
        const int k = get_quoted();
        if (k < 0) return bad;
        good = k == checksum(covered);
    }
    if (!good) return bad;
    Event e;
    e.kind = Ev::Packet;
    e.seq = s - '0';
    e.data = data;
    if (cfg_.lose_in_packets.count(in_packets_++)) e.kind = Ev::Wait;  // as if it never came
    return e;
}

Host::Event Host::next_event(int timeout_ms) {
    const std::uint32_t start = link_.now_ms();
    for (;;) {
        const int left = timeout_ms - static_cast<int>(link_.now_ms() - start);
        const int c = get(std::max(left, 0));
        if (c < 0) return Event{Ev::Timeout};
        if (c == NAK) return Event{Ev::Nak};
        if (c == ENQ) return Event{Ev::Enq};
        if (c != DLE) continue;
        const int d = get(INNER_TIMEOUT_MS);
        if (d < 0) return Event{Ev::Timeout};
        if (d >= '0' && d <= '9') {
            Event e{Ev::Ack};
            e.digit = d - '0';
            return e;
        }
        if (d == 'B') return read_packet();
        if (d == ';') return Event{Ev::Wait};
        if (d == ENQ) return Event{Ev::Enq};
    }
}

// --------------------------------------------------------------- sending --

void Host::transmit(const Out& o) {
    const int ordinal = out_packets_++;
    ++stats_.packets_sent;
    std::string f = frame(o.seq, o.data);
    if (cfg_.lose_out_packets.count(ordinal)) {
        out_offset_ += f.size();
        return;
    }
    if (cfg_.flip_out_packets.count(ordinal)) f[f.size() / 2] = static_cast<char>(f[f.size() / 2] ^ 0x01);
    put(f);
}

void Host::send_packet(const std::string& data) {
    seq_ = next(seq_);
    outstanding_.push_back(Out{seq_, data});
    stats_.max_outstanding = std::max(stats_.max_outstanding, static_cast<int>(outstanding_.size()));
    transmit(outstanding_.back());
}

void Host::ack(int seq) {
    std::string a;
    a += static_cast<char>(DLE);
    a += static_cast<char>('0' + seq);
    put(a);
}

void Host::release_through(int digit) {
    for (std::size_t i = 0; i < outstanding_.size(); ++i)
        if (outstanding_[i].seq == digit) {
            outstanding_.erase(outstanding_.begin(), outstanding_.begin() + static_cast<long>(i) + 1);
            retries_ = 0;
            return;
        }
}

void Host::start_resync() {
    ++retries_;
    ++stats_.resyncs;
    resyncing_ = true;
    resync_digit_ = -1;
    put(std::string{static_cast<char>(ENQ), static_cast<char>(ENQ)});
}

bool Host::pump(std::size_t limit, Event* packet, Outcome& out) {
    // Nothing new goes out while the terminal is being asked where it is: its
    // answers describe the line as it was when the ENQs arrived.
    while (outstanding_.size() > limit || resyncing_) {
        if (retries_ > cfg_.max_retries) {
            out.error = "the terminal does not acknowledge";
            return false;
        }
        Event e = next_event(cfg_.ack_timeout_ms);
        switch (e.kind) {
        case Ev::Ack:
            if (resyncing_ && e.digit == resync_digit_) {
                // Two equal answers: everything after that digit goes again.
                resyncing_ = false;
                release_through(e.digit);
                for (const Out& o : outstanding_) {
                    ++stats_.resends;
                    transmit(o);
                }
            } else {
                if (resyncing_) resync_digit_ = e.digit;
                release_through(e.digit);
            }
            break;
        case Ev::Nak:
            ++stats_.naks_received;
            if (!resyncing_) start_resync();
            break;
        case Ev::Timeout:
            start_resync();
            break;
        case Ev::Enq:
            ack(seq_);
            break;
        case Ev::BadPacket:
            ++stats_.naks_sent;
            put(std::string(1, static_cast<char>(NAK)));
            break;
        case Ev::Packet:
            if (!e.data.empty() && e.data[0] == 'F') {
                ack(e.seq);
                out.remote_reason = e.data.size() > 1 ? e.data[1] : 0;
                out.remote_text = e.data.size() > 2 ? e.data.substr(2) : std::string();
                out.error = "failure packet from the terminal";
                outstanding_.clear();
                resyncing_ = false;
                return false;
            }
            if (e.seq == next(seq_)) {
                // The terminal's packet answers everything sent before it.
                seq_ = e.seq;
                outstanding_.clear();
                resyncing_ = false;
                retries_ = 0;
                if (!packet) {
                    ack(e.seq);
                    out.error = "unexpected packet " + e.data.substr(0, 2);
                    return false;
                }
                *packet = e;
                return true;
            }
            if (e.seq == seq_)
                ack(e.seq);
            else {
                ++stats_.naks_sent;
                put(std::string(1, static_cast<char>(NAK)));
            }
            break;
        case Ev::Wait:
            break;
        }
    }
    return true;
}

bool Host::receive_packet(Event& packet, Outcome& out, bool acknowledge) {
    int timeouts = 0;
    for (;;) {
        Event e = next_event(cfg_.packet_timeout_ms);
        switch (e.kind) {
        case Ev::Packet:
            if (!e.data.empty() && e.data[0] == 'F') {
                ack(e.seq);
                out.remote_reason = e.data.size() > 1 ? e.data[1] : 0;
                out.remote_text = e.data.size() > 2 ? e.data.substr(2) : std::string();
                out.error = "failure packet from the terminal";
                return false;
            }
            if (e.seq == next(seq_)) {
                seq_ = e.seq;
                outstanding_.clear();
                if (acknowledge) ack(e.seq);
                packet = e;
                return true;
            }
            if (e.seq == seq_) {
                ack(e.seq);
            } else {
                ++stats_.naks_sent;
                put(std::string(1, static_cast<char>(NAK)));
            }
            break;
        case Ev::BadPacket:
            ++stats_.naks_sent;
            put(std::string(1, static_cast<char>(NAK)));
            break;
        case Ev::Enq:
            ack(seq_);
            break;
        case Ev::Timeout:
            if (++timeouts > cfg_.max_retries) {
                out.error = "the terminal sends nothing";
                return false;
            }
            ++stats_.naks_sent;
            put(std::string(1, static_cast<char>(NAK)));
            break;
        case Ev::Ack:
            release_through(e.digit);
            break;
        case Ev::Nak:
        case Ev::Wait:
            break;
        }
    }
}

// ------------------------------------------------------------ the session --

bool Host::enquire(int timeout_ms) {
    seq_ = 0;
    crc_ = false;
    quote_all_ = true;
    outstanding_.clear();
    resyncing_ = false;
    retries_ = 0;
    put(std::string(1, static_cast<char>(ENQ)));
    const std::string want = {static_cast<char>(DLE), '+', '+', static_cast<char>(DLE), '0'};
    std::string seen;
    const std::uint32_t start = link_.now_ms();
    for (;;) {
        const int left = timeout_ms - static_cast<int>(link_.now_ms() - start);
        const int c = get(std::max(left, 0));
        if (c < 0) return false;
        seen += static_cast<char>(c);
        if (seen.size() > want.size()) seen.erase(0, seen.size() - want.size());
        if (seen == want) return true;
    }
}

std::string Host::identify(int timeout_ms) {
    put(std::string{static_cast<char>(ESC), 'I'});
    std::string answer;
    const std::uint32_t start = link_.now_ms();
    for (;;) {
        const int left = timeout_ms - static_cast<int>(link_.now_ms() - start);
        const int c = get(std::max(left, 0));
        if (c < 0) return {};
        answer += static_cast<char>(c);
        if (c == '\r') return answer;
    }
}

bool Host::negotiate() {
    Outcome out;
    quote_all_ = true;
    crc_ = false;
    send_packet(cfg_.offer.encode(cfg_.params_length));
    Event p;
    if (!pump(0, &p, out)) return false;
    if (p.kind != Ev::Packet && !receive_packet(p, out, false)) return false;
    if (p.data.empty() || p.data[0] != '+') return false;
    ack(p.seq);
    terminal_ = Params::decode(p.data);
    terminal_length_ = static_cast<int>(p.data.size());
    crc_ = std::min(cfg_.offer.cm, terminal_.cm) == 1;
    window_ = std::min(cfg_.offer.ws, terminal_.wr);
    int bs = std::min(cfg_.offer.bs, terminal_.bs);
    if (bs == 0) bs = 4;
    block_ = 128 * bs;
    dr_ = std::min(cfg_.offer.dr, terminal_.dr);
    fi_ = std::min(cfg_.offer.fi, terminal_.fi);
    for (int c = 0; c < 32; ++c) {
        const int i = c / 8, bit = 0x80 >> (c % 8);
        quote_[c] = 0;
        if ((cfg_.offer.masks[i] | terminal_.masks[i]) & bit) quote_[c] |= 0x01;
        if ((cfg_.offer.masks[4 + i] | terminal_.masks[4 + i]) & bit) quote_[c] |= 0x10;
    }
    quote_all_ = false;
    return true;
}

Outcome Host::send_file(const std::string& name, const std::string& data, char type) {
    Outcome out;
    send_packet(std::string("TD") + type + name);
    Event p;
    if (!pump(0, &p, out)) return out;
    std::size_t offset = 0;
    if (p.kind == Ev::Packet) {
        if (p.data.compare(0, 2, "Tr") != 0) {
            ack(p.seq);
            out.error = "unexpected packet " + p.data.substr(0, 2);
            return out;
        }
        ack(p.seq);
        char* end = nullptr;
        const long size = std::strtol(p.data.c_str() + 2, &end, 10);
        const long crc = std::strtol(end, nullptr, 10);
        const bool match = size >= 0 && static_cast<std::size_t>(size) <= data.size() &&
                           crc16(0xFFFF, data.substr(0, static_cast<std::size_t>(size))) == crc;
        if (match) {
            offset = static_cast<std::size_t>(size);
            out.resumed_from = size;
        } else if (dr_ >= 2) {
            out.resume_refused = true;
            send_packet("Tf");
            if (!pump(0, nullptr, out)) return out;
        } else {
            send_packet("FrResume failed");
            pump(0, nullptr, out);
            out.error = "resume refused";
            return out;
        }
    }
    if (fi_ > 0) {
        std::string info = std::string("TI") + type + '\0' + std::to_string(data.size()) + " 0 19931118 0 0 0 ";
        info += static_cast<char>(name.size());
        info += name;
        send_packet(info);
    }
    int packets = 0;
    for (std::size_t at = offset; at < data.size(); at += static_cast<std::size_t>(block_)) {
        if (!pump(static_cast<std::size_t>(window_), nullptr, out)) return out;
        if (cfg_.on_data) cfg_.on_data(packets);
        if (packets++ == cfg_.fail_after) {
            send_packet(cfg_.fail_body);
            pump(0, nullptr, out);
            out.error = "the host gave up on purpose";
            return out;
        }
        const std::string chunk = data.substr(at, static_cast<std::size_t>(block_));
        send_packet("N" + chunk);
        stats_.file_bytes_sent += static_cast<std::int64_t>(chunk.size());
    }
    if (!pump(static_cast<std::size_t>(window_), nullptr, out)) return out;
    send_packet("TC");
    if (!pump(0, nullptr, out)) return out;
    out.ok = true;
    return out;
}

Outcome Host::receive_file(const std::string& name, char type) {
    Outcome out;
    send_packet(std::string("TU") + type + name);
    Event p;
    if (!pump(0, &p, out)) return out;
    bool have = p.kind == Ev::Packet;
    int packets = 0;
    for (;;) {
        if (!have && !receive_packet(p, out, false)) return out;
        have = false;
        const std::string& d = p.data;
        if (!d.empty() && d[0] == 'N' && cfg_.on_data) cfg_.on_data(packets);
        if (!d.empty() && d[0] == 'N' && packets++ == cfg_.fail_after) {
            send_packet(cfg_.fail_body);
            pump(0, nullptr, out);
            out.error = "the host gave up on purpose";
            return out;
        }
        ack(p.seq);
        if (!d.empty() && d[0] == 'N') {
            out.data += d.substr(1);
        } else if (d.compare(0, 2, "TC") == 0) {
            out.ok = true;
            return out;
        } else if (d.compare(0, 2, "TI") != 0) {
            out.error = "unexpected packet " + d.substr(0, 2);
            return out;
        }
    }
}

Outcome Host::send_transfer(const std::string& body) {
    Outcome out;
    send_packet(body);
    Event p;
    if (!pump(0, &p, out)) return out;
    if (p.kind == Ev::Packet) ack(p.seq);
    out.error = "no failure packet";
    return out;
}

}  // namespace bphost
