// One login script (tests/script/login.scr) against the test host on a
// pseudo-terminal, run three ways: by the interpreter in this process, from
// norlek's Modem > Login with the password typed into dialog 430, and by
// `nrk script` with the password typed on its terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/login.h"
#include "app/log.h"
#include "app/program.h"
#include "app/resources.h"
#include "app/shell.h"
#include "comm/port.h"
#include "platform/dosfile.h"
#include "platform/events.h"
#include "platform/serial_peer.h"
#include "platform/serial.h"
#include "platform/testmode.h"
#include "platform/ui.h"
#include "script/script.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "support/tempdir.h"
#include "term/term.h"
#include "xfer/transfer.h"
#include "xfer/window/xferdlg.h"

namespace {

// The paths come from build-time macros rather than relative names, because the fixtures below
// change the current directory while a test runs.
const std::string kScript = NRK_SOURCE_DIR "/tests/script/login.scr";
const std::string kHost = NRK_LOGIN_HOST;
const std::string kNrk = NRK_BINARY_DIR "/src/cli/nrk";

// Opened in binary so that carriage returns survive for the exact capture comparisons. A file that
// does not exist reads as an empty string, the same as an empty file.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A final newline adds no empty last element, and a missing file gives an empty vector. Polling
// code can therefore call this before the host has written its log.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// What the host saw of the first run: one refusal, then the login, the
// command and the goodbye.
const std::vector<std::string> kRefusedThenAccepted = {
    "started", "woken", "login guest refused", "login guest accepted", "command date", "command exit", "ended",
};

// ------------------------------------------------------- in this process --

class LoginHere : public ::testing::Test {
protected:
    void SetUp() override {
        // The session, the settings and the script hooks are globals shared by the tests of this
        // process, so they are put back before this test's own values go in.
        app::reset_program();
        script_hooks = ScriptHooks{};
        shown_.clear();
        // The hook lambdas capture nothing, so what they write to has to be static. That is also
        // why shown_ and answers_ are cleared here: they outlive the fixture object.
        script_hooks.received = [](ui::Window*, std::uint8_t* d, int n) {
            shown_.append(reinterpret_cast<const char*>(d), static_cast<std::size_t>(n));
        };
        answers_.clear();
        script_hooks.ask_password = [](ui::Window*, std::string& out) {
            // With the queue empty the hook returns 0 and leaves out untouched. With {"lion",
            // "tiger"} the first call hands out lion, the second tiger, and a third would return
            // 0.
            if (answers_.empty()) return 0;
            out = answers_.front();
            answers_.erase(answers_.begin());
            return 1;
        };
        // The old directory is read before the change so that TearDown can go back to it. TearDown
        // runs before dir_ is destroyed, so the process has left the temporary directory by then.
        old_dir_ = dosfile::current_dir();
        dosfile::change_dir(dir_.path());
        std::filesystem::copy_file(kScript, dir_ / "LOGIN.SCR");
        // The capture takes its name from the session file here: HOST.VT leads to HOST.LGF, which
        // the tests look for.
        session.session_file = "HOST.VT";
    }
    void TearDown() override {
        // The port is closed first, while the directory that holds the host's log is still the
        // current one.
        close_port();
        dosfile::change_dir(old_dir_);
        script_hooks = ScriptHooks{};
    }
    // COM1 runs the host on a pseudo-terminal.
    void open_host(const std::string& options = "") {
        // The com table is indexed by the port number itself, so entry 1 goes with session.port =
        // 1. The options end up as the tail of the host's command line.
        settings.com[1] = "exec:" + kHost + " --log " + (dir_ / "host.log") + " " + options;
        session.port = 1;
        session.flow = FLOW_NONE;
        ASSERT_EQ(open_port(nullptr), 1);
    }

