#pragma once
// The keyboard's tests: the port on an in-memory line whose far end shows the
// exact bytes sent, a terminal without a window (fonts made), and the
// keyboard and settings at their start values. KeyWindow adds a main window
// whose procedure hands its key messages to the keyboard as the program's
// does.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "comm/port.h"
#include "config/session.h"
#include "display/display.h"
#include "display/headless.h"
#include "keyboard/keyboard.h"
#include "keyboard/keymsg.h"
#include "platform/serial.h"
#include "platform/testmode.h"
#include "platform/ui.h"
#include "settings/settings.h"
#include "term/term.h"

// A PC key as the window system reports it.
struct PcKey {
    int vk;
    int scan;
    bool extended;
    std::uint32_t key_data(bool previous_down = false) const {
        return 1u | static_cast<std::uint32_t>(scan & 0xFF) << 16 | (extended ? 1u << 24 : 0u) |
               (previous_down ? 1u << 30 : 0u);
    }
};

// Bytes shown readably in failure messages.
inline std::string visible(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == 0x1B)
            out += "\\e";
        else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

class KeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::reset_program();
        start_headless_terminal(24, false, LEVEL_VT200);
        line = serial::mem::create("keyboard");
        settings.com[1] = "mem:keyboard";
        ASSERT_EQ(open_port(nullptr), 1);
        line->take();
    }
    void TearDown() override {
        ui::test::set_key_state(0);
        printer_close();
        close_port();
        serial::mem::remove("keyboard");
    }

    // Host output into the terminal (modes, user-defined keys).
    void host(std::string s) { term_input(nullptr, reinterpret_cast<std::uint8_t*>(s.data()), static_cast<int>(s.size())); }

    // One key-down through translate_key with the modifiers held; what the
    // port sent.
    std::string press(const PcKey& k, unsigned mods = 0) {
        ui::test::set_key_state(mods);
        translate_key(nullptr, k.vk, k.key_data());
        ui::test::set_key_state(0);
        return line->take();
    }

    std::shared_ptr<serial::mem::Line> line;
};

// The main window's keyboard part, as the program's window procedure has it.
struct KeyHandler : ui::WindowHandler {
    struct Scroll {
        ui::Bar bar;
        int code;
    };
    std::vector<int> commands;
    std::vector<Scroll> scrolls;
    std::vector<ui::KeyEvent> downs;  // every key-down, as it came
    int ups = 0;

    void on_key_down(ui::Window* w, const ui::KeyEvent& k) override {
        downs.push_back(k);
        kb_keydown(w, k);
    }
    void on_key_up(ui::Window* w, const ui::KeyEvent& k) override {
        ++ups;
        kb_keyup(w, k);
    }
    void on_char(ui::Window* w, int ch, const ui::KeyEvent& k) override { kb_char(w, ch, k); }
    void on_sys_key_down(ui::Window* w, const ui::KeyEvent& k) override { kb_syskeydown(w, k); }
    void on_sys_char(ui::Window* w, int ch, const ui::KeyEvent& k) override { kb_syschar(w, ch, k); }
    void on_user(ui::Window* w, int code, std::intptr_t) override { kb_state_message(w, code); }
    void on_focus(ui::Window* w, bool gained) override { kb_focus(w, gained); }
    void on_command(ui::Window*, int id) override { commands.push_back(id); }
    void on_scroll(ui::Window*, ui::Bar bar, int code, int) override {
        scrolls.push_back({bar, code});
        if (bar == ui::Bar::Vertical && code == ui::SB_BOTTOM) term.view_pos = HISTORY_LINES;
    }
    void on_mouse(ui::Window* w, const ui::MouseEvent& m) override {
        if (m.kind == ui::MouseEvent::LButtonDown && (m.keys & ui::MK_CONTROL) && term.view_pos >= HISTORY_LINES)
            click_to_cursor(w, m.pos);
    }
};

class KeyWindow : public KeyTest {
protected:
    void SetUp() override {
        KeyTest::SetUp();
        ui::WindowOptions opt;
        opt.caption = "Norlek";
        w = ui::create_window(&handler, opt);
        ASSERT_NE(w, nullptr);
        ui::show_window(w, ui::SizeKind::Restored);
        ui::pump_once();
    }
    void TearDown() override {
        ui::destroy_window(w);
        ui::set_numlock(true);
        KeyTest::TearDown();
    }

    // A key pressed and released in the window as a user would; the
    // characters it makes are delivered; what the port sent.
    std::string type(int vk, unsigned mods = 0) {
        ui::test::user_key(w, vk, mods);
        ui::pump_once();
        return line->take();
    }
    std::string chars(const std::string& text) {
        ui::test::user_chars(w, text);
        ui::pump_once();
        return line->take();
    }

    KeyHandler handler;
    ui::Window* w = nullptr;
};
