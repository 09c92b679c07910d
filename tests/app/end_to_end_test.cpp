// norlek against real programs on pseudo-terminals: a small script, a
// program that echoes, and vttest.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sys/types.h>

#include "app/resources.h"
#include "app_fixture.h"
#include "comm/port.h"

namespace apptest {
namespace {

using namespace app;

class EndToEnd : public AppTest {
protected:
    // Starts norlek on a session file whose COM1 runs `command`.
    bool start_with(const std::string& command) {
        dir_.write("host.vt", "name=Host\r\nport=1\r\nflow=none\r\nwrap=on\r\n");
        ini_ = "[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:" + command + "\n";
        return start("host.vt");
    }

    static bool screen_has(const std::string& text) {
        for (int r = 0; r < term.screen_rows; ++r)
            if (row_text(r).find(text) != std::string::npos) return true;
        return false;
    }

    static std::string screen_dump() {
        std::string out;
        for (int r = 0; r < term.screen_rows; ++r) out += "|" + row_text(r) + "\n";
        return out;
    }

    static bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }
};

TEST_F(EndToEnd, AScriptsOutputShowsTypedKeysReachItAndClosingEndsIt) {
    dir_.write("host.sh",
               "echo $$ > pid\n"
               "printf '\\033[2J\\033[3;10H\\033[7mREADY\\033[m\\r\\n'\n"
               "read line\n"
               "printf 'GOT:%s\\r\\n' \"$line\"\n"
               "while :; do sleep 1; done\n");
    ASSERT_TRUE(start_with("sh host.sh"));
    ASSERT_EQ(port_open, 1);

    // The output reaches the line store within a few ticks of its arrival.
    ASSERT_TRUE(wait_for([] { return row_text(2) == "         READY"; }, 3000)) << row_text(2);
    EXPECT_EQ(term.row(2)[9] & CELL_REVERSE, CELL_REVERSE);

    // The characters of typed keys come as messages of their own: they are
    // delivered before the next key, as between a person's keystrokes.
    ui::test::user_chars(w, "hi there");
    ui::pump_once();
    ui::test::user_key(w, ui::VK_RETURN);
    EXPECT_TRUE(wait_for([] { return screen_has("GOT:hi there"); }, 3000)) << screen_dump();
    EXPECT_TRUE(screen_has("hi there"));  // the terminal line's echo

    std::string pid_text;
    std::ifstream(dir_ / "pid") >> pid_text;
    const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
    ASSERT_TRUE(alive(pid));

    int id = ui::set_timer_proc(30, [&] { ui::test::user_close(w); });
    EXPECT_EQ(message_loop(), 0);
    ui::kill_timer_proc(id);
    EXPECT_FALSE(ui::is_window(w));
    w = nullptr;
    shutdown_program();
    EXPECT_TRUE(wait_for([&] { return !alive(pid); }, 3000)) << "the script outlived the window";
}

// How long from the program's start to its first painted screen, and to the
// host's first output painted on it. The figures are printed.
TEST_F(EndToEnd, StartsAndPaintsItsFirstScreenQuickly) {
    dir_.write("host.vt", "name=Host\r\nport=1\r\n");
    ini_ = "[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:printf 'READY'; sleep 30\n";
    dir_.write("NRK.INI", ini_);
    testsupport::ScopedEnv env("NRK_INI", dir_ / "NRK.INI");
    const std::uint32_t t0 = ui::tick_ms();
    ASSERT_TRUE(app::start_program("host.vt"));
    w = shell.main_window;
    // Start-up shows and paints the window before it returns.
    const std::uint32_t shown = ui::tick_ms() - t0;
    const gdi::Image blank_cell = ui::test::grab_client(w);
    ASSERT_TRUE(wait_for([] { return row_text(0) == "READY"; }, 3000));
    // The text is on the window, not only in the line store.
    const ui::Point p = cell_point(0, 0);
    ASSERT_TRUE(wait_for([&] {
        const gdi::Image now = ui::test::grab_client(w);
        for (int y = p.y - 4; y <= p.y + 4; ++y)
            for (int x = p.x - 3; x <= p.x + 3; ++x)
                if (now.at(x, y) != blank_cell.at(x, y)) return true;
        return false;
    }));
    const std::uint32_t host_painted = ui::tick_ms() - t0;
    std::printf("start-up: window painted after %u ms, host output painted after %u ms\n", shown, host_painted);
    RecordProperty("window_painted_ms", static_cast<int>(shown));
    RecordProperty("host_output_painted_ms", static_cast<int>(host_painted));
    EXPECT_LT(shown, 1500u);
    EXPECT_LT(host_painted, 2500u);
}

// vttest's first test: the border of *'s and +'s with the frame of E's in the
// middle, at 80 columns and then at 132, typed through as a user would.
TEST_F(EndToEnd, VttestDrawsItsFirstScreensAt80And132Columns) {
    ASSERT_TRUE(start_with("vttest"));
    ASSERT_TRUE(wait_for([] { return screen_has("Enter choice number"); }, 5000)) << row_text(0);
    EXPECT_TRUE(screen_has("Test of cursor movements"));

    ui::test::user_chars(w, "1");
    ui::pump_once();
    ui::test::user_key(w, ui::VK_RETURN);
    for (int width : {80, 132}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(wait_for([&] { return row_text(0) == std::string(width, '*') && screen_has("Push <RETURN>"); }, 5000))
            << row_text(0);
        EXPECT_EQ(row_text(1), "*" + std::string(width - 2, '+') + "*");
        EXPECT_EQ(row_text(23), std::string(width, '*'));
        const int left = (width - 60) / 2;
        EXPECT_EQ(row_text(8), "*+" + std::string(left - 2, ' ') + std::string(60, 'E') + std::string(width - left - 62, ' ') + "+*");
        EXPECT_EQ(term.wide_mode, width == 132 ? 1 : 0);
        ui::test::user_key(w, ui::VK_RETURN);
    }
    ASSERT_TRUE(wait_for([] { return screen_has("Test of autowrap"); }, 5000));
}

}  // namespace
}  // namespace apptest
