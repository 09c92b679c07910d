// Kermit transactions in memory: our sender against our receiver over a null
// modem that corrupts, loses and repeats packets, and our engine against a
// peer played packet by packet (retry and duplicate rules, get, finish,
// errors, names, dates, aborts).
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/dosfile.h"
#include "platform/ui.h"
#include "support/tempdir.h"
#include "xfer/kermit/kermit.h"
#include "xfer/kermit/packet.h"
#include "xfer/kermit/transaction.h"
#include "xfer/memlink.h"

namespace {

using namespace std::string_literals;
using xfer::MemCable;

class Recorder : public xfer::Progress {
public:
    bool dialog = true;
    bool has_dialog() override { return dialog; }
    void file(std::string_view name, std::int64_t) override { add(files, std::string(name)); }
    void bytes(std::int64_t count) override {
        std::lock_guard<std::mutex> lk(mu);
        last_bytes = count;
    }
    void percent(int value) override {
        std::lock_guard<std::mutex> lk(mu);
        percents.push_back(value);
    }
    void message(std::string_view text) override { add(messages, std::string(text)); }
    int box(std::string_view text, std::string_view caption, int flags) override {
        add(boxes, std::string(caption) + "|" + std::string(text) + "|" + std::to_string(flags));
        return ui::IDOK;
    }
    void beep() override { ++beeps; }

    std::mutex mu;
    std::vector<std::string> files, messages, boxes;
    std::vector<int> percents;
    std::int64_t last_bytes = -1;
    int beeps = 0;

private:
    void add(std::vector<std::string>& v, std::string s) {
        std::lock_guard<std::mutex> lk(mu);
        v.push_back(std::move(s));
    }
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string pattern_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(n);
    while (s.size() < n) {
        // Runs, prefix characters, controls and 8-bit bytes, and plain noise.
        switch (rng() % 4) {
        case 0: s.append(std::min<std::size_t>(n - s.size(), 1 + rng() % 150), static_cast<char>(rng())); break;
        case 1: s += "#&~\r\n\x01\x7f\x80\xff"[rng() % 9]; break;
        default: s += static_cast<char>(rng()); break;
        }
    }
    return s;
}

xfer::KermitParams quick(int check = 1) {
    xfer::KermitParams p;
    p.timeout = 1;
    p.block_check = check;
    return p;
}

// Our sender on a, our receiver on b.
struct Pair {
    MemCable cable;
    testsupport::TempDir src, dst;
    Recorder ps, pr;
    xfer::KermitParams send_params = quick(), recv_params = quick();
    int rs = -9, rr = -9;

