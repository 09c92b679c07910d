// Our sender against our receiver on the in-memory cable, clean and with
// faults; and each of them against a small scripted peer that does what other
// programs may do (odd names, text and append requests, receive buffers).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "platform/dosfile.h"
#include "recording_progress.h"
#include "support/tempdir.h"
#include "xfer/memlink.h"
#include "xfer/zmodem/zframe.h"
#include "xfer/zmodem/zmodem.h"

namespace {

using namespace xfer::zmodem;
using xfer::MemCable;
using zmtest::RecordingProgress;

std::string random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string take(xfer::Link& link) {
    std::string out;
    std::uint8_t buf[4096];
    int n;
    while ((n = link.read(buf, sizeof buf)) > 0) out.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    return out;
}

// Source files in one directory, received ones in another.
struct Session {
    testsupport::TempDir src, dst;
    MemCable cable;  // a: sender, b: receiver
    RecordingProgress tx, rx;
    int sent = 99, received = 99;
    std::string leftover;

    Session() { cable.set_capacity(16 * 1024); }  // a line holds a little, not a megabyte

    std::string add(const std::string& name, const std::string& data, std::int64_t mtime = 1000000000) {
        std::string p = src.write(name, data);
        dosfile::set_file_time(p, mtime);
        return p;
    }
    void run(int text_flag = 0, std::function<void()> during = {}) {
        std::thread rxt([&] { received = xfer::zreceive_files(cable.b(), rx, dst.path(), text_flag, &leftover); });
        std::thread helper;
        if (during) helper = std::thread(during);
        sent = xfer::zsend_files(cable.a(), tx, src.path() + "/*", false);
        rxt.join();
        if (helper.joinable()) helper.join();
    }
    std::string got(const std::string& name) { return read_file(dst / name); }
    bool has(const std::string& name) { return std::filesystem::exists(dst / name); }
};

TEST(ZmodemSession, BatchOfEverySizeArrivesWithNamesAndTimes) {
    Session s;
    const std::size_t sizes[] = {0, 1, 1023, 1024, 1025, 65536, 1 << 20};
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        std::string data = random_bytes(sizes[i], static_cast<std::uint32_t>(i + 1));
        std::string name = "size" + std::to_string(i) + ".bin";
        s.add(name, data, 1000000000 + static_cast<std::int64_t>(i) * 3600);
        files.emplace_back("SIZE" + std::to_string(i) + ".BIN", data);
    }
    s.add("a long name.text", "long");
    s.run();
    EXPECT_EQ(s.sent, xfer::XFER_COMPLETED);
    EXPECT_EQ(s.received, xfer::XFER_COMPLETED);
    for (std::size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(s.has(files[i].first)) << files[i].first;
        EXPECT_TRUE(s.got(files[i].first) == files[i].second) << files[i].first;
        EXPECT_EQ(dosfile::file_time(s.dst / files[i].first).value_or(0), 1000000000 + static_cast<std::int64_t>(i) * 3600);
    }
    EXPECT_EQ(s.got("A LONG N.TEX"), "long");
    EXPECT_TRUE(s.leftover.empty());
    EXPECT_EQ(s.rx.files().size(), files.size() + 1);
}

TEST(ZmodemSession, FaultsOnTheLineAreRepaired) {
    struct Case {
        const char* what;
        std::function<void(xfer::Tamper&)> to_receiver, to_sender;
    } cases[] = {
        {"one byte in 10,000 flipped both ways",
         [](xfer::Tamper& t) { t.flip_rate(1e-4, 11); }, [](xfer::Tamper& t) { t.flip_rate(1e-4, 12); }},
        {"a burst lost mid-file", [](xfer::Tamper& t) { t.drop_range(150000, 3000); }, {}},
        {"a stretch arrives twice", [](xfer::Tamper& t) { t.duplicate_range(90000, 2500); }, {}},
        {"single bytes flipped", [](xfer::Tamper& t) { t.flip_at({5000, 5001, 70000, 299000}); }, {}},
        {"the first position request lost", {}, [](xfer::Tamper& t) { t.drop_write({2}); }},
        {"a position request garbled", {}, [](xfer::Tamper& t) { t.flip_at({50}); }},
    };
    for (const auto& c : cases) {
        Session s;
        if (c.to_receiver) c.to_receiver(s.cable.tamper(MemCable::A_TO_B));
        if (c.to_sender) c.to_sender(s.cable.tamper(MemCable::B_TO_A));
        std::string one = random_bytes(300000, 5), two = random_bytes(40000, 6);
        s.add("one.bin", one);
        s.add("two.bin", two);
        s.run();
        EXPECT_EQ(s.sent, xfer::XFER_COMPLETED) << c.what << testing::PrintToString(s.tx.messages());
        EXPECT_EQ(s.received, xfer::XFER_COMPLETED) << c.what << testing::PrintToString(s.rx.messages());
        EXPECT_TRUE(s.got("ONE.BIN") == one) << c.what;
        EXPECT_TRUE(s.got("TWO.BIN") == two) << c.what;
    }
}

