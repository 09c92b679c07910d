// The packet engine on scripted bytes: framing against the protocol's
// published examples, the checks, quoting both ways, the answers to ENQ and
// ESC I, the status codes, sequence handling, acknowledgements and resends,
// and the transport-parameter exchange.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bplus_host.h"
#include "support.h"
#include "xfer/bplus/packet.h"
#include "xfer/bplus/transfer.h"
#include "xfer/memlink.h"

namespace {

using bplus::Pdb;
using namespace std::string_literals;

constexpr int TIMEOUT = -1;  // a scripted read that gets nothing

// A PDB whose slots read from a script and write into a string; a read past
// the script is a time-out at once.
struct Wire {
    Pdb* p = nullptr;
    std::deque<int> in;
    std::string out;
    std::vector<int> rx_errors, tx_errors;
    int live_blocks = 0;
    int allocations_left = 1 << 30;

    explicit Wire(int notify = 5) {
        p = bplus::BP_Create_PDB(
            [this](std::size_t n) -> void* {
                if (allocations_left-- <= 0) return nullptr;
                ++live_blocks;
                return std::calloc(1, n);
            },
            [this](void* b) {
                --live_blocks;
                std::free(b);
            });
        p->read_byte = [this](int) {
            if (in.empty()) return TIMEOUT;
            int c = in.front();
            in.pop_front();
            return c;
        };
        p->write_byte = [this](int b) {
            out += static_cast<char>(b);
            return 1;
        };
        p->receive_error = [this] { rx_errors.push_back(p->status); };
        p->transmit_error = [this] { tx_errors.push_back(p->status); };
        EXPECT_EQ(bplus::bp_reset(p, 1, notify), 1);
    }
    ~Wire() {
        bplus::bp_destroy_pdb(p);
        EXPECT_EQ(live_blocks, 0) << "every block the engine took was given back";
    }
    void feed(const std::string& bytes) {
        for (unsigned char c : bytes) in.push_back(c);
    }
    std::string take() {
        std::string s = out;
        out.clear();
        return s;
    }
    std::string received() const { return std::string(reinterpret_cast<const char*>(p->recv_buf), static_cast<std::size_t>(p->recv_len)); }
    // Puts `data` in the send buffer and sends it as the next packet.
    int send(const std::string& data) {
        std::copy(data.begin(), data.end(), p->send_buf);
        return bplus::bp_send_data(static_cast<int>(data.size()), p);
    }
};

std::string ack(int digit) { return "\x10"s + static_cast<char>('0' + digit); }
const std::string NAK = "\x15";

// What one data byte looks like on the line inside a packet.
std::string on_line(Wire& w, std::uint8_t byte) {
    w.take();
    bplus::bp_send_packet(1, 1, &byte, w.p);
    std::string f = w.take();
    return f.substr(3, f.find('\x03', 3) - 3);
}

TEST(BplusChecks, PublishedExamplePacketInBothCheckMethods) {
    // The protocol description's sample: DLE B 7 T D A S . C ETX and its check.
    struct Row {
        int method;
        std::string trailer;
    } rows[] = {{0, "\x2A"}, {1, "\x57\xFF"}};
    for (const Row& r : rows) {
        const std::string expected = "\x10" "B7TDAS.C\x03" + r.trailer;
        Wire w;
        w.p->check_method = r.method;
        const std::string body = "TDAS.C";
        bplus::bp_send_packet(6, 7, reinterpret_cast<const std::uint8_t*>(body.data()), w.p);
        EXPECT_EQ(w.take(), expected) << "engine, method " << r.method;
        EXPECT_EQ(bphost::frame_packet(7, body, r.method == 1), expected) << "test host, method " << r.method;

        // And the engine takes the same bytes in as a good packet.
        w.p->recv_seq = 6;
        w.feed(expected);
        EXPECT_EQ(bplus::bp_receive(0, 1, 1, w.p), 1) << r.method;
        EXPECT_EQ(w.received(), body);
        EXPECT_EQ(w.take(), ack(7));
    }
}

TEST(BplusChecks, ChecksumAndCrcValues) {
    struct Row {
        std::string bytes;
        unsigned checksum;
    } rows[] = {
        {"", 0x00},
        {"A", 0x41},
        {"AB", 0xC4},           // 0x41 rotated is 0x82, plus 0x42
        {"\x80\x80"s, 0x81},    // bit 7 comes back in at bit 0
        {"\xFF\xFF"s, 0xFF},    // 0xFF + 0xFF carries: 0xFE + 1
        {"\x01\xFF"s, 0x02},    // 0x02 + 0xFF = 0x101: 0x01 + 1
    };
    for (const Row& r : rows) {
        std::uint8_t sum = 0;
        for (unsigned char c : r.bytes) sum = bplus::bp_checksum_update(sum, c);
        EXPECT_EQ(sum, r.checksum) << "checksum of " << r.bytes.size() << " bytes";
    }
    const std::string nine = "123456789";
    const auto* d = reinterpret_cast<const std::uint8_t*>(nine.data());
    EXPECT_EQ(bplus::bp_crc_block(0xFFFF, d, nine.size()), 0x29B1);  // CRC-CCITT from 0xFFFF
    // Run over its own CRC (high byte first) the receiver's CRC is 0.
    std::uint16_t crc = bplus::bp_crc_block(0xFFFF, d, nine.size());
    crc = bplus::bp_crc_update(bplus::bp_crc_update(crc, static_cast<std::uint8_t>(crc >> 8)), crc & 0xFF);
    EXPECT_EQ(crc, 0);
    // The engine's table-driven CRC and checksum agree with the host's own.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const std::string s = bptest::pattern(seed * 37, seed);
        std::uint8_t sum = 0;
        for (unsigned char c : s) sum = bplus::bp_checksum_update(sum, c);
        EXPECT_EQ(sum, bphost::checksum(s)) << seed;
        EXPECT_EQ(bplus::bp_crc_block(0xFFFF, reinterpret_cast<const std::uint8_t*>(s.data()), s.size()),
                  bphost::crc16(0xFFFF, s))
            << seed;
    }
}