    void run(int send_mode, const std::string& spec, int recv_mode = xfer::KERM_RECEIVE_BINARY, bool list = false) {
        std::thread rx([&] { rr = xfer::kerm_transaction(cable.b(), pr, recv_mode, dst.path(), "", false, recv_params); });
        rs = xfer::kerm_transaction(cable.a(), ps, send_mode, "", spec, list, send_params);
        rx.join();
    }
};

// ------------------------------------------------------ engine vs engine --

TEST(KermitTransfer, EverySizeWithEachBlockCheckWithAndWithoutLongPackets) {
    const std::size_t sizes[] = {0, 1, 93, 94, 95, 1023, 1024, 1025, 65536};
    for (int check = 1; check <= 3; ++check) {
        for (int long_len : {1024, 0}) {
            Pair t;
            t.send_params = quick(check);
            t.send_params.max_long_packet = long_len;
            t.recv_params.max_long_packet = long_len;
            for (std::size_t n : sizes) t.src.write("f" + std::to_string(n) + ".bin", pattern_bytes(n, static_cast<unsigned>(n)));
            t.run(xfer::KERM_SEND_BINARY, t.src / "*.BIN");
            const std::string what = "check " + std::to_string(check) + " long " + std::to_string(long_len);
            EXPECT_EQ(t.rs, 1) << what;
            EXPECT_EQ(t.rr, 1) << what;
            for (std::size_t n : sizes) {
                std::string got = t.dst / ("F" + std::to_string(n) + ".BIN");
                EXPECT_TRUE(read_file(got) == pattern_bytes(n, static_cast<unsigned>(n))) << what << " size " << n;
            }
            EXPECT_EQ(xfer::kerm_link().check_used, check) << what;
            EXPECT_EQ(xfer::kerm_link().long_on, long_len ? 1 : 0) << what;
            // The longest packet on the line shows whether long packets were used.
            std::string wire = t.cable.delivered(MemCable::A_TO_B);
            EXPECT_EQ(wire.find("\x01 ") != std::string::npos, long_len != 0) << what;
        }
    }
}

TEST(KermitTransfer, ProgressShowsNamesBytesAndAPercentageThatEndsAtAHundred) {
    Pair t;
    t.src.write("data.bin", pattern_bytes(20000, 3));
    t.run(xfer::KERM_SEND_BINARY, t.src / "DATA.BIN");
    ASSERT_EQ(t.rs, 1);
    ASSERT_FALSE(t.ps.files.empty());
    EXPECT_EQ(t.ps.files.back(), t.src.path() + "/DATA.BIN");
    EXPECT_EQ(t.ps.last_bytes, 20000);
    ASSERT_FALSE(t.ps.percents.empty());
    EXPECT_EQ(t.ps.percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(t.ps.percents.begin(), t.ps.percents.end()));
    ASSERT_FALSE(t.pr.files.empty());
    EXPECT_EQ(t.pr.files.back(), "DATA.BIN");
    EXPECT_EQ(t.pr.last_bytes, 20000);
}

TEST(KermitTransfer, TextArrivesWithThisMachinesLineEnds) {
    struct Case {
        const char* what;
        std::string file;
        int recv_mode;
        std::string stored;
    };
    const Case cases[] = {
        {"LF file", "one\ntwo\n\nthree\n", xfer::KERM_RECEIVE_TEXT, "one\ntwo\n\nthree\n"},
        {"CR LF file", "one\r\ntwo\r\n\r\nthree\r\n", xfer::KERM_RECEIVE_TEXT, "one\ntwo\n\nthree\n"},
        {"the sender's type attribute wins", "one\r\ntwo\r\n", xfer::KERM_RECEIVE_BINARY, "one\ntwo\n"},
    };
    for (const auto& c : cases) {
        Pair t;
        t.src.write("notes.txt", c.file);
        t.run(xfer::KERM_SEND_TEXT, t.src / "NOTES.TXT", c.recv_mode);
        EXPECT_EQ(t.rs, 1) << c.what;
        EXPECT_EQ(t.rr, 1) << c.what;
        EXPECT_EQ(read_file(t.dst / "NOTES.TXT"), c.stored) << c.what;
        // On the line every line ends in CR LF.
        EXPECT_NE(t.cable.delivered(MemCable::A_TO_B).find("one#M#Jtwo#M#J"), std::string::npos) << c.what;
    }
    // A binary receiver of a binary sender keeps CR LF.
    Pair t;
    t.src.write("notes.txt", "a\r\nb\n");
    t.run(xfer::KERM_SEND_BINARY, t.src / "NOTES.TXT", xfer::KERM_RECEIVE_TEXT);
    EXPECT_EQ(read_file(t.dst / "NOTES.TXT"), "a\r\nb\n");
}

// Drops the first acknowledgement of a Send-Init (sequence 0, type Y).
std::string drop_first_send_init_ack(std::string_view chunk, bool& done) {
    if (!done && chunk.size() > 4 && chunk[0] == 1 && chunk[2] == ' ' && chunk[3] == 'Y' && chunk.size() > 15) {
        done = true;
        return {};
    }
    return std::string(chunk);
}

TEST(KermitTransfer, SurvivesCorruptedLostAndRepeatedPackets) {
    struct Case {
        const char* what;
        int check;
        std::function<void(MemCable&)> set;
    };
    auto done = std::make_shared<bool>(false);
    const Case cases[] = {
        // A sum check misses two flips that cancel; a CRC does not.
        {"bits flipped on the way out", 3, [](MemCable& c) { c.tamper(MemCable::A_TO_B).flip_rate(0.0005, 7); }},
        {"single bits flipped", 1, [](MemCable& c) { c.tamper(MemCable::A_TO_B).flip_at({700, 5001, 9002, 20003}); }},
        {"bits flipped in the answers", 2, [](MemCable& c) { c.tamper(MemCable::B_TO_A).flip_rate(0.02, 9); }},
        {"packets lost", 3, [](MemCable& c) { c.tamper(MemCable::A_TO_B).drop_write({2, 5, 6, 30}); }},
        {"acknowledgements lost", 1, [](MemCable& c) { c.tamper(MemCable::B_TO_A).drop_write({3, 8, 9, 40}); }},
        {"a packet arrives twice", 3, [](MemCable& c) { c.tamper(MemCable::A_TO_B).duplicate_range(5000, 1200); }},
        {"an answer arrives twice", 2, [](MemCable& c) { c.tamper(MemCable::B_TO_A).duplicate_range(100, 60); }},
        {"the Send-Init answer is lost while CRCs are asked for", 3,
         [done](MemCable& c) {
             c.tamper(MemCable::B_TO_A).custom(
                 [done](std::string_view chunk, std::uint64_t) { return drop_first_send_init_ack(chunk, *done); });
         }},
        {"part of a packet lost", 1, [](MemCable& c) { c.tamper(MemCable::A_TO_B).drop_range(3000, 40); }},
    };
    for (const auto& c : cases) {
        Pair t;
        t.send_params = quick(c.check);
        c.set(t.cable);
        t.src.write("a.bin", pattern_bytes(30000, 1));
        t.src.write("b.bin", pattern_bytes(700, 2));
        t.run(xfer::KERM_SEND_BINARY, t.src / "?.BIN");
        EXPECT_EQ(t.rs, 1) << c.what;
        EXPECT_EQ(t.rr, 1) << c.what;
        {
            std::string got = read_file(t.dst / "A.BIN"), want = pattern_bytes(30000, 1);
            std::size_t at = 0;
            while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
            EXPECT_TRUE(got == want) << c.what << " size " << got.size() << " first difference at " << at;
        }
        EXPECT_TRUE(read_file(t.dst / "B.BIN") == pattern_bytes(700, 2)) << c.what;
    }
    EXPECT_TRUE(*done);
}

TEST(KermitTransfer, ASevenBitLineWithParityCarriesEveryByte) {
    Pair t;
    t.send_params.parity = 2;
    t.recv_params.parity = 2;
    // The line keeps seven bits of every character.
    auto strip = [](std::string_view chunk, std::uint64_t) {
        std::string s(chunk);
        for (char& ch : s) ch = static_cast<char>(ch & 0x7F);
        return s;
    };
    t.cable.tamper(MemCable::A_TO_B).custom(strip);
    t.cable.tamper(MemCable::B_TO_A).custom(strip);
    std::string all;
    for (int i = 0; i < 256 * 8; ++i) all += static_cast<char>(i * 37 + i / 256);
    t.src.write("all.bin", all);
    t.run(xfer::KERM_SEND_BINARY, t.src / "ALL.BIN");
    EXPECT_EQ(t.rs, 1);
    EXPECT_EQ(t.rr, 1);
    EXPECT_TRUE(read_file(t.dst / "ALL.BIN") == all);
    EXPECT_TRUE(xfer::kerm_link().hibit_on);
}

TEST(KermitTransfer, NamesAreMadeSafeShortAndNeverOverwrite) {
    Pair t;
    t.dst.write("README_F.TXT", "older");
    t.src.write("readme.first.txt", "newer");
    t.run(xfer::KERM_SEND_BINARY, t.src / "README.FIRST.TXT");
    EXPECT_EQ(t.rr, 1);
    EXPECT_EQ(read_file(t.dst / "README_F.TXT"), "older");
    EXPECT_EQ(read_file(t.dst / "README_F.T~1"), "newer");
}

TEST(KermitTransfer, AFileListSendsEachFileInIt) {
    Pair t;
    std::string a = t.src.write("first.dat", pattern_bytes(5000, 21));
    std::string b = t.src.write("sub/second.dat", pattern_bytes(10, 22));
    t.src.write("third.dat", "not in the list");
    std::string list = t.src.write("LIST.TMP", a + "\n" + b + "\n");
    t.run(xfer::KERM_SEND_BINARY, list, xfer::KERM_RECEIVE_BINARY, true);
    EXPECT_EQ(t.rs, 1);
    EXPECT_EQ(t.rr, 1);
    EXPECT_TRUE(read_file(t.dst / "FIRST.DAT") == pattern_bytes(5000, 21));
    EXPECT_TRUE(read_file(t.dst / "SECOND.DAT") == pattern_bytes(10, 22));
    EXPECT_FALSE(dosfile::exists(t.dst / "THIRD.DAT"));
}

TEST(KermitTransfer, NothingToSend) {
    struct Case {
        const char* what;
        bool dialog, list;
        std::string box;
    };
    const Case cases[] = {
        {"pattern, dialog", true, false, "Kermit|No Files Found Matching '%s'|48"},
        {"pattern, no dialog", false, false, ""},
        {"empty list, dialog", true, true, "Kermit|Unable to process '%s'|48"},
    };
    for (const auto& c : cases) {
        MemCable cable;
        Recorder rec;
        rec.dialog = c.dialog;
        testsupport::TempDir dir;
        std::string spec = c.list ? dir.write("LIST", "") : dir / "*.NONE";
        EXPECT_EQ(xfer::kerm_transaction(cable.a(), rec, xfer::KERM_SEND_BINARY, "", spec, c.list, quick()), 0) << c.what;
        EXPECT_EQ(cable.delivered(MemCable::A_TO_B), "") << c.what;
        std::string want = c.box;
        if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, spec);
        EXPECT_EQ(rec.boxes, want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want}) << c.what;
    }
}

