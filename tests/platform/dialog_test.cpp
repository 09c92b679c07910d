// Dialogs from templates, driven the way a user drives them.
#include <gtest/gtest.h>

#include "platform/dialog.h"
#include "platform/testmode.h"

namespace {

using namespace ui;

enum : int {
    NAME = 101, PASSWORD = 102, SHOWN = 103, DISABLED_EDIT = 104,
    RADIO_A1 = 201, RADIO_A2 = 202, RADIO_A3 = 203, RADIO_B1 = 211, RADIO_B2 = 212,
    AUTO_CHECK = 301, MANUAL_CHECK = 302,
    LIST = 401, MULTI = 402,
    DROPLIST = 501, SIMPLE = 502, DROPDOWN = 503,
    DISABLED_BUTTON = 601, RELABEL = 602,
    BAR = 701, ICON = 702, GROUP = 801,
};

DialogTemplate every_control() {
    DialogTemplate t;
    t.id = 900;
    t.caption = "Every Control";
    t.w = 300;
    t.h = 220;
    auto add = [&](int id, ControlKind k, const char* text, int x, int y, int w, int h, unsigned style = CS_NONE) {
        t.controls.push_back({id, k, text, x, y, w, h, style});
    };
    add(-1, ControlKind::Static, "&Name:", 4, 4, 40, 8);
    add(NAME, ControlKind::Edit, "", 48, 4, 80, 12, CS_TABSTOP | CS_UPPERCASE);
    add(PASSWORD, ControlKind::Edit, "", 48, 18, 80, 12, CS_PASSWORD);
    add(SHOWN, ControlKind::Edit, "fixed", 48, 32, 80, 12, CS_READONLY);
    add(DISABLED_EDIT, ControlKind::Edit, "off", 48, 46, 80, 12, CS_DISABLED);
    add(GROUP, ControlKind::GroupBox, "Mode", 140, 2, 70, 60);
    add(RADIO_A1, ControlKind::RadioButton, "&One", 144, 12, 50, 10, CS_GROUP);
    add(RADIO_A2, ControlKind::RadioButton, "&Two", 144, 24, 50, 10);
    add(RADIO_A3, ControlKind::RadioButton, "T&hree", 144, 36, 50, 10);
    add(RADIO_B1, ControlKind::RadioButton, "Left", 220, 12, 50, 10, CS_GROUP | CS_MANUAL);
    add(RADIO_B2, ControlKind::RadioButton, "Right", 220, 24, 50, 10, CS_MANUAL);
    add(AUTO_CHECK, ControlKind::CheckBox, "&Auto", 220, 40, 60, 10, CS_GROUP);
    add(MANUAL_CHECK, ControlKind::CheckBox, "&Manual", 220, 52, 60, 10, CS_MANUAL);
    add(LIST, ControlKind::ListBox, "", 4, 64, 80, 50, CS_NOTIFY | CS_SORT);
    add(MULTI, ControlKind::ListBox, "", 90, 64, 80, 50, CS_NOTIFY | CS_MULTISELECT);
    add(DROPLIST, ControlKind::ComboDropList, "", 176, 64, 80, 60);
    add(SIMPLE, ControlKind::ComboSimple, "", 4, 120, 80, 60);
    add(DROPDOWN, ControlKind::ComboDropDown, "", 90, 120, 80, 60);
    add(BAR, ControlKind::Custom, "", 176, 120, 100, 10);
    add(ICON, ControlKind::Icon, "nrk", 176, 140, 20, 20);
    add(IDOK, ControlKind::PushButton, "Ok", 4, 200, 40, 14, CS_DEFAULT | CS_GROUP);
    add(IDCANCEL, ControlKind::PushButton, "Cancel", 50, 200, 40, 14);
    add(DISABLED_BUTTON, ControlKind::PushButton, "&Never", 96, 200, 40, 14, CS_DISABLED);
    add(RELABEL, ControlKind::PushButton, "&Start", 142, 200, 40, 14);
    return t;
}

struct Proc : DialogProc {
    std::vector<std::string> seen;  // "id:notify" of every command
    int escapes = 0;
    int draws = 0;
    Rect drawn;
    int percent = 0;
    std::string name_at_ok;
    bool on_init(Dialog& d) override {
        d.limit_text(NAME, 8);
        for (const char* s : {"pear", "apple", "quince", "fig"}) d.add_string(LIST, s);
        for (const char* s : {"a", "b", "c", "d"}) d.add_string(MULTI, s);
        for (const char* s : {"300", "1200", "2400"}) {
            d.add_string(DROPLIST, s);
            d.add_string(SIMPLE, s);
            d.add_string(DROPDOWN, s);
        }
        d.check_radio(RADIO_A1, RADIO_A3, RADIO_A1);
        d.check(RADIO_B1, true);
        d.set_cur_sel(LIST, 0);  // the program's own change: no notification
        seen.clear();            // EN_CHANGE from set-up does not count
        return true;
    }
    void on_command(Dialog& d, int id, int notify) override {
        seen.push_back(std::to_string(id) + ":" + std::to_string(notify));
        if (id == RADIO_B1 || id == RADIO_B2) d.check_radio(RADIO_B1, RADIO_B2, id);
        if (id == IDCANCEL) ++escapes;  // stays open
        if (id == IDOK) {
            name_at_ok = d.text(NAME);
            d.end(42);
        }
    }
    void on_draw(Dialog&, int id, gdi::DC& dc, const Rect& client) override {
        EXPECT_EQ(id, BAR);
        ++draws;
        drawn = client;
        gdi::fill_rect(dc, {0, 0, client.width() * percent / 100, client.height()}, gdi::rgb(0, 0, 255));
    }
    bool saw(int id, int notify) const {
        return std::find(seen.begin(), seen.end(), std::to_string(id) + ":" + std::to_string(notify)) != seen.end();
    }
};

TEST(Dialog, EveryControlKindDrivenAsAUserWould) {
    test::reset();
    Proc proc;
    test::drive_dialog(900, [&](Dialog& d) {
        // Edits: typing replaces the text, within the limit, upper-cased by style.
        d.user_type(NAME, "hello world");
        EXPECT_EQ(d.text(NAME), "HELLO WO");
        EXPECT_TRUE(proc.saw(NAME, EN_CHANGE));
        d.user_type(PASSWORD, "secret");
        EXPECT_EQ(d.text(PASSWORD), "secret");
        d.user_type(SHOWN, "changed");
        d.user_type(DISABLED_EDIT, "changed");
        EXPECT_EQ(d.text(SHOWN), "fixed");
        EXPECT_EQ(d.text(DISABLED_EDIT), "off");
        EXPECT_FALSE(d.enabled(DISABLED_EDIT));

        // Radio buttons: the automatic group moves its own check, the manual
        // group only by the procedure; the groups do not touch each other.
        proc.seen.clear();
        d.user_click(RADIO_A2);
        EXPECT_TRUE(d.checked(RADIO_A2));
        EXPECT_FALSE(d.checked(RADIO_A1));
        d.user_click(RADIO_B2);
        EXPECT_TRUE(d.checked(RADIO_B2));
        EXPECT_FALSE(d.checked(RADIO_B1));
        EXPECT_TRUE(d.checked(RADIO_A2));
        EXPECT_EQ(proc.seen, (std::vector<std::string>{"202:0", "212:0"}));

        // Check boxes: automatic toggles, manual waits for the program.
        d.user_click(AUTO_CHECK);
        EXPECT_TRUE(d.checked(AUTO_CHECK));
        d.user_click(MANUAL_CHECK);
        EXPECT_FALSE(d.checked(MANUAL_CHECK));
        EXPECT_TRUE(proc.saw(MANUAL_CHECK, BN_CLICKED));

        // Lists: sorted entries, a user's selection notifies, a double click too.
        EXPECT_EQ(d.item_text(LIST, 0), "apple");
        EXPECT_EQ(d.find_string(LIST, "QU"), 3);
        EXPECT_EQ(d.cur_sel(LIST), 0);
        proc.seen.clear();
        d.user_select(LIST, 2);
        EXPECT_EQ(d.cur_sel(LIST), 2);
        EXPECT_EQ(d.text(LIST), "pear");
        EXPECT_EQ(proc.seen, std::vector<std::string>{"401:1"});
        d.user_double_click(LIST, 1);
        EXPECT_EQ(d.cur_sel(LIST), 1);
        EXPECT_TRUE(proc.saw(LIST, LBN_DBLCLK));
        d.user_toggle(MULTI, 0);
        d.user_toggle(MULTI, 3);
        EXPECT_EQ(d.selection(MULTI), (std::vector<int>{0, 3}));
        d.user_toggle(MULTI, 0);
        EXPECT_EQ(d.selection(MULTI), std::vector<int>{3});
        EXPECT_TRUE(proc.saw(MULTI, LBN_SELCHANGE));

        // Combos.
        d.user_select(DROPLIST, 1);
        EXPECT_EQ(d.text(DROPLIST), "1200");
        EXPECT_TRUE(proc.saw(DROPLIST, CBN_SELCHANGE));
        d.user_select(SIMPLE, 2);
        EXPECT_EQ(d.text(SIMPLE), "2400");
        d.user_type(SIMPLE, "9600");
        EXPECT_EQ(d.text(SIMPLE), "9600");
        EXPECT_TRUE(proc.saw(SIMPLE, CBN_EDITCHANGE));
        d.user_type(DROPDOWN, "19200");
        EXPECT_EQ(d.int_value(DROPDOWN), 19200);

        // Buttons: disabled ones do nothing; labels change at run time.
        proc.seen.clear();
        d.user_click(DISABLED_BUTTON);
        EXPECT_TRUE(proc.seen.empty());
        d.set_text(RELABEL, "Abort");
        EXPECT_EQ(d.text(RELABEL), "Abort");
        d.show(RELABEL, false);
        EXPECT_FALSE(d.visible(RELABEL));
        d.user_click(RELABEL);
        EXPECT_TRUE(proc.seen.empty());

        // The percentage bar is drawn by the procedure.
        proc.percent = 50;
        d.redraw(BAR);
        pump_for(30);
        EXPECT_GT(proc.draws, 0);
        EXPECT_GT(proc.drawn.width(), 100);

        // Esc reaches the procedure as command 2 and the dialog stays.
        d.set_focus(NAME);
        d.user_escape();
        EXPECT_EQ(proc.escapes, 1);
        EXPECT_TRUE(d.shown());
        // Enter in an edit presses the default button.
        EXPECT_EQ(d.focus(), NAME);
        d.user_enter();
    });
    int result = dialog_box(nullptr, every_control(), proc);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(proc.name_at_ok, "HELLO WO");
    EXPECT_EQ(proc.seen.back(), "1:0");
    EXPECT_EQ(test::dialogs_opened(), std::vector<int>{900});
}

TEST(Dialog, HiddenWhileItRunsAndEndedFromItsTimer) {
    test::reset();
    DialogTemplate t;
    t.id = 250;
    t.caption = "B-Plus";
    t.w = 100;
    t.h = 40;
    t.controls.push_back({IDCANCEL, ControlKind::PushButton, "Cancel", 4, 20, 40, 14, CS_DEFAULT});
    struct P : DialogProc {
        int ticks = 0;
        bool hidden_at_tick = false;
        void on_command(Dialog&, int, int) override {}
        void on_timer(Dialog& d, int id) override {
            EXPECT_EQ(id, 2);
            if (++ticks == 1) hidden_at_tick = !d.shown();
            if (ticks == 1) d.show();
            if (ticks == 3) {
                d.kill_timer(2);
                d.end(7);
            }
        }
    } proc;
    test::drive_dialog(250, [](Dialog& d) {
        d.hide();
        EXPECT_FALSE(d.shown());
        d.set_timer(2, 20);
    });
    std::uint32_t start = tick_ms();
    EXPECT_EQ(dialog_box(nullptr, t, proc), 7);
    EXPECT_GE(tick_ms() - start, 55u);
    EXPECT_TRUE(proc.hidden_at_tick);
    EXPECT_EQ(proc.ticks, 3);
}

TEST(Dialog, WithoutADriverItIsCancelled) {
    test::reset();
    DialogTemplate t;
    t.id = 120;
    t.caption = "About";
    t.w = 100;
    t.h = 40;
    t.controls.push_back({IDOK, ControlKind::PushButton, "Ok", 4, 20, 40, 14, CS_DEFAULT});
    struct P : DialogProc {
        std::vector<int> ids;
        void on_command(Dialog& d, int id, int) override {
            ids.push_back(id);
            d.end(id == IDCANCEL ? 0 : 1);
        }
    } proc;
    EXPECT_EQ(dialog_box(nullptr, t, proc), 0);
    EXPECT_EQ(proc.ids, std::vector<int>{IDCANCEL});
}

// The keyboard as on the desktop: Tab and Shift+Tab visit each control once,
// a radio group once at its checked button; the arrows move round inside a
// group and click the button they reach.
TEST(Dialog, TabVisitsARadioGroupOnceAndTheArrowsMoveInsideIt) {
    test::reset();
    Proc proc;
    std::vector<int> tabbed, backtabbed;
    test::drive_dialog(900, [&](Dialog& d) {
        Window* w = d.window();
        d.user_click(RADIO_A2);
        d.set_focus(NAME);
        tabbed.push_back(d.focus());
        for (int i = 0; i < 15; ++i) {
            test::user_key(w, VK_TAB);
            tabbed.push_back(d.focus());
        }
        for (int i = 0; i < 4; ++i) {
            test::user_key(w, VK_TAB, test::SHIFT);
            backtabbed.push_back(d.focus());
        }

        // Arrows in the automatic group: checked as they move, and told.
        d.set_focus(RADIO_A2);
        proc.seen.clear();
        const struct {
            int vk, lands;
        } moves[] = {{VK_DOWN, RADIO_A3}, {VK_DOWN, RADIO_A1}, {VK_UP, RADIO_A3}, {VK_LEFT, RADIO_A2}, {VK_RIGHT, RADIO_A3}};
        for (const auto& m : moves) {
            test::user_key(w, m.vk);
            EXPECT_EQ(d.focus(), m.lands);
            for (int id : {RADIO_A1, RADIO_A2, RADIO_A3}) EXPECT_EQ(d.checked(id), id == m.lands) << id;
        }
        EXPECT_EQ(proc.seen, (std::vector<std::string>{"203:0", "201:0", "203:0", "202:0", "203:0"}));
        EXPECT_FALSE(d.checked(RADIO_B2)) << "the other group is left alone";

        // The manual group: the arrow clicks; the procedure checks.
        d.set_focus(RADIO_B1);
        proc.seen.clear();
        test::user_key(w, VK_DOWN);
        EXPECT_EQ(d.focus(), RADIO_B2);
        EXPECT_TRUE(d.checked(RADIO_B2));
        EXPECT_EQ(proc.seen, std::vector<std::string>{"212:0"});
        // Tab now leaves the group from its checked button, and comes back to it.
        test::user_key(w, VK_TAB);
        EXPECT_EQ(d.focus(), AUTO_CHECK);
        test::user_key(w, VK_TAB, test::SHIFT);
        EXPECT_EQ(d.focus(), RADIO_B2);
        d.end(0);
    });
    Window* owner = nullptr;
    dialog_box(owner, every_control(), proc);
    // Disabled controls, labels, the group box, the bar and the icon are no
    // stops; after the last comes the first again.
    EXPECT_EQ(tabbed, (std::vector<int>{NAME, PASSWORD, SHOWN, RADIO_A2, RADIO_B1, AUTO_CHECK, MANUAL_CHECK, LIST, MULTI,
                                        DROPLIST, SIMPLE, DROPDOWN, IDOK, IDCANCEL, RELABEL, NAME}));
    EXPECT_EQ(backtabbed, (std::vector<int>{RELABEL, IDCANCEL, IDOK, DROPDOWN}));
}

TEST(Dialog, NoMinimiseOrMaximiseAndNoTextCutOff) {
    test::reset();
    Proc proc;
    bool boxes = true;
    std::vector<int> cut{-2};
    DialogTemplate t = every_control();
    // A button far too narrow for its text gets a smaller face rather than a cut.
    t.controls.push_back({603, ControlKind::PushButton, "Enter", 190, 200, 16, 14, CS_TABSTOP});
    test::drive_dialog(900, [&](Dialog& d) {
        boxes = d.minimise_maximise_boxes();
        cut = d.cut_labels();
        d.end(0);
    });
    dialog_box(nullptr, t, proc);
    EXPECT_FALSE(boxes);
    EXPECT_EQ(cut, std::vector<int>{});
}

}  // namespace