TEST(BplusQuoting, BytesOnTheLine) {
    struct Row {
        const char* setting;
        std::function<void(Pdb*)> set;
        std::uint8_t byte;
        std::string line;
    };
    auto normal = [](Pdb*) {};
    auto all = [](Pdb* p) { p->quote_mode = 3; };
    auto high93 = [](Pdb* p) {
        p->quote_set[0x13] |= 0x10;
        p->high_quoting = true;
    };
    auto high93_not_allowed = [](Pdb* p) {
        p->quote_set[0x13] |= 0x10;
        p->high_quoting = false;
    };
    const Row rows[] = {
        {"default set", normal, 0x03, "\x10" "C"},
        {"default set", normal, 0x05, "\x10" "E"},
        {"default set", normal, 0x10, "\x10" "P"},
        {"default set", normal, 0x11, "\x10" "Q"},
        {"default set", normal, 0x13, "\x10" "S"},
        {"default set", normal, 0x15, "\x10" "U"},
        {"default set", normal, 0x00, "\x00"s},
        {"default set", normal, 0x1B, "\x1B"},
        {"default set", normal, 0x93, "\x93"},
        {"default set", normal, 0x41, "A"},
        {"default set", normal, 0xFF, "\xFF"},
        {"quote mode 3", all, 0x00, "\x10" "@"},
        {"quote mode 3", all, 0x1F, "\x10" "_"},
        {"quote mode 3", all, 0x80, "\x10" "`"},
        {"quote mode 3", all, 0x93, "\x10" "s"},
        {"quote mode 3", all, 0x9F, "\x10\x7F"},
        {"quote mode 3", all, 0xA0, "\xA0"},
        {"quote mode 3", all, 0x7F, "\x7F"},
        {"0x93 in the set, high quoting on", high93, 0x93, "\x10" "s"},
        {"0x93 in the set, high quoting on", high93, 0x91, "\x91"},
        {"0x93 in the set, high quoting off", high93_not_allowed, 0x93, "\x93"},
    };
    for (const Row& r : rows) {
        Wire w;
        r.set(w.p);
        const std::string line = on_line(w, r.byte);
        EXPECT_EQ(line, r.line) << r.setting << ", byte 0x" << std::hex << int(r.byte);
        // Whatever form it took, it reads back as the byte.
        w.take();
        bplus::bp_send_packet(1, 1, &r.byte, w.p);
        Wire back;
        back.p->quote_mode = w.p->quote_mode;
        back.feed(w.take());
        EXPECT_EQ(bplus::bp_receive(0, 1, 0, back.p), 1) << r.setting;
        EXPECT_EQ(back.received(), std::string(1, static_cast<char>(r.byte))) << r.setting;
    }
}

