// The ZMODEM frame layer on its own: the bytes it puts on the line, and what
// it makes of bytes that arrive, clean, escaped, noisy or cancelled.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "recording_progress.h"
#include "xfer/memlink.h"
#include "xfer/zmodem/zframe.h"

namespace {

using namespace xfer::zmodem;
using xfer::MemCable;
using zmtest::RecordingProgress;

// The CRCs by their definitions, bit by bit.
std::uint16_t crc16_of(const std::string& bytes) {
    std::uint16_t crc = 0;
    for (unsigned char c : bytes) {
        crc ^= static_cast<std::uint16_t>(c << 8);
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

std::uint32_t crc32_of(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::string hex2(unsigned v) {
    const char* d = "0123456789abcdef";
    return {d[(v >> 4) & 15], d[v & 15]};
}

std::string take(xfer::Link& link) {
    std::string out;
    std::uint8_t buf[4096];
    int n;
    while ((n = link.read(buf, sizeof buf)) > 0) out.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    return out;
}

// One layer writing into a cable, another reading what arrives.
struct Bench {
    MemCable cable;
    RecordingProgress out_progress, in_progress;
    ZmLink out{cable.a(), out_progress, Side::sender};
    ZmLink in{cable.b(), in_progress, Side::receiver};
    Bench() { in.rx_timeout = 1; }  // a missing byte shows as TIMEOUT at once
    void feed(const std::string& bytes) { cable.a().write(bytes); }
    std::string sent() {
        out.flush();
        return take(cable.b());
    }
};

TEST(ZmodemFrame, HexHeaderBytesAndTheirEnding) {
    struct Case {
        int type;
        Header hdr;
        const char* ending;
    } cases[] = {
        {ZRINIT, {0, 0, 0, 0x27}, "\r\n\x11"},
        {ZRPOS, {0x10, 0x27, 0, 0}, "\r\n\x11"},
        {ZACK, {1, 2, 3, 4}, "\r\n"},
        {ZFIN, {0, 0, 0, 0}, "\r\n"},
    };
    for (const auto& c : cases) {
        Bench b;
        b.out.zshhdr(c.type, c.hdr);
        std::string body(1, static_cast<char>(c.type));
        std::string digits = hex2(static_cast<unsigned>(c.type));
        for (auto x : c.hdr) {
            body.push_back(static_cast<char>(x));
            digits += hex2(x);
        }
        std::uint16_t crc = crc16_of(body);
        std::string expected = std::string("**\x18" "B") + digits + hex2(crc >> 8) + hex2(crc & 0xFF) + c.ending;
        EXPECT_EQ(b.sent(), expected) << frame_name(c.type);
    }
    Bench b;
    Header zrinit = {0, 0, 0, 0x27};
    b.out.zshhdr(ZRINIT, zrinit);
    EXPECT_EQ(b.sent().size(), 21u);
}

TEST(ZmodemFrame, BinaryHeadersCarryTheirCrc) {
    for (bool crc32 : {false, true}) {
        Bench b;
        b.out.use_crc32 = crc32;
        // Chosen so that no CRC byte needs escaping.
        Header hdr = {0x21, 0x43, 0x65, 0x22};
        b.out.zsbhdr(ZDATA, hdr);
        std::string body = std::string(1, ZDATA) + "\x21\x43\x65\x22";
        std::string expected = std::string("*\x18") + (crc32 ? "C" : "A") + body;
        if (crc32) {
            std::uint32_t crc = crc32_of(body);
            for (int i = 0; i < 4; ++i) expected.push_back(static_cast<char>(crc >> (8 * i)));
        } else {
            std::uint16_t crc = crc16_of(body);
            expected.push_back(static_cast<char>(crc >> 8));
            expected.push_back(static_cast<char>(crc & 0xFF));
        }
        EXPECT_EQ(b.sent(), expected) << crc32;
        EXPECT_EQ(b.out.tx_crc32, crc32);
    }
}

TEST(ZmodemFrame, EscapesControlBytesByTheRules) {
    struct Case {
        bool escape_all;
        std::string data;
        std::string wire;
    } cases[] = {
        {false, "\x18\x10\x11\x13", "\x18X\x18P\x18Q\x18S"},
        {false, "\x90\x91\x93", "\x18\xd0\x18\xd1\x18\xd3"},
        {false, "A\r", "A\r"},                      // CR escaped only after '@'
        {false, "@\r", "@\x18M"},
        {false, "\xc0\x8d", "\xc0\x18\xcd"},         // bit 7 does not count
        {false, std::string("\x98\x01\x00\x7f\xff", 5), std::string("\x98\x01\x00\x7f\xff", 5)},
        {true, std::string("\x98\x01\x00\r\x7f", 5), std::string("\x18\xd8\x18" "A\x18@\x18M\x7f", 9)},
    };
    for (const auto& c : cases) {
        Bench b;
        b.out.escape_all = c.escape_all;
        for (unsigned char ch : c.data) b.out.zsend_escaped(ch);
        EXPECT_EQ(b.sent(), c.wire) << c.data;
    }
}

TEST(ZmodemFrame, EscapedBytesReadBack) {
    struct Case {
        bool escape_all;
        std::string wire;
        std::vector<int> results;
    } cases[] = {
        {false, "\x18l\x18m\x18" "A", {0x7F, 0xFF, 0x01}},
        {false, "\x18h\x18i\x18j\x18k", {GOTCRCE, GOTCRCG, GOTCRCQ, GOTCRCW}},
        {false, "\x11Z\x93\x18\x11" "A", {'Z', 0x01}},           // XON and XOFF vanish, inside an escape too
        {false, "\x18\x18\x18\x18\x18", {GOTCAN}},
        {false, "\x18\x18\x18\x18" "A", {0x01}},                 // four CAN are not a cancel
        {false, "\x01\x02", {0x01, 0x02}},
        {true, "\x01\x02Z", {'Z'}},                              // unescaped controls are noise
        {false, "\x18\x05", {ERROR}},
        {false, "", {TIMEOUT}},
    };
    for (const auto& c : cases) {
        Bench b;
        b.in.escape_all = c.escape_all;
        b.feed(c.wire);
        std::vector<int> got;
        for (std::size_t i = 0; i < c.results.size(); ++i) got.push_back(b.in.zdlread());
        EXPECT_EQ(got, c.results) << testing::PrintToString(c.wire);
    }
    Bench b;
    b.feed("\x18\x05");
    b.in.zdlread();
    EXPECT_TRUE(b.in_progress.showed("Bad escape sequence 5"));
}

TEST(ZmodemFrame, HeadersRoundTripInEveryForm) {
    const std::uint32_t positions[] = {0, 1, 0x18181818, 0x11131190, 0x0D40400D, 0xFFFFFFFF, 123456789};
    const int types[] = {ZRQINIT, ZRINIT, ZDATA, ZEOF, ZRPOS, ZFIN, ZCOMMAND};
    for (int form : {ZHEX, ZBIN, ZBIN32})
        for (bool escape_all : {false, true})
            for (int type : types)
                for (std::uint32_t pos : positions) {
                    Bench b;
                    b.out.escape_all = escape_all;
                    b.in.escape_all = escape_all;
                    b.out.use_crc32 = form == ZBIN32;
                    Header hdr;
                    stohdr(pos, hdr);
                    if (form == ZHEX) b.out.zshhdr(type, hdr);
                    else b.out.zsbhdr(type, hdr);
                    b.out.flush();
                    Header got = {9, 9, 9, 9};
                    EXPECT_EQ(b.in.zgethdr(got), type) << form << " " << pos;
                    EXPECT_EQ(b.in.rx_pos, pos);
                    EXPECT_EQ(rclhdr(got), pos);
                    EXPECT_EQ(b.in.frame_form, form);
                    EXPECT_TRUE(b.in.header_seen);
                }
}

std::string pattern(int n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(i < 256 ? i : static_cast<int>(rng() & 0xFF)));
    return s;
}

TEST(ZmodemFrame, SubpacketsRoundTripWithEveryFrameEnd) {
    const int lengths[] = {0, 1, 255, 1023, 1024, 1025};
    const int ends[] = {ZCRCE, ZCRCG, ZCRCQ, ZCRCW};
    for (bool crc32 : {false, true})
        for (bool escape_all : {false, true})
            for (int length : lengths)
                for (int end : ends) {
                    Bench b;
                    b.out.escape_all = escape_all;
                    b.in.escape_all = escape_all;
                    b.out.tx_crc32 = crc32;
                    b.in.frame_form = crc32 ? ZBIN32 : ZBIN;
                    std::string data = pattern(length, static_cast<std::uint32_t>(length + end));
                    b.out.zsdata(reinterpret_cast<const std::uint8_t*>(data.data()), length, end);
                    b.out.flush();
                    std::vector<std::uint8_t> buf(1026);
                    int r = b.in.zrdata(buf.data(), 1024);
                    std::string what = std::to_string(crc32) + "/" + std::to_string(escape_all) + "/" +
                                       std::to_string(length) + "/" + static_cast<char>(end);
                    ASSERT_EQ(r, GOTOR | end) << what;
                    ASSERT_EQ(b.in.rx_count, length) << what;
                    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), static_cast<std::size_t>(length)), data) << what;
                }
}

