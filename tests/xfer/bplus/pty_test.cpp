// Host-started transfers over a real pseudo-terminal pair: the terminal's end
// through the communications driver, the test host on the other end. Every
// size around the block boundaries, both check methods, with and without
// send-ahead, in both directions; resume, overwrite and rename; line damage
// recovered; a user abort told to the host; and the host as a program of its
// own, started as an exec: line.
//
// NRK_BPLUS_QUICK=1 leaves out the 1 MiB transfers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "rig.h"

namespace {

using namespace bptest;

bool quick() {
    const char* q = std::getenv("NRK_BPLUS_QUICK");
    return q && *q && *q != '0';
}

#define NEED_PTY(rig)                                                        \
    if (!(rig).ok()) GTEST_SKIP() << "socat did not give a pseudo-terminal pair"

TEST(BplusPty, EverySizeBothChecksBothWindowsBothWays) {
    PtyRig rig;
    NEED_PTY(rig);
    Session s(rig);
    ASSERT_TRUE(s.activated);
    std::vector<std::size_t> sizes = {0, 1, 511, 512, 513, 64 * 1024};
    if (!quick()) sizes.push_back(1024 * 1024);
    int most_outstanding = 0;
    s.dialog.on_bytes = [&](std::int64_t) {
        most_outstanding = std::max(most_outstanding, bplus::bp_pdb()->outstanding);
    };
    for (int method : {0, 1})
        for (int window : {0, 2})
            for (std::size_t size : sizes) {
                const auto start = std::chrono::steady_clock::now();
                const std::string what = std::string(method ? "CRC" : "checksum") + ", send-ahead " +
                                         std::to_string(window) + ", " + std::to_string(size) + " bytes";
                const std::string data = pattern(size, static_cast<unsigned>(size + method * 7 + window));
                const std::string name = "D" + std::to_string(size) + ".BIN";

                bphost::Outcome down = s.run(host_config(method, window), sends(name, data));
                EXPECT_TRUE(down.ok) << what << ": " << down.error;
                EXPECT_EQ(s.result, 1) << what;
                EXPECT_TRUE(read_file(s.dir / name) == data) << what << ": the downloaded file differs";
                if (size > 3 * 512) {
                    EXPECT_EQ(s.stats.max_outstanding, window + 1) << what << ": packets sent ahead";
                }
                EXPECT_LE(s.stats.max_outstanding, window + 1) << what;

                const std::string up = "U" + std::to_string(size) + ".BIN";
                write_file(s.dir / up, data);
                most_outstanding = 0;
                bphost::Outcome sent = s.run(host_config(method, window), receives(up));
                EXPECT_TRUE(sent.ok) << what << ": " << sent.error;
                EXPECT_EQ(s.result, 1) << what;
                EXPECT_TRUE(sent.data == data) << what << ": the host got " << sent.data.size() << " bytes";
                if (size > 3 * 512) {
                    EXPECT_EQ(most_outstanding, window + 1) << what << ": packets sent ahead";
                }
                EXPECT_LE(most_outstanding, window + 1) << what;
                EXPECT_EQ(s.terminal_offer.ws, 2);
                EXPECT_EQ(s.terminal_offer.wr, 2);

                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
                if (size >= 64 * 1024) std::printf("[ timing  ] %s both ways: %lld ms\n", what.c_str(), static_cast<long long>(ms));
            }
}

// What the user is asked when the file is there already, and what becomes of
// the file and of the host's transfer.
TEST(BplusPty, ExistingFileResumeOverwriteRename) {
    PtyRig rig;
    NEED_PTY(rig);
    const std::string data = pattern(5000, 3);
    const std::string old_text = "an older report, not part of the new one";
    struct Row {
        const char* what;
        int host_resume;           // DR the host offers
        std::string existing;      // REPORT.TXT before
        std::vector<int> answers;
        std::vector<std::string> boxes;
        int result;
        std::string report;        // REPORT.TXT after
        std::string renamed;       // REPORT.TX~ after ("<missing>": none)
        long resumed_from;
        bool refused;
        char host_told;            // failure reason the host got, 0 none
    };
    const std::string ask_resume = "B-PLus|File Exists! Attempt to Resume Download?";
    const std::string ask_overwrite = "B-Plus|File Exists! OK to Overwrite?";
    const std::string resume_failed = "B-Plus|Resume Failed! OK to Overwrite?";
    const std::string part = data.substr(0, 1700);
    const Row rows[] = {
        {"partial file, Yes: resumed", 2, part, {ui::IDYES}, {ask_resume}, 1, data, "<missing>", 1700, false, 0},
        {"whole file, Yes: nothing left to send", 2, data, {ui::IDYES}, {ask_resume}, 1, data, "<missing>", 5000, false, 0},
        {"partial file, No: overwritten", 2, part, {ui::IDNO}, {ask_resume}, 1, data, "<missing>", -1, false, 0},
        {"Cancel: the host is told", 2, part, {ui::IDCANCEL}, {ask_resume}, 0, part, "<missing>", -1, false, 'A'},
        {"other file, Yes, host refuses, Yes: overwritten", 2, old_text, {ui::IDYES, ui::IDYES},
         {ask_resume, resume_failed}, 1, data, "<missing>", -1, true, 0},
        {"other file, Yes, host refuses, No: renamed", 2, old_text, {ui::IDYES, ui::IDNO},
         {ask_resume, resume_failed}, 1, old_text, data, -1, true, 0},
        {"host without resume, Yes: overwritten", 0, old_text, {ui::IDYES}, {ask_overwrite}, 1, data, "<missing>", -1, false, 0},
        {"host without resume, No: renamed", 0, old_text, {ui::IDNO}, {ask_overwrite}, 1, old_text, data, -1, false, 0},
        {"host without resume, Cancel", 0, old_text, {ui::IDCANCEL}, {ask_overwrite}, 0, old_text, "<missing>", -1, false, 'A'},
        {"no file there: no question", 2, "<missing>", {}, {}, 1, data, "<missing>", -1, false, 0},
    };
    for (const Row& r : rows) {
        Session s(rig);
        ASSERT_TRUE(s.activated);
        if (r.existing != "<missing>") write_file(s.dir / "REPORT.TXT", r.existing);
        s.dialog.answers.assign(r.answers.begin(), r.answers.end());
        bphost::Config cfg = host_config(1, 2);
        cfg.offer.dr = r.host_resume;
        bphost::Outcome out = s.run(cfg, sends("REPORT.TXT", data, 'A'));
        EXPECT_EQ(s.dialog.boxes, r.boxes) << r.what;
        for (int flags : s.dialog.box_flags) EXPECT_EQ(flags, ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION) << r.what;
        EXPECT_EQ(s.result, r.result) << r.what;
        EXPECT_EQ(out.ok, r.result == 1) << r.what << ": " << out.error;
        EXPECT_TRUE(read_file(s.dir / "REPORT.TXT") == r.report) << r.what;
        EXPECT_TRUE(read_file(s.dir / "REPORT.TX~") == r.renamed) << r.what;
        EXPECT_EQ(out.resumed_from, r.resumed_from) << r.what;
        EXPECT_EQ(out.resume_refused, r.refused) << r.what;
        EXPECT_EQ(out.remote_reason, r.host_told) << r.what;
        if (r.host_told) {
            EXPECT_EQ(out.remote_text, "Transfer cancelled") << r.what;
            EXPECT_TRUE(s.dialog.said("Transfer abort acknowledged")) << r.what;
        }
        if (r.resumed_from >= 0) {
            EXPECT_EQ(s.stats.file_bytes_sent, static_cast<std::int64_t>(data.size()) - r.resumed_from)
                << r.what << ": only the missing part travels";
            EXPECT_EQ(s.dialog.last_bytes, static_cast<std::int64_t>(data.size())) << r.what;
        }
    }
}

TEST(BplusPty, LineDamageIsRecovered) {
    PtyRig rig;
    NEED_PTY(rig);
    const std::string data = pattern(64 * 1024, 9);
    struct Row {
        const char* what;
        bool download;
        int method, window;
        std::function<void(bphost::Config&)> damage;
    };
    // Host packets: 0 "+", 1 "TD", 2 "TI", then data. Packets read: 0 "+", then data.
    const Row rows[] = {
        {"download, checksum, no send-ahead: a byte flipped", true, 0, 0,
         [](bphost::Config& c) { c.flip_out_packets = {5}; }},
        {"download, CRC, send-ahead: two bytes flipped", true, 1, 2,
         [](bphost::Config& c) { c.flip_out_packets = {6, 30}; }},
        {"download, CRC, no send-ahead: a packet lost", true, 1, 0,
         [](bphost::Config& c) {
             c.lose_out_packets = {7};
             c.ack_timeout_ms = 700;
         }},
        {"download, checksum, send-ahead: a packet lost", true, 0, 2,
         [](bphost::Config& c) { c.lose_out_packets = {7, 40}; }},
        {"download, CRC, send-ahead: a lead-in byte flipped", true, 1, 2,
         [](bphost::Config& c) { c.flip_out = {9000}; c.ack_timeout_ms = 700; }},
        {"upload, CRC, send-ahead: bytes flipped", false, 1, 2,
         [](bphost::Config& c) { c.flip_in = {3000, 40000}; }},
        {"upload, checksum, no send-ahead: a byte flipped", false, 0, 0,
         [](bphost::Config& c) { c.flip_in = {5000}; }},
        {"upload, CRC, send-ahead: a packet lost", false, 1, 2,
         [](bphost::Config& c) { c.lose_in_packets = {4}; }},
    };
    for (const Row& r : rows) {
        Session s(rig);
        ASSERT_TRUE(s.activated);
        bphost::Config cfg = host_config(r.method, r.window);
        r.damage(cfg);
        bphost::Outcome out;
        if (r.download) {
            out = s.run(cfg, sends("DAMAGED.BIN", data));
            EXPECT_TRUE(read_file(s.dir / "DAMAGED.BIN") == data) << r.what;
            EXPECT_GT(s.stats.resends, 0) << r.what << ": the damage did not happen";
        } else {
            write_file(s.dir / "DAMAGED.BIN", data);
            out = s.run(cfg, receives("DAMAGED.BIN"));
            EXPECT_TRUE(out.data == data) << r.what;
            EXPECT_GT(s.stats.naks_sent, 0) << r.what << ": the damage did not happen";
        }
        EXPECT_TRUE(out.ok) << r.what << ": " << out.error;
        EXPECT_EQ(s.result, 1) << r.what;
    }
}

// Abort, pressed between two packets or while the line is quiet, ends the
// transfer with the failure packet the host waits for.
TEST(BplusPty, UserAbortTellsTheHost) {
    PtyRig rig;
    NEED_PTY(rig);
    const std::string data = pattern(200 * 1024, 5);
    struct Row {
        const char* what;
        bool download;
        bool while_waiting;
    } rows[] = {
        {"download, between packets", true, false},
        {"download, while waiting for the host", true, true},
        {"upload, between packets", false, false},
        {"upload, while waiting for acknowledgements", false, true},
    };
    for (const Row& r : rows) {
        Session s(rig);
        ASSERT_TRUE(s.activated);
        bphost::Config cfg = host_config(1, r.while_waiting ? 0 : 2);
        cfg.ack_timeout_ms = cfg.packet_timeout_ms = 2000;
        cfg.max_retries = 3;
        if (r.while_waiting) {
            // The host holds back at its tenth data packet (everything before
            // it acknowledged); Abort comes while the terminal waits.
            cfg.on_data = [&rig](int n) {
                if (n != 10) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                rig.terminal().set_abort_state(xfer::ABORT_USER);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            };
        } else {
            s.dialog.on_bytes = [&rig](std::int64_t n) {
                if (n >= 20000) rig.terminal().set_abort_state(xfer::ABORT_USER);
            };
        }
        bphost::Outcome out;
        if (r.download) {
            out = s.run(cfg, sends("BIG.BIN", data));
            const std::string got = read_file(s.dir / "BIG.BIN");
            EXPECT_LT(got.size(), data.size()) << r.what << ": the file is left as far as it came";
            EXPECT_TRUE(data.compare(0, got.size(), got) == 0) << r.what;
        } else {
            write_file(s.dir / "BIG.BIN", data);
            out = s.run(cfg, receives("BIG.BIN"));
            EXPECT_LT(out.data.size(), data.size()) << r.what;
        }
        EXPECT_EQ(s.result, 0) << r.what;
        EXPECT_FALSE(out.ok) << r.what;
        EXPECT_EQ(out.remote_reason, 'A') << r.what << ": " << out.error;
        EXPECT_EQ(out.remote_text, "Transfer cancelled") << r.what;
        EXPECT_TRUE(s.dialog.said("Transfer abort acknowledged")) << r.what;
        if (!r.while_waiting) {
            // The terminal waited for the failure packet's acknowledgement
            // and left the line quiet.
            EXPECT_FALSE(rig.host().wait_input(300)) << r.what;
        }
        rig.terminal().set_abort_state(xfer::ABORT_NONE);
    }
}

// The host program on its own, as norlek would run it: COM1 is an exec: line.
TEST(BplusPty, HostProgramAsAnExecLine) {
#ifndef NRK_BPLUS_HOST
    GTEST_SKIP() << "bplus_host was not built";
#else
    if (access(NRK_BPLUS_HOST, X_OK) != 0) GTEST_SKIP() << "bplus_host was not built";
    TempDir files;
    const std::string data = pattern(30000, 11);
    write_file(files / "source.bin", data);
    write_file(files / "UPLOAD.DAT", data);
    struct Row {
        const char* args;
        bool download;
    } rows[] = {
        {" --hold 500 --checksum --send-ahead 0 send SOURCE_PATH NOTES.TXT", true},
        {" --hold 500 --crc receive UPLOAD.DAT RECEIVED_PATH", false},
    };
    for (const Row& r : rows) {
        std::string args = r.args;
        auto put = [&args](const std::string& key, const std::string& value) {
            const std::size_t at = args.find(key);
            if (at != std::string::npos) args.replace(at, key.size(), value);
        };
        put("SOURCE_PATH", files / "source.bin");
        put("RECEIVED_PATH", files / "received.bin");
        const int id = serial::open("COM1", std::string("exec:") + NRK_BPLUS_HOST + " --banner 'B-Plus host'" + args, 1024, 1024);
        ASSERT_GE(id, 0) << args;
        xfer::SerialLink link(id);
        Recorder owner, dialog;
        dialog.dialog = true;
        int result = -9;
        ASSERT_EQ(bplus::bp_activate(link, owner, 9600), 1);
        TerminalSide side(link, owner, bplus::bp_direct_runner(files.path, files.path, &dialog, &result));
        // The program ends the line when it is through.
        const auto start = std::chrono::steady_clock::now();
        side.serve([&] { return serial::ended(id) || std::chrono::steady_clock::now() - start > std::chrono::seconds(60); }, 200);
        bplus::bp_release();
        serial::close(id);
        EXPECT_EQ(result, 1) << args;
        EXPECT_NE(side.shown.find("B-Plus host"), std::string::npos) << "the banner reached the screen";
        EXPECT_NE(side.shown.find("Transfer complete."), std::string::npos) << args << ": " << side.shown;
        if (r.download)
            EXPECT_TRUE(read_file(files / "NOTES.TXT") == data);
        else
            EXPECT_TRUE(read_file(files / "received.bin") == data);
    }
#endif
}

}  // namespace