TEST(BplusQuoting, QuotedBytesReceived) {
    struct Row {
        char after_dle;
        std::uint8_t byte;
    } rows[] = {{'C', 0x03}, {'S', 0x13}, {'P', 0x10}, {'@', 0x00}, {'_', 0x1F},
                {'s', 0x93}, {'`', 0x80}, {'\x7F', 0x9F}, {'q', 0x91}};
    for (const Row& r : rows) {
        Wire w;
        const std::string covered = "1X"s + static_cast<char>(r.byte) + "\x03";
        std::string packet = "\x10" "B1X\x10"s + r.after_dle + "\x03";
        const std::uint8_t sum = bphost::checksum(covered);
        packet += sum == 0x03 || sum == 0x05 || sum == 0x10 || sum == 0x11 || sum == 0x13 || sum == 0x15
                      ? "\x10"s + static_cast<char>(sum + 0x40)
                      : std::string(1, static_cast<char>(sum));
        w.feed(packet);
        ASSERT_EQ(bplus::bp_receive(0, 1, 0, w.p), 1) << r.after_dle;
        EXPECT_EQ(w.received(), "X"s + static_cast<char>(r.byte)) << r.after_dle;
    }
}

TEST(BplusAnswers, EnqIsAnsweredWithFiveBytesAndResetsTheLink) {
    Wire w;
    // A link that had negotiated: CRC, a bigger block, more quoted bytes.
    w.p->check_method = 1;
    w.p->recv_seq = 4;
    w.p->buffer_size = 1025;
    w.p->quote_set[0x01] |= 0x01;
    w.p->high_quoting = true;
    w.p->send_window = 2;
    bplus::bp_answer_enq(w.p);
    EXPECT_EQ(w.take(), "\x10++\x10" "0");
    EXPECT_EQ(w.p->check_method, 0);
    EXPECT_EQ(w.p->recv_seq, 0);
    EXPECT_EQ(w.p->send_window, 0);
    EXPECT_EQ(w.p->quote_set[0x01], 0);
    EXPECT_EQ(w.p->quote_set[0x13], 1);
    EXPECT_EQ(w.p->buffer_size, 1025) << "a negotiated block size stays";
    EXPECT_TRUE(w.p->high_quoting);

    w.p->bplus = 0;  // plain B: no "++"
    bplus::bp_answer_enq(w.p);
    EXPECT_EQ(w.take(), "\x10" "0");
}

