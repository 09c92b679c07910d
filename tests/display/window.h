#pragma once
// A main window for display tests: its handler passes painting, sizing, the
// deferred snap and focus changes to the display as the program's window
// procedure does, and the helpers read the backing image back.
#include <gtest/gtest.h>

#include <string>

#include "app/program.h"
#include "display/display.h"
#include "display/terminal_window_proc.h"
#include "platform/testmode.h"
#include "platform/ui.h"
#include "term/term.h"

namespace display_test {

constexpr gdi::Colour BLACK = gdi::rgb(0, 0, 0);
constexpr gdi::Colour WHITE = gdi::rgb(255, 255, 255);
constexpr gdi::Colour RED = gdi::rgb(255, 0, 0);
constexpr gdi::Colour BLUE = gdi::rgb(0, 0, 255);


class TerminalWindow : public ::testing::Test {
protected:
    // Opens the window on a display of the given size, for `rows` rows.
    void open(int display_width, int display_height, int rows = 24) {
        app::reset_program();
        ui::set_virtual_display(display_width, display_height);
        term.auto_wrap = 1;
        ui::WindowOptions opt;
        opt.caption = "Norlek";
        ui::MenuItem file, exit;
        file.text = "&File";
        exit.id = 1080;
        exit.text = "E&xit";
        file.items.push_back(exit);
        opt.menu = {file};
        w = ui::create_window(&proc, opt);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(create_fonts(w), 1);
        ui::show_window(w, ui::SizeKind::Restored);
        resize_to_rows(w, rows);
        settle();
    }
    void TearDown() override {
        if (w) ui::destroy_window(w);
        ui::pump_once();
        display.reset();
        term.reset();
    }
    // Delivers what is posted (the snap, paints).
    void settle() {
        for (int i = 0; i < 5; ++i) ui::pump_once();
    }
    void feed(std::string s) { term_input(w, reinterpret_cast<std::uint8_t*>(s.data()), static_cast<int>(s.size())); }
    void repaint_all() {
        ui::invalidate(w, nullptr, true);
        ui::update_window(w);
    }
    gdi::Colour pixel(int x, int y) {
        const std::uint32_t p = ui::dc(w)->image().at(x, y);
        return gdi::rgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // The pixels of a rectangle of the window, as colours.
    std::vector<gdi::Colour> pixels(const ui::Rect& r) {
        std::vector<gdi::Colour> out;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) out.push_back(pixel(x, y));
        return out;
    }
    // The rectangle of a cell of a single-width row.
    ui::Rect cell_rect(int row, int col) {
        const int cw = col_width(), ch = row_height();
        return {col * cw, row * ch, (col + 1) * cw, (row + 1) * ch};
    }
    int count(const ui::Rect& r, gdi::Colour c) {
        int n = 0;
        for (gdi::Colour p : pixels(r)) n += p == c;
        return n;
    }
    // Gives the window the focus; false where the window system gives none.
    bool focus() {
        ui::set_focus(w);
        ui::pump_for(50);
        return ui::has_focus(w);
    }

    TerminalWindowProc proc;
    ui::Window* w = nullptr;
};

}  // namespace display_test