// An abort on either end ends both, and neither calls it complete.
TEST(ZmodemSession, AbortOnEitherEndFailsBothSides) {
    struct Case {
        const char* what;
        bool receiver_aborts;
        int state;
        int aborter_result, other_result;
        const char* aborter_shows;
    } cases[] = {
        {"receiver's user", true, xfer::ABORT_USER, xfer::XFER_ABORTED, xfer::XFER_FAILED, "Aborting..."},
        {"sender's user", false, xfer::ABORT_USER, xfer::XFER_ABORTED, xfer::XFER_FAILED, "Aborting..."},
    };
    for (const auto& c : cases) {
        Session s;
        std::string big = random_bytes(4 << 20, 9);
        s.add("big.bin", big);
        s.run(0, [&] {
            auto& p = c.receiver_aborts ? s.rx : s.tx;
            for (int i = 0; i < 2000 && p.last_bytes() < 200000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            (c.receiver_aborts ? s.cable.b() : s.cable.a()).set_abort_state(c.state);
        });
        int aborter = c.receiver_aborts ? s.received : s.sent;
        int other = c.receiver_aborts ? s.sent : s.received;
        EXPECT_EQ(aborter, c.aborter_result) << c.what;
        EXPECT_EQ(other, c.other_result) << c.what;
        EXPECT_TRUE((c.receiver_aborts ? s.rx : s.tx).showed(c.aborter_shows)) << c.what;
        EXPECT_LT(s.got("BIG.BIN").size(), big.size()) << c.what;
    }
}

TEST(ZmodemSession, CarrierLossIsReportedInABox) {
    Session s;
    s.add("big.bin", random_bytes(2 << 20, 3));
    s.run(0, [&] {
        for (int i = 0; i < 2000 && s.rx.last_bytes() < 100000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        s.cable.cut();
        s.cable.a().set_abort_state(xfer::ABORT_CARRIER);
        s.cable.b().set_abort_state(xfer::ABORT_CARRIER);
    });
    EXPECT_EQ(s.sent, xfer::XFER_ABORTED);
    EXPECT_EQ(s.received, xfer::XFER_ABORTED);
    for (auto* p : {&s.tx, &s.rx}) {
        ASSERT_EQ(p->boxes(), std::vector<std::string>{"Zmodem: Carrier Lost!"});
        EXPECT_EQ(p->box_flags()[0] & 0xF0, ui::MB_ICONSTOP);
    }
}

TEST(ZmodemSession, TextModeWritesCrLfAndStopsAtCtrlZ) {
    Session s;
    s.add("notes.txt", "one\ntwo\r\nthree\n\x1a" "after the end\n");
    s.run(1);
    EXPECT_EQ(s.received, xfer::XFER_COMPLETED);
    EXPECT_EQ(s.got("NOTES.TXT"), "one\r\ntwo\r\nthree\r\n");
}

TEST(ZmodemSession, ExistingFileIsKeptUnlessTheUserSaysOverwrite) {
    for (int answer : {ui::IDNO, ui::IDYES}) {
        Session s;
        s.dst.write("REPORT.TXT", "old contents");
        s.add("report.txt", "new contents");
        s.rx.answer(answer);
        s.run();
        EXPECT_EQ(s.received, xfer::XFER_COMPLETED);
        ASSERT_EQ(s.rx.boxes().size(), 1u);
        EXPECT_EQ(s.rx.boxes()[0], s.dst / "REPORT.TXT" + ": OK to Overwrite Existing File?");
        EXPECT_EQ(s.rx.box_flags()[0], ui::MB_YESNO | ui::MB_ICONQUESTION);
        if (answer == ui::IDNO) {
            EXPECT_EQ(s.got("REPORT.TXT"), "old contents");
            EXPECT_EQ(s.got("REPORT.T~1"), "new contents");
        } else {
            EXPECT_EQ(s.got("REPORT.TXT"), "new contents");
            EXPECT_FALSE(s.has("REPORT.T~1"));
        }
    }
}

TEST(ZmodemSession, NothingToSendIsAFailureOnBothEnds) {
    Session s;
    std::thread rxt([&] { s.received = xfer::zreceive_files(s.cable.b(), s.rx, s.dst.path(), 0, nullptr); });
    s.sent = xfer::zsend_files(s.cable.a(), s.tx, s.src / "*.none", false);
    rxt.join();
    EXPECT_EQ(s.sent, xfer::XFER_FAILED);
    EXPECT_EQ(s.tx.boxes(), std::vector<std::string>{"zput: No Files Found Matching '" + s.src / "*.none" + "'"});
    EXPECT_EQ(s.received, xfer::XFER_FAILED);
}

TEST(ZmodemSession, FilesFromAListAreSentInItsOrder) {
    Session s;
    std::string a = s.add("a.dat", "first"), b = s.add("b.dat", "second");
    std::string list = s.src.write("list.tmp", b + "\n" + s.src / "missing.dat" + "\n" + a + "\n");
    std::thread rxt([&] { s.received = xfer::zreceive_files(s.cable.b(), s.rx, s.dst.path(), 0, nullptr); });
    s.sent = xfer::zsend_files(s.cable.a(), s.tx, list, true);
    rxt.join();
    EXPECT_EQ(s.sent, xfer::XFER_COMPLETED);
    EXPECT_EQ(s.received, xfer::XFER_COMPLETED);
    EXPECT_EQ(s.got("A.DAT"), "first");
    EXPECT_EQ(s.got("B.DAT"), "second");
    EXPECT_EQ(s.rx.files(), (std::vector<std::string>{"B.DAT", "A.DAT"}));
}

// The terminal spots the sender's first header and only then starts the
// receiver; afterwards the host's prompt must reach the terminal whole.
TEST(ZmodemSession, ReceiverJoinsLateAndHandsBackWhatFollowsTheSession) {
    Session s;
    std::string data = random_bytes(50000, 4);
    s.add("late.bin", data);
    const std::string prompt = "\r\nuser@host:~$ ";
    int sent = 99;
    std::thread txt([&] {
        sent = xfer::zsend_files(s.cable.a(), s.tx, s.src.path() + "/*", false);
        s.cable.a().write(prompt);
    });
    // What the detector consumed: "**", ZDLE, "B00".
    std::string seen;
    while (seen.size() < 6 && s.cable.b().wait_input(5000)) {
        std::uint8_t c;
        if (s.cable.b().read(&c, 1) == 1) seen.push_back(static_cast<char>(c));
    }
    ASSERT_EQ(seen, "**\x18" "B00");
    std::string leftover;
    int received = xfer::zreceive_files(s.cable.b(), s.rx, s.dst.path(), 0, &leftover);
    txt.join();
    EXPECT_EQ(sent, xfer::XFER_COMPLETED);
    EXPECT_EQ(received, xfer::XFER_COMPLETED);
    EXPECT_TRUE(s.got("LATE.BIN") == data);
    std::string after = leftover;
    while (after.size() < prompt.size() && s.cable.b().wait_input(2000)) after += take(s.cable.b());
    EXPECT_EQ(after, prompt);
}

// The sender is told to skip a file that cannot be created, the batch goes
// on, and the download does not count as complete.
TEST(ZmodemSession, AFileThatCannotBeCreatedIsNoCompleteDownload) {
    Session s;
    s.add("one.txt", "1");
    s.add("two.txt", "2");
    const std::string nowhere = s.dst / "no such directory";
    std::thread rxt([&] { s.received = xfer::zreceive_files(s.cable.b(), s.rx, nowhere, 0, nullptr); });
    s.sent = xfer::zsend_files(s.cable.a(), s.tx, s.src.path() + "/*", false);
    rxt.join();
    EXPECT_EQ(s.received, xfer::XFER_FAILED);
    EXPECT_TRUE(s.rx.showed("_dos_creat failed: " + nowhere + "/ONE.TXT"));
    EXPECT_TRUE(s.rx.showed("_dos_creat failed: " + nowhere + "/TWO.TXT"));
    EXPECT_TRUE(s.tx.showed("File skipped!"));
}

// A disk that fills up must not end in "complete" with a hole in the file.
TEST(ZmodemSession, WriteFailureEndsTheTransferAsFailed) {
    Session s;
    s.add("big.bin", random_bytes(300000, 8));
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 100000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    s.run();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(s.received, xfer::XFER_FAILED);
    EXPECT_NE(s.sent, xfer::XFER_COMPLETED);
    EXPECT_TRUE(s.rx.showed("Error on _dos_write()"));
}

// ---------------------------------------------------------------- scripted peers

// A sender of our own making, frame by frame, for offers our sender never makes.
struct Offer {
    std::string subpacket;  // name, NUL, information
    int conv = 0, manage = 0;
    std::string data;
    bool short_eof_first = false;
};

int scripted_send(xfer::Link& link, const Offer& offer) {
    RecordingProgress p;
    ZmLink z(link, p, Side::sender);
    z.rx_timeout = 50;
    Header hdr;
    if (z.zgethdr(hdr) != ZRINIT) return -1;
    z.use_crc32 = true;
    Header flags = {0, 0, static_cast<std::uint8_t>(offer.manage), static_cast<std::uint8_t>(offer.conv)};
    z.zsbhdr(ZFILE, flags);
    z.zsdata(reinterpret_cast<const std::uint8_t*>(offer.subpacket.data()), static_cast<int>(offer.subpacket.size()), ZCRCW);
    int t = z.zgethdr(hdr);
    if (t == ZRPOS) {
        stohdr(0, hdr);
        z.zsbhdr(ZDATA, hdr);
        z.zsdata(reinterpret_cast<const std::uint8_t*>(offer.data.data()), static_cast<int>(offer.data.size()), ZCRCE);
        if (offer.short_eof_first) {
            stohdr(static_cast<std::uint32_t>(offer.data.size() - 1), hdr);
            z.zsbhdr(ZEOF, hdr);
        }
        stohdr(static_cast<std::uint32_t>(offer.data.size()), hdr);
        z.zsbhdr(ZEOF, hdr);
        t = z.zgethdr(hdr);
    }
    if (t != ZRINIT && t != ZSKIP) return -1;
    stohdr(0, hdr);
    z.zshhdr(ZFIN, hdr);
    if (z.zgethdr(hdr) != ZFIN) return -1;
    z.send_raw("OO");
    z.flush();
    return t;
}

std::string info(std::size_t size) { return std::string("\0", 1) + std::to_string(size) + " 0 644" + std::string("\0", 1); }

TEST(ZmodemReceive, OffersFromOtherSenders) {
    struct Case {
        const char* what;
        Offer offer;
        int text_flag;
        const char* existing;  // contents of the stored file before, or null
        const char* stored_as;
        std::string expected;
        int box_answer;
    } cases[] = {
        {"directories dropped", {"dir/sub/name.txt" + info(3), 0, 0, "abc"}, 0, nullptr, "NAME.TXT", "abc", 0},
        {"VMS directory dropped", {"[A.B]FILE.DAT" + info(3), 0, 0, "abc"}, 0, nullptr, "FILE.DAT", "abc", 0},
        {"climbing out is not possible", {"../../etc/passwd" + info(2), 0, 0, "pw"}, 0, nullptr, "PASSWD", "pw", 0},
        {"backslashes do not lead out", {"..\\..\\evil.bat" + info(2), 0, 0, "ev"}, 0, nullptr, "EVIL.BAT", "ev", 0},
        {"no information", {std::string("plain.", 6) + std::string("\0\0", 2), 0, 0, "abc"}, 0, nullptr, "PLAIN", "abc", 0},
        {"sender asks for text", {"t.txt" + info(4), 2, 0, "a\nb\n"}, 0, nullptr, "T.TXT", "a\r\nb\r\n", 0},
        {"sender asks for binary", {"b.txt" + info(4), 1, 0, "a\nb\n"}, 1, nullptr, "B.TXT", "a\nb\n", 0},
        {"replace asks nothing", {"r.txt" + info(3), 0, 4, "new"}, 0, "old", "R.TXT", "new", ui::IDNO},
        {"append after yes", {"a.txt" + info(3), 0, 3, "new"}, 0, "old", "A.TXT", "oldnew", ui::IDYES},
        {"a short ZEOF is ignored", {"e.bin" + info(5), 0, 0, "12345", true}, 0, nullptr, "E.BIN", "12345", 0},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dst;
        if (c.existing) dst.write(c.stored_as, c.existing);
        MemCable cable;
        RecordingProgress rx;
        rx.answer(c.box_answer);
        int peer = 0;
        std::thread txt([&] { peer = scripted_send(cable.a(), c.offer); });
        int received = xfer::zreceive_files(cable.b(), rx, dst.path(), c.text_flag, nullptr);
        txt.join();
        EXPECT_EQ(received, xfer::XFER_COMPLETED) << c.what;
        EXPECT_EQ(peer, ZRINIT) << c.what;
        EXPECT_EQ(read_file(dst / c.stored_as), c.expected) << c.what;
        std::size_t entries = 0;
        for (auto& e : std::filesystem::directory_iterator(dst.path())) (void)e, ++entries;
        EXPECT_EQ(entries, 1u) << c.what;
        if (c.box_answer == ui::IDNO) {
            EXPECT_TRUE(rx.boxes().empty()) << c.what;
        }
    }
}

// A receiver of our own making that announces a buffer size and records the
// frame ends and ZDATA positions the sender uses.
std::string scripted_receive(xfer::Link& link, int buffer_size) {
    RecordingProgress p;
    ZmLink z(link, p, Side::receiver);
    z.rx_timeout = 50;
    Header hdr;
    std::string trace;
    std::vector<std::uint8_t> buf(1026);
    auto send = [&](int type, std::uint32_t pos, int f0) {
        stohdr(pos, hdr);
        if (f0) hdr[ZF0] = static_cast<std::uint8_t>(f0);
        z.zshhdr(type, hdr);
    };
    send(ZRINIT, static_cast<std::uint32_t>(buffer_size), CANFDX | CANOVIO | CANFC32);
    std::uint32_t pos = 0;
    for (;;) {
        int t = z.zgethdr(hdr);
        if (t == ZRQINIT) continue;
        if (t == ZFILE) {
            z.zrdata(buf.data(), 1024);
            send(ZRPOS, 0, 0);
        } else if (t == ZDATA) {
            trace += "@" + std::to_string(z.rx_pos) + ":";
            for (;;) {
                int r = z.zrdata(buf.data(), 1024);
                if (r < GOTCRCE || r > GOTCRCW) return trace + "!";
                pos += static_cast<std::uint32_t>(z.rx_count);
                trace += static_cast<char>(r == GOTCRCG ? 'G' : r == GOTCRCW ? 'W' : r == GOTCRCE ? 'E' : 'Q');
                if (r == GOTCRCW) send(ZACK, pos, 0);
                if (r == GOTCRCW || r == GOTCRCE) break;
            }
        } else if (t == ZEOF) {
            trace += " EOF";
            send(ZRINIT, static_cast<std::uint32_t>(buffer_size), CANFDX | CANOVIO | CANFC32);
        } else if (t == ZFIN) {
            send(ZFIN, 0, 0);
            z.zread_byte(10);
            z.zread_byte(10);
            return trace;
        } else {
            return trace + "?" + frame_name(t);
        }
    }
}

TEST(ZmodemSend, ReceiverBufferSizeSetsWhereTheSenderWaits) {
    struct Case {
        int buffer;
        const char* trace;
    } cases[] = {
        {0, "@0:GGGGGGGGGGGGE EOF"},
        {4096, "@0:GGGW@4096:GGGW@8192:GGGW@12288:E EOF"},
        {2048, "@0:GW@2048:GW@4096:GW@6144:GW@8192:GW@10240:GW@12288:E EOF"},
        {512, "@0:W@512:W@1024:W@1536:W@2048:W@2560:W@3072:W@3584:W@4096:W@4608:W@5120:W@5632:W@6144:W@6656:W@7168:W@7680:W@8192:W@8704:W@9216:W@9728:W@10240:W@10752:W@11264:W@11776:W@12288:E EOF"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir src;
        std::string path = src.write("f.bin", random_bytes(12288, 1));
        MemCable cable;
        RecordingProgress tx;
        std::string trace;
        std::thread rxt([&] { trace = scripted_receive(cable.b(), c.buffer); });
        int sent = xfer::zsend_files(cable.a(), tx, path, false);
        rxt.join();
        EXPECT_EQ(sent, xfer::XFER_COMPLETED) << c.buffer;
        EXPECT_EQ(trace, c.trace) << c.buffer;
    }
}

}  // namespace
