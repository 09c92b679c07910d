// The Transfer menu in the running program: which items a port enables, the
// dialog each opens, Ctrl+PgUp/PgDn, the download command of a dragged
// selection, Kermit Finish, and the end of a transfer (Disconnect, Shut Down,
// a minimized dialog).
#include <gtest/gtest.h>

#include <filesystem>

#include "app/resources.h"
#include "app/shell.h"
#include "app/transfer_commands.h"
#include "app/vtwndproc.h"
#include "app_fixture.h"
#include "comm/port.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "term/term.h"
#include "xfer/window/xferdlg.h"
#include "xfer/window_support.h"

namespace apptest {
namespace {

using namespace app;
using xfer::context;
using xfertest::Steps;

// The menu command in these tests returns only after its dialog has closed, so whatever must
// happen while the dialog is up is prepared beforehand: `drive_dialog` fills in the setup dialog,
// and `Steps` or a timer acts on the running transfer. Results go into locals that are checked
// after the command returns.
class Transfer : public AppTest {
protected:
    // The script hook is a global that a test may have pointed at its own lambda, so it is cleared
    // before the fixture takes the program down.
    void TearDown() override {
        start_script_file = nullptr;
        AppTest::TearDown();
    }
    // The running transfer dialog, or null.
    static ui::Dialog* dialog() { return context.active_progress_dialog; }
    // Compares the OK button's label, which tells the phase of a transfer: "Ok!" or "Error!" once
    // it has ended. It gives false without a dialog, so it can be polled before one opens and
    // after it closes.
    static bool label_is(const char* text) { return dialog() && dialog()->text(ui::IDOK) == text; }
};

// Ties a menu command to the protocol it needs and the dialog it must open. Kermit Get has a
// protocol value of its own, so whether it is built is asked separately from plain Kermit.
struct Item {
    int command;
    int protocol;
    int dialog;
};
// Kermit Finish is left out because it has no dialog to compare; the tests check it on its own.
const Item kItems[] = {
    {CMD_UPLOAD_KERMIT, xfer::PROTO_KERMIT, xfer::IDD_KERMIT_UPLOAD},
    {CMD_DOWNLOAD_KERMIT, xfer::PROTO_KERMIT, xfer::IDD_KERMIT_DOWNLOAD},
    {CMD_KERMIT_GET, xfer::PROTO_KERMIT_GET, xfer::IDD_KERMIT_GET},
    {CMD_UPLOAD_XMODEM, xfer::PROTO_XMODEM, xfer::IDD_XMODEM_UPLOAD},
    {CMD_DOWNLOAD_XMODEM, xfer::PROTO_XMODEM, xfer::IDD_XMODEM_DOWNLOAD},
    {CMD_UPLOAD_YMODEM, xfer::PROTO_YMODEM, xfer::IDD_YMODEM_UPLOAD},
    {CMD_DOWNLOAD_YMODEM, xfer::PROTO_YMODEM, xfer::IDD_YMODEM_DOWNLOAD},
    {CMD_UPLOAD_ZMODEM, xfer::PROTO_ZMODEM, xfer::IDD_ZMODEM_UPLOAD},
    {CMD_DOWNLOAD_ZMODEM, xfer::PROTO_ZMODEM, xfer::IDD_ZMODEM_DOWNLOAD},
};

// Goes through the items twice, first with an open port and then with a configuration whose port
// cannot be opened.
TEST_F(Transfer, EveryEnabledItemOpensItsDialogAndTheOthersStayGrey) {
    ASSERT_TRUE(start());
    for (const Item& it : kItems) {
        SCOPED_TRACE(it.command);
        ui::test::reset();
        // The expectation comes from the build itself, so the test holds whichever protocol
        // engines are compiled in: a built one must open exactly its dialog, and the others must
        // refuse the click and open nothing.
        const bool built = xfer::protocol_built(it.protocol);
        // Each dialog is cancelled as it opens (no driver answers it).
        EXPECT_EQ(ui::test::user_menu(w, it.command), built);
        EXPECT_EQ(ui::test::dialogs_opened(), built ? std::vector<int>{it.dialog} : std::vector<int>{});
        // A cancelled dialog must also clear the global pointer, which is what the other tests
        // read to tell that a transfer is running.
        EXPECT_EQ(context.active_progress_dialog, nullptr);
    }
    // Only the state is read here. Choosing the item would start an exchange with a server, and
    // there is none on this line.
    EXPECT_TRUE(ui::menu_enabled(w, CMD_KERMIT_FINISH));
    // Without a port every transfer item is grey.
    close_port();
    stop();
    // The settings are read at start, so the program is stopped before they change and started
    // again after. The memory line named here is not one the test has created, which leaves the
    // program without a port.
    ini_ = "[Norlek]\nhello=off\nselect_on_load=no\ncom1=mem:nosuchline\n";
    ui::test::reset();
    ASSERT_TRUE(start());
    for (const Item& it : kItems) EXPECT_FALSE(ui::test::user_menu(w, it.command)) << it.command;
    EXPECT_FALSE(ui::test::user_menu(w, CMD_KERMIT_FINISH));
}

TEST_F(Transfer, CtrlPgUpAndPgDnOpenTheSessionProtocolsDialogs) {
    ASSERT_TRUE(start());
    for (const Item& it : kItems) {
        // The keys choose between an upload and a download of the session's protocol, and Get is
        // neither of that pair.
        if (it.protocol == xfer::PROTO_KERMIT_GET) continue;
        SCOPED_TRACE(it.command);
        session.protocol = it.protocol;
        ui::test::reset();
        // The table holds no direction, so it is derived from the command. Whatever is not one of
        // the four uploads counts as a download and gets PgDn.
        const bool upload = it.command == CMD_UPLOAD_KERMIT || it.command == CMD_UPLOAD_XMODEM ||
                            it.command == CMD_UPLOAD_YMODEM || it.command == CMD_UPLOAD_ZMODEM;
        ui::test::user_key(w, upload ? ui::VK_PRIOR : ui::VK_NEXT, ui::test::CTRL);
        ui::pump_for(30);
        const bool built = xfer::protocol_built(it.protocol);
        EXPECT_EQ(ui::test::dialogs_opened(), built ? std::vector<int>{it.dialog} : std::vector<int>{});
        // A protocol without its engine gets the beep of no protocol.
        EXPECT_EQ(ui::test::beeps(), built ? 0 : 1);
        // Nothing but the cancel of the dialog that opened.
        EXPECT_EQ(line_->take().find('\x1b'), std::string::npos) << "the keys send nothing";
    }
}

// The clipboard text stands for the dragged selection. With "report.txt and more" and the command
// "sz ", the host is sent the whole text behind the command, while the dialog gets only the first
// word in capitals, REPORT.TXT.
TEST_F(Transfer, ADraggedNameIsAskedForAndItsDownloadOpensWithTheName) {
    ASSERT_TRUE(start());
    session.protocol = xfer::PROTO_ZMODEM;
    session.download_cmd = "sz ";
    session.download_confirm = 1;
    ui::set_clipboard_text("report.txt and more");
    std::string name;
    bool name_disabled = false;
    // Starts at a value the flag does not take in this test, so a 0 afterwards proves that the
    // timer ran and found the watch switched off.
    int watch_during = -1;
    ui::test::drive_dialog(xfer::IDD_ZMODEM_DOWNLOAD, [&](ui::Dialog& d) {
        name = d.text(xfer::IDC_NAME);
        name_disabled = !d.enabled(xfer::IDC_NAME);
        d.user_click(ui::IDCANCEL);
    });
    // The host echoes the command; the echo is shown before the dialog opens.
    int echo = ui::set_timer_proc(100, [&] {
        watch_during = term.zmodem_auto;
        line_->send("$ sz report.txt and more\r\n");
        ui::kill_timer_proc(echo);
    });
    // Posted instead of clicked, so that control comes back here and `wait_for` can pump messages
    // while the command waits for its echo.
    ui::post_command(w, CMD_DRAG_DOWNLOAD);
    ASSERT_TRUE(wait_for([] { return !ui::test::dialogs_opened().empty(); }, 4000));
    // The six 0x18 bytes after the command line are the CAN characters sent when the driver
    // cancels the dialog.
    EXPECT_EQ(line_->take(), std::string("sz report.txt and more\r") + std::string(6, '\x18'));
    EXPECT_EQ(name, "REPORT.TXT");
    EXPECT_TRUE(name_disabled) << "the ZMODEM sender names the file";
    EXPECT_EQ(row_text(0), "$ sz report.txt and more");
    EXPECT_EQ(watch_during, 0) << "the echo must not start a download of its own";
    // The watch is off only for the duration of the command and must be on again once the dialog
    // has gone.
    EXPECT_EQ(term.zmodem_auto, 1);

    // A command that names a script starts the script instead of being sent.
    static std::string script;
    // Being static, the string can be used by the lambda without a capture, but it also keeps its
    // value if the test is repeated in one process, hence the clear.
    script.clear();
    start_script_file = [](ui::Window*, const std::string& f) { script = f; };
    // The leading @ marks a script. The hook receives the name without it, "getfile.scr", and the
    // line gets just the selection and a carriage return, with no command in front.
    session.download_cmd = "@getfile.scr";
    ui::test::reset();
    ui::test::drive_dialog(xfer::IDD_ZMODEM_DOWNLOAD, [](ui::Dialog& d) { d.user_click(ui::IDCANCEL); });
    ui::post_command(w, CMD_DRAG_DOWNLOAD);
    ASSERT_TRUE(wait_for([] { return !ui::test::dialogs_opened().empty(); }, 4000));
    EXPECT_EQ(script, "getfile.scr");
    EXPECT_EQ(line_->take(), std::string("report.txt and more\r") + std::string(6, '\x18'));

    // With no default protocol nothing opens.
    session.protocol = -1;
    ui::test::reset();
    ui::post_command(w, CMD_DRAG_DOWNLOAD);
    // Nothing signals that a dialog is not coming, so the test has to let a fixed time pass before
    // it looks.
    ui::pump_for(1500);
    EXPECT_TRUE(ui::test::dialogs_opened().empty());
}

// A Kermit download that the far end ends with an error packet: the quickest
// transfer to reach the end-of-transfer options.
void end_with_error(const std::shared_ptr<serial::mem::Line>& line) {
    line->send(xfertest::kermit_packet('E', 0, "No such file"));
}

// The steps follow the dialog through its end: the error packet, the countdown at 10, the Cancel
// at 9, and the final button. Waiting for the 9 shows that the count was really running when it
// was stopped.
TEST_F(Transfer, CancellingTheDisconnectCountdownKeepsTheLine) {
    ASSERT_TRUE(start());
    session.download_confirm = 1;
    std::vector<std::string> countdown;
    bool dtr_dropped = false;
    Steps steps;
    steps.when([] { return dialog() != nullptr; }, [&] { end_with_error(line_); })
        .when([] { return dialog() && dialog()->text(xfer::IDC_MESSAGE) == "10 Second(s) till Disconnect..."; },
              [&] {
                  countdown.push_back(dialog()->text(xfer::IDC_MESSAGE));
                  // During the countdown OK is disabled and the other button cancels the hang-up,
                  // not the transfer, which has already ended.
                  EXPECT_FALSE(dialog()->enabled(ui::IDOK));
                  EXPECT_EQ(dialog()->text(ui::IDCANCEL), "Cancel");
              })
        .when([] { return dialog() && dialog()->text(xfer::IDC_MESSAGE) == "9 Second(s) till Disconnect..."; },
              [&] {
                  countdown.push_back(dialog()->text(xfer::IDC_MESSAGE));
                  dialog()->user_click(ui::IDCANCEL);
              })
        .when([] { return label_is("Error!"); },
              [&] {
                  // Cancelling wipes the countdown message and gives OK back, so the dialog now
                  // waits for the user as it would without the option.
                  EXPECT_EQ(dialog()->text(xfer::IDC_MESSAGE), "");
                  EXPECT_TRUE(dialog()->enabled(ui::IDOK));
                  // Sampled while the dialog is still up; DTR is checked again after it has
                  // closed, so a late hang-up would be noticed too.
                  dtr_dropped = !line_->dtr();
                  dialog()->user_click(ui::IDOK);
              });
    ui::test::drive_dialog(xfer::IDD_KERMIT_DOWNLOAD, [&](ui::Dialog& d) {
        // The steps must be running before OK is clicked, because from then on the transfer has
        // the dialog and this callback is over.
        steps.start();
        d.user_click(xfer::IDC_DISCONNECT);
        d.user_click(ui::IDOK);
    });
    ASSERT_TRUE(ui::test::user_menu(w, CMD_DOWNLOAD_KERMIT));
    // The expectations inside the steps count only if the steps were reached, so their completion
    // is checked as well.
    EXPECT_TRUE(steps.done());
    EXPECT_EQ(countdown.size(), 2u);
    EXPECT_FALSE(dtr_dropped);
    EXPECT_TRUE(line_->dtr());
    EXPECT_TRUE(port_open);
}

TEST_F(Transfer, TheDisconnectCountdownRunsOutAndHangsUp) {
    ASSERT_TRUE(start());
    session.download_confirm = 1;
    line_->set_carrier(true);
    bool dtr_dropped = false, disconnected_shown = false, end_button = false;
    // The modem lets go of the carrier when DTR drops.
    int watch = ui::set_timer_proc(20, [&] {
        if (!line_->dtr()) {
            dtr_dropped = true;
            line_->set_carrier(false);
        }
        if (dialog() && dialog()->text(xfer::IDC_MESSAGE) == "Disconnected!") disconnected_shown = true;
        if (label_is("Error!")) end_button = true;
    });
    Steps steps;
    // One step is enough, since nobody touches the dialog after the error: it has to count down,
    // hang up and close by itself.
    steps.when([] { return dialog() != nullptr; }, [&] { end_with_error(line_); });
    ui::test::drive_dialog(xfer::IDD_KERMIT_DOWNLOAD, [&](ui::Dialog& d) {
        steps.start();
        d.user_click(xfer::IDC_DISCONNECT);
        d.user_click(ui::IDOK);
    });
    const std::uint32_t start_ms = ui::tick_ms();
    ASSERT_TRUE(ui::test::user_menu(w, CMD_DOWNLOAD_KERMIT));
    ui::kill_timer_proc(watch);
    const std::uint32_t took = ui::tick_ms() - start_ms;
    EXPECT_TRUE(dtr_dropped);
    EXPECT_TRUE(line_->dtr()) << "raised again after the hang-up";
    EXPECT_TRUE(disconnected_shown);
    EXPECT_FALSE(end_button) << "after the hang-up the dialog closes by itself";
    // Ten seconds of countdown, the hang-up, three seconds of "Disconnected!".
    EXPECT_GE(took, 13'000u);
    EXPECT_LT(took, 20'000u);
}

TEST_F(Transfer, ShutDownClosesTheProgramWithoutACountdown) {
    ASSERT_TRUE(start());
    session.download_confirm = 1;
    bool disconnect_follows = false, countdown = false, shutting_down = false;
    int watch = ui::set_timer_proc(20, [&] {
        if (!dialog()) return;
        const std::string m = dialog()->text(xfer::IDC_MESSAGE);
        // Matched by part of the text, so a countdown is caught at whatever second it is seen.
        if (m.find("till Disconnect") != std::string::npos) countdown = true;
        if (m == "Norlek is shutting down...") shutting_down = true;
    });
    Steps steps;
    steps.when([] { return dialog() != nullptr; }, [&] { end_with_error(line_); });
    ui::test::drive_dialog(xfer::IDD_KERMIT_DOWNLOAD, [&](ui::Dialog& d) {
        d.user_click(xfer::IDC_DISCONNECT);
        // Shut Down is clicked three times. The first click must uncheck and disable Disconnect,
        // the second must enable it again, and the third leaves Shut Down chosen for the transfer
        // that follows.
        d.user_click(xfer::IDC_SHUTDOWN);
        const bool off = !d.checked(xfer::IDC_DISCONNECT) && !d.enabled(xfer::IDC_DISCONNECT);
        d.user_click(xfer::IDC_SHUTDOWN);
        const bool back = d.enabled(xfer::IDC_DISCONNECT);
        d.user_click(xfer::IDC_SHUTDOWN);
        disconnect_follows = off && back;
        steps.start();
        d.user_click(ui::IDOK);
    });
    ASSERT_TRUE(ui::test::user_menu(w, CMD_DOWNLOAD_KERMIT));
    EXPECT_TRUE(disconnect_follows) << "Shut Down unchecks and disables Disconnect, and gives it back";
    EXPECT_TRUE(shutting_down);
    EXPECT_FALSE(countdown);
    EXPECT_FALSE(port_open);
    // The window may outlive the menu command for a moment, so its end is waited for instead of
    // being checked at once.
    EXPECT_TRUE(wait_for([&] { return !ui::is_window(w); }, 3000)) << "the window closes";
    ui::kill_timer_proc(watch);
    // The window is gone, so the fixture must not go on holding a pointer to it.
    w = nullptr;
}

TEST_F(Transfer, ATransferEndingWhileMinimizedReportsInABox) {
    // A Kermit sender on the line for the transfer that completes.
    const bool have_gkermit = xfertest::on_path("gkermit");
    // What the far end does and the message box that must report it, as text and icon.
    struct Case {
        const char* what;
        bool complete;
        const char* text;
        int icon;
    };
    std::vector<Case> cases = {{"failed", false, "File Transfer Failed!", ui::MB_ICONEXCLAMATION}};
    if (have_gkermit) cases.push_back({"complete", true, "File Transfer Complete", ui::MB_ICONINFORMATION});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // On the first pass nothing has been started yet. On the second this ends the program of
        // the failed case, so that the new port setting is read by the next start.
        stop();
        if (c.complete) {
            dir_.write("host/sent.txt", "hello\n");
            // Here the port is a shell command and gkermit plays the host. It sends from host/,
            // while the received file lands in the directory above under its name in capitals, so
            // the two do not collide.
            ini_ = "[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:cd '" + dir_.path() +
                   "/host' && exec gkermit -q -s sent.txt\n";
        }
        ui::test::reset();
        ASSERT_TRUE(start());
        session.download_confirm = 1;
        bool hidden = false, second_refused = false;
        Steps steps;
        steps.when([] { return dialog() != nullptr; },
                   [&] {
                       hidden = !dialog()->shown() && ui::is_iconic(w);
                       // The window's menu cannot start a second transfer meanwhile.
                       const int beeps = ui::test::beeps();
                       menu_command(w, CMD_UPLOAD_ZMODEM);
                       // A refusal is one more beep and still a single opened dialog, the running
                       // download's own.
                       second_refused = ui::test::beeps() == beeps + 1 && ui::test::dialogs_opened().size() == 1;
                       // Only the failing case needs a push; in the other one gkermit carries the
                       // transfer to its end.
                       if (!c.complete) end_with_error(line_);
                   });
        ui::test::drive_dialog(xfer::IDD_KERMIT_DOWNLOAD, [&](ui::Dialog& d) {
            steps.start();
            d.user_click(xfer::IDC_MINIMIZE);
            d.user_click(ui::IDOK);
        });
        ASSERT_TRUE(ui::test::user_menu(w, CMD_DOWNLOAD_KERMIT));
        EXPECT_TRUE(hidden);
        EXPECT_TRUE(second_refused);
        ASSERT_EQ(ui::test::boxes().size(), 1u);
        EXPECT_EQ(ui::test::boxes()[0].text, c.text);
        EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
        // The mask 0xF0 keeps the icon bits of the message box flags and leaves the button bits
        // out of the comparison.
        EXPECT_EQ(ui::test::boxes()[0].flags & 0xF0, c.icon);
        if (c.complete) EXPECT_EQ(xfertest::read_file(dir_ / "SENT.TXT"), "hello\n");
        ui::show_window(w, ui::SizeKind::Restored);
    }
    // The skip comes last, so the failed case has been fully checked even where gkermit is
    // missing.
    if (!have_gkermit) GTEST_SKIP() << "gkermit is not installed: only the failed transfer was tried";
}

TEST_F(Transfer, RestoringTheWindowBringsTheHiddenDialogBack) {
    ASSERT_TRUE(start());
    session.download_confirm = 1;
    bool back = false;
    Steps steps;
    steps.when([] { return dialog() != nullptr; },
               [&] {
                   dialog()->user_click(ui::IDOK);  // "Minimize"
                   EXPECT_FALSE(dialog()->shown());
                   ui::show_window(w, ui::SizeKind::Restored);
                   // Lets the window handle the restore before the dialog is looked at.
                   ui::pump_for(50);
                   back = dialog()->shown();
                   // The error is sent only after the dialog is back, so the end must be reported
                   // by its button. The empty box list below confirms that no message box reports
                   // it as well.
                   end_with_error(line_);
               })
        .when([] { return label_is("Error!"); }, [] { dialog()->user_click(ui::IDOK); });
    ui::test::drive_dialog(xfer::IDD_KERMIT_DOWNLOAD, [&](ui::Dialog& d) {
        steps.start();
        d.user_click(ui::IDOK);
    });
    ASSERT_TRUE(ui::test::user_menu(w, CMD_DOWNLOAD_KERMIT));
    EXPECT_TRUE(back);
    EXPECT_TRUE(steps.done()) << "shown again, the transfer ends with its button";
    EXPECT_TRUE(ui::test::boxes().empty());
}

TEST_F(Transfer, KermitGetAndFinishAgainstACKermitServer) {
    if (!xfertest::on_path("kermit")) GTEST_SKIP() << "C-Kermit is not installed";
    dir_.write("host/served.txt", "from the server\n");
    // A directory of its own for the download keeps the received file apart from the one being
    // served.
    std::filesystem::create_directory(dir_ / "down");
    // With -x C-Kermit runs as a server, and -Y keeps it from reading an initialization file that
    // could change its behaviour.
    ini_ = "[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:cd '" + dir_.path() +
           "/host' && exec kermit -Y -x\n";
    ASSERT_TRUE(start());
    session.download_confirm = 1;
    std::string end_label;
    Steps steps;
    // Either label ends the wait, so a failed transfer shows up as a wrong label below and does
    // not leave the dialog open.
    steps.when([] { return label_is("Ok!") || label_is("Error!"); }, [&] {
        end_label = dialog()->text(ui::IDOK);
        dialog()->user_click(ui::IDOK);
    });
    ui::test::drive_dialog(xfer::IDD_KERMIT_GET, [&](ui::Dialog& d) {
        steps.start();
        d.user_type(xfer::IDC_DIR, dir_ / "down");
        d.user_type(xfer::IDC_NAME, "served.txt");
        d.user_click(ui::IDOK);
    });
    ASSERT_TRUE(ui::test::user_menu(w, CMD_KERMIT_GET));
    EXPECT_EQ(end_label, "Ok!");
    EXPECT_EQ(xfertest::read_file(dir_ / "down/SERVED.TXT"), "from the server\n");
    // The carrier stands for the server process: it must survive the Get, and its loss after
    // Finish shows that the server has ended.
    ASSERT_TRUE(carrier_present()) << "the server waits for more";
    ASSERT_TRUE(ui::test::user_menu(w, CMD_KERMIT_FINISH));
    EXPECT_TRUE(wait_for([] { return !carrier_present(); }, 5000)) << "Finish ends the server";
    EXPECT_TRUE(ui::test::boxes().empty());
}

}  // namespace
}  // namespace apptest