TEST(ZmodemFrame, SubpacketLongerThanMaxPlusOneIsRefused) {
    Bench b;
    b.in.frame_form = ZBIN32;
    b.out.tx_crc32 = true;
    std::string data(1026, 'x');
    b.out.zsdata(reinterpret_cast<const std::uint8_t*>(data.data()), 1026, ZCRCG);
    b.out.flush();
    std::vector<std::uint8_t> buf(1026);
    EXPECT_EQ(b.in.zrdata(buf.data(), 1024), ERROR);
    EXPECT_TRUE(b.in_progress.showed("Data subpacket too long"));
}

// Every single changed byte of a header with its subpacket is caught: what is
// accepted is exactly what was sent.
TEST(ZmodemFrame, NoSingleByteErrorPassesAsGoodData) {
    for (bool crc32 : {false, true})
        for (std::uint8_t mask : {0x01, 0x80, 0x40}) {
            Bench clean;
            clean.out.use_crc32 = crc32;
            Header hdr;
            stohdr(0x1234, hdr);
            std::string data = pattern(300, 7);
            clean.out.zsbhdr(ZDATA, hdr);
            clean.out.zsdata(reinterpret_cast<const std::uint8_t*>(data.data()), 300, ZCRCG);
            const std::string wire = clean.sent();
            for (std::size_t i = 0; i < wire.size(); ++i) {
                Bench b;
                std::string bad = wire;
                bad[i] = static_cast<char>(bad[i] ^ mask);
                b.feed(bad + std::string(8, '\x18'));  // ends every reader at once
                Header got;
                int t = b.in.zgethdr(got);
                if (t != ZDATA) continue;
                std::vector<std::uint8_t> buf(1026);
                int r = b.in.zrdata(buf.data(), 1024);
                if (r < GOTCRCE || r > GOTCRCW) continue;
                EXPECT_EQ(b.in.rx_pos, 0x1234u) << i;
                EXPECT_EQ(r, GOTCRCG) << i;
                EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), static_cast<std::size_t>(b.in.rx_count)), data)
                    << "byte " << i << " mask " << int(mask) << " crc32 " << crc32;
            }
        }
}

