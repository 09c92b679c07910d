// Transfers the host starts, in the running program: the ZMODEM download a
// sender's start brings up (against lrzsz's sz), and B-Plus (the menu item,
// the answers to ENQ and ESC I, the receive path's watch, and downloads and
// uploads through the "B-Plus" dialog against our B-Plus test host).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/host_transfers.h"
#include "app/resources.h"
#include "app/shell.h"
#include "app_fixture.h"
#include "comm/port.h"
#include "keyboard/keyboard.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "term/term.h"
#include "xfer/window/xferdlg.h"
#include "xfer/window_support.h"

namespace apptest {
namespace {

using namespace app;
using xfer::context;
using xfertest::read_file;
using xfertest::Steps;

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

class HostTransfer : public AppTest {
protected:
    static ui::Dialog* dialog() { return context.active_progress_dialog; }
    static bool ended() { return dialog() && (dialog()->text(ui::IDOK) == "Ok!" || dialog()->text(ui::IDOK) == "Error!"); }
    static long bytes_shown() {
        return dialog() ? std::atol(dialog()->text(xfer::IDC_BYTES).c_str()) : 0;
    }

    // Every row of the screen, one a line.
    static std::string screen() {
        std::string all;
        for (int r = 0; r < term.screen_rows; ++r) all += row_text(r) + "\n";
        return all;
    }
    static bool shows(const std::string& text) { return screen().find(text) != std::string::npos; }

    // Starts norlek with Download Confirm off and DIR/down as the download
    // directory; the ZMODEM download dialog is left to start by itself. The
    // host may start before start() returns: what acts on the dialog is set
    // up before.
    void start_for_sz() {
        ui::test::drive_dialog(xfer::IDD_ZMODEM_DOWNLOAD, [](ui::Dialog&) {});
        dir_.write("host.vt", "port=1\r\ndownload_confirm=no\r\n");
        ASSERT_TRUE(start("host.vt", "download_dir=" + dir_ / "down" + "\n"));
    }