TEST(KermitTransfer, FilesThatCannotBeReadEndTheTransfer) {
    struct Case {
        const char* what;
        std::string entry;
        std::string box;
    };
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir / "ADIR");
    const Case cases[] = {
        {"a missing file", dir / "GONE.BIN", "Kermit|Unable to Open '" + dir / "GONE.BIN" + "'|16"},
        {"a directory", dir / "ADIR", "Kermit|File I/O Error!|48"},
    };
    for (const auto& c : cases) {
        Pair t;
        std::string list = dir.write("LIST", c.entry + "\n");
        t.run(xfer::KERM_SEND_BINARY, list, xfer::KERM_RECEIVE_BINARY, true);
        EXPECT_EQ(t.rs, 0) << c.what;
        EXPECT_EQ(t.rr, 0) << c.what;
        std::string upper = c.box;
        EXPECT_EQ(t.ps.boxes.size(), 1u) << c.what;
        if (!t.ps.boxes.empty()) {
            std::string got = t.ps.boxes[0];
            for (auto* s : {&got, &upper})
                for (char& ch : *s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_EQ(got, upper) << c.what;
        }
        EXPECT_EQ(t.ps.messages.back(), "Aborted") << c.what;
        EXPECT_EQ(t.pr.messages.back(), "Aborted") << c.what;
    }
}

