// A script that dials through a modem: line, logs in to the host the number
// leads to and hangs up; the host is the test host, answering on a TCP port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/login.h"
#include "app/program.h"
#include "app/shell.h"
#include "comm/dialer.h"
#include "comm/port.h"
#include "platform/dosfile.h"
#include "platform/serial_peer.h"
#include "platform/testmode.h"
#include "platform/ui.h"
#include "script/script.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "support/tempdir.h"

namespace {

std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The test host behind a TCP port: the first call is answered by a
// login_host on the connection.
class HostOnTcp {
public:
    explicit HostOnTcp(const std::string& log) {
        thread_ = std::thread([this, log] {
            const int fd = listener_.accept(30000);
            if (fd < 0) return;
            pid_ = ::fork();
            if (pid_ == 0) {
                // The host reads as a program on a line does: blocking.
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                ::dup2(fd, 0);
                ::dup2(fd, 1);
                ::execl(NRK_LOGIN_HOST, NRK_LOGIN_HOST, "--log", log.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::close(fd);
        });
    }
    ~HostOnTcp() {
        thread_.join();
        if (pid_ > 0) peer::wait_exit(pid_, 5000);
    }
    std::string address() const { return listener_.address("tcp"); }

private:
    peer::Listener listener_;
    std::thread thread_;
    pid_t pid_ = -1;
};

TEST(ScriptModem, DialsThroughTheModemLogsInAndHangsUpEitherWay) {
    for (int hangup : {0, 1}) {  // by DTR, by the modem's escape and ATH
        SCOPED_TRACE(hangup ? "software hang-up" : "hardware hang-up");
        app::reset_program();
        testsupport::TempDir dir;
        const std::string old_dir = dosfile::current_dir();
        dosfile::change_dir(dir.path());
        script_hooks = ScriptHooks{};
        script_hooks.received = [](ui::Window*, std::uint8_t*, int) {};
        script_hooks.ask_password = [](ui::Window*, std::string& out) {
            out = "tiger";
            return 1;
        };
        {
            HostOnTcp host(dir / "host.log");
            settings.com[1] = "modem:";
            settings.modem_numbers = {{"555-1234", host.address()}};
            settings.hangup = hangup;
            session.port = 1;
            session.dial_timeout = 15;
            session.dial_tries = 2;
            ASSERT_EQ(open_port(nullptr), 1);
            dir.write("DIAL.SCR",
                      "severity abort\n"
                      "dial \"555-1234\"\n"
                      "loop 5 \"\" 1 \"login:\"\n"
                      "type \"guest^M\"\n"
                      "wait 5 \"Password:\"\n"
                      "password\n"
                      "wait 5 \"$ \"\n"
                      // The modem's escape wants a quiet line before it.
                      "sync 1\n"
                      "hangup\n");
            EXPECT_EQ(run_script(nullptr, "DIAL.SCR"), ScriptEnd::Completed);
            for (const auto& b : ui::test::boxes()) ADD_FAILURE() << b.text;
            EXPECT_EQ(dialer.modem_connected, 0);
            EXPECT_FALSE(carrier_present());
            close_port();
        }
        // The host saw the login, then the line go.
        EXPECT_EQ(lines_of(dir / "host.log"),
                  (std::vector<std::string>{"started", "woken", "login guest accepted", "input ended"}));
        dosfile::change_dir(old_dir);
        script_hooks = ScriptHooks{};
    }
}

TEST(ScriptModem, ANumberNobodyAnswersFailsOnNoCarrier) {
    app::reset_program();
    testsupport::TempDir dir;
    const std::string old_dir = dosfile::current_dir();
    dosfile::change_dir(dir.path());
    script_hooks = ScriptHooks{};
    settings.com[1] = "modem:";
    settings.modem_numbers = {{"555-1234", "tcp:127.0.0.1:9"}};
    session.port = 1;
    session.dial_timeout = 8;
    session.dial_tries = 2;
    ASSERT_EQ(open_port(nullptr), 1);
    dir.write("DIAL.SCR", "severity abort\ndial \"555-0000\"\n");
    EXPECT_EQ(run_script(nullptr, "DIAL.SCR"), ScriptEnd::Failed);
    std::vector<std::string> boxes;
    for (const auto& b : ui::test::boxes()) boxes.push_back(b.text);
    // NO CARRIER (3) after the ring.
    EXPECT_EQ(boxes, std::vector<std::string>{"Dial Failed!"});
    EXPECT_EQ(dialer.modem_connected, 0);
    close_port();
    dosfile::change_dir(old_dir);
    script_hooks = ScriptHooks{};
}

// nrk script on a modem: line, the numbers from NRK.INI: the dial connects,
// the host's side of the login comes out on standard output.
TEST(ScriptModem, NrkScriptDialsThroughAModemLine) {
    testsupport::TempDir dir;
    dir.write("DIAL.SCR",
              "severity abort\n"
              "dial \"555-1234\"\n"
              "loop 5 \"\" 1 \"login:\"\n"
              "type \"guest^M\"\n"
              "wait 5 \"Password:\"\n"
              "type \"tiger^M\"\n"
              "wait 5 \"$ \"\n"
              "sync 1\n"
              "hangup\n");
    int status = -1;
    {
        HostOnTcp host(dir / "host.log");
        dir.write("NRK.INI", "[Modem]\n5551234=" + host.address() + "\n");
        const std::string cmd = "cd " + dir.path() + " && NRK_INI=" + (dir / "NRK.INI") + " setsid " NRK_BINARY_DIR
                                "/src/cli/nrk script --port modem: DIAL.SCR </dev/null >out 2>err";
        status = std::system(cmd.c_str());
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << text_of(dir / "err");
    EXPECT_EQ(text_of(dir / "err"), "");
    // The host's side of the session, and nothing of the modem's but what is
    // left of its result line after the digit the dial read.
    const std::string out = text_of(dir / "out");
    const std::string host_said = "Norlek test host\r\nlogin: guest\r\nPassword: \r\nWelcome, guest\r\n$ ";
    const std::size_t at = out.find(host_said);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(at + host_said.size(), out.size()) << out;
    EXPECT_EQ(out.find_first_not_of("\r\n"), at) << out;
    EXPECT_EQ(lines_of(dir / "host.log"),
              (std::vector<std::string>{"started", "woken", "login guest accepted", "input ended"}));
}

// norlek started on a session with one number and a login script: it dials
// at start-up, and once connected runs the script, whose password is typed
// into dialog 430.
TEST(ScriptModem, NorlekDialsTheSessionsNumberThenRunsItsLoginScript) {
    app::reset_program();
    ui::set_virtual_display(1024, 768);
    testsupport::TempDir dir;
    const std::string old_dir = dosfile::current_dir();
    dosfile::change_dir(dir.path());
    std::filesystem::copy_file(NRK_SOURCE_DIR "/tests/script/login.scr", dir / "LOGIN.SCR");
    {
        HostOnTcp host(dir / "host.log");
        dir.write("NIGHT.VT", "name=Night\r\nport=1\r\nlogin=LOGIN.SCR\r\nphone=5551234\r\n");
        dir.write("NRK.INI", "[Norlek]\nhello=off\nselect_on_load=no\ncom1=modem:\n[Modem]\n5551234=" +
                                 host.address() + "\n");
        testsupport::ScopedEnv env("NRK_INI", dir / "NRK.INI");
        ui::test::drive_dialog(IDD_AUTODIAL, [](ui::Dialog& d) { d.user_click(ui::IDOK); });
        ui::test::drive_dialog(DLG_LOGINPASS, [](ui::Dialog& d) {
            d.user_type(IDC_LOGINPASS_EDIT, "tiger");
            d.user_click(ui::IDOK);
        });
        ASSERT_TRUE(app::start_program("NIGHT.VT"));
        ui::Window* w = shell.main_window;
        // The dial, then the script, run from the commands start-up posted.
        const std::uint32_t began = ui::tick_ms();
        while (ui::tick_ms() - began < 40000) {
            ui::pump_for(50);
            const auto log = lines_of(dir / "host.log");
            if (!log.empty() && log.back() == "ended") break;
        }
        EXPECT_EQ(lines_of(dir / "host.log"),
                  (std::vector<std::string>{"started", "woken", "login guest accepted", "command date", "command exit",
                                            "ended"}));
        for (const auto& b : ui::test::boxes()) ADD_FAILURE() << b.text;
        EXPECT_EQ(script.script_running, 0);
        if (w && ui::is_window(w)) ui::destroy_window(w);
        app::shutdown_program();
        ui::pump_once();
        if (ui::quit_posted()) ui::run_message_loop();
    }
    ui::test::clear_drivers();
    dosfile::change_dir(old_dir);
}

}  // namespace