    // NRK.INI with COM1 running `command` in the test's directory.
    void host_command(const std::string& command) {
        ini_ = "[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:cd '" + dir_.path() + "' && " + command + "\n";
    }
};

// ------------------------------------------------------------------ ZMODEM --

// lrzsz empties its terminal's queues as it goes: it runs on a socket behind
// socat, quiet (its messages would go to the line, which is socat's).
std::string sz_host(const std::string& sz, bool after_go_on = false) {
    return "printf 'host$ sz\\r\\n' && socat -,raw,echo=0 SYSTEM:'" + sz + "; echo $? >../sz.status'; " +
           (after_go_on ? "while read l; do case \"$l\" in *go-on*) break;; esac; done; " : "") +
           "printf 'after the transfer\\r\\nhost$ '; exec sleep 30";
}

TEST_F(HostTransfer, AZmodemSenderStartsTheDownloadAndTheHostsTextAfterItIsShown) {
    if (!xfertest::on_path("sz") || !xfertest::on_path("socat")) GTEST_SKIP() << "lrzsz or socat is not installed";
    const std::string data = random_bytes(300 * 1024 + 7, 13);
    dir_.write("host/report.bin", data);
    std::filesystem::create_directory(dir_ / "down");
    host_command("cd host && " + sz_host("sz -q report.bin"));
    std::string label, name;
    Steps steps;
    steps.when([] { return ended(); }, [&] {
        label = dialog()->text(ui::IDOK);
        name = dialog()->text(xfer::IDC_NAME);
        dialog()->user_click(ui::IDOK);
    });
    steps.start();
    start_for_sz();
    // Nobody touches the menu: the sender's start opens the dialog, and with
    // Download Confirm off it starts at once.
    ASSERT_TRUE(wait_for([] { return shows("after the transfer") && row_text(term.cursor_row) == "host$"; }, 30000))
        << screen();
    EXPECT_EQ(ui::test::dialogs_opened(), std::vector<int>{xfer::IDD_ZMODEM_DOWNLOAD});
    EXPECT_EQ(label, "Ok!");
    EXPECT_EQ(name, "REPORT.BIN");
    EXPECT_TRUE(read_file(dir_ / "down/REPORT.BIN") == data);
    EXPECT_EQ(read_file(dir_ / "sz.status"), "0\n");
    // What the host sent before and after the session is on the screen; of
    // the session itself nothing but the start that was shown before it was
    // recognised.
    const std::string s = screen();
    EXPECT_NE(s.find("host$ sz\n"), std::string::npos) << s;
    EXPECT_NE(s.find("after the transfer\nhost$"), std::string::npos) << s;
    EXPECT_EQ(s.find("0000"), std::string::npos) << s;
    EXPECT_TRUE(ui::test::boxes().empty());
}

TEST_F(HostTransfer, AbortingAHostStartedZmodemDownloadTellsTheHostAndTheLineGoesOn) {
    if (!xfertest::on_path("sz") || !xfertest::on_path("socat")) GTEST_SKIP() << "lrzsz or socat is not installed";
    const std::string data = random_bytes(8 * 1024 * 1024, 5);
    dir_.write("host/big.bin", data);
    std::filesystem::create_directory(dir_ / "down");
    host_command("cd host && " + sz_host("sz -q big.bin", true));
    bool aborting_shown = false;
    Steps steps;
    steps.when([] { return bytes_shown() > 0; }, [] { dialog()->user_click(ui::IDCANCEL); })
        .when([&] { return !dialog() || dialog()->text(xfer::IDC_MESSAGE) == "Aborting..."; },
              [&] { aborting_shown = dialog() != nullptr; });
    steps.start();
    start_for_sz();
    ASSERT_TRUE(wait_for([&] { return steps.done() && !dialog(); }, 60000)) << screen();
    // The user's own abort ends the dialog with nothing to report.
    EXPECT_TRUE(aborting_shown);
    EXPECT_TRUE(ui::test::boxes().empty());
    // sz was told, and ends without completing.
    ASSERT_TRUE(wait_for([&] { return !read_file(dir_ / "sz.status").empty(); }, 20000));
    EXPECT_NE(read_file(dir_ / "sz.status"), "0\n");
    EXPECT_LT(read_file(dir_ / "down/BIG.BIN").size(), data.size());
    // What the host prints while the receiver clears the line after the
    // abort is the protocol's: the host waits to be told to go on (its line
    // is still raw as socat left it: the line ends with LF).
    port_str("go-on\n");
    EXPECT_TRUE(wait_for([] { return shows("after the transfer"); }, 10000)) << screen();
    EXPECT_TRUE(port_open);
}

TEST_F(HostTransfer, TheZmodemStartsBytesGoBackToTheTerminalWhenTheDownloadIsCancelled) {
    ASSERT_TRUE(start());
    session.download_confirm = 1;
    ui::test::drive_dialog(xfer::IDD_ZMODEM_DOWNLOAD, [](ui::Dialog& d) { d.user_click(ui::IDCANCEL); });
    line_->send("**\x18" "B00000000000000\r\n\x11" "and the rest");
    ASSERT_TRUE(wait_for([] { return !ui::test::dialogs_opened().empty(); }));
    EXPECT_EQ(line_->take(), std::string(6, '\x18'));
    ASSERT_TRUE(wait_for([] { return shows("and the rest"); })) << screen();
    EXPECT_EQ(row_text(0), "**B0" + std::string(12, '0'));
    EXPECT_EQ(row_text(1), "and the rest");
    // A start whose download is refused (a login script has the program)
    // shows its bytes after a while, and reception goes on.
    ui::test::reset();
    host("\x1b[2J\x1b[H");
    keyboard_hooks.script_running = [] { return true; };
    line_->send("**\x18" "B00000000000000\r\n" "held back");
    const bool shown = wait_for([] { return shows("held back"); }, 5000);
    keyboard_hooks.script_running = nullptr;
    ASSERT_TRUE(shown) << screen();
    EXPECT_TRUE(ui::test::dialogs_opened().empty());
    EXPECT_EQ(ui::test::beeps(), 1);
    line_->send("then more");
    EXPECT_TRUE(wait_for([] { return shows("held backthen more"); })) << screen();
}

// ------------------------------------------------------------------ B-Plus --

TEST_F(HostTransfer, TheBPlusItemSwitchesTheAnswersAndTheWatchOnAndOff) {
    ASSERT_TRUE(start());
    const std::string enq_answer = "\x10++\x10" "0";
    struct Case {
        const char* what;
        std::string from_host;
        std::string row_on;    // the screen with B-Plus on
        std::string sent_on;   // what goes back with it on ("" when nothing)
    };
    const Case cases[] = {
        {"ENQ is answered and not shown", "x\x05y", "xy", enq_answer},
        {"ESC I is answered with the identification", "\x1bI", "", "#IBX,AC,CA,SS7o,PB,PX,+"},
        {"a DLE pair reaches the terminal as nothing", "X\x10\x10" "B", "XB", ""},
        {"a ZMODEM start is text", "**\x18" "B00000000000000", "**B00000000000000", ""},
    };
    for (bool on : {true, false}) {
        ASSERT_TRUE(ui::test::user_menu(w, CMD_BPLUS));
        EXPECT_EQ(ui::menu_checked(w, CMD_BPLUS), on);
        EXPECT_EQ(shell.bplus_enabled, on ? 1 : 0);
        // Switching B-Plus on switches the ZMODEM watch off, for good.
        EXPECT_EQ(term.zmodem_auto, 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (on ? " (on)" : " (off)"));
            host("\x1b[2J\x1b[H");
            line_->take();
            line_->send(c.from_host);
            ASSERT_TRUE(wait_for([] { return port_pending() == 0; }));
            ui::pump_for(150);
            const std::string sent = line_->take();
            if (on && c.sent_on.size() == 23) {
                // The identification: the string, two hexadecimal digits, CR.
                ASSERT_EQ(sent.size(), 26u);
                EXPECT_EQ(sent.substr(0, 23), c.sent_on);
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(sent[23])) &&
                            std::isxdigit(static_cast<unsigned char>(sent[24])));
                EXPECT_EQ(sent[25], '\r');
            } else {
                EXPECT_EQ(sent, on ? c.sent_on : "");
            }
            if (on) {
                EXPECT_EQ(row_text(0), c.row_on);
            } else if (c.from_host[0] == 'x') {
                EXPECT_EQ(row_text(0), "xy");
            }
        }
    }
    EXPECT_TRUE(ui::test::dialogs_opened().empty());
}

