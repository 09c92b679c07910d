// The main menu as the resource has it, on a real window.
#include <gtest/gtest.h>

#include <map>

#include "app/resources.h"
#include "platform/testmode.h"

namespace {

using namespace app;

// Checks the menu, strings and accelerators that the resource loaders return, and how a window
// made from them behaves. The first test flattens the menu tree into a map from command id to item
// and compares that with a table; the second presses keys on a window and records the commands its
// handler gets. The map holds pointers into the loaded menu, so the menu must outlive it and stay
// unmodified. An item with id 0 gets no entry, but its children are still visited.
void collect(const std::vector<ui::MenuItem>& items, std::map<int, const ui::MenuItem*>& out) {
    for (const ui::MenuItem& i : items) {
        if (i.id) out[i.id] = &i;
        collect(i.items, out);
    }
}

TEST(Resources, MainMenuHasEveryCommandWithItsTextAndState) {
    const std::vector<ui::MenuItem> menu = load_menu(MENU_MAIN);
    std::map<int, const ui::MenuItem*> by_id;
    collect(menu, by_id);
    const struct {
        int id;
        const char* text;
        bool grayed, checked;
    } expected[] = {
        {1000, "&Open...", false, false}, {1010, "&Save as...", true, false}, {1060, "Screen &Image...", false, false},
        {1070, "&Log File", true, false}, {1080, "E&xit", false, false}, {1090, "A&bout Norlek...", false, false},
        {2000, "&Copy\tCtrl+Ins", false, false}, {2010, "&Paste\tShift+Ins", false, false}, {2020, "C&lear", false, false},
        {3000, "Display...", false, false}, {3010, "Keyboard...", false, false}, {3020, "Window...", false, false},
        {3030, "Colors...", false, false}, {3040, "&Main Keyboard...", false, false}, {3050, "Key&pads...", false, false},
        {3060, "Serial &Port...", false, false}, {3070, "&Dialer...", false, false}, {3080, "&Names...", false, false},
        {4000, "&Dial...", true, false}, {4010, "&Login", true, false}, {4020, "&Hangup", true, false},
        {4030, "&Numbers", true, false}, {5000, "&Kermit...", true, false}, {5020, "&Xmodem...", true, false},
        {5040, "&Ymodem...", true, false}, {5060, "&Zmodem...", true, false}, {5010, "Kermit &Receive...", true, false},
        {5015, "Kermit &Get...", true, false}, {5030, "&Xmodem...", true, false}, {5050, "&Ymodem...", true, false},
        {5070, "&Zmodem...", true, false}, {5016, "Kermit &Finish", true, false}, {5080, "&B-Plus Protocol", true, false},
        {5100, "Download &Confirm", false, true},
    };
    // Equal sizes, together with finding each expected id below, rule out extra items as well as
    // absent ones.
    EXPECT_EQ(by_id.size(), std::size(expected));  // and no item 5090
    for (const auto& e : expected) {
        // Must come before the lookups: operator[] would insert a null pointer for an absent id,
        // and the next line would follow it.
        ASSERT_TRUE(by_id.count(e.id)) << e.id;
        EXPECT_EQ(by_id[e.id]->text, e.text) << e.id;
        EXPECT_EQ(by_id[e.id]->grayed, e.grayed) << e.id;
        EXPECT_EQ(by_id[e.id]->checked, e.checked) << e.id;
    }
    EXPECT_TRUE(load_menu(2).empty());
    EXPECT_EQ(load_string(IDS_CLASS, 10), "nrk");
    EXPECT_EQ(load_string(IDS_CAPTION, 30), "Norlek");
    // The length includes the terminator, so 4 leaves room for three characters.
    EXPECT_EQ(load_string(IDS_CAPTION, 4), "Nor");
}

TEST(Resources, AcceleratorsReachTheWindowAsCommands) {
    struct H : ui::WindowHandler {
        std::vector<int> commands;
        void on_command(ui::Window*, int id) override { commands.push_back(id); }
    } h;
    ui::WindowOptions o;
    o.menu = load_menu(MENU_MAIN);
    o.accelerators = load_accelerators(ACCEL_MAIN);
    ui::Window* w = ui::create_window(&h, o);
    // The grayed and checked states of the resource must carry over to the window's own menu.
    EXPECT_FALSE(ui::menu_enabled(w, CMD_DIAL));
    EXPECT_TRUE(ui::menu_checked(w, CMD_DOWNLOAD_CONFIRM));
    ui::test::user_key(w, ui::VK_INSERT, ui::test::CTRL);
    ui::test::user_key(w, ui::VK_INSERT, ui::test::SHIFT);
    EXPECT_EQ(h.commands, (std::vector<int>{CMD_COPY, CMD_PASTE}));
    EXPECT_TRUE(load_accelerators(401).empty());
    ui::destroy_window(w);
}

}  // namespace
