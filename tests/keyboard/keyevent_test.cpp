// Key events as the window procedure receives them: virtual-key code, PC scan
// code with the extended flag, characters, Alt and the previous-state bit.
// Keypad keys stay apart from the editing block and the main Enter.
#include "keyboard/key_fixture.h"

namespace {

using ui::test::ALT;
using ui::test::CTRL;
using ui::test::KEYPAD;
using ui::test::SHIFT;

struct Seen {
    enum Kind { Down, SysDown, Up, Char, SysChar } kind;
    ui::KeyEvent key;
    int ch = 0;
};

struct Recorder : ui::WindowHandler {
    std::vector<Seen> seen;
    void on_key_down(ui::Window* w, const ui::KeyEvent& k) override {
        seen.push_back({Seen::Down, k});
        ui::translate_message(w, k);
    }
    void on_sys_key_down(ui::Window* w, const ui::KeyEvent& k) override {
        seen.push_back({Seen::SysDown, k});
        ui::translate_message(w, k);
    }
    void on_key_up(ui::Window*, const ui::KeyEvent& k) override { seen.push_back({Seen::Up, k}); }
    void on_char(ui::Window*, int ch, const ui::KeyEvent& k) override { seen.push_back({Seen::Char, k, ch}); }
    void on_sys_char(ui::Window*, int ch, const ui::KeyEvent& k) override { seen.push_back({Seen::SysChar, k, ch}); }
};

class KeyEvents : public ::testing::Test {
protected:
    void SetUp() override {
        app::reset_program();
        ui::WindowOptions opt;
        opt.caption = "keys";
        w = ui::create_window(&rec, opt);
        ASSERT_NE(w, nullptr);
        ui::show_window(w, ui::SizeKind::Restored);
    }
    void TearDown() override {
        ui::destroy_window(w);
        ui::test::set_key_state(0);
    }
    // The key-down of one press and the characters it makes.
    std::pair<ui::KeyEvent, std::string> press(int vk, unsigned mods = 0) {
        rec.seen.clear();
        ui::test::user_key(w, vk, mods);
        ui::pump_once();
        ui::KeyEvent down;
        std::string chars;
        for (const Seen& s : rec.seen) {
            if (s.kind == Seen::Down || s.kind == Seen::SysDown) down = s.key;
            if (s.kind == Seen::Char || s.kind == Seen::SysChar) chars += static_cast<char>(s.ch);
        }
        return {down, chars};
    }

