// The Modem menu in the running program, with COM1 a "modem:" line whose
// numbers lead to the test's own TCP listener: dialling from the menu and the
// login offer after it, hanging up from the menu, and closing the window
// while the call is up.
#include <gtest/gtest.h>

#include "app/resources.h"
#include "app/vtwndproc.h"
#include "app_fixture.h"
#include "comm/dialer.h"
#include "comm/port.h"
#include "platform/dialog.h"
#include "platform/serial_peer.h"
#include "settings/session.h"
#include "settings/settings.h"

namespace apptest {
namespace {

using namespace app;

int g_logins = 0;
int count_login(ui::Window*) { return ++g_logins; }

class ModemMenu : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        g_logins = 0;
        // A quicker modem than the factory's: one second for the dial tone
        // and 50 ms tones, still well after the dialer's first second.
        ini_ = "[Norlek]\nhello=off\nselect_on_load=no\ncom1=modem:\n"
               "modem_init=ATQ0E0V0X4&C1&D2S6=1S11=50^M\n";
    }

    // Starts norlek with the listener on 5551234, the session file `vt`
    // (written first when not empty) and the `hangup` setting.
    bool start_with(const std::string& vt, const char* hangup = "hardware") {
        if (!vt.empty()) dir_.write("NIGHT.VT", vt);
        return start(vt.empty() ? "" : "NIGHT.VT",
                     std::string("hangup=") + hangup + "\n[Modem]\n5551234=tcp:127.0.0.1:" + std::to_string(l.port()) + "\n");
    }

    // Chooses "&Dial..." and dials what the dialer shows (or `number`).
    void dial_from_menu(const std::string& number = "") {
        ui::test::drive_dialog(IDD_AUTODIAL, [number](ui::Dialog& d) {
            if (!number.empty()) d.user_type(4103, number);
            d.user_click(ui::IDOK);
        });
        ASSERT_TRUE(ui::test::user_menu(w, CMD_DIAL));
        ASSERT_TRUE(wait_for([] { return dialer.modem_connected == 1; }, 15000));
        ui::test::clear_drivers();
        const int fd = l.accept(2000);
        ASSERT_GE(fd, 0);
        far = std::make_unique<peer::Raw>(fd);
    }

    std::vector<std::string> box_texts() const {
        std::vector<std::string> out;
        for (const auto& b : ui::test::boxes()) out.push_back(b.text);
        return out;
    }

    peer::Listener l;
    std::unique_ptr<peer::Raw> far;
};

TEST_F(ModemMenu, DialConnectsAndTheTitleNamesTheCall) {
    ASSERT_TRUE(start_with(""));
    dial_from_menu("555-1234:Night Owl BBS");
    EXPECT_EQ(ui::title(w), "Norlek - Night Owl BBS");
    EXPECT_TRUE(carrier_present());
    // The polling timer runs again: what the host sends reaches the screen.
    far->write("Welcome, caller");
    EXPECT_TRUE(wait_for([] { return row_text(0).find("Welcome, caller") != std::string::npos; }));
}

TEST_F(ModemMenu, TheLoginScriptIsOfferedAfterTheDial) {
    const struct Case {
        const char* what;
        const char* vt;
        bool runner;
        std::vector<int> answers;
        std::vector<std::string> asked;
        int logins;
    } cases[] = {
        {"a phone list: at once", "login=NIGHT.SCR\nphone=5551234\n", true, {}, {}, 1},
        {"no list: asked, yes", "login=NIGHT.SCR\n", true, {ui::IDYES}, {"Execute login script?"}, 1},
        {"no list: asked, no", "login=NIGHT.SCR\n", true, {ui::IDNO}, {"Execute login script?"}, 0},
        {"no interpreter: nothing", "login=NIGHT.SCR\n", false, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_logins = 0;
        // The session's only number makes start-up dial at once; the
        // program is wired by then, and the test's interpreter is put in.
        ui::test::drive_dialog(IDD_AUTODIAL, [&c](ui::Dialog& d) {
            command_hooks.run_login_script = c.runner ? count_login : nullptr;
            if (d.text(4103).empty()) d.user_type(4103, "5551234");
            d.user_click(ui::IDOK);
        });
        ui::test::answer_boxes(c.answers);
        ASSERT_TRUE(start_with(c.vt, "software"));  // no DTR drop before the dial: quicker
        if (!session.phone_count) ASSERT_TRUE(ui::test::user_menu(w, CMD_DIAL));
        ASSERT_TRUE(wait_for([] { return dialer.modem_connected == 1; }, 15000));
        ui::pump_for(100);
        EXPECT_EQ(box_texts(), c.asked);
        if (!c.asked.empty()) {
            EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
            EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONQUESTION | ui::MB_YESNO);
        }
        EXPECT_EQ(g_logins, c.logins);
        // Without an interpreter "&Login" stays grayed.
        ui::open_menu(w);
        EXPECT_EQ(ui::menu_enabled(w, CMD_LOGIN), c.runner && !session.login.empty());
        ui::test::clear_drivers();
        const int fd = l.accept(2000);
        if (fd >= 0) ::close(fd);
        stop();
        dialer.reset();
        ui::test::reset();
    }
}

TEST_F(ModemMenu, HangupAndClosingEndTheCall) {
    const struct Case {
        const char* what;
        const char* hangup;
        bool close_window;
        const char* far_end_heard;
    } cases[] = {
        {"Hangup, hardware", "hardware", false, ""},
        {"Hangup, software", "software", false, "+++"},
        {"closing, hardware", "hardware", true, ""},
        {"closing, software", "software", true, "+++"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(start_with("", c.hangup));
        dial_from_menu("5551234");
        ASSERT_TRUE(carrier_present());
        if (c.close_window) {
            ui::test::answer_boxes({ui::IDYES});
            ui::test::user_close(w);
            ASSERT_TRUE(wait_for([&] { return !ui::is_window(w); }, 10000));
            EXPECT_EQ(box_texts(), std::vector<std::string>{"You have a live phone connection!\r\nDo you still want to exit?"});
            EXPECT_EQ(port_open, 0);
        } else {
            ASSERT_TRUE(ui::test::user_menu(w, CMD_HANGUP));
            ASSERT_TRUE(wait_for([] { return dialer.modem_connected == 0; }, 10000));
            EXPECT_FALSE(carrier_present());
            EXPECT_EQ(port_open, 1);
        }
        EXPECT_EQ(far->read_quiet(300), c.far_end_heard);
        EXPECT_EQ(far->read(1, 300), "");  // the call has ended
        far.reset();
        stop();
        dialer.reset();
        ui::test::reset();
    }
}

}  // namespace
}  // namespace apptest
