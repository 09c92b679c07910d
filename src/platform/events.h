#pragma once
// Time, timers and waiting: what a program needs whether or not it has a
// window. With the windowing system's event loop running (ui::init), waits
// deliver its messages; without one (the headless tool) a wait still takes
// its time, keeps the serial lines moving and runs the timer procedures due.
#include <cstdint>
#include <functional>

namespace ui {

std::uint32_t tick_ms();         // milliseconds since an arbitrary start, monotonic
std::uint32_t message_time();    // tick at which the message being handled arose

// A timer procedure: fn runs every ms until kill_timer_proc(id).
int set_timer_proc(int ms, std::function<void()> fn);
void kill_timer_proc(int id);

// Delivers what is pending, without waiting.
void pump_once();
// Delivers messages for ms milliseconds, sleeping while there are none.
void pump_for(int ms);
// Called on every pass of the event loop (the serial driver moves bytes there).
int add_idle_hook(std::function<void()> fn);
void remove_idle_hook(int id);

}  // namespace ui
