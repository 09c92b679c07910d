// The menu tells the truth: whatever the user has done to the port (opened
// one from the serial-port setup or from a session file, or lost it to a
// port that would not open), an item that needs a port is grayed without
// one, and every item that can be chosen does something when chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/resources.h"
#include "app/selection.h"
#include "app/vtwndproc.h"
#include "app_fixture.h"
#include "comm/port.h"
#include "platform/dialog.h"
#include "xfer/window/xferdlg.h"

namespace apptest {
namespace {

using namespace app;

constexpr int PORT_LIST = 3207;  // the serial-port setup's list of ports
constexpr int LOAD_LIST = 3402;  // the session files of File > Open

struct Item {
    int id;
    std::string text;   // as the menu shows it
    std::string popup;  // the menu bar's entry it is under
};

void collect(const std::vector<ui::MenuItem>& items, const std::string& popup, std::vector<Item>& out) {
    for (const ui::MenuItem& m : items) {
        if (!m.items.empty())
            collect(m.items, popup.empty() ? m.text : popup, out);
        else if (m.id)
            out.push_back({m.id, m.text, popup});
    }
}

std::vector<Item> menu_items() {
    std::vector<Item> out;
    collect(load_menu(MENU_MAIN), "", out);
    return out;
}

// What needs a port, in the user's terms: the Modem and Transfer menus but
// for the download confirmation, saving the session, the log file, and
// pasting or clearing the clipboard (the text goes to the port).
bool needs_port(const Item& i) {
    if (i.popup == "&Modem") return true;
    if (i.popup == "&Transfer") return i.text != "Download &Confirm";
    return i.text == "&Save as..." || i.text == "&Log File" || i.text.rfind("&Paste", 0) == 0 || i.text == "C&lear";
}

class MenuTruth : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        other_ = serial::mem::create("app3");
        // COM2 names a line that does not exist: it never opens.
        ini_ += "com2=mem:not-there\ncom3=mem:app3\nphone_book=BOOK.TXT\n";
        dir_.write("BOOK.TXT", "5551234\n5559876\n");
        dir_.write("GOOD.VT", "name=Good\r\nport=3\r\nlogin=GOOD.SCR\r\n");
        dir_.write("BAD.VT", "name=Bad\r\nport=2\r\nlogin=GOOD.SCR\r\n");
    }
    void TearDown() override {
        AppTest::TearDown();
        serial::mem::remove("app3");
    }

    // The ways the user changes the port.
    enum Op { PortSetupCom1, PortSetupCom2, OpenGood, OpenBad };
    static const char* name(Op op) {
        static const char* const names[] = {"port setup COM1", "port setup COM2 (fails)", "open GOOD.VT",
                                            "open BAD.VT (fails)"};
        return names[op];
    }
    void apply(Op op) {
        if (op == PortSetupCom1 || op == PortSetupCom2) {
            ui::test::drive_dialog(320, [op](ui::Dialog& d) {
                d.user_select(PORT_LIST, op == PortSetupCom1 ? 0 : 1);
                d.user_click(ui::IDOK);
            });
            ASSERT_TRUE(ui::test::user_menu(w, CMD_SETUP_PORT));
        } else {
            ui::test::drive_dialog(340, [op](ui::Dialog& d) {
                d.user_select(LOAD_LIST, d.find_string(LOAD_LIST, op == OpenGood ? "GOOD.VT" : "BAD.VT"));
                d.user_click(ui::IDOK);
            });
            ASSERT_TRUE(ui::test::user_menu(w, CMD_OPEN));
        }
        ui::pump_for(50);
        ui::test::clear_drivers();
    }