    testsupport::TempDir dir_;
    std::string old_dir_;
    // Static because the hooks set in SetUp reach them without a fixture pointer.
    static inline std::string shown_;
    static inline std::vector<std::string> answers_;
};

// The host refuses lion and accepts tiger, so the script has to go round its login once more. The
// two answers match the refused and accepted lines of kRefusedThenAccepted.
TEST_F(LoginHere, RefusedOnceThenInCapturedAndOut) {
    open_host();
    answers_ = {"lion", "tiger"};
    EXPECT_EQ(run_script(nullptr, "LOGIN.SCR"), ScriptEnd::Completed);
    EXPECT_TRUE(ui::test::boxes().empty());
    // An empty queue shows that the script asked a second time after the refusal instead of
    // sending lion again.
    EXPECT_TRUE(answers_.empty());
    EXPECT_EQ(lines_of(dir_ / "host.log"), kRefusedThenAccepted);
    EXPECT_NE(shown_.find("Login incorrect"), std::string::npos) << shown_;
    EXPECT_NE(shown_.find("Welcome, guest"), std::string::npos) << shown_;
    EXPECT_NE(shown_.find("Bye"), std::string::npos) << shown_;
    // The capture holds what came between on and off; no password anywhere.
    EXPECT_EQ(file_text(dir_ / "HOST.LGF"), "date\r\n1993-06-30\r\n$ ");
    // Neither the accepted nor the refused password may come back in the received text, which
    // would happen if the host echoed it.
    EXPECT_EQ(shown_.find("tiger"), std::string::npos);
    EXPECT_EQ(shown_.find("lion"), std::string::npos);
}

// With one try allowed the host gives up after lion, so the accepted login the script waits for
// does not come. The wait times out, and the script ends as Failed with a single message box.
TEST_F(LoginHere, AHostThatRefusesEndsTheScriptUnderSeverityAbort) {
    open_host("--tries 1");
    answers_ = {"lion"};
    EXPECT_EQ(run_script(nullptr, "LOGIN.SCR"), ScriptEnd::Failed);
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "'Wait' Timeout on 'a login the host accepts'");
    EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
    EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONEXCLAMATION);
    EXPECT_NE(shown_.find("Too many tries"), std::string::npos) << shown_;
    // The script ends before it reaches the command that turns the capture on, so the file must
    // not even have been created.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "HOST.LGF"));
}

// ------------------------------------------------------------- in norlek --

class LoginInNorlek : public ::testing::Test {
protected:
    void SetUp() override {
        app::reset_program();
        // A fixed display size keeps the window layout, and with it the terminal screen,
        // independent of the machine the test runs on.
        ui::set_virtual_display(1024, 768);
        old_dir_ = dosfile::current_dir();
        dosfile::change_dir(dir_.path());
        std::filesystem::copy_file(kScript, dir_ / "LOGIN.SCR");
        // The login= entry is what Modem > Login runs. A test that rewrites LOGIN.SCR before
        // start() therefore changes the script behind the menu command.
        dir_.write("HOST.VT", "name=Host\r\nport=1\r\nflow=none\r\nwrap=on\r\nlogin=LOGIN.SCR\r\n");
    }
    void TearDown() override {
        // The window may be missing if start() failed, or already destroyed, so the pointer is
        // checked both for null and for still naming a live window.
        if (w && ui::is_window(w)) ui::destroy_window(w);
        app::shutdown_program();
        ui::pump_once();
        // A quit posted while the window went down is taken up here by running the loop to it, so
        // that it is not left pending for the next test in this process.
        if (ui::quit_posted()) ui::run_message_loop();
        dosfile::change_dir(old_dir_);
        ui::test::clear_drivers();
    }
    // Returns true when the program started and its port is open. The text in ini_extra lands at
    // the end of the [Norlek] section, so it has to be complete lines of that section, such as
    // "script_where=on\n".
    bool start(const std::string& host_options = "", const std::string& ini_extra = "") {
        dir_.write("NRK.INI", "[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:" + kHost + " --log " +
                                  (dir_ / "host.log") + " " + host_options + "\n" + ini_extra);
        // Set before start_program so that the program finds this NRK.INI. It is kept in a member,
        // so the variable stays set after this function returns.
        env_ = std::make_unique<testsupport::ScopedEnv>("NRK_INI", dir_ / "NRK.INI");
        const bool ok = app::start_program("HOST.VT");
        w = shell.main_window;
        // A short pump lets the messages queued during startup be handled before a test sends its
        // own input.
        ui::pump_for(100);
        return ok && port_open == 1;
    }
    // Types each answer into the password dialog in turn and presses Ok.
    void answer_passwords(std::vector<std::string> answers) {
        answers_ = std::move(answers);
        // The driver stays registered after this function returns and uses the fixture through
        // this, so TearDown clears the drivers before the fixture goes away.
        ui::test::drive_dialog(DLG_LOGINPASS, [this](ui::Dialog& d) {
            masked_ = masked_ && d.template_id() == DLG_LOGINPASS;
            // A prompt beyond the supplied answers is cancelled, so an unexpected extra question
            // ends as a failed check and does not leave the test waiting in a modal dialog.
            if (answers_.empty()) {
                d.user_click(ui::IDCANCEL);
                return;
            }
            d.user_type(IDC_LOGINPASS_EDIT, answers_.front());
            answers_.erase(answers_.begin());
            d.user_click(ui::IDOK);
        });
    }
    // Rows are joined with newlines, so a text that wraps from one row to the next would not be
    // found by a plain search in the result.
    static std::string screen() {
        std::string out;
        for (int r = 0; r < term.screen_rows; ++r) out += screen_row_utf8(r) + "\n";
        return out;
    }