TEST(BplusAnswers, IdentificationIsTheStringItsChecksumAndCr) {
    xfer::MemCable cable;
    bptest::Recorder owner;
    ASSERT_EQ(bplus::bp_activate(cable.a(), owner, 2400), 1);
    bplus::bp_identify();
    std::uint8_t buf[64];
    const int n = cable.b().read(buf, sizeof buf);
    const std::string answer(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    ASSERT_EQ(answer.size(), 26u);
    const std::string text = "#IBX,AC,CA,SS7o,PB,PX,+";
    EXPECT_EQ(answer.substr(0, 23), text);
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", bphost::checksum(text));
    EXPECT_EQ(answer.substr(23, 2), digits);
    EXPECT_EQ(answer.back(), '\r');
    EXPECT_EQ(bplus::bp_identification(), answer);
    bplus::bp_release();
}

TEST(BplusErrors, StatusCodes) {
    struct Row {
        const char* what;
        std::function<void(Wire&)> setup;
        std::string input;
        bool transmit;   // reported through the transmit-error slot
        int status;
        std::string reply;  // what the engine sends first
    };
    auto none = [](Wire&) {};
    auto crc = [](Wire& w) { w.p->check_method = 1; };
    auto one_out = [](Wire& w) { ASSERT_EQ(w.send("Nx"), 1); w.take(); };
    std::string too_long = "\x10" "B1N" + std::string(513, 'x') + "\x03" "\x00"s;
    // A data byte changed on the way, the check as sent.
    std::string bad_sum = bphost::frame_packet(1, "Nabc", false);
    bad_sum[4] = 'z';
    std::string bad_crc = bphost::frame_packet(1, "Nabc", true);
    bad_crc[4] = 'z';
    const Row rows[] = {
        {"nothing arrives", none, "", false, bplus::ST_TIMEOUT, NAK},
        {"ETX outside a packet", none, "\x03", false, bplus::ST_STRAY_ETX, NAK},
        {"more data than the buffer", none, too_long, false, bplus::ST_TOO_LONG, NAK},
        {"checksum mismatch", none, bad_sum, false, bplus::ST_CHECKSUM, NAK},
        {"CRC mismatch", crc, bad_crc, false, bplus::ST_CRC, NAK},
        {"sequence skipped", none, bphost::frame_packet(2, "Nabc", false), false, bplus::ST_SEQUENCE, NAK},
        {"packet cut short", none, "\x10" "B1Nab", false, bplus::ST_TIMEOUT, NAK},
        {"no acknowledgement for our packet", one_out, "", true, bplus::ST_TIMEOUT, "\x05\x05"},
        {"NAK for our packet", one_out, NAK, true, bplus::ST_NONE, "\x05\x05"},
    };
    for (const Row& r : rows) {
        Wire w;
        r.setup(w);
        w.feed(r.input);
        EXPECT_EQ(bplus::bp_receive(0, 1, 1, w.p), 0) << r.what;
        const std::vector<int>& reported = r.transmit ? w.tx_errors : w.rx_errors;
        ASSERT_FALSE(reported.empty()) << r.what;
        EXPECT_EQ(reported.front(), r.status) << r.what;
        EXPECT_EQ(w.take().substr(0, r.reply.size()), r.reply) << r.what;
        // A line that stays silent ends the receive after ten recoveries.
        EXPECT_EQ(w.rx_errors.size() + w.tx_errors.size(), static_cast<std::size_t>(bplus::ERROR_LIMIT)) << r.what;
    }
}

TEST(BplusErrors, NoMemoryForBuffers) {
    Wire w;
    w.allocations_left = 0;
    EXPECT_EQ(w.send("Nx"), 0);
    EXPECT_EQ(w.p->status, bplus::ST_NO_MEMORY);
    EXPECT_EQ(w.p->outstanding, 0);
    EXPECT_EQ(bplus::bp_reset(w.p, 1, 5), 0);
    EXPECT_EQ(w.p->status, bplus::ST_NO_MEMORY);
    EXPECT_EQ(bplus::bp_receive(0, 1, 1, w.p), 0) << "no receive without a buffer";
    w.allocations_left = 100;
    EXPECT_EQ(bplus::bp_reset(w.p, 1, 5), 1);
}

TEST(BplusErrors, TooManyPacketsWhileOursWaitIsATransmitError) {
    Wire w;
    ASSERT_EQ(w.send("Nx"), 1);  // sequence 1, send window 0
    w.take();
    for (int s = 2; s <= 5; ++s) w.feed(bphost::frame_packet(s, "Ny", false));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bplus::bp_receive(0, 1, 1, w.p), 1);
    EXPECT_TRUE(w.tx_errors.empty());
    bplus::bp_receive(0, 1, 1, w.p);
    ASSERT_FALSE(w.tx_errors.empty());
    EXPECT_EQ(w.tx_errors.front(), bplus::ST_SEND_AHEAD);
    EXPECT_EQ(w.take().substr(6, 2), "\x05\x05");  // after the three acknowledgements
}

