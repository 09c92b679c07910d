#pragma once
// A norlek run inside the test: its own directory (the current directory while
// it runs) with an NRK.INI, session files, and COM1 on an in-memory line whose
// far end the test holds.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/program.h"
#include "app/shell.h"
#include "platform/dosfile.h"
#include "platform/serial.h"
#include "platform/testmode.h"
#include "platform/ui.h"
#include "support/tempdir.h"
#include "term/term.h"

namespace apptest {

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::reset_program();
        ui::set_virtual_display(1024, 768);
        old_dir_ = dosfile::current_dir();
        dosfile::change_dir(dir_.path());
        line_ = serial::mem::create("app");
        ini_ = "[Norlek]\nhello=off\nselect_on_load=no\ncom1=mem:app\n";
    }

    void TearDown() override {
        stop();
        serial::mem::remove("app");
        dosfile::change_dir(old_dir_);
        ui::test::clear_drivers();
        ui::empty_clipboard();
    }

    // Writes NRK.INI (the fixture's lines plus `extra`) and starts norlek with
    // `command_line`; then lets the window settle (shown, activated).
    bool start(const std::string& command_line = "", const std::string& extra = "",
               ui::SizeKind show = ui::SizeKind::Restored) {
        dir_.write("NRK.INI", ini_ + extra);
        // The old setting goes first: it restores what was there before it.
        env_.reset();
        env_ = std::make_unique<testsupport::ScopedEnv>("NRK_INI", dir_ / "NRK.INI");
        const bool ok = app::start_program(command_line, show);
        w = shell.main_window;
        ui::pump_for(100);
        return ok;
    }

    // Closes the window the way the program would end, then shuts down.
    void stop() {
        if (w && ui::is_window(w)) ui::destroy_window(w);
        w = nullptr;
        app::shutdown_program();
        ui::pump_once();
        // A quit posted by the window's end is taken here, not by the next test.
        if (ui::quit_posted()) ui::run_message_loop();
    }

    // Delivers messages until `done` holds or `ms` have passed.
    static bool wait_for(const std::function<bool()>& done, int ms = 2000) {
        const std::uint32_t start = ui::tick_ms();
        while (!done()) {
            if (ui::tick_ms() - start > static_cast<std::uint32_t>(ms)) return false;
            ui::pump_for(10);
        }
        return true;
    }

    // The text of screen row r, trailing blanks removed.
    static std::string row_text(int r) { return screen_row_utf8(r); }

    // Host output as the terminal would receive it.
    void host(const std::string& bytes) {
        std::string copy = bytes;
        term_input(w, reinterpret_cast<std::uint8_t*>(copy.data()), static_cast<int>(copy.size()));
    }

    // The centre of cell (row, col) of the window, in client coordinates.
    static ui::Point cell_point(int row, int col);

    // Presses the left button at `from`, moves to `to` and releases there, as
    // the user's hand would; the press's handler runs the whole drag.
    void drag(ui::Point from, ui::Point to, int button = ui::MK_LBUTTON, int extra_keys = 0);

    testsupport::TempDir dir_;
    std::string old_dir_;
    std::shared_ptr<serial::mem::Line> line_;
    std::string ini_;
    std::unique_ptr<testsupport::ScopedEnv> env_;
    ui::Window* w = nullptr;
};

}  // namespace apptest