    testsupport::TempDir dir_;
    std::string old_dir_;
    std::unique_ptr<testsupport::ScopedEnv> env_;
    ui::Window* w = nullptr;
    std::vector<std::string> answers_;
    bool masked_ = true;
};

TEST_F(LoginInNorlek, ModemLoginRunsTheSessionsScriptAndTheScreenShowsTheSession) {
    ASSERT_TRUE(start());
    answer_passwords({"lion", "tiger"});
    ASSERT_TRUE(ui::menu_enabled(w, app::CMD_LOGIN));
    // The command comes back after the script has ended, which is why the checks that follow need
    // no waiting loop.
    ASSERT_TRUE(ui::test::user_menu(w, app::CMD_LOGIN));
    EXPECT_EQ(lines_of(dir_ / "host.log"), kRefusedThenAccepted);
    EXPECT_TRUE(answers_.empty());
    const std::vector<int>& opened = ui::test::dialogs_opened();
    // Exactly two password dialogs: one for the refused lion and one for the accepted tiger.
    EXPECT_EQ(std::count(opened.begin(), opened.end(), DLG_LOGINPASS), 2);
    EXPECT_TRUE(ui::test::boxes().empty());
    const std::string s = screen();
    EXPECT_NE(s.find("Welcome, guest"), std::string::npos) << s;
    EXPECT_NE(s.find("1993-06-30"), std::string::npos) << s;
    EXPECT_EQ(s.find("tiger"), std::string::npos) << s;
    // The capture was the session log while it was on, and is closed.
    EXPECT_EQ(file_text(dir_ / "HOST.LGF"), "date\r\n1993-06-30\r\n$ ");
    EXPECT_EQ(logfile.log_open, 0);
    EXPECT_FALSE(ui::menu_checked(w, app::CMD_LOG_FILE));
    EXPECT_EQ(script.script_running, 0);
}

