// Our Kermit against C-Kermit and gkermit over a pseudo-terminal pair, both
// directions: binary and text, every size the protocol's edges care about,
// long packets on and off, the three block checks, a 7-bit line with even
// parity, and get and finish against a C-Kermit server.
//
// A representative set runs always. NRK_KERMIT_FULL=1 runs the whole matrix
// (every peer, direction, mode, block check, packet length and parity with
// every size).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "kermit_peers.h"
#include "support/tempdir.h"
#include "xfer/kermit/kermit.h"
#include "xfer/kermit/packet.h"
#include "xfer/link.h"

namespace {

using kpeer::find_file;
using kpeer::read_file;

constexpr std::size_t kSizes[] = {0, 1, 93, 94, 95, 1023, 1024, 1025, 65536, 1 << 20};

std::string binary_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(n);
    while (s.size() < n) {
        if (rng() % 5 == 0)
            s.append(std::min<std::size_t>(n - s.size(), rng() % 120), static_cast<char>(rng()));
        else
            s += static_cast<char>(rng());
    }
    return s;
}

std::string text_lines(std::size_t n, bool crlf) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) {
        s += "Line " + std::to_string(i) + ": the quick brown fox #&~ jumps";
        if (i % 7 == 0) s += "                    ";  // a run
        s += crlf ? "\r\n" : "\n";
        if (i % 11 == 0) s += crlf ? "\r\n" : "\n";  // a blank line
    }
    return s;
}

std::string without_cr(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

enum Peer { CKERMIT, GKERMIT };

struct Run {
    Peer peer;
    bool peer_sends;
    bool text;
    int check;           // the block check the sender asks for
    bool long_packets;
    bool seven_bit;      // 7 data bits and even parity on both sides
    std::vector<std::size_t> sizes;

    std::string name() const {
        return std::string(peer == CKERMIT ? "C-Kermit" : "gkermit") + (peer_sends ? " -> us" : " <- us") +
               (text ? " text" : " binary") + " check " + std::to_string(check) +
               (long_packets ? " long" : " short") + (seven_bit ? " 7E1" : " 8N1");
    }
};

// The files of a run, by name: what is sent, and what must arrive.
struct Files {
    std::vector<std::string> names;
    std::vector<std::string> sent, expected;
};

Files files_for(const Run& r) {
    Files f;
    for (std::size_t n : r.sizes) {
        if (r.text) {
            // Text files of both conventions; each arrives with LF line ends.
            for (bool crlf : {true, false}) {
                f.names.push_back((crlf ? "D" : "U") + std::to_string(n) + ".TXT");
                f.sent.push_back(text_lines(n, crlf));
                f.expected.push_back(without_cr(f.sent.back()));
            }
        } else {
            f.names.push_back("F" + std::to_string(n) + ".BIN");
            f.sent.push_back(binary_bytes(n, static_cast<unsigned>(n) + 1));
            f.expected.push_back(f.sent.back());
        }
    }
    return f;
}

std::string ckermit_settings(const Run& r) {
    std::string s = "set block-check " + std::to_string(r.check);
    if (!r.long_packets) s += ", set receive packet-length 90, set send packet-length 90";
    if (r.seven_bit) s += ", set parity even";
    return s;
}

std::string gkermit_args(const Run& r) {
    std::string a = "-P";
    a += r.text ? " -T" : " -i";
    if (!r.long_packets) a += " -e 90";
    if (r.seven_bit) a += " -p e";
    return a;
}

// Runs one transfer and checks every file that arrived.
void transfer(const Run& r) {
    SCOPED_TRACE(r.name());
    peer::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    kpeer::Ours ours(pty.b(), r.seven_bit);
    ASSERT_TRUE(ours.ok());
    testsupport::TempDir src, dst;
    Files f = files_for(r);
    for (std::size_t i = 0; i < f.names.size(); ++i) src.write(f.names[i], f.sent[i]);

    xfer::KermitParams params;
    params.parity = r.seven_bit ? serial::EVENPARITY : serial::NOPARITY;
    params.block_check = r.check;
    if (!r.long_packets) params.max_long_packet = 0;
    xfer::NullProgress progress;

    pid_t pid;
    int ours_result;
    std::string log = dst / "peer.log";
    if (r.peer_sends) {
        std::string mode = r.text ? "/text" : "/binary";
        pid = r.peer == CKERMIT ? kpeer::ckermit(pty.a(), src.path(), ckermit_settings(r) + ", send " + mode + " *", log)
                                : kpeer::gkermit(pty.a(), src.path(), gkermit_args(r) + " -s *");
        ours_result = xfer::kerm_transaction(ours.link(), progress,
                                             r.text ? xfer::KERM_RECEIVE_TEXT : xfer::KERM_RECEIVE_BINARY, dst.path(),
                                             "", false, params);
    } else {
        pid = r.peer == CKERMIT ? kpeer::ckermit(pty.a(), dst.path(), ckermit_settings(r) + ", receive", log)
                                : kpeer::gkermit(pty.a(), dst.path(), gkermit_args(r) + " -r");
        // The peer is given a moment to take the line before our Send-Init.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ours_result = xfer::kerm_transaction(ours.link(), progress,
                                             r.text ? xfer::KERM_SEND_TEXT : xfer::KERM_SEND_BINARY, "",
                                             src / "*", false, params);
    }
    int peer_result = peer::wait_exit(pid, 60000);
    EXPECT_EQ(ours_result, 1);
    // What the two sides agreed on.
    const xfer::KermLink& k = xfer::kerm_link();
    EXPECT_EQ(k.check_used, r.check);
    EXPECT_EQ(k.hibit_on, r.seven_bit);
    if (r.long_packets) {
        EXPECT_TRUE(k.long_on);
        EXPECT_GT(k.peer_max, 94);
    } else {
        EXPECT_TRUE(!k.long_on || k.peer_max <= 94);
    }
    EXPECT_EQ(peer_result, 0) << read_file(log);
    for (std::size_t i = 0; i < f.names.size(); ++i) {
        std::string got = find_file(dst.path(), f.names[i]);
        ASSERT_FALSE(got.empty()) << f.names[i] << " did not arrive";
        std::string content = read_file(got);
        EXPECT_EQ(content.size(), f.expected[i].size()) << f.names[i];
        EXPECT_TRUE(content == f.expected[i]) << f.names[i];
    }
}

