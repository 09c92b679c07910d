// Our engines against lrzsz over a real pseudo-terminal, both directions:
// XMODEM checksum, CRC and 1K against sx/rx, YMODEM against sb/rb, and
// YMODEM-G with sb streaming into our receiver. Files of 0, 1, 127, 128,
// 129, 1023, 1024, 1025 bytes, 64 KiB and 1 MiB must arrive byte for byte
// (XMODEM: padded to the block).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <filesystem>
#include <vector>

#include "support/tempdir.h"
#include "xfer/xymodem/engine_harness.h"
#include "xfer/xymodem/lrzsz_peer.h"
#include "xfer/xymodem/xymodem.h"

namespace {

namespace fs = std::filesystem;
using xytest::LrzszPeer;
using xytest::OurEnd;
using xytest::Recorder;

const std::size_t SIZES[] = {0, 1, 127, 128, 129, 1023, 1024, 1025, 64 * 1024, 1024 * 1024};

enum class Dir { OursSends, PeerSends };

// ------------------------------------------------------------------ XMODEM --

struct XMode {
    const char* name;
    Dir dir;
    const char* peer;  // the lrzsz command, given the file's name after it
    int block;         // ours: the block size sent; received: 0 (take both)
    int flags;         // ours receiving: checksum or CRC
    char pad;          // the byte the sender fills the last block with
};

const XMode XMODES[] = {
    {"XMODEM checksum, ours to rx", Dir::OursSends, "rx", 128, 0, 0},
    {"XMODEM CRC, ours to rx -c", Dir::OursSends, "rx -c", 128, 0, 0},
    {"XMODEM-1K, ours to rx -c", Dir::OursSends, "rx -c", 1024, 0, 0},
    {"XMODEM checksum, sx to ours", Dir::PeerSends, "sx", 0, 0, 0x1A},
    {"XMODEM CRC, sx to ours", Dir::PeerSends, "sx", 0, xfer::XMODEM_CRC, 0x1A},
    {"XMODEM-1K, sx -k to ours", Dir::PeerSends, "sx -k", 0, xfer::XMODEM_CRC, 0x1A},
};

// The file arrives as sent, then the pad byte up to a whole block: of our
// block size when we send; when sx sends, up to 128 bytes (it ends a 1K
// transfer with short blocks).
::testing::AssertionResult padded_exactly(const XMode& m, const std::string& sent, const std::string& got) {
    const std::size_t block = m.dir == Dir::OursSends ? static_cast<std::size_t>(m.block) : 128;
    const std::size_t want = (sent.size() + block - 1) / block * block;
    if (got.size() != want) return ::testing::AssertionFailure() << got.size() << " bytes arrived for " << sent.size();
    if (got.compare(0, sent.size(), sent) != 0) return ::testing::AssertionFailure() << "the content differs";
    if (got.find_first_not_of(m.pad, sent.size()) != std::string::npos)
        return ::testing::AssertionFailure() << "the padding is not all the pad byte";
    return ::testing::AssertionSuccess();
}

void xmodem_case(const XMode& m, std::size_t size) {
    SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(size) + " bytes");
    testsupport::TempDir tmp;
    const std::string peer_dir = tmp / "peer";
    fs::create_directories(peer_dir);
    const std::string content = xytest::pattern(size, static_cast<unsigned>(size));
    std::string ours = tmp / "OURS.BIN", theirs = peer_dir + "/data.bin";
    if (m.dir == Dir::OursSends) tmp.write("OURS.BIN", content);
    else tmp.write("peer/data.bin", content);
    LrzszPeer peer(peer_dir, std::string(m.peer) + " data.bin", 30);
    ASSERT_TRUE(peer.started());
    Recorder progress;
    int result = 99;
    {
        OurEnd link(peer.tty(), 25000);
        ASSERT_TRUE(link.ok());
        result = m.dir == Dir::OursSends ? xfer::xmodem_send(link, progress, ours, m.block)
                                         : xfer::xmodem_receive(link, progress, ours, m.flags);
        link.drain_output(2000);
    }
    // rx has the whole file once it has answered the EOT; it may still be
    // busy closing it.
    std::string got = xytest::slurp(m.dir == Dir::OursSends ? theirs : ours);
    for (int i = 0; i < 300 && m.dir == Dir::OursSends && !padded_exactly(m, content, got); ++i) {
        ::usleep(10000);
        got = xytest::slurp(theirs);
    }
    peer.finish(0);
    EXPECT_EQ(result, xfer::XFER_COMPLETED) << progress.all_messages() << "\n" << peer.log();
    EXPECT_TRUE(padded_exactly(m, content, got)) << progress.all_messages() << "\n" << peer.log();
}

// ------------------------------------------------------------------ YMODEM --

struct YMode {
    const char* name;
    Dir dir;
    const char* peer;
    int block;   // ours sending
    bool g;      // ours receiving: ask for YMODEM-G
};