TEST_F(LoginInNorlek, EscInTheWindowEndsTheScriptAndKeysMeanwhileReachNoOne) {
    // This replaces the script copied in by SetUp. After the login it waits 30 seconds for a word
    // the host does not send, which leaves time to press keys while the script is running.
    dir_.write("LOGIN.SCR",
               "loop 5 \"\" 1 \"login:\"\ntype \"guest^M\"\nwait 5 \"Password:\"\npassword\n"
               "wait 5 \"$ \"\nwait 30 \"never\"\n");
    ASSERT_TRUE(start());
    answer_passwords({"tiger"});
    // Logged in, the user types a command while the script still waits,
    // then gives up on it with Esc.
    int step = 0;
    // The menu command below blocks this function, so the keys have to come from a timer. Ticks do
    // nothing until the welcome text shows. The next one types zz and Return and moves step to 1,
    // and the one after that presses Esc.
    const int id = ui::set_timer_proc(100, [&] {
        if (step == 0 && screen().find("Welcome, guest") == std::string::npos) return;
        if (step == 0) {
            ui::test::user_chars(w, "zz");
            // The two characters are handled before Return follows, which keeps the keys in the
            // order a user would type them.
            ui::pump_once();
            ui::test::user_key(w, ui::VK_RETURN);
        }
        if (step == 1) ui::test::user_key(w, ui::VK_ESCAPE);
        ++step;
    });
    // Taken as a baseline, since the later check is for at least three more beeps: z, z and
    // Return.
    const int beeps = ui::test::beeps();
    const std::uint32_t began = ui::tick_ms();
    ASSERT_TRUE(ui::test::user_menu(w, app::CMD_LOGIN));
    // The timer callback refers to local variables, so it is removed as soon as the script is
    // over.
    ui::kill_timer_proc(id);
    // Well under the script's 30 second wait, so it was Esc and not the timeout that ended it.
    EXPECT_LT(ui::tick_ms() - began, 20000u);
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "Script Aborted!");
    EXPECT_GE(ui::test::beeps(), beeps + 3);  // each key refused
    EXPECT_EQ(script.script_running, 0);
    // Once the script has ended, keys reach the host again.
    ui::test::user_chars(w, "date");
    ui::pump_once();
    ui::test::user_key(w, ui::VK_RETURN);
    const std::uint32_t t = ui::tick_ms();
    std::vector<std::string> log;
    // The host writes its log in its own process, so the file is polled for up to five seconds
    // while the window keeps pumping.
    while (ui::tick_ms() - t < 5000) {
        ui::pump_for(50);
        log = lines_of(dir_ / "host.log");
        if (!log.empty() && log.back() == "command date") break;
    }
    // Comparing the whole log also proves that the earlier keys were dropped: had zz and Return
    // reached the host, another command would stand before date.
    EXPECT_EQ(log, (std::vector<std::string>{"started", "woken", "login guest accepted", "command date"}));
}

TEST_F(LoginInNorlek, WithScriptWhereOnTheBoxNamesTheScriptAndItsLine) {
    ASSERT_TRUE(start("--tries 1", "script_where=on\n"));
    answer_passwords({"lion"});
    ASSERT_TRUE(ui::test::user_menu(w, app::CMD_LOGIN));
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    // The number is the line of the failing wait in login.scr. Adding or removing lines above that
    // wait changes it here and in the expected message of the exit status test.
    EXPECT_EQ(ui::test::boxes()[0].text, "'Wait' Timeout on 'a login the host accepts'\r\n\r\nLOGIN.SCR, line 28");
}

TEST_F(LoginInNorlek, ADownloadCommandWithAnAtSignRunsItsScriptBeforeTheNameGoesOut) {
    // The script logs in; the dragged name then reaches the logged-in host as
    // a command, and the download dialog opens with it.
    dir_.write("GETFILE.SCR",
               "severity abort\nloop 5 \"\" 1 \"login:\"\ntype \"guest^M\"\nwait 5 \"Password:\"\n"
               "password\nwait 5 \"$ \"\n");
    ASSERT_TRUE(start());
    answer_passwords({"tiger"});
    // The leading at sign marks the rest as the name of a script to run, not text to send. These
    // fields are set after start(), on the session already in use.
    session.download_cmd = "@GETFILE.SCR";
    session.protocol = xfer::PROTO_ZMODEM;
    session.download_confirm = 1;
    // The clipboard text stands in for the dragged name. The host gets it as typed, date, while
    // the dialog shows it as DATE.
    ui::set_clipboard_text("date");
    std::string name;
    ui::test::drive_dialog(xfer::IDD_ZMODEM_DOWNLOAD, [&](ui::Dialog& d) {
        name = d.text(xfer::IDC_NAME);
        // Cancelled once the name has been read, so no transfer begins.
        d.user_click(ui::IDCANCEL);
    });
    ui::post_command(w, app::CMD_DRAG_DOWNLOAD);
    const std::uint32_t began = ui::tick_ms();
    // The password dialog is the first to open and already makes the list non-empty. From then on
    // it is script_running that keeps this loop turning until the login is over.
    while (ui::test::dialogs_opened().empty() || script.script_running) {
        ASSERT_LT(ui::tick_ms() - began, 30000u);
        ui::pump_for(50);
    }
    EXPECT_EQ(name, "DATE");
    EXPECT_TRUE(ui::test::boxes().empty());
    EXPECT_EQ(lines_of(dir_ / "host.log"),
              (std::vector<std::string>{"started", "woken", "login guest accepted", "command date"}));
}

