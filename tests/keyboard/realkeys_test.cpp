// Real key presses on a real X display (xvfb-run, xdotool): the keys go
// through the X server, its keymap and NumLock, the window system's events
// and the keyboard, and the bytes at the port are those the table tests
// expect. Runs only on X (QT_QPA_PLATFORM=xcb); the test suite starts it
// that way under xvfb-run with NRK_REQUIRE_X set, which turns "no X" into a
// failure.
//
// Keys are named by what the key is on the keyboard (KP_Begin is the keypad's
// 5 key): the X server's NumLock makes the digit of it, as with a person's
// keyboard. Naming the digit instead would make xdotool press NumLock itself.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "keyboard/key_fixture.h"

namespace {

bool on_x() {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    return qpa && std::string(qpa) == "xcb" && std::getenv("DISPLAY");
}

std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class RealKeys : public KeyWindow {
protected:
    void SetUp() override {
        if (!on_x()) {
            if (std::getenv("NRK_REQUIRE_X")) FAIL() << "no X display";
            GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
        }
        KeyWindow::SetUp();
        const std::string title = "nrk-keys-" + std::to_string(::getpid());
        ui::set_title(w, title);
        for (int i = 0; i < 50 && wid.empty(); ++i) {
            ui::pump_for(50);
            wid = run("xdotool search --name '^" + title + "$' 2>/dev/null | head -1");
        }
        ASSERT_FALSE(wid.empty()) << "the window is not on the display";
        run("xdotool windowactivate --sync " + wid + " 2>/dev/null; xdotool windowfocus --sync " + wid);
        for (int i = 0; i < 40 && !ui::has_focus(w); ++i) ui::pump_for(50);
        ASSERT_TRUE(ui::has_focus(w));
        // The window's start-up keeps NumLock on.
        kb_create(w);
        ui::pump_for(100);
        line->take();
    }

    // Presses keys with xdotool (through the X server, as a keyboard would)
    // and collects what reaches the port until `want` bytes have come or a
    // moment has passed.
    std::string xkey(const std::string& keys, std::size_t want) {
        run("xdotool key --delay 20 " + keys);
        std::string got;
        for (int i = 0; i < 60 && got.size() < want; ++i) {
            ui::pump_for(25);
            got += line->take();
        }
        ui::pump_for(50);
        return got + line->take();
    }

    std::string wid;
};

TEST_F(RealKeys, KeysPressedOnTheDisplaySendTheirCodes) {
    EXPECT_TRUE(ui::numlock_on()) << "NumLock forced on through the X keyboard extension";
    struct Case {
        const char* keys;
        const char* sent;
    } cases[] = {
        {"Up", "\x1b[A"},
        {"KP_Begin", "5"},
        {"F6", "\x1b[17~"},
        {"shift+F6", "\x1b[29~"},
        {"Prior", "\x1b[3~"},
        {"BackSpace", "\x7f"},
        {"ctrl+BackSpace", "\b"},
        {"Return", "\r"},
        {"KP_Enter", "\r"},
        {"a", "a"},
        {"shift+a", "A"},
        {"F12", "\x1b[29~"},
        {"ctrl+3", "\x1b"},
        {"ctrl+8", "\x7f"},
        {"ctrl+slash", "\x1f"},
        {"ctrl+grave", "\x1e"},
        {"ctrl+shift+grave", "\x1e"},
        {"ctrl+space", " "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visible(xkey(c.keys, std::string(c.sent).size())), visible(c.sent)) << c.keys;
    // The keypad's 5 came as the NumLock digit, not as the unlocked key.
    handler.downs.clear();
    xkey("KP_Begin", 1);
    ASSERT_FALSE(handler.downs.empty());
    EXPECT_EQ(handler.downs[0].vk, ui::VK_NUMPAD0 + 5);
    EXPECT_EQ(handler.downs[0].scan, 0x4C);
    EXPECT_FALSE(handler.downs[0].extended);
}

TEST_F(RealKeys, TheKeypadStaysTheKeypad) {
    host("\x1b=");  // application keypad
    struct Case {
        const char* keys;
        const char* sent;
    } cases[] = {
        {"KP_Begin", "\x1bOu"},
        {"KP_Insert", "\x1bOp"},
        {"KP_Enter", "\x1bOM"},
        {"Return", "\r"},
        {"KP_Add", "\x1bOl"},
        {"KP_Subtract", "\x1bOS"},
        {"KP_Divide", "\x1bOQ"},
        {"KP_Multiply", "\x1bOR"},
        {"KP_Delete", "\x1bOn"},
        {"5", "5"},
        {"Next", "\x1b[6~"},
        {"Home", "\x1b[2~"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visible(xkey(c.keys, std::string(c.sent).size())), visible(c.sent)) << c.keys;
}

TEST_F(RealKeys, NumLockIsPf1AndTheLightStaysOn) {
    ASSERT_TRUE(ui::numlock_on());
    EXPECT_EQ(visible(xkey("Num_Lock", 3)), visible("\x1bOP"));
    EXPECT_TRUE(ui::numlock_on());
    // With NumLock off the keypad's 9 is still the keypad's, not PgUp.
    ui::set_numlock(false);
    ui::pump_for(50);
    EXPECT_EQ(visible(xkey("KP_Prior", 1)), "9");
    handler.downs.clear();
    EXPECT_EQ(visible(xkey("KP_Begin", 1)), "5");
    ASSERT_FALSE(handler.downs.empty());
    EXPECT_EQ(handler.downs[0].vk, ui::VK_CLEAR);
    ui::set_numlock(true);
}

}  // namespace

namespace {

// Ctrl+Pause is Break; Pause alone holds the screen until the next key.
TEST_F(RealKeys, BreakAndHold) {
    settings.break_secs = 0;
    std::size_t breaks = line->break_changes().size();
    EXPECT_EQ(visible(xkey("ctrl+Pause", 0)), "");
    EXPECT_EQ(line->break_changes().size(), breaks + 2) << "a break, on and off";

    std::string during;
    auto id = std::make_shared<int>(0);
    *id = ui::set_timer_proc(300, [this, id, &during] {
        ui::kill_timer_proc(*id);
        during = line->take();
        run("xdotool key x");
    });
    EXPECT_EQ(visible(xkey("Pause", 2)), visible("\x11")) << "XON, and not the x that ended the hold";
    EXPECT_EQ(visible(during), visible("\x13"));
    EXPECT_EQ(keyboard.hold_active, 0);
}

// A key held down repeats: key-downs that were down before, and one release.
TEST_F(RealKeys, AHeldKeyRepeats) {
    handler.downs.clear();
    handler.ups = 0;
    run("xdotool keydown Up; sleep 1.2; xdotool keyup Up");
    std::string got;
    for (int i = 0; i < 20; ++i) {
        ui::pump_for(25);
        got += line->take();
    }
    ASSERT_GE(handler.downs.size(), 3u) << "the display repeats held keys";
    EXPECT_FALSE(handler.downs[0].previous_down);
    for (std::size_t i = 1; i < handler.downs.size(); ++i) EXPECT_TRUE(handler.downs[i].previous_down);
    EXPECT_EQ(handler.ups, 1);
    std::string want;
    for (std::size_t i = 0; i < handler.downs.size(); ++i) want += "\x1b[A";
    EXPECT_EQ(visible(got), visible(want));
    // With auto repeat off only the first press counts.
    host("\x1b[?8l");
    handler.downs.clear();
    run("xdotool keydown Up; sleep 1.2; xdotool keyup Up");
    got.clear();
    for (int i = 0; i < 20; ++i) {
        ui::pump_for(25);
        got += line->take();
    }
    EXPECT_GE(handler.downs.size(), 3u);
    EXPECT_EQ(visible(got), visible("\x1b[A"));
}

// A held key that types characters: each repeat types one more while auto
// repeat is on, none once the host has turned it off.
TEST_F(RealKeys, AHeldLetterTypesOnceWithAutoRepeatOff) {
    auto hold = [this](const char* key) {
        handler.downs.clear();
        run(std::string("xdotool keydown ") + key + "; sleep 1; xdotool keyup " + key);
        std::string got;
        for (int i = 0; i < 20; ++i) {
            ui::pump_for(25);
            got += line->take();
        }
        return got;
    };
    std::string got = hold("a");
    ASSERT_GE(handler.downs.size(), 3u) << "the display repeats held keys";
    EXPECT_EQ(got, std::string(handler.downs.size(), 'a'));
    host("\x1b[?8l");
    struct Case {
        const char* key;
        const char* sent;
    } cases[] = {{"a", "a"}, {"ctrl+b", "\x02"}, {"Return", "\r"}, {"F6", "\x1b[17~"}};
    for (const Case& c : cases) {
        EXPECT_EQ(visible(hold(c.key)), visible(c.sent)) << c.key;
        EXPECT_GE(handler.downs.size(), 3u) << c.key << " was held long enough to repeat";
    }
    host("\x1b[?8h");
    EXPECT_GT(hold("a").size(), 2u) << "auto repeat on again";
}

}  // namespace