TEST(KermitTransfer, UserAbortAndLostCarrier) {
    struct Case {
        const char* what;
        bool on_sender, on_receiver;
        int state;
        int rs, rr;
    };
    const Case cases[] = {
        {"user aborts the sender", true, false, xfer::ABORT_USER, -1, 0},
        {"user aborts the receiver", false, true, xfer::ABORT_USER, 0, -1},
        {"carrier lost", true, true, xfer::ABORT_CARRIER, -1, -1},
    };
    for (const auto& c : cases) {
        Pair t;
        t.src.write("big.bin", pattern_bytes(400000, 5));
        std::thread killer([&] {
            while (t.cable.delivered(MemCable::A_TO_B).size() < 20000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (c.on_sender) t.cable.a().set_abort_state(c.state);
            if (c.on_receiver) t.cable.b().set_abort_state(c.state);
        });
        t.run(xfer::KERM_SEND_BINARY, t.src / "BIG.BIN");
        killer.join();
        EXPECT_EQ(t.rs, c.rs) << c.what;
        EXPECT_EQ(t.rr, c.rr) << c.what;
        auto has = [](const std::vector<std::string>& v, const char* s) { return std::find(v.begin(), v.end(), s) != v.end(); };
        if (c.state == xfer::ABORT_CARRIER) {
            EXPECT_EQ(t.ps.boxes, std::vector<std::string>{"Kermit|Carrier Lost!|16"}) << c.what;
            EXPECT_EQ(t.pr.boxes, std::vector<std::string>{"Kermit|Carrier Lost!|16"}) << c.what;
            continue;
        }
        EXPECT_TRUE(t.ps.boxes.empty() && t.pr.boxes.empty()) << c.what;
        // The other side is told why and shows it; an aborted sender shows nothing more.
        Recorder& told = c.on_sender ? t.pr : t.ps;
        EXPECT_TRUE(has(told.messages, "Aborted by User")) << c.what;
        if (c.on_sender) {
            EXPECT_FALSE(has(t.ps.messages, "Aborted by User")) << c.what;
        }
        if (c.on_receiver) {
            EXPECT_TRUE(has(t.pr.messages, "Aborting...")) << c.what;
            EXPECT_EQ(t.pr.messages.back(), "Aborted by User") << c.what;
        }
    }
}

// --------------------------------------------------- a peer packet by packet --

// One side played by hand on its own thread: it uses the same packet layer
// with a state of its own.
struct Script {
    xfer::Link& link;
    xfer::NullProgress quiet;
    std::vector<std::string> seen;  // "T<seq>:<data>" of every packet read

    Script(xfer::Link& l, int check_after_init = 1) : link(l) {
        // Waits longer than the engine, so that its time-outs are seen.
        xfer::KermitParams p = quick();
        p.timeout = 3;
        xfer::kerm_reset(l, quiet, p);
        check_ = check_after_init;
    }
    // Reads one packet; "" on a time-out.
    std::string read() {
        int len = 0, seq = 0;
        std::string data;
        int type = xfer::kerm_read_packet(len, seq, data);
        std::string s = type ? std::string(1, static_cast<char>(type)) + std::to_string(seq) + ":" + data : "";
        seen.push_back(s);
        return s;
    }
    void send(char type, int seq, const std::string& data = "") { xfer::kerm_send_packet(type, seq, data); }
    // Answers a Send-Init (as a receiver) or sends one (as a sender) with
    // this side's field and goes over to the agreed check.
    void agree(const std::string& peer_field) {
        xfer::kerm_peer_params(reinterpret_cast<const std::uint8_t*>(peer_field.data()), static_cast<int>(peer_field.size()));
    }
    void use_check() { xfer::kerm_link().check_used = check_; }
    int check_;
};

std::string field_of(const std::string& seen) { return seen.substr(seen.find(':') + 1); }

TEST(KermitRules, AWrongAcknowledgementResendsTheSendInitElevenTimesThenAborted) {
    MemCable cable;
    testsupport::TempDir dir;
    dir.write("x.bin", "x");
    Recorder rec;
    std::vector<std::string> seen;
    std::thread peer([&] {
        Script s(cable.b());
        for (;;) {
            std::string p = s.read();
            if (p.empty() || p[0] != 'S') break;
            s.send('Y', 5, "~* @-#Y1~* *j");
        }
        seen = s.seen;
    });
    EXPECT_EQ(xfer::kerm_transaction(cable.a(), rec, xfer::KERM_SEND_BINARY, "", dir / "X.BIN", false, quick()), 0);
    peer.join();
    ASSERT_EQ(seen.size(), 12u);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)][0], 'S');
    EXPECT_EQ(seen[11], "E0:Aborted");
    EXPECT_EQ(rec.messages.back(), "Aborted");
}