#ifdef NRK_BPLUS_HOST

// COM1 is our B-Plus test host, started in DIR/host, logging to DIR/host.log.
std::string bplus_host(const std::string& args) {
    return std::string("cd host && exec '") + NRK_BPLUS_HOST + "' --enq-every 300 --log ../host.log --banner 'host ready' " +
           "--hold 5000 " + args;
}

class BPlus : public HostTransfer {
protected:
    // Starts norlek with the host, switches B-Plus on and has `driver` act on
    // the "B-Plus" dialog; returns once the host's closing line is shown.
    // The end button's label (or "(none)") and the dialog's message then.
    struct Run {
        std::string title, name, label = "(none)";
        std::vector<std::string> messages;  // every message shown, in order
        bool start_enabled = false;
        bool showed(const std::string& start) const {
            for (const std::string& m : messages)
                if (m.rfind(start, 0) == 0) return true;
            return false;
        }
    };
    Run run(const std::string& host_args, const std::function<void(ui::Dialog&, Run&)>& act) {
        Run r;
        host_command(bplus_host(host_args));
        ui::test::reset();
        start();
        settings.download_dir = dir_ / "down";
        std::filesystem::create_directories(dir_ / "down");
        Steps steps;
        steps.when([] { return ended(); }, [&] {
            r.label = dialog()->text(ui::IDOK);
            dialog()->user_click(ui::IDOK);
        });
        const int watch = ui::set_timer_proc(5, [&] {
            const std::string m = dialog() ? dialog()->text(xfer::IDC_MESSAGE) : "";
            if (!m.empty() && (r.messages.empty() || r.messages.back() != m)) r.messages.push_back(m);
        });
        ui::test::drive_dialog(xfer::IDD_BPLUS, [&](ui::Dialog& d) {
            r.title = ui::title(d.window());
            r.name = d.text(xfer::IDC_NAME);
            r.start_enabled = d.enabled(ui::IDOK);
            steps.start();
            act(d, r);
        });
        EXPECT_TRUE(wait_for([] { return shows("host ready"); }, 5000)) << screen();
        EXPECT_TRUE(ui::test::user_menu(w, CMD_BPLUS));
        EXPECT_TRUE(wait_for([] { return shows("Transfer complete.") || shows("Transfer failed."); }, 60000))
            << screen();
        ui::kill_timer_proc(watch);
        EXPECT_EQ(context.active_progress_dialog, nullptr);
        return r;
    }
    std::string host_log() { return read_file(dir_ / "host.log"); }
    static std::string upper(std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
    static void press_start(ui::Dialog& d, Run&) { d.user_click(ui::IDOK); }
};

TEST_F(BPlus, AHostStartedDownloadRunsFromTheEnquiryToTheEnd) {
    const std::string data = random_bytes(200 * 1024 + 3, 21);
    dir_.write("host/report.txt", data);
    const Run r = run("send report.txt", press_start);
    EXPECT_EQ(ui::test::dialogs_opened(), std::vector<int>{xfer::IDD_BPLUS});
    EXPECT_EQ(r.title, "B-Plus Download");
    EXPECT_EQ(r.name, upper(dir_ / "down") + "/REPORT.TXT");
    EXPECT_TRUE(r.start_enabled);
    EXPECT_EQ(r.label, "Ok!");
    EXPECT_TRUE(read_file(dir_ / "down/REPORT.TXT") == data);
    EXPECT_NE(host_log().find("completed"), std::string::npos) << host_log();
    // The host's text before and after the exchange is on the screen.
    EXPECT_TRUE(shows("host ready"));
    EXPECT_TRUE(ui::test::boxes().empty());
}

TEST_F(BPlus, AHostStartedUploadSendsTheNamedFileFromTheCurrentDirectory) {
    const std::string data = random_bytes(70 * 1024 + 1, 8);
    dir_.write("upload.txt", data);
    std::filesystem::create_directory(dir_ / "host");
    // A name with a directory of its own loses it.
    const Run r = run("receive ../../x/upload.txt ../got.bin", press_start);
    EXPECT_EQ(r.title, "B-Plus Upload");
    EXPECT_EQ(r.name, "UPLOAD.TXT");
    EXPECT_EQ(r.label, "Ok!");
    EXPECT_TRUE(read_file(dir_ / "got.bin") == data);
}

TEST_F(BPlus, AnExistingFileIsResumedOverwrittenOrKeptAsTheUserAnswers) {
    const std::string data = random_bytes(150 * 1024, 3);
    const std::string partial = data.substr(0, 61 * 1024 + 5);
    const std::string other = "an older report\n";
    dir_.write("host/report.txt", data);
    struct Case {
        const char* what;
        const char* host_args;
        std::string existing;
        int answer;
        const char* text;
        const char* caption;
        std::string expect_txt, expect_renamed, label;
    };
    const Case cases[] = {
        {"resume: Yes", "--resume 2", partial, ui::IDYES, "File Exists! Attempt to Resume Download?", "B-PLus", data, "",
         "Ok!"},
        {"resume offered: No overwrites", "--resume 2", other, ui::IDNO, "File Exists! Attempt to Resume Download?",
         "B-PLus", data, "", "Ok!"},
        {"no resume: Yes overwrites", "--resume 0", other, ui::IDYES, "File Exists! OK to Overwrite?", "B-Plus", data, "",
         "Ok!"},
        {"no resume: No renames", "--resume 0", other, ui::IDNO, "File Exists! OK to Overwrite?", "B-Plus", other, data,
         "Ok!"},
        {"Cancel tells the host", "--resume 2", other, ui::IDCANCEL, "File Exists! Attempt to Resume Download?",
         "B-PLus", other, "", "Error!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir_ / "down");
        std::filesystem::create_directories(dir_ / "down");
        dir_.write("down/REPORT.TXT", c.existing);
        stop();
        const Run r = run(std::string(c.host_args) + " send report.txt", [&](ui::Dialog& d, Run&) {
            ui::test::answer_boxes({c.answer});
            d.user_click(ui::IDOK);
        });
        ASSERT_EQ(ui::test::boxes().size(), 1u);
        EXPECT_EQ(ui::test::boxes()[0].text, c.text);
        EXPECT_EQ(ui::test::boxes()[0].caption, c.caption);
        EXPECT_EQ(r.label, c.label);
        EXPECT_TRUE(read_file(dir_ / "down/REPORT.TXT") == c.expect_txt);
        EXPECT_EQ(std::filesystem::exists(dir_ / "down/REPORT.TX~"), !c.expect_renamed.empty());
        if (!c.expect_renamed.empty()) EXPECT_TRUE(read_file(dir_ / "down/REPORT.TX~") == c.expect_renamed);
        if (c.answer == ui::IDYES && c.existing == partial)
            EXPECT_NE(host_log().find("resumed from " + std::to_string(partial.size())), std::string::npos) << host_log();
        if (c.answer == ui::IDCANCEL)
            EXPECT_NE(host_log().find("terminal's failure: A Transfer cancelled"), std::string::npos) << host_log();
    }
}

TEST_F(BPlus, ACancelFromEitherSideEndsAsAFailureAndTheHostKnows) {
    const std::string data = random_bytes(2 * 1024 * 1024, 4);
    dir_.write("host/report.txt", data);
    struct Case {
        const char* what;
        const char* host_args;
        bool abort_running, cancel_before_start;
        const char* label;
        const char* message_start;
        const char* host_hears;  // in the host's log, or ""
    };
    const Case cases[] = {
        // (The engine's errors from the packets still coming replace the
        // abort's message at once.)
        {"the user aborts", "send report.txt", true, false, "Error!", "", "terminal's failure: A Transfer cancelled"},
        {"the host gives up", "--fail-after 3 send report.txt", false, false, "Error!", "B protocol Failure: ", ""},
        {"Cancel before Start", "send report.txt", false, true, "(none)", "", "terminal's failure: A Transfer cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir_ / "down");
        stop();
        Steps* abort_steps = nullptr;
        Steps steps;
        steps.when([] { return bytes_shown() > 0; }, [] { dialog()->user_click(ui::IDCANCEL); });
        const Run r = run(c.host_args, [&](ui::Dialog& d, Run&) {
            if (c.cancel_before_start) {
                d.user_click(ui::IDCANCEL);
                return;
            }
            if (c.abort_running) {
                abort_steps = &steps;
                steps.start();
            }
            d.user_click(ui::IDOK);
        });
        EXPECT_EQ(r.label, c.label);
        if (*c.message_start) EXPECT_TRUE(r.showed(c.message_start)) << testing::PrintToString(r.messages);
        if (*c.host_hears) EXPECT_NE(host_log().find(c.host_hears), std::string::npos) << host_log();
        EXPECT_NE(host_log().find("failed"), std::string::npos) << host_log();
        EXPECT_TRUE(shows("Transfer failed."));
        EXPECT_FALSE(read_file(dir_ / "down/REPORT.TXT") == data);
        if (abort_steps) EXPECT_TRUE(abort_steps->done());
    }
}

#endif

}  // namespace
}  // namespace apptest