    Recorder rec;
    ui::Window* w = nullptr;
};

TEST_F(KeyEvents, ScanCodesTellTheKeypadFromTheOtherKeys) {
    struct Case {
        const char* name;
        int vk;
        unsigned mods;
        int want_vk, scan;
        bool extended;
        const char* chars;
    } cases[] = {
        {"Up", ui::VK_UP, 0, 38, 0x48, true, ""},
        {"keypad 8, NumLock off", ui::VK_UP, KEYPAD, 38, 0x48, false, ""},
        {"keypad 8, NumLock on", ui::VK_NUMPAD0 + 8, 0, 104, 0x48, false, "8"},
        {"PgUp", ui::VK_PRIOR, 0, 33, 0x49, true, ""},
        {"keypad 9, NumLock off", ui::VK_PRIOR, KEYPAD, 33, 0x49, false, ""},
        {"keypad 5, NumLock off", ui::VK_CLEAR, KEYPAD, 12, 0x4C, false, ""},
        {"keypad 5, NumLock on", ui::VK_NUMPAD0 + 5, 0, 101, 0x4C, false, "5"},
        {"Insert", ui::VK_INSERT, 0, 45, 0x52, true, ""},
        {"keypad 0, NumLock on", ui::VK_NUMPAD0, 0, 96, 0x52, false, "0"},
        {"Delete", ui::VK_DELETE, 0, 46, 0x53, true, ""},
        {"keypad ., NumLock off", ui::VK_DELETE, KEYPAD, 46, 0x53, false, ""},
        {"keypad ., NumLock on", ui::VK_DECIMAL, 0, 110, 0x53, false, "."},
        {"Enter", ui::VK_RETURN, 0, 13, 0x1C, false, "\r"},
        {"keypad Enter", ui::VK_RETURN, KEYPAD, 13, 0x1C, true, "\r"},
        {"Ctrl+Enter", ui::VK_RETURN, CTRL, 13, 0x1C, false, "\n"},
        {"keypad /", ui::VK_DIVIDE, 0, 111, 0x35, true, "/"},
        {"/", 0xBF, 0, 0xBF, 0x35, false, "/"},
        {"keypad *", ui::VK_MULTIPLY, 0, 106, 0x37, false, "*"},
        {"keypad -", ui::VK_SUBTRACT, 0, 109, 0x4A, false, "-"},
        {"keypad +", ui::VK_ADD, 0, 107, 0x4E, false, "+"},
        {"NumLock", ui::VK_NUMLOCK, 0, 144, 0x45, true, ""},
        {"Pause", ui::VK_PAUSE, 0, 19, 0x45, false, ""},
        {"Ctrl+Break", ui::VK_PAUSE, CTRL, 3, 0x46, true, ""},
        {"Scroll Lock", ui::VK_SCROLL, 0, 145, 0x46, false, ""},
        {"F1", ui::VK_F1, 0, 112, 0x3B, false, ""},
        {"F11", 122, 0, 122, 0x57, false, ""},
        {"F12", 123, 0, 123, 0x58, false, ""},
        {"Backspace", ui::VK_BACK, 0, 8, 0x0E, false, "\b"},
        {"Ctrl+Backspace", ui::VK_BACK, CTRL, 8, 0x0E, false, "\x7f"},
        {"Tab", ui::VK_TAB, 0, 9, 0x0F, false, "\t"},
        {"Esc", ui::VK_ESCAPE, 0, 27, 0x01, false, "\x1b"},
        {"a", 'A', 0, 65, 0x1E, false, "a"},
        {"Shift+a", 'A', SHIFT, 65, 0x1E, false, "A"},
        {"Ctrl+a", 'A', CTRL, 65, 0x1E, false, "\x01"},
        {"Ctrl+1 makes no character", '1', CTRL, 49, 0x02, false, ""},
        {"Ctrl+Space", ui::VK_SPACE, CTRL, 32, 0x39, false, " "},
    };
    for (const Case& c : cases) {
        auto [k, chars] = press(c.vk, c.mods);
        EXPECT_EQ(k.vk, c.want_vk) << c.name;
        EXPECT_EQ(k.scan, c.scan) << c.name;
        EXPECT_EQ(k.extended, c.extended) << c.name;
        EXPECT_EQ(visible(chars), visible(c.chars)) << c.name;
        EXPECT_EQ(k.key_data() >> 16 & 0xFF, static_cast<std::uint32_t>(c.scan)) << c.name;
        EXPECT_EQ((k.key_data() >> 24 & 1) != 0, c.extended) << c.name;
        EXPECT_EQ(k.key_data() & 0xFFFF, 1u) << c.name;
    }
}

TEST_F(KeyEvents, AltKeysAndF10AreSystemKeys) {
    rec.seen.clear();
    ui::test::user_key(w, 'P', ALT);
    ui::pump_once();
    ASSERT_GE(rec.seen.size(), 2u);
    EXPECT_EQ(rec.seen[0].kind, Seen::SysDown);
    EXPECT_TRUE(rec.seen[0].key.alt);
    EXPECT_NE(rec.seen[0].key.key_data() & (1u << 29), 0u);
    bool syschar = false;
    for (const Seen& s : rec.seen) syschar |= s.kind == Seen::SysChar && s.ch == 'p';
    EXPECT_TRUE(syschar);

    rec.seen.clear();
    ui::test::user_key(w, ui::VK_F10, SHIFT);
    ASSERT_FALSE(rec.seen.empty());
    EXPECT_EQ(rec.seen[0].kind, Seen::SysDown);
    EXPECT_FALSE(rec.seen[0].key.alt);
    EXPECT_EQ(rec.seen[0].key.scan, 0x44);
}

TEST_F(KeyEvents, ARepeatedKeyWasDownBefore) {
    rec.seen.clear();
    ui::test::user_key_down(w, ui::VK_UP);
    ui::test::user_key_down(w, ui::VK_UP, 0, true);
    ASSERT_EQ(rec.seen.size(), 2u);
    EXPECT_FALSE(rec.seen[0].key.previous_down);
    EXPECT_TRUE(rec.seen[1].key.previous_down);
    EXPECT_NE(rec.seen[1].key.key_data() & (1u << 30), 0u);
}

// (The test driver's modifiers are the state after the key.)
TEST_F(KeyEvents, TheKeyStateFollowsTheModifiers) {
    ui::test::user_key_down(w, ui::VK_SHIFT, SHIFT);
    EXPECT_TRUE(ui::key_down(ui::VK_SHIFT));
    ui::test::user_key_down(w, ui::VK_CONTROL, SHIFT | CTRL);
    EXPECT_TRUE(ui::key_down(ui::VK_CONTROL));
    ui::test::user_key_up(w, ui::VK_SHIFT, CTRL);
    EXPECT_FALSE(ui::key_down(ui::VK_SHIFT));
    EXPECT_TRUE(ui::key_down(ui::VK_CONTROL));
    ui::test::user_key_up(w, ui::VK_CONTROL, 0);
    EXPECT_FALSE(ui::key_down(ui::VK_CONTROL));
}

}  // namespace