TEST(KermitRules, ARefusedAttributePacketIsSentAgainAndTheDataFollows) {
    MemCable cable;
    testsupport::TempDir dir;
    dir.write("a.txt", "payload");
    Recorder rec;
    std::vector<std::string> seen;
    std::thread peer([&] {
        Script s(cable.b());
        std::string init = s.read();
        s.agree(field_of(init));
        s.send('Y', 0, xfer::kerm_local_params());
        s.use_check();
        bool refused = false;
        for (std::string p; !(p = s.read()).empty();) {
            int seq = std::stoi(p.substr(1));
            if (p[0] == 'A' && !refused) {
                refused = true;
                s.send('N', seq);
                continue;
            }
            s.send('Y', seq);
            if (p[0] == 'B') break;
        }
        seen = s.seen;
    });
    EXPECT_EQ(xfer::kerm_transaction(cable.a(), rec, xfer::KERM_SEND_BINARY, "", dir / "A.TXT", false, quick()), 1);
    peer.join();
    std::vector<std::string> types;
    for (auto& p : seen) types.push_back(p.substr(0, p.find(':')));
    EXPECT_EQ(types, (std::vector<std::string>{"S0", "F1", "A2", "A2", "D3", "Z4", "B5"}));
    EXPECT_EQ(field_of(seen[4]), "payload");
}