TEST(BplusReceive, SequenceRules) {
    struct Row {
        const char* what;
        int seq;
        std::string data;
        bool delivered;
        std::string reply;
    } rows[] = {
        {"next sequence", 4, "Nabc", true, ack(4)},
        {"repeat of the last", 3, "Nabc", false, ack(3)},
        {"failure packet, any sequence", 8, "FAstop", true, ack(8)},
        {"neither", 6, "Nabc", false, NAK},
        {"next after 9 is 0", 0, "Nabc", false, NAK},
    };
    for (const Row& r : rows) {
        Wire w;
        w.p->recv_seq = 3;
        w.feed(bphost::frame_packet(r.seq, r.data, false));
        EXPECT_EQ(bplus::bp_receive(0, 1, 1, w.p), r.delivered ? 1 : 0) << r.what;
        EXPECT_EQ(w.take().substr(0, r.reply.size()), r.reply) << r.what;
        if (r.delivered) {
            EXPECT_EQ(w.received(), r.data) << r.what;
            EXPECT_EQ(w.p->recv_seq, r.seq) << r.what;
        }
    }
    Wire nine;
    nine.p->recv_seq = 9;
    nine.feed(bphost::frame_packet(0, "Nz", false));
    EXPECT_EQ(bplus::bp_receive(0, 1, 1, nine.p), 1) << "9 wraps to 0";
}

TEST(BplusSend, AcknowledgementReleasesItsPacketAndOlderOnes) {
    struct Row {
        int digit;
        int left;
    } rows[] = {{2, 0}, {1, 1}, {7, 2}};
    for (const Row& r : rows) {
        Wire w;
        w.p->send_window = 2;
        ASSERT_EQ(w.send("Na"), 1);
        ASSERT_EQ(w.send("Nb"), 1);
        EXPECT_EQ(w.p->outstanding, 2);
        const int blocks = w.live_blocks;
        w.feed(ack(r.digit));
        EXPECT_EQ(bplus::bp_get_packet(1, 0, 1, 1, w.p), 1) << r.digit;
        EXPECT_EQ(w.p->outstanding, r.left) << r.digit;
        EXPECT_EQ(w.live_blocks, blocks - (2 - r.left)) << "ring buffers freed, digit " << r.digit;
    }
}

TEST(BplusSend, SilenceBringsEnqEnqAndTwoEqualAnswersBringTheResend) {
    Wire w;
    w.p->send_window = 2;
    ASSERT_EQ(w.send("Nfirst"), 1);
    ASSERT_EQ(w.send("Nsecond"), 1);
    const std::string sent = w.take();
    // Nothing for a while, then the host answers ENQ ENQ twice with "0".
    w.in = {TIMEOUT, bplus::DLE, '0', bplus::DLE, '0', bplus::DLE, '2'};
    EXPECT_EQ(bplus::bp_wait_acks(w.p), 1);
    EXPECT_EQ(w.take(), "\x05\x05" + sent);
    ASSERT_EQ(w.tx_errors.size(), 1u);
    EXPECT_EQ(w.tx_errors[0], bplus::ST_TIMEOUT);
    EXPECT_EQ(w.p->outstanding, 0);

    // The first answer already covers one packet: only the other goes again.
    Wire v;
    v.p->send_window = 2;
    v.send("Nfirst");
    const std::string first = v.take();
    v.send("Nsecond");
    const std::string second = v.take();
    v.in = {bplus::NAK, bplus::DLE, '1', bplus::DLE, '1', bplus::DLE, '2'};
    EXPECT_EQ(bplus::bp_wait_acks(v.p), 1);
    EXPECT_EQ(v.take(), "\x05\x05" + second);
}

