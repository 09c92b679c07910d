// The interpreter against a scripted host on an in-memory line: what each
// command sends, waits for and shows, the jumps, the severities, Esc, the
// password, capture and the dial loop.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "comm/dialer.h"
#include "rig.h"
#include "term/term.h"

namespace scripttest {
namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The wall clock as "HH:MM", `minutes` from now.
std::string clock_plus(int minutes) {
    const std::time_t t = std::time(nullptr) + minutes * 60;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
    return buf;
}

using Interpreter = ScriptRig;

TEST_F(Interpreter, JumpsSeveritiesAndLinesThatEndTheScript) {
    struct Case {
        const char* name;
        const char* script;
        ScriptEnd end;
        const char* sent;
        std::vector<std::string> boxes;
        int error;
    };
    const Case cases[] = {
        {"a missing label under continue goes on", "goto nowhere\ntype \"A\"\n", ScriptEnd::Completed, "A", {}, 1},
        {"a missing label under abort ends it", "severity abort\ngoto nowhere\ntype \"A\"\n", ScriptEnd::Failed,
         "", {"Label 'nowhere' Not Found"}, 0},
        {"a label with blanks before it is never found",
         "severity abort\ngoto start\ntype \"A\"\n   :start\ntype \"B\"\n", ScriptEnd::Failed, "",
         {"Label 'start' Not Found"}, 0},
        {"labels are found whatever their case", "goto START\ntype \"A\"\n:Start\ntype \"B\"\n",
         ScriptEnd::Completed, "B", {}, 0},
        {"a jump back runs the lines again", "goto two\n:one\ntype \"1\"\ngoto end\n:two\ntype \"2\"\ngoto one\n:end\n",
         ScriptEnd::Completed, "21", {}, 0},
        {"a blank after the label is part of it", "goto start \ntype \"A\"\n:start\ntype \"B\"\n",
         ScriptEnd::Completed, "AB", {}, 1},
        {"severity with a blank after abort changes nothing", "severity abort \ngoto nowhere\ntype \"A\"\n",
         ScriptEnd::Completed, "A", {}, 1},
        {"sleep is not a command and ends the script silently", "type \"A\"\nsleep 1\ntype \"B\"\n",
         ScriptEnd::Stopped, "A", {}, 0},
        {"exit does not end it", "exit\ntype \"A\"\n", ScriptEnd::Completed, "A", {}, 0},
        {"capture with neither on nor off ends it", "capture maybe\ntype \"A\"\n", ScriptEnd::Stopped, "", {}, 0},
        {"a command word of 19 letters is passed over", "abcdefghijklmnopqrs\ntype \"A\"\n", ScriptEnd::Completed,
         "A", {}, 0},
        {"comments and labels do nothing", "/ c\n  # d\n:l\ntype \"A\"\n", ScriptEnd::Completed, "A", {}, 0},
        {"if_err_goto jumps on an error, and the jump clears it",
         "goto nowhere\nif_err_goto bad\ntype \"A\"\n:bad\ntype \"B\"\n", ScriptEnd::Completed, "B", {}, 0},
        {"if_err_goto without an error does nothing", "if_err_goto bad\ntype \"A\"\n:bad\ntype \"B\"\n",
         ScriptEnd::Completed, "AB", {}, 0},
        {"if_noerr_goto with an error only clears it",
         "goto nowhere\nif_noerr_goto good\ntype \"A\"\n:good\ntype \"B\"\n", ScriptEnd::Completed, "AB", {}, 0},
        {"if_noerr_goto without an error jumps", "if_noerr_goto good\ntype \"A\"\n:good\ntype \"B\"\n",
         ScriptEnd::Completed, "B", {}, 0},
        {"a jump with no label does nothing and clears nothing", "goto nowhere\ngoto\n", ScriptEnd::Completed, "",
         {}, 1},
        {"cr and type's caret notation", "cr\ntype \"a^Mb\\007\"\n", ScriptEnd::Completed, "\ra\rb\a", {}, 0},
        {"sleepuntil with a one-digit hour", "severity abort\nsleepuntil 7:30\ntype \"A\"\n", ScriptEnd::Failed, "",
         {"Invalid Data Format (sleep)"}, 0},
        {"sleepuntil without a colon", "severity abort\nsleepuntil 07.30\ntype \"A\"\n", ScriptEnd::Failed, "",
         {"Invalid Data Format (sleepuntil)"}, 0},
        {"sleepuntil at hour 24", "severity abort\nsleepuntil 24:00\ntype \"A\"\n", ScriptEnd::Failed, "",
         {"Invalid Time (sleep)"}, 0},
        {"sleepuntil errors under continue only set the error", "sleepuntil 24:00\ntype \"A\"\n",
         ScriptEnd::Completed, "A", {}, 1},
        {"sleepuntil without a digit does nothing", "severity abort\nsleepuntil noon\ntype \"A\"\n",
         ScriptEnd::Completed, "A", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::test::reset_boxes();
        const std::string before = host_->heard();
        EXPECT_EQ(run(c.script), c.end);
        EXPECT_EQ(host_->heard().substr(before.size()), c.sent);
        EXPECT_EQ(boxes(), c.boxes);
        EXPECT_EQ(script.script_error, c.error);
        EXPECT_EQ(script.script_running, 0);
    }
}

TEST_F(Interpreter, WaitShowsWhatArrivesAndFindsItsTextInAnyCase) {
    host_->expect({{"", "Norlek test host\r\n", 200}, {"", "LOGIN: ", 200}});
    EXPECT_EQ(run("severity abort\nwait 5 \"login:\"\ntype \"ok\"\n"), ScriptEnd::Completed);
    EXPECT_EQ(shown(), "Norlek test host\r\nLOGIN: ");
    EXPECT_EQ(host_->heard(), "ok");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Interpreter, WaitFindsTextsThatFollowAPartOfThemselves) {
    // A byte that breaks a match in progress may begin the text.
    const struct {
        const char* text;
        const char* host;
    } cases[] = {
        {"sword:", "Password:"},
        {"login:", "llogin:"},
        {"abac", "ababac"},
        {"$ ", "$$$ "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ui::test::reset_boxes();
        host_->expect({{"", c.host, 50}});
        EXPECT_EQ(run(std::string("severity abort\nwait 2 \"") + c.text + "\"\n"), ScriptEnd::Completed);
        EXPECT_TRUE(boxes().empty());
    }
}

TEST_F(Interpreter, WhatArrivesAfterAWaitsTextIsThereForTheNextWaitUntilSomethingElseTakesIt) {
    // A prompt in the same burst as the text waited for before it.
    host_->expect({{"", "Welcome, guest\r\n$ ", 100}});
    EXPECT_EQ(run("severity abort\nwait 2 \"welcome\"\nwait 1 \"$ \"\ntype \"ok\"\n"), ScriptEnd::Completed);
    EXPECT_EQ(host_->heard(), "ok");
    EXPECT_EQ(shown(), "Welcome, guest\r\n$ ");  // shown once

    // A quiet wait shows, and so takes, everything.
    host_->expect({{"", "A then B", 100}});
    EXPECT_EQ(run("severity abort\nwait 2 \"A\"\nsync 1\nwait 1 \"B\"\n"), ScriptEnd::Failed);
    EXPECT_EQ(boxes(), std::vector<std::string>{"'Wait' Timeout on 'B'"});
}

TEST_F(Interpreter, WaitTimesOutWithItsMessageAndTakesNoNumberAfterItsText) {
    std::uint32_t ms = timed([&] { EXPECT_EQ(run("severity abort\nwait 1 \"never\"\n"), ScriptEnd::Failed); });
    EXPECT_EQ(boxes(), std::vector<std::string>{"'Wait' Timeout on 'never'"});
    EXPECT_GE(ms, 950u);
    EXPECT_LT(ms, 3000u);

    // "1" after the text is not a time-out: the default ten seconds hold, so
    // a text two seconds away is still seen.
    ui::test::reset_boxes();
    host_->expect({{"", "ready", 2200}});
    ms = timed([&] { EXPECT_EQ(run("severity abort\nwait \"ready\" 1\ntype \"ok\"\n"), ScriptEnd::Completed); });
    EXPECT_TRUE(boxes().empty());
    EXPECT_GE(ms, 2000u);
    EXPECT_EQ(host_->heard(), "ok");
}

TEST_F(Interpreter, WaitWithoutAQuotePausesItsSeconds) {
    host_->expect({{"", "during the pause", 300}});
    const std::uint32_t ms = timed([&] { EXPECT_EQ(run("wait 2\ntype \"A\"\n"), ScriptEnd::Completed); });
    EXPECT_GE(ms, 1950u);
    EXPECT_LT(ms, 3500u);
    // Nothing is shown by a pause: what came stays for the next wait.
    EXPECT_EQ(shown(), "");
}

TEST_F(Interpreter, WaitStripsTheEighthBitOnlyOnASevenBitTerminal) {
    const struct {
        int level;
        ScriptEnd end;
    } cases[] = {{LEVEL_VT100, ScriptEnd::Completed}, {LEVEL_VT52, ScriptEnd::Completed},
                 {LEVEL_VT200, ScriptEnd::Failed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        term.term_level = c.level;
        host_->expect({{"", "l\xEFgin:", 50}});  // "o" with its parity bit set
        EXPECT_EQ(run("severity abort\nwait 1 \"login:\"\n"), c.end);
    }
}

TEST_F(Interpreter, LoopSendsUntilItsTextComes) {
    // The host wakes on the second carriage return.
    host_->expect({{"\r", ""}, {"\r", "login: "}});
    EXPECT_EQ(run("severity abort\nloop 3 \"\" 1 \"login:\"\ntype \"ok\"\n"), ScriptEnd::Completed);
    EXPECT_EQ(host_->heard(), "\r\rok");
    EXPECT_TRUE(boxes().empty());

    const std::string before = host_->heard();
    EXPECT_EQ(run("severity abort\nloop 2 \"a^Cb^c\" 1 \"never\"\n"), ScriptEnd::Failed);
    EXPECT_EQ(host_->heard().substr(before.size()), "a\x03" "b\ra\x03" "b\r");
    EXPECT_EQ(boxes(), std::vector<std::string>{"'Loop' Timeout on 'never'"});
}

TEST_F(Interpreter, SyncShowsEverythingUntilTheLineIsQuiet) {
    host_->expect({{"", "one ", 100}, {"", "two ", 600}, {"", "three", 600}});
    const std::uint32_t ms = timed([&] { EXPECT_EQ(run("sync 1\ntype \"ok\"\n"), ScriptEnd::Completed); });
    EXPECT_EQ(shown(), "one two three");
    EXPECT_GE(ms, 2200u);
    EXPECT_EQ(host_->heard(), "ok");
}

// One Esc key-down arrives in the main window at g_escape_at.
std::uint32_t g_escape_at = 0;
bool escape_after(ui::Window*, int ms) {
    ui::pump_for(ms);
    if (!g_escape_at || static_cast<std::int32_t>(ui::tick_ms() - g_escape_at) < 0) return false;
    g_escape_at = 0;
    return true;
}

TEST_F(Interpreter, EscEndsWaitsAndTheScriptButOnlyTheWaitOfSleepuntil) {
    script_hooks.take_escape = escape_after;
    const struct {
        const char* name;
        std::string script;
        ScriptEnd end;
        const char* sent;
        std::vector<std::string> boxes;
    } cases[] = {
        {"wait", "wait 10 \"never\"\ntype \"A\"\n", ScriptEnd::Aborted, "", {"Script Aborted!"}},
        {"loop", "loop 5 \"x\" 5 \"never\"\ntype \"A\"\n", ScriptEnd::Aborted, "x\r", {"Script Aborted!"}},
        {"sync", "sync 10\ntype \"A\"\n", ScriptEnd::Aborted, "", {"Script Aborted!"}},
        {"between lines", "type \"A\"\nwait 1\ntype \"B\"\n", ScriptEnd::Aborted, "A", {"Script Aborted!"}},
        {"sleepuntil", "sleepuntil " + clock_plus(3) + "\ntype \"A\"\n", ScriptEnd::Completed, "A", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::test::reset_boxes();
        const std::string before = host_->heard();
        g_escape_at = ui::tick_ms() + 400;
        const std::uint32_t ms = timed([&] { EXPECT_EQ(run(c.script), c.end); });
        EXPECT_LT(ms, 2500u);
        EXPECT_EQ(host_->heard().substr(before.size()), c.sent);
        EXPECT_EQ(boxes(), c.boxes);
    }
    g_escape_at = 0;
}

TEST_F(Interpreter, SleepuntilTheCurrentMinuteGoesOnAtOnce) {
    // Not on the last seconds of a minute: the time asked for would pass.
    while (std::time(nullptr) % 60 >= 58) ui::pump_for(200);
    const std::uint32_t ms = timed([&] { EXPECT_EQ(run("sleepuntil " + clock_plus(0) + "\ntype \"A\"\n"),
                                                   ScriptEnd::Completed); });
    EXPECT_LT(ms, 1000u);
    EXPECT_EQ(host_->heard(), "A");
}

int g_password_answer = 1;
int typed_password(ui::Window*, std::string& out) {
    out = "se^cr\\et";
    return g_password_answer;
}

TEST_F(Interpreter, PasswordGoesOutAsTypedWithACarriageReturnAndNowhereElse) {
    script_hooks.ask_password = typed_password;
    std::vector<ScriptReport> reports;
    static std::vector<ScriptReport>* seen;
    seen = &reports;
    script_hooks.report = [](ui::Window*, const ScriptReport& r) { seen->push_back(r); };
    session.session_file = "HOST.VT";
    const struct {
        int answer;
        ScriptEnd end;
        const char* sent;
        const char* report;
    } cases[] = {
        {1, ScriptEnd::Completed, "se^cr\\et\r", nullptr},
        {0, ScriptEnd::Completed, "", nullptr},  // Cancel sends nothing
        {-1, ScriptEnd::Failed, "", "Unable to Read Password!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        g_password_answer = c.answer;
        reports.clear();
        // The host echoes nothing of a password, as hosts do.
        host_->expect({{"\r", "\r\nWelcome\r\n"}});
        const std::string before = host_->heard();
        EXPECT_EQ(run("severity abort\ncapture on\npassword\nsync 1\ncapture off\n"), c.end);
        EXPECT_EQ(host_->heard().substr(before.size()), c.sent);
        ASSERT_EQ(reports.size(), c.report ? 1u : 0u);
        if (c.report) {
            EXPECT_EQ(reports[0].text, c.report);
        }
    }
    // The capture kept what the host said, never what was typed.
    const std::string kept = file_text(dir_ / "HOST.LGF");
    EXPECT_NE(kept.find("Welcome"), std::string::npos);
    EXPECT_EQ(kept.find("se^cr"), std::string::npos);
    EXPECT_EQ(shown().find("se^cr"), std::string::npos);
}

TEST_F(Interpreter, CaptureKeepsWhatArrivesWhileItIsOnAndAddsToAnEarlierCapture) {
    session.session_file = "HOST.VT";
    dir_.write("HOST.LGF", "earlier\n");
    host_->expect({{"1\r", "one"}, {"2\r", "two"}});
    EXPECT_EQ(run("severity abort\ncapture on\ntype \"1^M\"\nwait 3 \"one\"\ncapture off\ntype \"2^M\"\n"
                  "wait 3 \"two\"\n"),
              ScriptEnd::Completed);
    EXPECT_EQ(file_text(dir_ / "HOST.LGF"), "earlier\none");
    EXPECT_EQ(shown(), "onetwo");

    // A capture file that cannot be opened.
    std::remove((dir_ / "HOST.LGF").c_str());
    std::filesystem::create_directory(dir_ / "HOST.LGF");
    EXPECT_EQ(run("severity abort\ncapture on\ntype \"A\"\n"), ScriptEnd::Failed);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Unable to Open Capture File!"});
}

TEST_F(Interpreter, StartsThatAreRefused) {
    session.login = "";
    EXPECT_EQ(run_script(nullptr, ""), ScriptEnd::NotStarted);
    EXPECT_EQ(run_script(nullptr, "MISSING.SCR"), ScriptEnd::NotStarted);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"No Script File Specified!", "Unable to Open Script File!"}));

    // The session's script, found whatever the letter case; a name with
    // blanks after it (as a download command leaves it) names the file.
    dir_.write("login.scr", "type \"L\"\n");
    session.login = "LOGIN.SCR";
    EXPECT_EQ(run_script(nullptr, ""), ScriptEnd::Completed);
    EXPECT_EQ(run_script(nullptr, "login.scr "), ScriptEnd::Completed);
    EXPECT_EQ(host_->heard(), "LL");

    // A second start while one runs.
    ui::test::reset_boxes();
    script_hooks.ask_password = [](ui::Window*, std::string&) {
        run_script(nullptr, "login.scr");
        return 0;
    };
    EXPECT_EQ(run("password\ntype \"A\"\n"), ScriptEnd::Completed);
    EXPECT_EQ(boxes(), std::vector<std::string>{"A Script is Already In Process!"});
    EXPECT_EQ(host_->heard(), "LLA");
}

bool g_shut = false;
TEST_F(Interpreter, ShutdownEndsTheScriptAndTheProgram) {
    script_hooks.shutdown = [](ui::Window*) { g_shut = true; };
    EXPECT_EQ(run("shutdown\ntype \"A\"\n"), ScriptEnd::Shutdown);
    EXPECT_TRUE(g_shut);
    EXPECT_EQ(host_->heard(), "");
}

// A modem on the line that answers with numeric result codes.
class Dial : public Interpreter {
protected:
    void SetUp() override {
        Interpreter::SetUp();
        session.dial_timeout = 2;
        session.dial_tries = 3;
    }
};

TEST_F(Dial, InitialisesTheModemRetriesWhenBusyAndGoesOnConnected) {
    // The result comes after the 1.5 s the dial waits and flushes.
    host_->expect({{"ATE0Q0V0\r", ""}, {"ATD715551234\r", "7\r", 1700}, {"ATD715551234\r", "1\r", 1700}});
    EXPECT_EQ(run("goto nowhere\nseverity abort\ndial \"[7E1]555-1234\"\ntype \"A\"\n"), ScriptEnd::Completed);
    EXPECT_EQ(host_->heard(), "ATE0Q0V0\rATD715551234\rATD715551234\rA");
    EXPECT_EQ(dialer.modem_connected, 1);
    EXPECT_EQ(script.script_error, 0);  // cleared by the connection
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Dial, FailsOnNoCarrierAndGivesUpAfterItsTries) {
    dialer.modem_ready = 1;  // no init this time
    host_->expect({{"ATD5\r", "3\r", 1700}});
    EXPECT_EQ(run("severity abort\ndial \"5\"\n"), ScriptEnd::Failed);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Dial Failed!"});
    EXPECT_EQ(dialer.modem_connected, 0);

    // No answer at all: five carriage returns end the attempt.
    ui::test::reset_boxes();
    session.dial_tries = 1;
    session.dial_timeout = 1;
    const std::string before = host_->heard();
    EXPECT_EQ(run("severity abort\ndial \"5\"\n"), ScriptEnd::Failed);
    EXPECT_EQ(host_->heard().substr(before.size()), "ATD5\r\r\r\r\r\r");
    EXPECT_EQ(boxes(), std::vector<std::string>{"Dialing Abandoned!"});
}

}  // namespace
}  // namespace scripttest