const YMode YMODES[] = {
    {"YMODEM, ours to rb", Dir::OursSends, "rb", 1024, false},
    {"YMODEM 128, ours to rb", Dir::OursSends, "rb", 128, false},
    {"YMODEM, sb -k to ours", Dir::PeerSends, "sb -k", 0, false},
    {"YMODEM-G, sb -k to ours", Dir::PeerSends, "sb -k", 0, true},
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// All sizes go as one batch, a file each: "s<size>.bin".
void ymodem_batch(const YMode& m) {
    SCOPED_TRACE(m.name);
    testsupport::TempDir tmp;
    const std::string peer_dir = tmp / "peer", our_dir = tmp / "ours";
    fs::create_directories(peer_dir);
    fs::create_directories(our_dir);
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::string list, names;
    for (std::size_t size : SIZES) {
        const std::string name = "s" + std::to_string(size) + ".bin";
        files.emplace_back(name, xytest::pattern(size, static_cast<unsigned>(size) + 11));
        const std::string at = tmp.write((m.dir == Dir::OursSends ? "ours/" : "peer/") + name, files.back().second);
        list += at + "\n";
        names += " " + name;
    }
    const std::string list_path = tmp.write("LIST", list);
    const std::string peer_cmd = std::string(m.peer) + (m.dir == Dir::PeerSends ? names : "");
    LrzszPeer peer(peer_dir, peer_cmd, 60);
    ASSERT_TRUE(peer.started());
    Recorder progress;
    int result = 99;
    {
        OurEnd link(peer.tty(), 50000);
        ASSERT_TRUE(link.ok());
        result = m.dir == Dir::OursSends ? xfer::ymodem_send(link, progress, list_path, true, m.block)
                                         : xfer::ymodem_receive(link, progress, our_dir, m.g);
        link.drain_output(2000);
    }
    // What the receiving side holds, by name without regard to case.
    auto holdings = [&] {
        std::map<std::string, std::string> got;
        for (auto& e : fs::directory_iterator(m.dir == Dir::OursSends ? peer_dir : our_dir))
            if (e.is_regular_file() && !e.is_symlink() && e.path().filename() != "peer.log") got[lower(e.path().filename().string())] = xytest::slurp(e.path().string());
        return got;
    };
    auto all_there = [&](const std::map<std::string, std::string>& got) {
        for (auto& [name, content] : files) {
            auto it = got.find(name);
            if (it == got.end() || it->second != content) return false;
        }
        return got.size() >= files.size();
    };
    auto got = holdings();
    for (int i = 0; i < 300 && m.dir == Dir::OursSends && !all_there(got); ++i) {
        ::usleep(10000);
        got = holdings();
    }
    peer.finish(0);
    EXPECT_EQ(result, xfer::XFER_COMPLETED) << progress.all_messages() << "\n" << peer.log();
    std::string seen;
    for (auto& [name, content] : got) seen += " " + name;
    EXPECT_EQ(got.size(), files.size()) << seen;
    for (auto& [name, content] : files) {
        auto it = got.find(name);
        ASSERT_NE(it, got.end()) << name << " did not arrive\n" << peer.log();
        EXPECT_TRUE(it->second == content) << name << ": " << it->second.size() << " bytes for " << content.size();
    }
    // Ours names them in upper case, in the order sent.
    if (m.dir == Dir::PeerSends) {
        ASSERT_EQ(progress.files.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string up = files[i].first;
            for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(progress.files[i], up);
        }
    }
}

bool tools_missing(std::string& which) {
    for (const char* tool : {"socat", "timeout", "sx", "rx", "sb", "rb"})
        if (!xytest::have_tool(tool)) {
            which = tool;
            return true;
        }
    return false;
}

class LrzszXmodem : public ::testing::TestWithParam<int> {};
class LrzszYmodem : public ::testing::TestWithParam<int> {};

TEST_P(LrzszXmodem, EverySizeArrivesExactly) {
    std::string missing;
    if (tools_missing(missing)) GTEST_SKIP() << missing << " is not installed";
    const XMode& m = XMODES[GetParam()];
    for (std::size_t size : SIZES) {
        xmodem_case(m, size);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST_P(LrzszYmodem, ABatchOfEverySizeArrivesExactly) {
    std::string missing;
    if (tools_missing(missing)) GTEST_SKIP() << missing << " is not installed";
    ymodem_batch(YMODES[GetParam()]);
}

std::string test_name(const char* n) {
    std::string out;
    for (const char* c = n; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) out += *c;
    return out;
}

INSTANTIATE_TEST_SUITE_P(Modes, LrzszXmodem, ::testing::Range(0, static_cast<int>(std::size(XMODES))),
                         [](const ::testing::TestParamInfo<int>& i) { return test_name(XMODES[i.param].name); });
INSTANTIATE_TEST_SUITE_P(Modes, LrzszYmodem, ::testing::Range(0, static_cast<int>(std::size(YMODES))),
                         [](const ::testing::TestParamInfo<int>& i) { return test_name(YMODES[i.param].name); });

}  // namespace
