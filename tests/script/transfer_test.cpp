// A script's transfers against real peers on a pseudo-terminal pair:
// ksend and krecv with C-Kermit on the far end (`kermit -l DEV`), xrecv and
// xsend with lrzsz's sx and rx (on a socket behind socat, since lrzsz flushes
// a terminal it sits on). COM1 is the near end, on a session line with
// XON/XOFF as a session has by default.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/program.h"
#include "comm/port.h"
#include "platform/dosfile.h"
#include "platform/events.h"
#include "platform/serial_peer.h"
#include "platform/testmode.h"
#include "script/script.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "support/tempdir.h"

namespace {

bool on_path(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

// The file in `dir` named `name` in any letter case ("" when none).
std::string find_file(const std::string& dir, const std::string& name) {
    for (auto& e : std::filesystem::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < n.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(n[i])) == std::toupper(static_cast<unsigned char>(name[i]));
        if (same) return e.path().string();
    }
    return {};
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

class ScriptTransfers : public ::testing::Test {
protected:
    void SetUp() override {
        app::reset_program();
        script_hooks = ScriptHooks{};
        script_hooks.received = [](ui::Window*, std::uint8_t*, int) {};
        old_dir_ = dosfile::current_dir();
        dosfile::change_dir(dir_.path());
        std::filesystem::create_directory(dir_ / "far");
    }
    void TearDown() override {
        close_port();
        dosfile::change_dir(old_dir_);
        script_hooks = ScriptHooks{};
    }
    // COM1 on `device`, 115200 bits per second, XON/XOFF.
    void open_com1(const std::string& device) {
        settings.com[1] = device;
        session.port = 1;
        session.baud = 115200;
        session.flow = FLOW_XONXOFF;
        ASSERT_EQ(open_port(nullptr), 1);
    }
    ScriptEnd run(const std::string& text) {
        dir_.write("T.SCR", text);
        return run_script(nullptr, "T.SCR");
    }
    // C-Kermit on `device` in the far directory.
    pid_t ckermit(const std::string& device, const std::string& commands) {
        const std::string cmd = "cd " + quote(dir_ / "far") + " && exec timeout 120 kermit -Y -l " + quote(device) +
                                " -b 115200 -C " + quote("set carrier-watch off, set flow none, " + commands + ", quit");
        return peer::spawn({"sh", "-c", cmd}, (dir_ / "kermit.log").c_str());
    }
    // An lrzsz program in the far directory behind socat; returns the
    // terminal our end opens.
    std::string lrzsz(const std::string& command, pid_t& pid) {
        const std::string tty = dir_ / "ours";
        pid = peer::spawn({"timeout", "-k", "1", "60", "socat",
                           "PTY,link=" + tty + ",raw,echo=0,wait-slave,pty-interval=0.005",
                           "SYSTEM:cd " + (dir_ / "far") + " && exec " + command},
                          (dir_ / "lrzsz.log").c_str());
        struct stat st;
        for (int i = 0; i < 1000 && ::stat(tty.c_str(), &st) != 0; ++i) ::usleep(2000);
        return tty;
    }

    testsupport::TempDir dir_;
    std::string old_dir_;
};

TEST_F(ScriptTransfers, KsendSendsTheListedFilesToCKermitBinaryOrText) {
    if (!on_path("kermit") || !on_path("socat")) GTEST_SKIP() << "needs kermit and socat";
    const std::string data = pattern(70000);
    dir_.write("A.BIN", data);
    dir_.write("B.TXT", "one\r\ntwo\nthree\n");
    dir_.write("LIST", (dir_ / "A.BIN") + "\n" + (dir_ / "B.TXT") + "\n");
    const struct {
        const char* command;
        const char* text_arrives;
    } cases[] = {
        {"ksend", "one\r\ntwo\nthree\n"},    // binary: as it is
        {"ksendb", "one\r\ntwo\nthree\n"},
        {"ksendt", "one\ntwo\nthree\n"},     // text: Kermit's line ends, the far end's own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        for (auto& e : std::filesystem::directory_iterator(dir_ / "far")) std::filesystem::remove(e.path());
        peer::PtyPair pair;
        ASSERT_TRUE(pair.ok());
        open_com1(pair.a());
        const pid_t k = ckermit(pair.b(), "receive");
        EXPECT_EQ(run(std::string("severity abort\n") + c.command + " \"LIST\"\n"), ScriptEnd::Completed);
        EXPECT_TRUE(ui::test::boxes().empty());
        EXPECT_EQ(script.script_error, 0);
        EXPECT_EQ(peer::wait_exit(k, 20000), 0) << read_file(dir_ / "kermit.log");
        close_port();
        const std::string a = find_file(dir_ / "far", "A.BIN"), b = find_file(dir_ / "far", "B.TXT");
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        if (std::string(c.command) != "ksendt") {
            EXPECT_TRUE(read_file(a) == data) << "A.BIN differs";
        }
        EXPECT_EQ(read_file(b), c.text_arrives);
    }
}

TEST_F(ScriptTransfers, KrecvTakesWhatCKermitSendsIntoDownloadDir) {
    if (!on_path("kermit") || !on_path("socat")) GTEST_SKIP() << "needs kermit and socat";
    const std::string data = pattern(30000);
    std::ofstream(dir_ / "far/FROMFAR.BIN", std::ios::binary) << data;
    std::filesystem::create_directory(dir_ / "down");
    testsupport::ScopedEnv env("DOWNLOAD_DIR", dir_ / "down");
    peer::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    open_com1(pair.a());
    const pid_t k = ckermit(pair.b(), "send FROMFAR.BIN");
    EXPECT_EQ(run("severity abort\nkrecv\n"), ScriptEnd::Completed);
    EXPECT_TRUE(ui::test::boxes().empty());
    EXPECT_EQ(peer::wait_exit(k, 20000), 0) << read_file(dir_ / "kermit.log");
    const std::string got = find_file(dir_ / "down", "FROMFAR.BIN");
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(read_file(got) == data);
}

TEST_F(ScriptTransfers, AnAbortedTransferIsAFailure) {
    if (!on_path("kermit") || !on_path("socat")) GTEST_SKIP() << "needs kermit and socat";
    dir_.write("BIG.BIN", pattern(4 * 1024 * 1024));
    dir_.write("LIST", (dir_ / "BIG.BIN") + "\n");
    peer::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    open_com1(pair.a());
    const pid_t k = ckermit(pair.b(), "receive");
    // Esc in the main window a moment into the transfer.
    const int timer = ui::set_timer_proc(700, [] { script_abort_transfer(); });
    EXPECT_EQ(run("severity abort\nksend \"LIST\"\ntype \"A\"\n"), ScriptEnd::Failed);
    ui::kill_timer_proc(timer);
    ASSERT_FALSE(ui::test::boxes().empty());
    EXPECT_EQ(ui::test::boxes().back().text, "Kermit Upload Unsuccessful!");
    peer::wait_exit(k, 20000);

    // Under continue the script goes on with the error set (a list that
    // is not there fails at once).
    ui::test::reset_boxes();
    EXPECT_EQ(run("ksend \"NOLIST\"\nif_err_goto failed\ntype \"A\"\n:failed\n"), ScriptEnd::Completed);
    EXPECT_EQ(script.script_error, 0);  // the jump cleared it
    EXPECT_EQ(script.line, 4);
}

TEST_F(ScriptTransfers, XrecvTakesWhatSxSendsWithCrcOrChecksum) {
    if (!on_path("sx") || !on_path("socat")) GTEST_SKIP() << "needs sx (lrzsz) and socat";
    // Every byte value, XON and XOFF among them, on a line that otherwise
    // takes them as flow control.
    const std::string data = pattern(3000);
    std::ofstream(dir_ / "far/SENT.BIN", std::ios::binary) << data;
    for (const char* command : {"xrecvc", "xrecv", "XRECVC"}) {
        SCOPED_TRACE(command);
        std::filesystem::remove(dir_ / "GOT.BIN");
        pid_t pid = -1;
        const std::string tty = lrzsz("sx SENT.BIN", pid);
        open_com1(tty);
        EXPECT_EQ(run(std::string("severity abort\n") + command + " \"GOT.BIN\"\n"), ScriptEnd::Completed);
        EXPECT_TRUE(ui::test::boxes().empty());
        peer::wait_exit(pid, 10000);
        close_port();
        // Padded to the block with ^Z.
        const std::string got = read_file(dir_ / "GOT.BIN");
        ASSERT_EQ(got.size(), (data.size() + 127) / 128 * 128);
        EXPECT_TRUE(got.substr(0, data.size()) == data);
        EXPECT_EQ(got.substr(data.size()), std::string(got.size() - data.size(), '\x1A'));
        // The line is the session's again: XON/XOFF as before.
        EXPECT_EQ(session.flow, FLOW_XONXOFF);
    }
}

TEST_F(ScriptTransfers, XsendSendsToRx) {
    if (!on_path("rx") || !on_path("socat")) GTEST_SKIP() << "needs rx (lrzsz) and socat";
    const std::string data = pattern(5000);
    dir_.write("UP.BIN", data);
    for (const char* rx : {"rx -c OUT.BIN", "rx OUT.BIN"}) {
        SCOPED_TRACE(rx);
        std::filesystem::remove(dir_ / "far/OUT.BIN");
        pid_t pid = -1;
        const std::string tty = lrzsz(rx, pid);
        open_com1(tty);
        EXPECT_EQ(run("severity abort\nxsend \"UP.BIN\"\n"), ScriptEnd::Completed);
        EXPECT_TRUE(ui::test::boxes().empty());
        EXPECT_EQ(peer::wait_exit(pid, 10000), 0) << read_file(dir_ / "lrzsz.log");
        close_port();
        const std::string got = read_file(dir_ / "far/OUT.BIN");
        ASSERT_GE(got.size(), data.size());
        EXPECT_TRUE(got.substr(0, data.size()) == data);
    }
}

}  // namespace