// ------------------------------------------------------------- nrk script --

// A socat pseudo-terminal with the host on its other end: `nrk script`
// reaches it as a device, as it would a serial line.
class HostBehindSocat {
public:
    // The constructor forks socat and waits for its link to appear. If socat cannot be started the
    // child exits with 127, the link does not appear and ok() stays false.
    HostBehindSocat(const std::string& dir, const std::string& host_options) : link_(dir + "/line") {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::string command = kHost + " --log " + dir + "/host.log";
            if (!host_options.empty()) command += " " + host_options;
            // socat splits an address at commas, so the host command and its options must not
            // contain one. Raw mode without echo on both ends keeps the pseudo-terminals from
            // altering or repeating bytes.
            const std::string far = "EXEC:" + command + ",pty,raw,echo=0";
            const std::string near = "PTY,link=" + link_ + ",raw,echo=0";
            ::execlp("socat", "socat", near.c_str(), far.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Waits at most 100 times 20 ms, about two seconds, and leaves early once the link exists.
        for (int i = 0; i < 100 && !std::filesystem::exists(link_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~HostBehindSocat() {
        // The test matters after a failed fork: pid_ is then -1, and kill with -1 signals every
        // process the user may signal. Waiting after the signal reaps the child.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return std::filesystem::exists(link_); }
    const std::string& line() const { return link_; }

private:
    std::string link_;
    pid_t pid_ = -1;
};

bool have_socat() { return std::system("command -v socat >/dev/null 2>&1") == 0; }

struct Finished {
    int status = -1;
    std::string terminal;  // what appeared on the terminal (prompts; echo)
};

// Runs nrk on a new pseudo-terminal as its controlling terminal, standard
// output to `out`, standard error to `err`; types each answer after a
// "Password: " prompt appears.
Finished run_on_terminal(const std::vector<std::string>& args, const std::string& out, const std::string& err,
                         std::vector<std::string> answers) {
    Finished f;
    int master = -1;
    // The child's standard streams start out on the new terminal, but output and error are then
    // moved to files. What arrives at master is thus what nrk writes to the terminal itself, plus
    // any echo of the typed answers.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // The pointers refer to the strings in args and kNrk, which live until execv replaces the
        // process. The list must end with a null pointer.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kNrk.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(kNrk.c_str(), argv.data());
        ::_exit(127);
    }
    const auto start = std::chrono::steady_clock::now();
    std::size_t prompts_answered = 0;
    for (;;) {
        char buf[256];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) f.terminal.append(buf, static_cast<std::size_t>(n));
        // On Linux, reading the master fails with EIO after the last user of the other side closes
        // it, so an error here is the normal end as well as a zero.
        if (n <= 0) break;  // the child has gone and closed the terminal
        std::size_t prompts = 0;
        // Counts in the whole text gathered so far, not in the latest piece, so a prompt split
        // over two reads, such as "Pass" and "word: ", is still recognised.
        for (std::size_t at = 0; (at = f.terminal.find("Password: ", at)) != std::string::npos; ++at) ++prompts;
        // An answer is typed when the count has grown since the last one, so the text that follows
        // a prompt does not set off another. With the answers used up, nothing more is typed.
        if (prompts > prompts_answered && !answers.empty()) {
            const std::string a = answers.front() + "\n";
            answers.erase(answers.begin());
            ::write(master, a.data(), a.size());
            prompts_answered = prompts;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    // A child ended by a signal has no exit code and is reported as -1, which cannot be mistaken
    // for a status of nrk's own.
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

TEST(NrkScript, LogsInWithThePasswordTypedOnItsTerminalWithoutEcho) {
    if (!have_socat()) GTEST_SKIP() << "socat is not installed";
    testsupport::TempDir dir;
    std::filesystem::copy_file(kScript, dir / "LOGIN.SCR");
    HostBehindSocat host(dir.path(), "");
    ASSERT_TRUE(host.ok());
    // The script is given by its full path because this test does not change the current
    // directory. The capture is then expected beside it, named after the script: LOGIN.LGF.
    const Finished f = run_on_terminal({"script", "--port", host.line(), dir / "LOGIN.SCR"}, dir / "out", dir / "err",
                                       {"lion", "tiger"});
    EXPECT_EQ(f.status, 0) << file_text(dir / "err");
    EXPECT_EQ(lines_of(dir / "host.log"), kRefusedThenAccepted);
    const std::string out = file_text(dir / "out");
    // The name guest is visible because the host echoes it, while the line break comes straight
    // after the password prompt.
    EXPECT_NE(out.find("Norlek test host\r\nlogin: guest\r\nPassword: \r\nLogin incorrect"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Welcome, guest"), std::string::npos) << out;
    // Asked twice; what was typed appears nowhere.
    EXPECT_NE(f.terminal.find("Password: "), std::string::npos);
    for (const std::string& where : {f.terminal, out, file_text(dir / "err"), file_text(dir / "LOGIN.LGF")}) {
        EXPECT_EQ(where.find("tiger"), std::string::npos) << where;
        EXPECT_EQ(where.find("lion"), std::string::npos) << where;
    }
    EXPECT_EQ(file_text(dir / "LOGIN.LGF"), "date\r\n1993-06-30\r\n$ ");
}

// Runs nrk with no terminal at all; its exit status and standard error.
std::pair<int, std::string> run_detached(const std::string& args, const std::string& dir) {
    // setsid puts nrk in a session without a controlling terminal, so it has nowhere to ask for a
    // password. Changing directory first lets the scripts, and the messages about them, use bare
    // names.
    const std::string cmd = "cd " + dir + " && setsid " + kNrk + " " + args + " </dev/null >" + dir + "/out 2>" + dir +
                            "/err";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, file_text(dir + "/err")};
}

TEST(NrkScript, ExitStatusAndMessages) {
    if (!have_socat()) GTEST_SKIP() << "socat is not installed";
    testsupport::TempDir dir;
    std::filesystem::copy_file(kScript, dir / "LOGIN.SCR");
    dir.write("SLEEP.SCR", "type \"\"\nsleep 1\n");
    // This script stops at the password prompt without asking for a password, so it can succeed
    // even with no terminal.
    dir.write("RUNS.SCR", "severity abort\nloop 3 \"\" 1 \"login:\"\ntype \"guest^M\"\nwait 5 \"Password:\"\n");
    // A directory with a script's name exists on disk but is still reported as no such script.
    std::filesystem::create_directory(dir / "FOLDER.SCR");
    HostBehindSocat host(dir.path(), "");
    ASSERT_TRUE(host.ok());
    const std::string port = "--port " + host.line() + " ";
    // Status 0 is a completed script, 1 a script that failed, and 2 a command line, script file or
    // port that kept it from starting. The err text is a part to be found in standard error,
    // except that an empty one demands silence.
    const struct {
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {port + "RUNS.SCR", 0, ""},
        {port + "SLEEP.SCR", 1, "nrk script: SLEEP.SCR:2: 'sleep' is not a command\n"},
        // No terminal to ask on: the password fails, and the script goes on
        // to its own failure.
        {port + "LOGIN.SCR", 1, "nrk script: no terminal to ask for the password on\n"
                                "nrk script: LOGIN.SCR:28: 'Wait' Timeout on 'a login the host accepts'\n"},
        {"LOGIN.SCR", 2, "usage: nrk script"},
        {port, 2, "usage: nrk script"},
        {port + "--baud fast LOGIN.SCR", 2, "nrk script: --baud wants a rate in bits per second, not 'fast'\n"},
        {port + "MISSING.SCR", 2, "nrk script: MISSING.SCR: no such script\n"},
        {port + "FOLDER.SCR", 2, "nrk script: FOLDER.SCR: no such script\n"},
        {"--port " + dir / "no-such-line" + " LOGIN.SCR", 2, "the port does not open\n"},
    };
    for (const auto& c : cases) {
        // Adds the arguments to a failure's message, since the cases share the same checks.
        SCOPED_TRACE(c.args);
        const auto [status, err] = run_detached("script " + c.args, dir.path());
        EXPECT_EQ(status, c.status) << err;
        if (c.err.empty())
            EXPECT_EQ(err, "");
        else
            EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
}

// Runs nrk (no terminal) and interrupts it after `after_ms`; its exit status.
int interrupted(const std::vector<std::string>& args, const std::string& dir, int after_ms) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        const int o = ::open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kNrk.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(kNrk.c_str(), argv.data());
        ::_exit(127);
    }
    // The delay has to be long enough for nrk to start and reach the command that is to be
    // interrupted.
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    ::kill(pid, SIGINT);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        // An nrk that died of the interrupt itself would give -1 here, so the callers' expected 1
        // shows that it caught the signal and ended in its own way.
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // Reached after 200 polls of 50 ms, about ten seconds, without an exit; the child has then
    // been killed and reaped.
    return -1;
}

TEST(NrkScript, CtrlCEndsAWaitAsEscDoesAndATransferAsItsAbort) {
    if (!have_socat()) GTEST_SKIP() << "socat is not installed";
    testsupport::TempDir dir;
    // Severity continue lets a script go on after a failed command, so this checks that an
    // interrupt ends the script even then.
    dir.write("WAIT.SCR", "severity continue\nwait 30 \"never\"\ntype \"A\"\n");
    HostBehindSocat host(dir.path(), "");
    ASSERT_TRUE(host.ok());
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(interrupted({"script", "--port", host.line(), "WAIT.SCR"}, dir.path(), 800), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    EXPECT_EQ(file_text(dir / "err"), "nrk script: WAIT.SCR:2: Script Aborted!\n");

    // The wait has been checked by this point, so a machine without kermit skips the transfer half
    // alone.
    if (std::system("command -v kermit >/dev/null 2>&1") != 0) GTEST_SKIP() << "kermit is not installed";
    // C-Kermit at the far end of a pseudo-terminal pair takes a file the user
    // gives up on; it keeps what arrived.
    std::string big(4 * 1024 * 1024, '\0');
    // The i / 251 term shifts the pattern so that it does not repeat every 256 bytes: byte 0 is 0,
    // but byte 256 is (1792 + 1) & 0xFF = 1.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    dir.write("BIG.BIN", big);
    // The send command is given a list file, which holds the path of the file to send on a line of
    // its own.
    dir.write("LIST", (dir / "BIG.BIN") + "\n");
    dir.write("SEND.SCR", "severity abort\nksend \"LIST\"\ntype \"after\"\n");
    std::filesystem::create_directory(dir / "far");
    peer::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    // The outer timeout of 60 seconds ends kermit even if the transfer hangs. Carrier watching is
    // off because a pseudo-terminal has no carrier signal.
    const pid_t k = peer::spawn({"sh", "-c",
                                 "cd '" + (dir / "far") + "' && exec timeout 60 kermit -Y -l '" + pair.b() +
                                     "' -b 115200 -C 'set carrier-watch off, set flow none, set file incomplete keep, "
                                     "receive, quit'"});
    // The file is 4 MiB so that the transfer is still under way after 1500 ms.
    EXPECT_EQ(interrupted({"script", "--port", pair.a(), "SEND.SCR"}, dir.path(), 1500), 1);
    EXPECT_EQ(file_text(dir / "err"), "nrk script: SEND.SCR:2: Kermit Upload Unsuccessful!\n");
    // The size is read after kermit has gone, when it has finished writing the partial file.
    peer::wait_exit(k, 20000);
    // The sender's BIG.BIN arrives as big.bin, because C-Kermit turns an upper-case name into
    // lower case on receipt.
    const auto size = std::filesystem::file_size(dir / "far/big.bin");
    // More than nothing and less than the whole: the interrupt fell in the middle of the transfer,
    // not before it began or after it was done.
    EXPECT_GT(size, 0u);
    EXPECT_LT(size, big.size());
}

}  // namespace