TEST(KermitRules, ReceiverAcknowledgesRepeatsAgainWithoutWritingThemTwice) {
    MemCable cable;
    testsupport::TempDir dir;
    Recorder rec;
    int result = -9;
    std::thread ours([&] { result = xfer::kerm_transaction(cable.a(), rec, xfer::KERM_RECEIVE_BINARY, dir.path(), "", false, quick()); });
    Script s(cable.b(), 3);
    s.send('S', 0, "~* @-#Y3~* *j");
    std::string ack = s.read();
    s.agree(field_of(ack));
    s.send('S', 0, "~* @-#Y3~* *j");  // as if the answer had been lost
    std::string ack2 = s.read();
    s.use_check();
    s.send('F', 1, "dup.bin");
    s.read();
    s.send('F', 1, "dup.bin");  // the answer was lost: a repeat
    s.read();
    s.send('A', 2, "\"\"B8");
    s.read();
    s.send('D', 3, "abc");
    s.read();
    s.send('D', 3, "abc");  // a repeat
    s.read();
    s.send('A', 2, "\"\"B8");  // out of order: an error
    s.read();
    ours.join();
    EXPECT_EQ(ack.substr(0, 3), "Y0:");
    EXPECT_EQ(ack2, ack);  // the repeat is answered alike, with the type-1 check
    std::vector<std::string> answers(s.seen.begin() + 2, s.seen.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"Y1:", "Y1:", "Y2:", "Y3:", "Y3:", "E4:Aborted"}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(dir / "DUP.BIN"), "abc");  // kept, written once
}

TEST(KermitRules, GetSendsItsRequestOnceAndThenNegativeAcknowledgements) {
    MemCable cable;
    testsupport::TempDir dir;
    Recorder rec;
    int result = -9;
    std::thread ours([&] {
        result = xfer::kerm_transaction(cable.a(), rec, xfer::KERM_GET_BINARY, dir.path(), "*.c~", false, quick());
    });
    Script s(cable.b(), 2);
    EXPECT_EQ(s.read(), "R0:*.c#~");
    EXPECT_EQ(s.read(), "N0:");
    EXPECT_EQ(s.read(), "N0:");
    s.send('S', 0, "~* @-#Y2~* *j");
    s.agree(field_of(s.read()));
    s.use_check();
    s.send('F', 1, "one.c");
    s.read();
    s.send('D', 2, "int main;#J");
    s.read();
    s.send('Z', 3);
    s.read();
    s.send('F', 4, "two.c");
    s.read();
    s.send('Z', 5, "D");  // discard: the file goes again
    s.read();
    s.send('B', 6);
    EXPECT_EQ(s.read(), "Y6:");
    ours.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read_file(dir / "ONE.C"), "int main;\n");
    EXPECT_FALSE(dosfile::exists(dir / "TWO.C"));
}

