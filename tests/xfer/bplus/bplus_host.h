#pragma once
// A B-Plus host for the tests: the side that starts every transfer. It asks
// the terminal to identify itself (ENQ, ESC I), exchanges transport
// parameters, sends files to the terminal (with resume) and asks it for
// files, and can damage the line on purpose: bytes with a bit inverted and
// whole packets lost, in either direction.
//
// It is written from the protocol's public description, independently of
// the engine under test (its own framing, quoting and checks), so that a
// fault in one is not mirrored by the other.
//
// In a test it runs on its own thread over any xfer::Link; as a program
// (bplus_host_main.cpp) it runs on its standard input and output, so that
// norlek can start it as COM1 "exec:".
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>

#include "xfer/link.h"

namespace bphost {

constexpr std::uint8_t ETX = 0x03, ENQ = 0x05, DLE = 0x10, NAK = 0x15, ESC = 0x1B;

std::uint8_t checksum(const std::string& bytes);          // B protocol checksum, from 0
std::uint16_t crc16(std::uint16_t crc, const std::string& bytes);  // XMODEM CRC, bit by bit
// One packet as a host frames it: every control byte quoted (the parameter
// exchange), or only ETX, ENQ, DLE, XON, XOFF and NAK.
std::string frame_packet(int seq, const std::string& data, bool crc, bool quote_all = false);

// The transport parameters one side offers ("+" packet without its type).
struct Params {
    int ws = 2;   // packets this side sends ahead
    int wr = 2;   // packets this side accepts ahead
    int bs = 4;   // block size in 128-byte units
    int cm = 1;   // 0 checksum, 1 CRC
    int dq = 1;
    int tl = 0;
    std::uint8_t masks[8] = {0x14, 0x00, 0xD4, 0x00, 0x00, 0x00, 0x00, 0x00};
    int dr = 2;   // download resume
    int ur = 0;
    int fi = 1;   // file information ("TI")
    std::string encode(int length) const;  // "+" and the first length-1 parameter bytes
    static Params decode(const std::string& packet);
};

struct Config {
    Params offer;
    int params_length = 18;        // bytes of the "+" packet sent, type included
    int ack_timeout_ms = 10000;    // an unanswered packet, then ENQ ENQ
    int packet_timeout_ms = 35000; // waiting for the terminal's next packet
    int max_retries = 12;
    // Line damage. Output offsets count every byte the host writes; packet
    // numbers count every packet the host puts on the line (resends
    // included) or reads whole, from 0.
    std::set<std::uint64_t> flip_out;   // bit 0 inverted on the way out
    std::set<int> flip_out_packets;     // one byte in the middle of these packets inverted
    std::set<int> lose_out_packets;     // never sent
    std::set<std::uint64_t> flip_in;    // bit 0 inverted as read
    std::set<int> lose_in_packets;      // read and then ignored, as if never arrived
    // The host gives up on purpose: after this many data packets sent or
    // received it sends `fail_body` as a failure packet.
    int fail_after = -1;
    std::string fail_body = "FE Host gave up";
    // Called (on the host's thread) before each data packet is sent, or
    // before each one received is acknowledged, with the count so far.
    std::function<void(int data_packets)> on_data;
};

struct Stats {
    int packets_sent = 0;
    int resends = 0;
    int naks_received = 0;
    int naks_sent = 0;
    int resyncs = 0;
    std::int64_t file_bytes_sent = 0;
    int max_outstanding = 0;    // packets sent and not yet acknowledged, at most
};

struct Outcome {
    bool ok = false;
    std::string error;          // why not, in the host's words
    char remote_reason = 0;     // the terminal's failure packet, when one came
    std::string remote_text;
    std::string data;           // a file the terminal sent
    long resumed_from = -1;     // where a resumed download went on
    bool resume_refused = false;
};

class Host {
public:
    Host(xfer::Link& link, Config config);

    // ENQ; true when DLE "+" "+" DLE "0" came back. Resets the host's state.
    bool enquire(int timeout_ms);
    // ESC I; the answer up to and with its CR ("" when none came).
    std::string identify(int timeout_ms);
    // Sends "+", takes the terminal's and acknowledges it.
    bool negotiate();
    const Params& terminal_params() const { return terminal_; }
    int terminal_params_length() const { return terminal_length_; }
    bool crc() const { return crc_; }
    int send_ahead() const { return window_; }
    int block_bytes() const { return block_; }

    // The terminal downloads `data` as `name`.
    Outcome send_file(const std::string& name, const std::string& data, char type = 'B');
    // The terminal uploads `name`.
    Outcome receive_file(const std::string& name, char type = 'B');
    // A "T" packet with any direction and type (for refusals).
    Outcome send_transfer(const std::string& body);

    // Raw bytes (no damage applied), and the packet framing this host uses.
    void put_raw(const std::string& bytes);
    std::string frame(int seq, const std::string& data) const;
    // Everything read that was not protocol (text for the terminal's screen
    // never comes this way; this is what the terminal sent outside packets).
    const Stats& stats() const { return stats_; }
    void set_config(const Config& c) { cfg_ = c; }
    Config& config() { return cfg_; }

private:
    enum class Ev { Ack, Nak, Enq, Packet, BadPacket, Wait, Timeout };
    struct Event {
        Event(Ev k = Ev::Timeout) : kind(k) {}
        Ev kind;
        int digit = 0;
        int seq = 0;
        std::string data;
    };
    struct Out {
        int seq;
        std::string data;
    };

    int get(int timeout_ms);
    void put(const std::string& bytes);
    Event next_event(int timeout_ms);
    Event read_packet();
    void send_packet(const std::string& data);
    void transmit(const Out& o);
    void ack(int seq);
    void release_through(int digit);
    void start_resync();
    // Runs the line until at most `limit` packets are outstanding. A packet
    // from the terminal stops it and is returned (kind Packet); a good packet
    // in sequence acknowledges everything outstanding.
    bool pump(std::size_t limit, Event* packet, Outcome& out);
    // Waits for the terminal's next packet in sequence, acknowledging it.
    bool receive_packet(Event& packet, Outcome& out, bool acknowledge = true);
    bool quoted(std::uint8_t c) const;

    xfer::Link& link_;
    Config cfg_;
    Params terminal_;
    int terminal_length_ = 0;
    bool crc_ = false;
    bool quote_all_ = true;
    std::uint8_t quote_[32] = {};
    int seq_ = 0;
    int window_ = 0;
    int block_ = 512;
    int dr_ = 0;
    int fi_ = 0;
    std::deque<Out> outstanding_;
    bool resyncing_ = false;
    int resync_digit_ = -1;
    int retries_ = 0;
    std::uint64_t out_offset_ = 0;
    std::uint64_t in_offset_ = 0;
    int out_packets_ = 0;
    int in_packets_ = 0;
    Stats stats_;
};

}  // namespace bphost