TEST(BplusSend, FailurePacketWaitsForItsAcknowledgement) {
    Wire w;
    w.p->recv_seq = 5;
    w.feed(ack(6));
    EXPECT_EQ(bplus::bp_send_failure('A', "Transfer cancelled", w.p), 1);
    EXPECT_EQ(w.take(), bphost::frame_packet(6, "FATransfer cancelled", false));
    EXPECT_EQ(w.p->recv_seq, 5) << "the failure packet's sequence is not kept";
    EXPECT_EQ(w.p->outstanding, 0);
}

// The host's "+" packet in, ours out and acknowledged.
struct Exchange {
    Wire w;
    std::string ours;
    int result = 0;
    explicit Exchange(const std::string& host_params) {
        w.feed(bphost::frame_packet(1, host_params, false, true));
        w.feed(ack(2));
        EXPECT_EQ(bplus::bp_receive(0, 1, 0, w.p), 1);
        result = bplus::bp_negotiate(w.p);
        // Our packet went out with every control byte quoted and a checksum.
        Wire reader;
        reader.p->recv_seq = 1;
        reader.feed(w.take());
        EXPECT_EQ(bplus::bp_receive(0, 1, 0, reader.p), 1);
        ours = reader.received();
    }
};

std::string params(int ws, int wr, int bs, int cm, int dr = 2, int ur = 0, int fi = 1, int length = 18) {
    bphost::Params p;
    p.ws = ws;
    p.wr = wr;
    p.bs = bs;
    p.cm = cm;
    p.dr = dr;
    p.ur = ur;
    p.fi = fi;
    return p.encode(length);
}

TEST(BplusNegotiation, WhatEachSideOffersDecides) {
    struct Row {
        const char* what;
        std::string host;
        int method, buffer, window, download_resume, upload_resume, file_info;
    } rows[] = {
        {"all offered", params(2, 2, 4, 1), 1, 513, 2, 2, 0, 1},
        {"checksum", params(2, 2, 4, 0), 0, 513, 2, 2, 0, 1},
        {"check method held to 1", params(2, 2, 4, 5), 1, 513, 2, 2, 0, 1},
        {"host accepts none ahead", params(2, 0, 4, 1), 1, 513, 0, 2, 0, 1},
        {"host accepts one ahead", params(2, 1, 4, 1), 1, 513, 1, 2, 0, 1},
        {"host accepts nine ahead", params(2, 9, 4, 1), 1, 513, 2, 2, 0, 1},
        {"block 8 against our 4", params(2, 2, 8, 1), 1, 513, 2, 2, 0, 1},
        {"block 2", params(2, 2, 2, 1), 1, 257, 2, 2, 0, 1},
        {"block 0 is the default", params(2, 2, 0, 1), 1, 513, 2, 2, 0, 1},
        {"values above ours held", params(2, 2, 4, 1, 7, 1, 3), 1, 513, 2, 2, 0, 1},
        {"no resume, no file information", params(2, 2, 4, 1, 0, 0, 0), 1, 513, 2, 0, 0, 0},
        {"12 bytes: the rest is zero", params(2, 2, 4, 1, 2, 1, 1, 12), 1, 513, 2, 0, 0, 0},
    };
    for (const Row& r : rows) {
        Exchange x(r.host);
        EXPECT_EQ(x.result, 1) << r.what;
        EXPECT_EQ(x.w.p->check_method, r.method) << r.what;
        EXPECT_EQ(x.w.p->buffer_size, r.buffer) << r.what;
        EXPECT_EQ(x.w.p->send_window, r.window) << r.what;
        EXPECT_EQ(x.w.p->download_resume, r.download_resume) << r.what;
        EXPECT_EQ(x.w.p->upload_resume, r.upload_resume) << r.what;
        EXPECT_EQ(x.w.p->file_info, r.file_info) << r.what;
        EXPECT_EQ(x.w.p->quote_mode, 4) << r.what;
        // What this side offered, whatever the host said.
        const std::string expected_ours = "+\x02\x02\x04\x01\x01\x00\x14\x00\xD4\x00\x00\x00\x00\x00\x02\x00\x01"s;
        EXPECT_EQ(x.ours, expected_ours) << r.what;
    }
}