TEST(ZmodemFrame, HeaderSearchEndings) {
    const std::string good = [] {
        Bench b;
        Header hdr = {0, 0, 0, 0};
        b.out.zshhdr(ZRQINIT, hdr);
        return b.sent();
    }();
    const int garbage = 1400 + static_cast<int>(UNKNOWN_LINE_BAUD);
    struct Case {
        const char* what;
        std::string wire;
        int result;
        const char* message;  // "" for none
    } cases[] = {
        {"five CAN", std::string(5, '\x18'), ZCAN, "Got ZCAN"},
        {"four CAN then a header", std::string(4, '\x18') + good, ZRQINIT, ""},
        {"noise just under the limit", std::string(static_cast<std::size_t>(garbage - 1), 'n') + good, ZRQINIT, ""},
        {"noise at the limit", std::string(static_cast<std::size_t>(garbage), 'n') + good, ERROR, "Garbage count exceeded"},
        {"upper-case hex digits", "**\x18" "B0A00000000" "0000\r\n", ERROR, "Got ERROR"},
        {"bad hex CRC", "**\x18" "B0000000000" "0001\r\n", ERROR, "Bad CRC"},
        {"nothing", "", TIMEOUT, "Got TIMEOUT"},
        {"CAN then ZCRCW", "\x18k", ERROR, "Got ERROR"},
    };
    for (const auto& c : cases) {
        Bench b;
        b.feed(c.wire);
        Header hdr;
        EXPECT_EQ(b.in.zgethdr(hdr), c.result) << c.what;
        if (*c.message) {
            EXPECT_TRUE(b.in_progress.showed(c.message)) << c.what;
        } else {
            EXPECT_TRUE(b.in_progress.messages().empty()) << c.what;
        }
    }
}

TEST(ZmodemFrame, EightBitPathIsBlamedWhenAHighBitPadLeadsABadHeader) {
    Bench b;
    b.out.use_crc32 = true;
    Header hdr = {1, 2, 3, 4};
    b.out.zsbhdr(ZDATA, hdr);
    std::string wire = b.sent();
    wire[0] = static_cast<char>(0xAA);
    wire[wire.size() - 1] ^= 0x01;
    b.feed(wire);
    Header got;
    EXPECT_EQ(b.in.zgethdr(got), ERROR);
    auto m = b.in_progress.messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0], "8 bit transparent path required");
    EXPECT_EQ(m[1], "Bad CRC");
}

TEST(ZmodemFrame, FiveCanInsideASubpacketIsTheSendersCancel) {
    Bench b;
    b.in.frame_form = ZBIN;
    b.feed("abc" + std::string(5, '\x18'));
    std::uint8_t buf[1026];
    EXPECT_EQ(b.in.zrdata(buf, 1024), ZCAN);
    EXPECT_TRUE(b.in_progress.showed("Sender Canceled"));
}

TEST(ZmodemFrame, ReadAheadIsHandedBack) {
    Bench b;
    Header hdr = {0, 0, 0, 0};
    b.out.zshhdr(ZFIN, hdr);
    b.out.send_raw("OOprompt$ ");
    b.out.flush();
    Header got;
    ASSERT_EQ(b.in.zgethdr(got), ZFIN);
    EXPECT_EQ(b.in.zread_byte(1), 'O');
    EXPECT_EQ(b.in.take_read_ahead() + take(b.cable.b()), "Oprompt$ ");
}

}  // namespace
