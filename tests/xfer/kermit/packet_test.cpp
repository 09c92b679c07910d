// The Kermit packet layer: packets exactly as C-Kermit and gkermit wrote them
// on a real line (read, and rebuilt byte for byte), the three block checks,
// the prefix encodings both ways, framing at the normal/extended boundary,
// damaged packets, and the Send-Init negotiation.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "xfer/kermit/packet.h"
#include "xfer/memlink.h"

namespace {

using namespace std::string_literals;
using xfer::kerm_link;

struct Line {
    xfer::MemCable cable;
    xfer::NullProgress progress;
    explicit Line(xfer::KermitParams params = {}) {
        params.timeout = 1;
        xfer::kerm_reset(cable.b(), progress, params);
    }
    // What b has sent to a since the last call.
    std::string sent() {
        std::string all = cable.delivered(xfer::MemCable::B_TO_A);
        std::string out = all.substr(taken_);
        taken_ = all.size();
        return out;
    }
    std::size_t taken_ = 0;
};

// After C-Kermit 10.0 (sender, "set block-check 3") and gkermit 2.01
// (receiver) agreed on a transfer of a 42-byte file, recorded with socat -x.
struct Captured {
    const char* what;
    std::string wire;
    int check;
    int type;
    int seq;
    std::string data;
};
const Captured kCaptured[] = {
    {"C-Kermit Send-Init", "\x01\x39 S~/ @-#Y3~^>J)0___F\"U1A@\r"s, 1, 'S', 0, "~/ @-#Y3~^>J)0___F\"U1A"},
    {"gkermit's answer", "\x01\x39 Y~' @-#Y3~*!J*0+++N\"U1@Y\r"s, 1, 'Y', 0, "~' @-#Y3~*!J*0+++N\"U1@"},
    {"file header, CRC", "\x01.!Fsmall.bin(MQ\r"s, 3, 'F', 1, "small.bin"},
    {"gkermit names the file", "\x01.!Ysmall.bin/3_\r"s, 3, 'Y', 1, "small.bin"},
    {"attributes", "\x01Q\"A.\"U1\"\"B8#120261216 14:18:08!!11\"42,#644-!3@ $D3\r"s, 3, 'A', 2,
     ".\"U1\"\"B8#120261216 14:18:08!!11\"42,#644-!3@ "},
    {"data with every prefix", "\x01P#DHello, Kermit!#M#JLine two#A\x7f#\xbf#~##&#J~*a#J!8]\r"s, 3, 'D', 3,
     "Hello, Kermit!#M#JLine two#A\x7f#\xbf#~##&#J~*a#J"},
    {"empty acknowledgement", "\x01%\"Y.5!\r"s, 3, 'Y', 2, ""},
    {"end of file", "\x01%$Z(,*\r"s, 3, 'Z', 4, ""},
    {"end of transmission", "\x01%%B 8;\r"s, 3, 'B', 5, ""},
};

TEST(KermitPacket, ReadsPeerPacketsAndRebuildsThemByteForByte) {
    for (const auto& c : kCaptured) {
        Line line;
        kerm_link().check_used = c.check;
        line.cable.a().write(c.wire);
        int len = -1, seq = -1;
        std::string data;
        EXPECT_EQ(xfer::kerm_read_packet(len, seq, data), c.type) << c.what;
        EXPECT_EQ(seq, c.seq) << c.what;
        EXPECT_EQ(data, c.data) << c.what;
        EXPECT_EQ(len, static_cast<int>(c.data.size())) << c.what;
        xfer::kerm_send_packet(c.type, c.seq, c.data);
        EXPECT_EQ(line.sent(), c.wire) << c.what;
    }
}

TEST(KermitPacket, BlockChecksOfKnownText) {
    Line line;
    const std::string nine = "123456789";
    const auto* p = reinterpret_cast<const std::uint8_t*>(nine.data());
    EXPECT_EQ(xfer::kerm_crc(p, 9), 0x2189);  // the published check value of the Kermit CRC
    EXPECT_EQ(xfer::kerm_check2(p, 9), 0x1DD);  // 477, the sum
    EXPECT_EQ(xfer::kerm_check1(p, 9), 32);
    // On a parity line only seven bits count.
    const std::string high = "\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9";
    const auto* h = reinterpret_cast<const std::uint8_t*>(high.data());
    EXPECT_NE(xfer::kerm_crc(h, 9), 0x2189);
    kerm_link().seven_bit = true;
    EXPECT_EQ(xfer::kerm_crc(h, 9), 0x2189);
    EXPECT_EQ(xfer::kerm_check2(h, 9), 0x1DD);
}

TEST(KermitPacket, NormalFormUpToNinetyFourThenExtended) {
    struct Case {
        int check, len;
        bool extended;
    };
    const Case cases[] = {
        {1, 0, false},  {1, 91, false}, {1, 92, true},  {2, 90, false}, {2, 91, true},
        {3, 89, false}, {3, 90, true},  {3, 1000, true}, {1, 1021, true}, {3, 1015, true},
    };
    for (const auto& c : cases) {
        Line line;
        kerm_link().check_used = c.check;
        std::string data;
        for (int i = 0; i < c.len; ++i) data += static_cast<char>('!' + i % 90);
        xfer::kerm_send_packet('D', 17, data);
        std::string wire = line.sent();
        ASSERT_GE(wire.size(), 4u);
        EXPECT_EQ(wire[1] == ' ', c.extended) << c.check << "/" << c.len;
        if (!c.extended) {
            EXPECT_EQ(wire[1], static_cast<char>(32 + c.len + c.check + 2)) << c.check << "/" << c.len;
        }
        line.cable.a().write(wire);
        int len = 0, seq = 0;
        std::string got;
        EXPECT_EQ(xfer::kerm_read_packet(len, seq, got), 'D') << c.check << "/" << c.len;
        EXPECT_EQ(seq, 17);
        EXPECT_EQ(got, data) << c.check << "/" << c.len;
    }
}

TEST(KermitPacket, PadsAndTerminatorTheNegotiationAsked) {
    Line line;
    kerm_link().pad_count = 3;
    kerm_link().pad_char = 0x7F;
    kerm_link().terminator = '\n';
    xfer::kerm_send_packet('Y', 0, "");
    EXPECT_EQ(line.sent(), "\x7f\x7f\x7f\x01# Y>\n"s);
}

// A link that counts what the engine does with it.
class Counting : public xfer::Link {
public:
    explicit Counting(xfer::Link& inner) : in_(inner) {}
    bool write(const std::uint8_t* data, int n) override {
        writes.push_back(n);
        return in_.write(data, n);
    }
    int pending() override { return in_.pending(); }
    int read(std::uint8_t* buf, int max) override { return in_.read(buf, max); }
    bool wait_input(int ms) override { return in_.wait_input(ms); }
    void purge_input() override { in_.purge_input(); }
    void drain_output(int ms) override { in_.drain_output(ms); }
    bool carrier() override { return in_.carrier(); }
    std::uint32_t now_ms() override { return in_.now_ms(); }
    int yield() override {
        ++yields;
        return in_.yield();
    }
    void pause(int ms) override { in_.pause(ms); }
    int abort_state() override { return in_.abort_state(); }
    void set_abort_state(int state) override { in_.set_abort_state(state); }