TEST(KermitRules, FinishWantsTheServersAcknowledgement) {
    struct Case {
        const char* what;
        std::string answer;  // "" none
        int result;
    };
    const Case cases[] = {
        {"acknowledged", "Y0", 1},
        {"acknowledged with another number", "Y1", 0},
        {"refused", "E0", 0},
        {"no answer", "", 0},
    };
    for (const auto& c : cases) {
        MemCable cable;
        Recorder rec;
        std::string got;
        std::thread server([&] {
            Script s(cable.b());
            got = s.read();
            if (!c.answer.empty()) s.send(c.answer[0], c.answer[1] - '0', c.answer[0] == 'E' ? "No." : "");
        });
        std::uint32_t t0 = cable.a().now_ms();
        EXPECT_EQ(xfer::kerm_transaction(cable.a(), rec, xfer::KERM_FINISH, "", "", false, quick()), c.result) << c.what;
        std::uint32_t took = cable.a().now_ms() - t0;
        server.join();
        EXPECT_EQ(got, "G0:F") << c.what;
        if (c.answer.empty()) {
            EXPECT_GE(took, 900u) << c.what;
        }
        EXPECT_LT(took, 2500u) << c.what;
    }
}

TEST(KermitRules, APeersErrorIsShownAndEndsTheTransfer) {
    MemCable cable;
    testsupport::TempDir dir;
    dir.write("a.bin", "abc");
    Recorder rec;
    std::vector<std::string> seen;
    std::thread peer([&] {
        Script s(cable.b());
        s.agree(field_of(s.read()));
        s.send('Y', 0, xfer::kerm_local_params());
        s.use_check();
        s.read();
        s.send('E', 1, "Disk full");
        s.read();
        s.read();
        seen = s.seen;
    });
    EXPECT_EQ(xfer::kerm_transaction(cable.a(), rec, xfer::KERM_SEND_BINARY, "", dir / "A.BIN", false, quick()), 0);
    peer.join();
    EXPECT_NE(std::find(rec.messages.begin(), rec.messages.end(), "Disk full"), rec.messages.end());
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2], "E1:Disk full");
    EXPECT_EQ(seen[3], "E1:Aborted");
}

TEST(KermitRules, NoFreeNameEndsTheTransfer) {
    MemCable cable;
    testsupport::TempDir dir;
    dir.write("A.B", "x");
    for (char c = '1'; c <= '|'; ++c) dir.write(std::string("A.B~") + c, "x");
    Recorder rec;
    int result = -9;
    std::thread ours([&] { result = xfer::kerm_transaction(cable.a(), rec, xfer::KERM_RECEIVE_BINARY, dir.path(), "", false, quick()); });
    Script s(cable.b());
    s.send('S', 0, "~* @-#Y1~* *j");
    s.agree(field_of(s.read()));
    s.send('F', 1, "a.b");
    EXPECT_EQ(s.read(), "E1:Aborted");
    ours.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rec.boxes, std::vector<std::string>{dir / "A.B" + "|Unable to formulate unique filename!|48"});
    EXPECT_EQ(rec.beeps, 1);
}

TEST(KermitRules, CancelNoticeIsAnErrorPacketNumberedZero) {
    MemCable cable;
    std::string got;
    std::thread host([&] { got = Script(cable.b()).read(); });
    xfer::kerm_cancel_notice(cable.a());
    host.join();
    EXPECT_EQ(got, "E0:Cancelled by user");
}