TEST(BplusNegotiation, QuoteSetsAreJoinedAsInThePublishedExample) {
    // The published example's responder set (SOH, 0x81, 0x91 and 0x93 on top
    // of the default set), its masks placed as the description's mapping
    // table orders them, joined with our default set.
    bphost::Params host;
    const std::uint8_t masks[8] = {0x54, 0x00, 0xD4, 0x00, 0x40, 0x00, 0x50, 0x00};
    std::copy(masks, masks + 8, host.masks);
    Exchange x(host.encode(18));
    ASSERT_EQ(x.result, 1);
    std::set<int> quoted;
    for (int c = 0; c < 0xA0; ++c) {
        if (c >= 0x20 && c < 0x80) continue;
        if (on_line(x.w, static_cast<std::uint8_t>(c)).size() == 2) quoted.insert(c);
    }
    EXPECT_EQ(quoted, (std::set<int>{0x01, 0x03, 0x05, 0x10, 0x11, 0x13, 0x15, 0x81, 0x91, 0x93}));
    EXPECT_TRUE(x.w.p->high_quoting);
}

TEST(BplusNegotiation, QuoteLevelOfferedToAHostWithoutMasks) {
    struct Row {
        int extra;   // one more byte in our quote set; -1 none
        int level_byte;
    } rows[] = {{-1, 1}, {0x00, 0}, {0x91, 2}, {0x93, 2}, {0x01, 3}, {0x9F, 3}};
    for (const Row& r : rows) {
        Wire w;
        if (r.extra >= 0x80)
            w.p->quote_set[r.extra - 0x80] |= 0x10;
        else if (r.extra >= 0)
            w.p->quote_set[r.extra] |= 0x01;
        w.feed(bphost::frame_packet(1, params(2, 2, 4, 1, 0, 0, 0, 12), false, true));
        w.feed(ack(2));
        ASSERT_EQ(bplus::bp_receive(0, 1, 0, w.p), 1);
        ASSERT_EQ(bplus::bp_negotiate(w.p), 1);
        Wire reader;
        reader.p->recv_seq = 1;
        reader.feed(w.take());
        ASSERT_EQ(bplus::bp_receive(0, 1, 0, reader.p), 1);
        EXPECT_EQ(static_cast<int>(reader.p->recv_buf[5]), r.level_byte) << "extra byte " << r.extra;
    }
}

TEST(BplusNames, RefusedOverwriteName) {
    struct Row {
        const char* path;
        const char* changed;
    } rows[] = {
        {"REPORT.TXT", "REPORT.TX~"},
        {"dl/REPORT.TXT", "dl/REPORT.TX~"},
        {"A.B", "A.B~"},
        {"A.BC", "A.BC~"},
        {"NOEXT", "NOEXT~"},
        {"LONGNAME", "LONGNAME.~"},
        {"A.TAR.GZ", "A.TA~.GZ"},
        {"/tmp/x.dir/REPORT", "/tmp/x.dir/REPORT~"},  // a dot in a directory counts for nothing
    };
    for (const Row& r : rows) EXPECT_EQ(bplus::bp_changed_name(r.path), r.changed) << r.path;
}

}  // namespace