    std::vector<int> writes;
    int yields = 0;

private:
    xfer::Link& in_;
};

TEST(KermitPacket, SendingYieldsAboutEveryTenthOfASecondOfLineTime) {
    struct Case {
        std::uint32_t baud;
        std::vector<int> writes;  // a packet of 109 characters, then one of 8
        int yields;
    };
    const Case cases[] = {
        {2400, {24, 24, 24, 24, 13, 8}, 4},  // 2400 / 24 = 100
        {9600, {96, 13, 8}, 1},
        {110, {109, 8}, 0},  // no count gives exactly 100
        {0, {109, 8}, 0},
    };
    for (const auto& c : cases) {
        xfer::MemCable cable;
        Counting counting(cable.a());
        xfer::NullProgress progress;
        xfer::KermitParams params;
        params.baud = c.baud;
        xfer::kerm_reset(counting, progress, params);
        xfer::kerm_send_packet('D', 0, std::string(100, 'x'));
        xfer::kerm_send_packet('Y', 1, "ok");
        EXPECT_EQ(counting.writes, c.writes) << c.baud;
        EXPECT_EQ(counting.yields, c.yields) << c.baud;
    }
}

// Damaged input: each case is followed on the line by a good packet, which
// the reader must still find. `first` is what the first read returns.
TEST(KermitPacket, DamagedPacketsAreRefusedAndTheNextOneIsRead) {
    Line line;
    kerm_link().check_used = 3;
    const std::string good = "\x01%$Z(,*\r"s;  // Z, seq 4, CRC
    auto extended = [](char lenx1, char lenx2, char hcheck) {
        return "\x01 !D"s + lenx1 + lenx2 + hcheck + "abc" + "xyz\r";
    };
    struct Case {
        const char* what;
        std::string bad;
        int first;
    };
    const Case cases[] = {
        {"a flipped data bit", "\x01%$Z(,+\r"s, 0},
        {"LEN below three", "\x01\"$Z\r"s, 0},
        {"LEN longer than what came", "\x01.$Zabc\r"s, 0},
        {"extended header check wrong", extended('!', '!', '0'), 0},
        {"a mark inside a packet starts it again", "\x01%$Q\x01%$Z(,*\r"s, 'Z'},
        {"noise before the mark", "garbage\x81 stuff"s + good, 'Z'},
    };
    for (const auto& c : cases) {
        line.cable.a().write(c.bad);
        line.cable.a().write(good);
        int len = 0, seq = 0;
        std::string data;
        EXPECT_EQ(xfer::kerm_read_packet(len, seq, data), c.first) << c.what;
        EXPECT_EQ(xfer::kerm_read_packet(len, seq, data), 'Z') << c.what;
        EXPECT_EQ(seq, 4) << c.what;
        EXPECT_EQ(line.cable.b().pending(), 0) << c.what;
    }
}

TEST(KermitPacket, ANormalPacketLongerThanNinetyFourIsAccepted) {
    // C-Kermit 10.0 sends 90 data characters with a CRC as a normal packet
    // whose LEN character is DEL (95).
    Line line;
    kerm_link().check_used = 3;
    std::string body = "\x7f" "!D" + std::string(90, 'q');
    int k = xfer::kerm_crc(reinterpret_cast<const std::uint8_t*>(body.data()), static_cast<int>(body.size()));
    std::string wire = "\x01" + body + static_cast<char>(32 + ((k >> 12) & 15)) +
                       static_cast<char>(32 + ((k >> 6) & 63)) + static_cast<char>(32 + (k & 63)) + "\r";
    line.cable.a().write(wire);
    int len = 0, seq = 0;
    std::string data;
    EXPECT_EQ(xfer::kerm_read_packet(len, seq, data), 'D');
    EXPECT_EQ(data, std::string(90, 'q'));
}

TEST(KermitPacket, WaitEndsAtTheTimeOutOrAnAbort) {
    Line line;
    int len = 0, seq = 0;
    std::string data;
    std::uint32_t t0 = line.cable.b().now_ms();
    line.cable.a().write("\x01%$Z(,");  // no terminator ever
    EXPECT_EQ(xfer::kerm_read_packet(len, seq, data), 0);
    std::uint32_t waited = line.cable.b().now_ms() - t0;
    EXPECT_GE(waited, 950u);
    EXPECT_LT(waited, 2000u);
    line.cable.b().set_abort_state(xfer::ABORT_USER);
    t0 = line.cable.b().now_ms();
    EXPECT_EQ(xfer::kerm_read_packet(len, seq, data), 0);
    EXPECT_LT(line.cable.b().now_ms() - t0, 200u);
}

TEST(KermitPacket, ReadsNoFurtherThanThePacket) {
    // What follows the last packet (a host's prompt) stays on the line.
    Line line;
    line.cable.a().write("\x01%$Z(,*\r"s + "$ prompt");
    kerm_link().check_used = 3;
    int len = 0, seq = 0;
    std::string data;
    EXPECT_EQ(xfer::kerm_read_packet(len, seq, data), 'Z');
    EXPECT_EQ(line.cable.b().pending(), 8);
}

// ------------------------------------------------------------- encoding --

std::FILE* file_of(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

std::string fields_of(const std::string& bytes, bool rpt, bool hibit, int peer_max = 94, bool binary = true) {
    auto& k = kerm_link();
    k.file = file_of(bytes);
    k.rpt_on = rpt;
    k.hibit_on = hibit;
    k.peer_max = peer_max;
    k.binary = binary;
    std::string all, field;
    while (xfer::kerm_encode_data(field) >= 0) all += field + "|";
    std::fclose(k.file);
    k.file = nullptr;
    return all;
}

TEST(KermitEncode, PrefixesAndRepeatCounts) {
    struct Case {
        const char* what;
        std::string bytes;
        bool rpt, hibit;
        std::string field;
    };
    const Case cases[] = {
        {"three A", "AAA", true, false, "~#A|"},
        {"two A stay two", "AA", true, false, "AA|"},
        {"100 A: 94 then 6", std::string(100, 'A'), true, false, "~~A~&A|"},
        {"95 A", std::string(95, 'A'), true, false, "~~AA|"},
        {"96 A", std::string(96, 'A'), true, false, "~~AAA|"},
        {"three A without repeats", "AAA", false, false, "AAA|"},
        {"NUL", "\0"s, true, false, "#@|"},
        {"DEL", "\x7f", true, false, "#?|"},
        {"the control prefix", "#", true, false, "##|"},
        {"the repeat prefix", "~", true, false, "#~|"},
        {"tilde without repeats", "~", false, false, "~|"},
        {"ampersand with 8th-bit prefixing", "&", true, true, "#&|"},
        {"ampersand without", "&", true, false, "&|"},
        {"0x8D with 8th-bit prefixing", "\x8d", true, true, "&#M|"},
        {"0x8D without", "\x8d", true, false, "#\xcd|"},
        {"0xA3 with", "\xa3", true, true, "&##|"},
        {"0xA3 without", "\xa3", true, false, "#\xa3|"},
        {"0xFF with", "\xff", true, true, "&#?|"},
        {"a run of controls", "\x01\x01\x01\x01", true, false, "~$#A|"},
        {"a run of 8-bit bytes", "\xe1\xe1\xe1", true, true, "~#&a|"},
        {"empty file", "", true, false, ""},
    };
    for (const auto& c : cases) {
        Line line;
        EXPECT_EQ(fields_of(c.bytes, c.rpt, c.hibit), c.field) << c.what;
    }
}

TEST(KermitDecode, PrefixesRepeatCountsAndTextLines) {
    struct Case {
        const char* what;
        std::string field;
        bool rpt, hibit, text;
        int line_end;
        std::string bytes;
    };
    const int LF = xfer::KERM_LINES_LF, CRLF = xfer::KERM_LINES_CRLF;
    const Case cases[] = {
        {"prefixed prefixes", "###&#~", true, true, false, LF, "#&~"},
        {"DEL", "#?", true, false, false, LF, "\x7f"},
        {"a character that is no control stands for itself", "#!#a", true, false, false, LF, "!a"},
        {"8-bit control without prefixing", "#\xcd", true, false, false, LF, "\x8d"},
        {"8th-bit prefix", "&A&#M&##", true, true, false, LF, "\xc1\x8d\xa3"},
        {"ampersand when 8th-bit prefixing is off", "&A", true, false, false, LF, "&A"},
        {"repeat count", "~%A~##&", true, true, false, LF, "AAAAA&&&"},
        {"repeat count below one counts one", "~ A", true, false, false, LF, "A"},
        {"tilde when repeats are off", "~%A", false, false, false, LF, "~%A"},
        {"text: CR LF becomes this machine's line end", "a#M#Jb", true, false, true, LF, "a\nb"},
        {"text: a lone LF", "#J", true, false, true, LF, "\n"},
        {"text: repeated line ends", "~$#M~$#J", true, false, true, LF, "\n\n\n\n"},
        {"text on DOS files", "a#M#Jb#J", true, false, true, CRLF, "a\r\nb\r\n"},
        {"binary keeps CR", "a#M#Jb", true, false, false, LF, "a\r\nb"},
        {"captured C-Kermit data", "Hello, Kermit!#M#JLine two#A\x7f#\xbf#~##&#J~*a#J", true, false, false, LF,
         "Hello, Kermit!\r\nLine two\x01\x7f\xff~#&\naaaaaaaaaa\n"},
    };
    for (const auto& c : cases) {
        xfer::KermitParams params;
        params.line_end = c.line_end;
        Line line(params);
        auto& k = kerm_link();
        k.rpt_on = c.rpt;
        k.hibit_on = c.hibit;
        k.binary = !c.text;
        k.file = std::tmpfile();
        EXPECT_EQ(xfer::kerm_decode_data(reinterpret_cast<const std::uint8_t*>(c.field.data()),
                                         static_cast<int>(c.field.size())),
                  1)
            << c.what;
        std::string got(4096, '\0');
        std::rewind(k.file);
        got.resize(std::fread(got.data(), 1, got.size(), k.file));
        EXPECT_EQ(got, c.bytes) << c.what;
        EXPECT_EQ(k.bytes, static_cast<std::int64_t>(c.bytes.size())) << c.what;
        std::fclose(k.file);
        k.file = nullptr;
    }
}

TEST(KermitDecode, AFailedWriteIsReported) {
    Line line;
    auto& k = kerm_link();
    k.file = std::fopen("/dev/full", "wb");
    ASSERT_NE(k.file, nullptr);
    std::setvbuf(k.file, nullptr, _IONBF, 0);
    EXPECT_EQ(xfer::kerm_decode_data(reinterpret_cast<const std::uint8_t*>("abc"), 3), 0);
    std::fclose(k.file);
    k.file = nullptr;
}

// Whatever the bytes and settings, the fields decode to the file again, no
// field is longer than the peer takes, and only the last is short.
TEST(KermitEncode, FieldsDecodeToTheFileAgain) {
    std::mt19937 rng(12);
    for (int peer_max : {20, 94, 1024, 2048}) {
        for (int mode = 0; mode < 4; ++mode) {
            const bool rpt = mode & 1, hibit = mode & 2;
            std::string bytes;
            while (bytes.size() < 20000) {
                int kind = static_cast<int>(rng() % 4);
                std::size_t n = 1 + rng() % (kind == 0 ? 200 : 6);
                char c = static_cast<char>(kind == 1 ? "#&~\r\n\x7f\x80\xff"[rng() % 8] : rng() % 256);
                bytes.append(n, c);
            }
            Line line;
            auto& k = kerm_link();
            k.rpt_on = rpt;
            k.hibit_on = hibit;
            k.binary = 1;
            k.peer_max = peer_max;
            k.file = file_of(bytes);
            std::string field;
            std::vector<std::string> fields;
            while (xfer::kerm_encode_data(field) >= 0) fields.push_back(field);
            std::fclose(k.file);
            k.file = std::tmpfile();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const int len = static_cast<int>(fields[i].size());
                EXPECT_LE(len, peer_max - 7) << peer_max << "/" << mode;
                if (i + 1 < fields.size()) {
                    EXPECT_GE(len, peer_max - 12) << peer_max << "/" << mode;
                }
                ASSERT_EQ(xfer::kerm_decode_data(reinterpret_cast<const std::uint8_t*>(fields[i].data()), len), 1);
            }
            std::string back(bytes.size() + 16, '\0');
            std::rewind(k.file);
            back.resize(std::fread(back.data(), 1, back.size(), k.file));
            std::fclose(k.file);
            k.file = nullptr;
            EXPECT_TRUE(back == bytes) << "peer_max " << peer_max << " mode " << mode;
        }
    }
}

TEST(KermitEncode, TextGoesOutWithCrLfLineEnds) {
    struct Case {
        const char* what;
        std::string file;
        int line_end;
        std::string field;
    };
    const Case cases[] = {
        {"LF lines", "a\nb\n", xfer::KERM_LINES_LF, "a#M#Jb#M#J|"},
        {"CR LF lines are left alone", "a\r\nb\r\n", xfer::KERM_LINES_LF, "a#M#Jb#M#J|"},
        {"blank lines", "\n\n\n", xfer::KERM_LINES_LF, "#M#J#M#J#M#J|"},
        {"DOS files go as they are", "a\nb\r\n", xfer::KERM_LINES_CRLF, "a#Jb#M#J|"},
    };
    for (const auto& c : cases) {
        xfer::KermitParams params;
        params.line_end = c.line_end;
        Line line(params);
        EXPECT_EQ(fields_of(c.file, true, false, 94, false), c.field) << c.what;
        EXPECT_EQ(kerm_link().bytes, static_cast<std::int64_t>(c.file.size())) << c.what;
    }
}

TEST(KermitEncode, NamesAndMessagesArePrefixedButNeverCounted) {
    Line line;
    EXPECT_EQ(xfer::kerm_encode_text("AAAA#~.TXT"), "AAAA###~.TXT");
    kerm_link().rpt_on = true;
    EXPECT_EQ(xfer::kerm_decode_text("~$A##.TXT"), "AAAA#.TXT");
}

// ----------------------------------------------------------- negotiation --

TEST(KermitNegotiation, OurSendInitField) {
    struct Case {
        const char* what;
        int parity, check, long_len;
        bool attributes;
        std::string field;
    };
    const Case cases[] = {
        {"defaults", 0, 1, 1024, true, "~* @-#Y1~* *j"},
        {"parity line asks for 8th-bit prefixing", 2, 1, 1024, true, "~* @-#&1~* *j"},
        {"CRC asked for", 0, 3, 1024, true, "~* @-#Y3~* *j"},
        {"no long packets, no attributes", 0, 1, 0, false, "~* @-#Y1~    "},
    };
    for (const auto& c : cases) {
        xfer::KermitParams params;
        params.parity = c.parity;
        params.block_check = c.check;
        params.max_long_packet = c.long_len;
        params.attributes = c.attributes;
        params.timeout = 10;
        xfer::MemCable cable;
        xfer::NullProgress progress;
        xfer::kerm_reset(cable.a(), progress, params);
        EXPECT_EQ(xfer::kerm_local_params(), c.field) << c.what;
        EXPECT_EQ(kerm_link().hibit_on, c.parity != 0) << c.what;
    }
}

TEST(KermitNegotiation, WhatThePeersFieldTurnsOn) {
    struct Case {
        const char* what;
        int parity;
        std::string field;
        int peer_max, timeout, check;
        bool hibit, rpt, attr, lng;
        char hibit_prefix;
    };
    const Case cases[] = {
        {"C-Kermit's field", 0, "~/ @-#Y3~^>J)0___F\"U1A", 2048, 15, 3, false, true, true, true, 'Y'},
        {"C-Kermit's field on a parity line", 2, "~/ @-#Y3~^>J)0___F\"U1A", 2048, 15, 3, true, true, true, true, '&'},
        {"gkermit's answer", 0, "~' @-#Y3~*!J*0+++N\"U1@", 2048, 7, 3, false, true, true, true, 'Y'},
        {"six fields only", 0, "~* @-#", 94, 10, 1, false, false, false, false, '&'},
        {"8th-bit prefix asked for", 0, "~* @-#&1~* *j", 1024, 10, 1, true, true, true, true, '&'},
        {"8th-bit prefixing refused", 2, "~* @-#N1~* *j", 1024, 10, 1, false, true, true, true, 'N'},
        {"no repeats", 0, "~* @-#Y2 * *j", 1024, 10, 2, false, false, true, true, 'Y'},
        {"unknown check type", 0, "~* @-#Y9~* *j", 1024, 10, 1, false, true, true, true, 'Y'},
        {"long packet above 2048", 0, "~* @-#Y1~* ~~", 2048, 10, 1, false, true, true, true, 'Y'},
        {"MAXL below ten", 0, "(* @-#Y1~(", 80, 10, 1, false, true, true, false, 'Y'},
        {"long packets not offered", 0, "~* @-#Y1~( *j", 94, 10, 1, false, true, true, false, 'Y'},
        {"a continued CAPAS", 0, "~* @-#Y1~+  *j", 1024, 10, 1, false, true, true, true, 'Y'},
        {"TIME 0 keeps ours", 0, "~  @-#Y1~* *j", 1024, 10, 1, false, true, true, true, 'Y'},
        {"field ends inside MAXLX", 0, "~* @-#Y1~* *", 950, 10, 1, false, true, true, true, 'Y'},
    };
    for (const auto& c : cases) {
        xfer::KermitParams params;
        params.parity = c.parity;
        params.timeout = 10;
        xfer::MemCable cable;
        xfer::NullProgress progress;
        xfer::kerm_reset(cable.a(), progress, params);
        xfer::kerm_peer_params(reinterpret_cast<const std::uint8_t*>(c.field.data()), static_cast<int>(c.field.size()));
        auto& k = kerm_link();
        EXPECT_EQ(k.peer_max, c.peer_max) << c.what;
        EXPECT_EQ(k.timeout, c.timeout) << c.what;
        EXPECT_EQ(k.check_wanted, c.check) << c.what;
        EXPECT_EQ(k.hibit_on, c.hibit) << c.what;
        if (c.hibit) {
            EXPECT_EQ(k.hibit_prefix, c.hibit_prefix) << c.what;
        }
        EXPECT_EQ(k.rpt_on, c.rpt) << c.what;
        EXPECT_EQ(k.attr_on != 0, c.attr) << c.what;
        EXPECT_EQ(k.long_on != 0, c.lng) << c.what;
        EXPECT_EQ(k.win_on, 0) << c.what;
        EXPECT_EQ(k.terminator, 13) << c.what;
    }
}

TEST(KermitNegotiation, OurAnswerCarriesThePeersCheckAndOurEighthBitChoice) {
    struct Case {
        int parity;
        std::string peer;
        std::string answer;
    };
    const Case cases[] = {
        {0, "~/ @-#Y3~^>J)0___F\"U1A", "~* @-#Y3~* *j"},
        {2, "~/ @-#Y3~^>J)0___F\"U1A", "~* @-#&3~* *j"},
        {0, "~* @-#&2~* *j", "~* @-#&2~* *j"},
        {0, "~* @-#", "~* @-#Y1~* *j"},
    };
    for (const auto& c : cases) {
        xfer::KermitParams params;
        params.parity = c.parity;
        params.timeout = 10;
        xfer::MemCable cable;
        xfer::NullProgress progress;
        xfer::kerm_reset(cable.a(), progress, params);
        xfer::kerm_peer_params(reinterpret_cast<const std::uint8_t*>(c.peer.data()), static_cast<int>(c.peer.size()));
        EXPECT_EQ(xfer::kerm_local_params(), c.answer) << c.peer;
    }
}

}  // namespace
