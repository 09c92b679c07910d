// The receive path: what the host sends reaches the screen on the polling
// timer's ticks, unless the hold key or history on view pauses it.
#include <gtest/gtest.h>

#include "app/vtwndproc.h"
#include "app_fixture.h"
#include "comm/port.h"
#include "display/display.h"
#include "keyboard/keyboard.h"

namespace apptest {
namespace {

class Receive : public AppTest {};

TEST_F(Receive, HostOutputReachesTheScreenWithinAFewTicks) {
    ASSERT_TRUE(start());
    line_->send("\x1b[2;5HHello, \x1b[1mworld\x1b[m");
    const std::uint32_t t0 = ui::tick_ms();
    ASSERT_TRUE(wait_for([] { return row_text(1) == "    Hello, world"; }, 1000)) << row_text(1);
    EXPECT_LT(ui::tick_ms() - t0, 4u * POLL_INTERVAL_MS + 60);
    EXPECT_EQ(term.cursor_row, 1);
    EXPECT_EQ(term.cursor_col, 16);
}

TEST_F(Receive, OneTickTakesMoreThanTheReceiveQueueInOrder) {
    ASSERT_TRUE(start());
    stop_poll_timer(w);
    // 20 lines of 78 letters: 1600 bytes.
    std::string text;
    for (int i = 0; i < 20; ++i) text += std::string(78, static_cast<char>('a' + i)) + "\r\n";
    line_->send(text);
    // The driver's queue holds 1024 bytes; the rest waits on the line.
    ASSERT_TRUE(wait_for([] { return port_pending() == RX_BUFFER_SIZE; }));
    receive_tick(w);
    // The tick read on until the line was empty: every line, in order.
    EXPECT_EQ(port_pending(), 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(row_text(i), std::string(78, static_cast<char>('a' + i))) << "row " << i;
    start_poll_timer(w);
}

TEST_F(Receive, TheHoldKeyLeavesTheBytesQueued) {
    ASSERT_TRUE(start());
    keyboard.hold_active = 1;
    line_->send("held");
    ui::pump_for(300);
    EXPECT_EQ(row_text(0), "");
    EXPECT_EQ(port_pending(), 4);
    keyboard.hold_active = 0;
    EXPECT_TRUE(wait_for([] { return row_text(0) == "held"; }, 500));
}

TEST_F(Receive, HistoryOnViewStopsReadingAndTheLiveScreenResumesIt) {
    ASSERT_TRUE(start());
    // Enough lines to put some into the history.
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\r\n";
    line_->send(lines);
    ASSERT_TRUE(wait_for([] { return row_text(22) == "line 29"; }));

    ui::test::user_scroll(w, ui::Bar::Vertical, ui::SB_LINEUP);
    ui::pump_once();
    ASSERT_EQ(term.view_pos, 49);
    line_->send("while away");
    ui::pump_for(300);
    EXPECT_EQ(row_text(23), "");
    EXPECT_EQ(port_pending(), 10);

    ui::test::user_scroll(w, ui::Bar::Vertical, ui::SB_BOTTOM);
    ui::pump_once();
    EXPECT_EQ(term.view_pos, 50);
    EXPECT_TRUE(wait_for([] { return row_text(23) == "while away"; }, 500));
}

TEST_F(Receive, BlinkingChangesPhaseAboutOnceASecondWhileAPortIsOpen) {
    ASSERT_TRUE(start());
    host("\x1b[5mblink\x1b[m");
    std::vector<std::uint32_t> changes;
    int phase = display.blink_hiding;
    const std::uint32_t t0 = ui::tick_ms();
    while (ui::tick_ms() - t0 < 2600) {
        ui::pump_for(10);
        if (display.blink_hiding != phase) {
            phase = display.blink_hiding;
            changes.push_back(ui::tick_ms() - t0);
        }
    }
    ASSERT_GE(changes.size(), 2u);
    // More than a second apart, and by no more than a few ticks.
    EXPECT_GT(changes[1] - changes[0], 1000u);
    EXPECT_LT(changes[1] - changes[0], 1600u);

    // Without a port nothing blinks.
    close_port();
    phase = display.blink_hiding;
    ui::pump_for(1300);
    EXPECT_EQ(display.blink_hiding, phase);
}

TEST_F(Receive, WithoutAPortNothingIsRead) {
    ASSERT_TRUE(start());
    close_port();
    line_->send("lost");
    ui::pump_for(200);
    EXPECT_EQ(row_text(0), "");
}

}  // namespace
}  // namespace apptest