// ------------------------------------------------------------------ dates --

TEST(KermitDates, AttributeDatesBecomeFileTimes) {
    struct Case {
        const char* date;
        int y, mo, d, h, mi, s;  // y 0: the date is not used
    };
    const Case cases[] = {
        {"920315", 1992, 3, 15, 0, 0, 0},
        {"19920315", 1992, 3, 15, 0, 0, 0},
        {"19920315 14:05:09", 1992, 3, 15, 14, 5, 8},  // two-second steps
        {"920315 14:05:09", 1992, 3, 15, 14, 5, 8},
        {"19920315 14:05", 1992, 3, 15, 14, 5, 0},
        {"20261216 14:18:08", 2026, 12, 16, 14, 18, 8},
        {"050101", 2005, 1, 1, 0, 0, 0},
        {"19700101", 1980, 1, 1, 0, 0, 0},  // before 1980: the first day that can be kept
        {"19921315", 0, 0, 0, 0, 0, 0},
        {"2200010", 0, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0},
        {"garbage!", 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto t = xfer::kerm_attr_time(c.date);
        if (c.y == 0) {
            EXPECT_FALSE(t.has_value()) << c.date;
            continue;
        }
        ASSERT_TRUE(t.has_value()) << c.date;
        std::time_t tt = static_cast<std::time_t>(*t);
        std::tm tm{};
        localtime_r(&tt, &tm);
        EXPECT_EQ(tm.tm_year + 1900, c.y) << c.date;
        EXPECT_EQ(tm.tm_mon + 1, c.mo) << c.date;
        EXPECT_EQ(tm.tm_mday, c.d) << c.date;
        EXPECT_EQ(tm.tm_hour, c.h) << c.date;
        EXPECT_EQ(tm.tm_min, c.mi) << c.date;
        EXPECT_EQ(tm.tm_sec, c.s) << c.date;
    }
}

TEST(KermitDates, AttributePacketsBothWays) {
    EXPECT_EQ(xfer::kerm_build_attrs(true, 2000, "19920315 14:05:09"), ".\"U1\"\"B8#119920315 14:05:09!!21$2000");
    EXPECT_EQ(xfer::kerm_build_attrs(false, 0, ""), ".\"U1\"#AMJ!!01!0");
    // What C-Kermit sent for a 42-byte file.
    auto a = xfer::kerm_parse_attrs(".\"U1\"\"B8#120261216 14:18:08!!11\"42,#644-!3@ ");
    EXPECT_EQ(a.system_id, "U1");
    EXPECT_EQ(a.type, "B8");
    EXPECT_EQ(a.date, "20261216 14:18:08");
    EXPECT_EQ(a.length_k, "1");
    EXPECT_EQ(a.exact_size, "42");
    // Values longer than kept are cut; a length past the end stops.
    auto b = xfer::kerm_parse_attrs("\"-ABCDEFGHIJKLM#~123");
    EXPECT_EQ(b.type, "ABCDEFGHIJ");
    EXPECT_EQ(b.date, "123");
}

TEST(KermitDates, TheSendersFileDateArrives) {
    Pair t;
    std::string path = t.src.write("old.txt", "from long ago\n");
    std::tm tm{};
    tm.tm_year = 92;
    tm.tm_mon = 2;
    tm.tm_mday = 15;
    tm.tm_hour = 14;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    std::time_t when = std::mktime(&tm);
    ASSERT_TRUE(dosfile::set_file_time(path, when));
    t.run(xfer::KERM_SEND_TEXT, t.src / "OLD.TXT", xfer::KERM_RECEIVE_TEXT);
    ASSERT_EQ(t.rr, 1);
    EXPECT_EQ(dosfile::file_time(t.dst / "OLD.TXT").value_or(0), when - 1);
    EXPECT_NE(t.cable.delivered(MemCable::A_TO_B).find("#119920315 14:05:09"), std::string::npos);
}

}  // namespace