bool have(Peer p) { return kpeer::on_path(p == CKERMIT ? "kermit" : "gkermit") && kpeer::on_path("socat"); }

#define NEED(peer)                                                                       \
    do {                                                                                 \
        if (!have(peer)) GTEST_SKIP() << "needs socat and " << ((peer) == CKERMIT ? "kermit" : "gkermit"); \
    } while (0)

const std::vector<std::size_t> kAll(std::begin(kSizes), std::end(kSizes));
const std::vector<std::size_t> kSome = {1025, 65536};

TEST(KermitPeers, CKermitSendsUsEverySize) {
    NEED(CKERMIT);
    transfer({CKERMIT, true, false, 3, true, false, kAll});
}

TEST(KermitPeers, WeSendCKermitEverySize) {
    NEED(CKERMIT);
    transfer({CKERMIT, false, false, 1, true, false, kAll});
}

TEST(KermitPeers, GkermitSendsUsEverySize) {
    NEED(GKERMIT);
    transfer({GKERMIT, true, false, 3, true, false, kAll});
}

TEST(KermitPeers, WeSendGkermitEverySize) {
    NEED(GKERMIT);
    transfer({GKERMIT, false, false, 1, true, false, kAll});
}

TEST(KermitPeers, TextBothWaysArrivesWithLfLineEnds) {
    for (Peer p : {CKERMIT, GKERMIT}) {
        if (!have(p)) continue;
        transfer({p, true, true, 3, true, false, {0, 1, 20000}});
        transfer({p, false, true, 1, true, false, {0, 1, 20000}});
    }
    if (!have(CKERMIT) && !have(GKERMIT)) GTEST_SKIP() << "needs socat and kermit or gkermit";
}

TEST(KermitPeers, EachBlockCheckBothWays) {
    NEED(CKERMIT);
    for (int check : {1, 2}) transfer({CKERMIT, true, false, check, true, false, kSome});
    for (int check : {2, 3}) transfer({CKERMIT, false, false, check, true, false, kSome});
}

TEST(KermitPeers, LongPacketsOff) {
    NEED(CKERMIT);
    transfer({CKERMIT, true, false, 3, false, false, kSome});
    transfer({CKERMIT, false, false, 1, false, false, kSome});
}