    // Every item that needs a port is grayed while none is open: as the
    // last change left the menu, and as it shows when opened.
    void expect_port_items_follow_the_port(const std::string& when) {
        if (port_open) return;
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) ui::open_menu(w);
            for (const Item& i : menu_items())
                if (needs_port(i))
                    EXPECT_FALSE(ui::menu_enabled(w, i.id))
                        << i.text << " is enabled without a port, " << when << (pass ? " (menu opened)" : "");
        }
    }

    // A selection on the screen and text on the clipboard, so that the
    // items that wait for them can be chosen too.
    void prepare() {
        if (!selection.selection_active) drag(cell_point(0, 0), cell_point(0, 4));
        ui::set_clipboard_text("clip");
    }

    // What the program has shown or done that a user could notice.
    struct Trace {
        std::size_t dialogs = 0, boxes = 0;
        int dtr_drops = 0, logins = 0;
        std::map<int, bool> checks;
        std::string clipboard, title;
        bool window = true;
        bool operator==(const Trace&) const = default;
    };
    Trace trace() {
        Trace t;
        t.dialogs = ui::test::dialogs_opened().size();
        t.boxes = ui::test::boxes().size();
        t.dtr_drops = line_->dtr_drops() + other_->dtr_drops();
        t.logins = logins;
        t.window = ui::is_window(w);
        if (t.window) {
            for (const Item& i : menu_items()) t.checks[i.id] = ui::menu_checked(w, i.id);
            t.title = ui::title(w);
        }
        t.clipboard = ui::clipboard_text();
        return t;
    }

    // Chooses item `i` and tells whether anything came of it. A command that
    // keeps running (a Kermit server that never answers) is stopped as the
    // transfer's Abort would once what it sent has been seen.
    bool chosen_does_something(const Item& i) {
        line_->take();
        other_->take();
        const Trace before = trace();
        std::string sent;
        int ticks = 0;
        const int watch = ui::set_timer_proc(100, [&] {
            sent += line_->take() + other_->take();
            if (++ticks >= 4) xfer::context.abort = xfer::ABORT_USER;
        });
        const bool chosen = ui::test::user_menu(w, i.id);
        ui::kill_timer_proc(watch);
        if (!chosen) return false;
        if (ui::is_window(w)) ui::pump_for(50);
        sent += line_->take() + other_->take();
        return !sent.empty() || !(trace() == before);
    }

    void expect_every_enabled_item_does_something(const std::string& when) {
        // Exit goes last: it ends the program.
        std::vector<Item> items = menu_items();
        std::stable_partition(items.begin(), items.end(), [](const Item& i) { return i.id != CMD_EXIT; });
        std::set<std::string> enabled;
        for (const Item& i : items) {
            prepare();
            ui::open_menu(w);
            if (!ui::menu_enabled(w, i.id)) continue;
            enabled.insert(i.text);
            EXPECT_TRUE(chosen_does_something(i)) << i.text << " did nothing, " << when;
            ui::test::clear_drivers();
        }
        EXPECT_FALSE(ui::is_window(w)) << "Exit left the window, " << when;
        // And the menu is not true by graying what works: with a port, every
        // item could be chosen.
        for (const Item& i : items)
            if (port_open_before_exit)
                EXPECT_TRUE(enabled.count(i.text)) << i.text << " was grayed with a port, " << when;
    }

    static int count_login(ui::Window*) { return ++logins; }
    static inline int logins = 0;
    bool port_open_before_exit = false;
    std::shared_ptr<serial::mem::Line> other_;
};

TEST_F(MenuTruth, AfterAnySequenceOfPortChanges) {
    const Op ops[] = {PortSetupCom1, PortSetupCom2, OpenGood, OpenBad};
    for (const bool start_with_port : {true, false}) {
        for (Op first : ops) {
            for (Op second : ops) {
                const std::string when = std::string(start_with_port ? "started with a port" : "started without") +
                                         ", then " + name(first) + ", then " + name(second);
                SCOPED_TRACE(when);
                ASSERT_TRUE(start(start_with_port ? "" : "BAD.VT"));
                EXPECT_EQ(port_open != 0, start_with_port);
                expect_port_items_follow_the_port("at start");
                apply(first);
                expect_port_items_follow_the_port(std::string("after ") + name(first));
                apply(second);
                expect_port_items_follow_the_port(when);
                stop();
                ui::test::reset();
            }
        }
    }
}

TEST_F(MenuTruth, EveryItemThatCanBeChosenDoesSomething) {
    // One way to each end: a port from either place, or none after either.
    const struct Case {
        const char* what;
        std::vector<Op> ops;
        bool port;
    } cases[] = {
        {"a port from the setup", {OpenBad, PortSetupCom1}, true},
        {"a port from a session file", {PortSetupCom2, OpenGood}, true},
        {"the setup's port failed", {PortSetupCom2}, false},
        {"the session's port failed", {OpenGood, OpenBad}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logins = 0;
        ASSERT_TRUE(start());
        // The login script's interpreter is another part's: a counter
        // stands in for it.
        command_hooks.run_login_script = count_login;
        host("hello world");
        for (Op op : c.ops) apply(op);
        ASSERT_EQ(port_open != 0, c.port);
        port_open_before_exit = c.port;
        expect_every_enabled_item_does_something(c.what);
        stop();
        ui::test::reset();
    }
}

}  // namespace
}  // namespace apptest
