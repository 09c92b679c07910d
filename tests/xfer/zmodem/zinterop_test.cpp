// Our sender and receiver against lrzsz (sz, rz) over pseudo-terminals: every
// size that matters, escaped and plain, both CRCs, a noisy line, and a cancel
// from either end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "peer.h"
#include "recording_progress.h"
#include "support/tempdir.h"
#include "xfer/zmodem/zmodem.h"

namespace {

using zmtest::Faults;
using zmtest::OurLine;
using zmtest::Peer;
using zmtest::RecordingProgress;

#define REQUIRE_PEERS()                                                              \
    do {                                                                             \
        for (const char* tool : {"socat", "sz", "rz", "timeout"})                    \
            if (!zmtest::have_tool(tool)) GTEST_SKIP() << tool << " is not installed"; \
    } while (0)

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

// The sizes every direction is tried with, as one batch.
struct Batch {
    std::vector<std::pair<std::string, std::string>> files;  // name, contents
    explicit Batch(std::vector<std::size_t> sizes) {
        for (std::size_t i = 0; i < sizes.size(); ++i)
            files.emplace_back("f" + std::to_string(i) + ".bin", random_bytes(sizes[i], static_cast<std::uint32_t>(100 + i)));
    }
    void write_to(const testsupport::TempDir& dir) const {
        for (const auto& [name, data] : files) dir.write(name, data);
    }
    std::string names() const {
        std::string s;
        for (const auto& f : files) s += " " + f.first;
        return s;
    }
    // Waits up to ms for every file to be in `dir` (names upper-cased or not)
    // with its contents; returns the first that is not.
    std::string missing_in(const std::string& dir, bool upper, int ms) const {
        std::string bad;
        for (int waited = 0;; waited += 50) {
            bad.clear();
            for (const auto& [name, data] : files) {
                std::string n = name;
                if (upper)
                    for (auto& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (read_file(dir + "/" + n) != data) {
                    bad = n;
                    break;
                }
            }
            if (bad.empty() || waited >= ms) return bad;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
};

const std::vector<std::size_t> kSizes = {0, 1, 1023, 1024, 1025, 65536, 1 << 20};

struct Config {
    const char* what;
    const char* options;  // lrzsz options
    bool crc16;
};

TEST(ZmodemInterop, SzSendsABatchToUs) {
    REQUIRE_PEERS();
    const Config configs[] = {
        {"plain, CRC-32", "", false},
        {"escape all, CRC-32", "-e", false},
        {"plain, CRC-16", "-o", true},
        {"escape all, CRC-16", "-e -o", true},
    };
    Batch batch(kSizes);
    for (const auto& c : configs) {
        testsupport::TempDir src, dst;
        batch.write_to(src);
        // CRC-16 runs go through the relay, which shows the header forms used.
        std::string command = std::string("exec timeout 60 sz -q ") + c.options + batch.names();
        auto peer = c.crc16 ? Peer::via_relay(command, src.path(), {}) : Peer::via_socat(command, src.path());
        OurLine line(peer->tty());
        ASSERT_TRUE(line.ok()) << c.what;
        RecordingProgress progress;
        int r = xfer::zreceive_files(line.link(), progress, dst.path(), 0, nullptr);
        EXPECT_EQ(r, xfer::XFER_COMPLETED) << c.what << "\n" << peer->log();
        EXPECT_EQ(batch.missing_in(dst.path(), true, 0), "") << c.what;
        EXPECT_EQ(peer->wait(10000), 0) << c.what << "\n" << peer->log();
        EXPECT_TRUE(progress.messages().empty()) << c.what << ": " << testing::PrintToString(progress.messages());
        if (c.crc16) {
            // The first binary header (the offer) is in the CRC-16 form.
            std::string seen = peer->seen_to_us();
            EXPECT_LT(seen.find("*\x18" "A"), seen.find("*\x18" "C")) << c.what;
        }
    }
}

TEST(ZmodemInterop, WeSendABatchToRz) {
    REQUIRE_PEERS();
    // rz always offers 32-bit CRCs; the relay hides that offer so that we
    // fall back to CRC-16.
    const Config configs[] = {
        {"plain, CRC-32", "", false},
        {"escape all, CRC-32", "-e", false},
        {"plain, CRC-16", "", true},
        {"escape all, CRC-16", "-e", true},
    };
    Batch batch(kSizes);
    for (const auto& c : configs) {
        testsupport::TempDir src, dst;
        batch.write_to(src);
        std::string command = std::string("exec timeout 60 rz -q ") + c.options;
        Faults faults;
        faults.hide_crc32 = true;
        auto peer = c.crc16 ? Peer::via_relay(command, dst.path(), faults) : Peer::via_socat(command, dst.path());
        OurLine line(peer->tty());
        ASSERT_TRUE(line.ok()) << c.what;
        RecordingProgress progress;
        int r = xfer::zsend_files(line.link(), progress, src.path() + "/*.bin", false);
        EXPECT_EQ(r, xfer::XFER_COMPLETED) << c.what << "\n" << peer->log();
        EXPECT_EQ(batch.missing_in(dst.path(), false, 10000), "") << c.what << "\n" << peer->log();
        EXPECT_TRUE(progress.messages().empty()) << c.what << ": " << testing::PrintToString(progress.messages());
        if (c.crc16) {
            // The first binary header (the offer) is in the CRC-16 form.
            std::string seen = peer->seen_to_peer();
            EXPECT_LT(seen.find("*\x18" "A"), seen.find("*\x18" "C")) << c.what;
        }
    }
}

// One byte in 10,000 changed on its way, in both directions.
TEST(ZmodemInterop, NoisyLineEndsWithTheFilesIntact) {
    REQUIRE_PEERS();
    Batch batch({300000, 65536, 1025});
    Faults faults;
    faults.flip_to_us = faults.flip_to_peer = 1e-4;
    {
        SCOPED_TRACE("sz to us");
        testsupport::TempDir src, dst;
        batch.write_to(src);
        faults.seed = 21;
        auto peer = Peer::via_relay("exec timeout 120 sz -q" + batch.names(), src.path(), faults);
        OurLine line(peer->tty());
        ASSERT_TRUE(line.ok());
        RecordingProgress progress;
        EXPECT_EQ(xfer::zreceive_files(line.link(), progress, dst.path(), 0, nullptr), xfer::XFER_COMPLETED) << peer->log();
        EXPECT_EQ(batch.missing_in(dst.path(), true, 0), "");
        EXPECT_GT(peer->flips_to_us(), 10);
    }
    {
        SCOPED_TRACE("us to rz");
        testsupport::TempDir src, dst;
        batch.write_to(src);
        faults.seed = 31;
        auto peer = Peer::via_relay("exec timeout 120 rz -q", dst.path(), faults);
        OurLine line(peer->tty());
        ASSERT_TRUE(line.ok());
        RecordingProgress progress;
        EXPECT_EQ(xfer::zsend_files(line.link(), progress, src.path() + "/*.bin", false), xfer::XFER_COMPLETED) << peer->log();
        EXPECT_EQ(batch.missing_in(dst.path(), false, 10000), "") << peer->log();
        EXPECT_GT(peer->flips_to_peer(), 10);
    }
}

// A cancel from either end: the transfer stops soon, and nobody calls it
// complete.
TEST(ZmodemInterop, CancelFromEitherEndIsAFailure) {
    REQUIRE_PEERS();
    const std::string big = random_bytes(2 << 20, 77);
    struct Case {
        const char* what;
        bool we_send;
        bool we_cancel;  // else the peer is interrupted
        int our_result;
    } cases[] = {
        {"we abort receiving from sz", false, true, xfer::XFER_ABORTED},
        {"we abort sending to rz", true, true, xfer::XFER_ABORTED},
        {"sz is interrupted", false, false, xfer::XFER_FAILED},
        {"rz is interrupted", true, false, xfer::XFER_FAILED},
    };
    for (const auto& c : cases) {
        testsupport::TempDir src, dst;
        src.write("big.bin", big);
        auto peer = c.we_send ? Peer::via_relay("exec timeout 60 rz -q", dst.path(), {})
                              : Peer::via_relay("exec timeout 60 sz -q big.bin", src.path(), {});
        OurLine line(peer->tty());
        ASSERT_TRUE(line.ok());
        RecordingProgress progress;
        std::atomic<bool> done{false};
        std::thread canceller([&] {
            for (int i = 0; i < 3000 && !done && progress.last_bytes() < 300000; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (c.we_cancel) line.link().set_abort_state(xfer::ABORT_USER);
            else peer->signal(SIGTERM);
        });
        auto start = std::chrono::steady_clock::now();
        int r = c.we_send ? xfer::zsend_files(line.link(), progress, src / "big.bin", false)
                          : xfer::zreceive_files(line.link(), progress, dst.path(), 0, nullptr);
        done = true;
        canceller.join();
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r, c.our_result) << c.what << "\n" << peer->log();
        EXPECT_LT(seconds, 20) << c.what;
        if (c.we_cancel) {
            EXPECT_TRUE(progress.showed("Aborting...")) << c.what;
            int status = peer->wait(15000);
            EXPECT_NE(status, 0) << c.what << "\n" << peer->log();
            EXPECT_NE(status, Peer::RUNNING) << c.what << peer->log();
        }
        std::string got = read_file(dst / (c.we_send ? "big.bin" : "BIG.BIN"));
        EXPECT_LT(got.size(), big.size()) << c.what;
    }
}

// The host runs sz, the terminal spots the start of its first header and
// hands over to the receiver; what the host prints afterwards is not lost.
TEST(ZmodemInterop, HostStartedDownloadLeavesTheFollowingOutputToTheTerminal) {
    REQUIRE_PEERS();
    testsupport::TempDir src, dst;
    const std::string data = random_bytes(100000, 5);
    src.write("host.dat", data);
    auto peer = Peer::via_socat("sz -q host.dat; printf 'after the session\\n$ '; sleep 10", src.path());
    OurLine line(peer->tty());
    ASSERT_TRUE(line.ok());
    std::string seen;
    while (seen.find("**\x18" "B00") == std::string::npos && line.link().wait_input(5000)) {
        std::uint8_t c;
        if (line.link().read(&c, 1) == 1) seen.push_back(static_cast<char>(c));
    }
    ASSERT_NE(seen.find("**\x18" "B00"), std::string::npos) << testing::PrintToString(seen);
    RecordingProgress progress;
    std::string leftover;
    EXPECT_EQ(xfer::zreceive_files(line.link(), progress, dst.path(), 0, &leftover), xfer::XFER_COMPLETED);
    EXPECT_TRUE(read_file(dst / "HOST.DAT") == data);
    std::string after = leftover;
    const std::string expected = "after the session\n$ ";
    while (after.size() < expected.size() && line.link().wait_input(3000)) {
        std::uint8_t buf[256];
        int n = line.link().read(buf, sizeof buf);
        after.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(after, expected);
}

}  // namespace
