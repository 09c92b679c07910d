// Timers, posted messages and the waiting primitive.
#include <gtest/gtest.h>

#include "app/program.h"
#include "comm/yield.h"
#include "platform/testmode.h"
#include "platform/ui.h"

namespace {

struct Recorder : ui::WindowHandler {
    std::vector<std::pair<int, std::uint32_t>> timer_ticks;  // id, tick
    std::vector<std::string> log;
    void on_timer(ui::Window*, int id) override { timer_ticks.push_back({id, ui::tick_ms()}); }
    void on_command(ui::Window*, int id) override { log.push_back("command " + std::to_string(id)); }
    void on_user(ui::Window*, int code, std::intptr_t p) override {
        log.push_back("user " + std::to_string(code) + " " + std::to_string(p));
    }
    void on_scroll(ui::Window*, ui::Bar bar, int code, int) override {
        log.push_back(std::string(bar == ui::Bar::Vertical ? "v" : "h") + "scroll " + std::to_string(code));
    }
    int count(int id) const {
        int n = 0;
        for (auto& t : timer_ticks) n += t.first == id;
        return n;
    }
};

class Pump : public ::testing::Test {
protected:
    void SetUp() override {
        app::reset_program();
        w = ui::create_window(&rec, {});
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override { ui::destroy_window(w); }
    Recorder rec;
    ui::Window* w = nullptr;
};

TEST_F(Pump, WindowTimerKeepsFiringWhileYieldWaitsOneSecond) {
    ASSERT_TRUE(ui::set_timer(w, 1, 60));
    std::uint32_t start = ui::tick_ms();
    yield_messages(4);
    std::uint32_t took = ui::tick_ms() - start;
    EXPECT_GE(took, 1000u);
    EXPECT_LT(took, 1300u);
    // 60 ms for a second: about 16 ticks, spread over the whole wait.
    EXPECT_GE(rec.count(1), 12);
    EXPECT_LE(rec.count(1), 17);
    ASSERT_FALSE(rec.timer_ticks.empty());
    EXPECT_GE(rec.timer_ticks.back().second - start, 850u);
    ui::kill_timer(w, 1);
}

TEST_F(Pump, YieldZeroReturnsAtOnceAndDispatchesNothing) {
    ui::post_command(w, 1000);
    std::uint32_t start = ui::tick_ms();
    yield_messages(0);
    EXPECT_LT(ui::tick_ms() - start, 5u);
    EXPECT_TRUE(rec.log.empty());
    ui::pump_once();
    EXPECT_EQ(rec.log, std::vector<std::string>{"command 1000"});
}

TEST_F(Pump, PostedMessagesArriveInOrderAndKilledTimersStop) {
    ui::post_command(w, 2000);
    ui::post_user(w, 1024, 7);
    ui::post_scroll(w, ui::Bar::Vertical, ui::SB_PAGEUP);
    ui::post_scroll(w, ui::Bar::Horizontal, ui::SB_LINERIGHT);
    ui::set_timer(w, 2, 20);
    ui::pump_for(100);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"command 2000", "user 1024 7", "vscroll 2", "hscroll 1"}));
    ui::kill_timer(w, 2);
    int fired = rec.count(2);
    EXPECT_GT(fired, 0);
    ui::pump_for(80);
    EXPECT_EQ(rec.count(2), fired);
}

TEST_F(Pump, TimerProcsIdleHooksAndTheQuitCode) {
    int procs = 0, idle = 0;
    int id = ui::set_timer_proc(10, [&] {
        ++procs;
    });
    int hook = ui::add_idle_hook([&] { ++idle; });
    ui::pump_for(100);
    EXPECT_GE(procs, 5);
    EXPECT_GT(idle, 5);
    ui::kill_timer_proc(id);
    ui::remove_idle_hook(hook);
    int p = procs, i = idle;
    ui::pump_for(50);
    EXPECT_EQ(procs, p);
    EXPECT_EQ(idle, i);

    // A quit posted from a timer ends the loop with its code; a quit that
    // arrives during a nested wait is not lost.
    int once = ui::set_timer_proc(20, [&] {
        ui::kill_timer_proc(once);
        yield_messages(1);
    });
    ui::set_timer_proc(30, [] { ui::post_quit(5); });
    std::uint32_t start = ui::tick_ms();
    EXPECT_EQ(ui::run_message_loop(), 5);
    EXPECT_GE(ui::tick_ms() - start, 250u);  // the nested wait ran to its end first
    EXPECT_FALSE(ui::quit_posted());
}

TEST_F(Pump, MessageTimeIsWhenThePostedMessageArose) {
    struct H : ui::WindowHandler {
        std::uint32_t seen = 0;
        void on_command(ui::Window*, int) override { seen = ui::message_time(); }
    } h;
    ui::Window* w2 = ui::create_window(&h, {});
    std::uint32_t posted = ui::tick_ms();
    ui::post_command(w2, 1);
    yield_messages(1);
    EXPECT_LE(h.seen - posted, 20u);
    ui::destroy_window(w2);
}

TEST_F(Pump, KeyWatchTakesEscapeAddressedToItsWindow) {
    ui::KeyWatch watch(w);
    EXPECT_FALSE(watch.escape());
    ui::test::user_key(w, ui::VK_ESCAPE);
    EXPECT_TRUE(watch.escape());
    ui::test::user_key(w, 'A');
    EXPECT_FALSE(watch.escape());  // a key, but not Esc: taken all the same
    EXPECT_FALSE(watch.any_key());
}

}  // namespace