TEST(KermitPeers, SevenBitLineWithEvenParity) {
    NEED(CKERMIT);
    transfer({CKERMIT, true, false, 3, true, true, kSome});
    transfer({CKERMIT, false, false, 3, true, true, kSome});
    if (have(GKERMIT)) {
        transfer({GKERMIT, true, false, 3, true, true, {65536}});
        transfer({GKERMIT, false, false, 1, true, true, {65536}});
    }
}

TEST(KermitPeers, FullMatrix) {
    if (!std::getenv("NRK_KERMIT_FULL")) GTEST_SKIP() << "set NRK_KERMIT_FULL=1 to run every combination";
    for (Peer p : {CKERMIT, GKERMIT}) {
        if (!have(p)) continue;
        for (bool peer_sends : {true, false})
            for (bool text : {false, true})
                for (int check : {1, 2, 3})
                    for (bool lng : {true, false})
                        for (bool seven : {false, true}) {
                            // gkermit speaks the type-1 and type-3 checks only,
                            // and always asks for type 3 when it sends.
                            if (p == GKERMIT && (check == 2 || (peer_sends && check != 3))) continue;
                            transfer({p, peer_sends, text, check, lng, seven, kAll});
                        }
    }
}

// ----------------------------------------------------------- server mode --

TEST(KermitServer, GetOneFileAWildcardAndFinish) {
    NEED(CKERMIT);
    peer::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    kpeer::Ours ours(pty.b(), false);
    ASSERT_TRUE(ours.ok());
    testsupport::TempDir served, dst;
    const std::string one = binary_bytes(5000, 9);
    served.write("single.dat", one);
    served.write("a1.log", text_lines(3000, false));
    served.write("a2.log", text_lines(100, false));
    served.write("b.txt", "not wanted\n");
    std::string log = dst / "server.log";
    pid_t pid = kpeer::ckermit(pty.a(), served.path(), "server", log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xfer::NullProgress progress;
    xfer::KermitParams params;

    EXPECT_EQ(xfer::kerm_transaction(ours.link(), progress, xfer::KERM_GET_BINARY, dst.path(), "single.dat", false, params), 1);
    EXPECT_TRUE(read_file(dst / "SINGLE.DAT") == one);

    EXPECT_EQ(xfer::kerm_transaction(ours.link(), progress, xfer::KERM_GET_TEXT, dst.path(), "a*.log", false, params), 1);
    EXPECT_EQ(read_file(dst / "A1.LOG"), text_lines(3000, false));
    EXPECT_EQ(read_file(dst / "A2.LOG"), text_lines(100, false));
    EXPECT_TRUE(find_file(dst.path(), "B.TXT").empty());

    // A file the server does not have: its error ends the get, and the server
    // goes on serving.
    EXPECT_EQ(xfer::kerm_transaction(ours.link(), progress, xfer::KERM_GET_BINARY, dst.path(), "nothere.x", false, params), 0);

    EXPECT_EQ(xfer::kerm_transaction(ours.link(), progress, xfer::KERM_FINISH, "", "", false, params), 1);
    // The server ends; its status counts the get that failed.
    EXPECT_EQ(peer::wait_exit(pid, 10000), 1) << read_file(log);
}

// A get or a send followed by Finish in one call, as the dialogs' "Finish"
// box asks: the server exits by itself when it is done.
TEST(KermitServer, TransferThenFinishInOneGo) {
    NEED(CKERMIT);
    for (bool get : {true, false}) {
        SCOPED_TRACE(get ? "get" : "send");
        peer::PtyPair pty;
        ASSERT_TRUE(pty.ok());
        kpeer::Ours ours(pty.b(), false);
        ASSERT_TRUE(ours.ok());
        testsupport::TempDir served, local;
        const std::string bytes = binary_bytes(3000, 4);
        (get ? served : local).write("x.bin", bytes);
        pid_t pid = kpeer::ckermit(pty.a(), served.path(), "server");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        xfer::NullProgress progress;
        const int mode = (get ? xfer::KERM_GET_BINARY : xfer::KERM_SEND_BINARY) | xfer::KERM_AND_FINISH;
        EXPECT_EQ(xfer::kerm_transaction(ours.link(), progress, mode, local.path(), get ? "x.bin" : local / "X.BIN",
                                         false, xfer::KermitParams()),
                  1);
        EXPECT_TRUE(read_file(get ? local / "X.BIN" : find_file(served.path(), "X.BIN")) == bytes);
        EXPECT_EQ(peer::wait_exit(pid, 10000), 0);
    }
}

}  // namespace
