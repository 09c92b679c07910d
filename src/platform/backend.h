#pragma once
// Shared by the platform's own sources only. The core services (waits, timer
// procedures, message boxes) run on their own until the application starts
// the windowing system, which then takes them over through this table.
#include <cstdint>
#include <functional>
#include <string_view>

namespace ui {

class Window;

namespace detail {

struct Backend {
    void (*pump_once)() = nullptr;
    void (*pump_for)(int ms) = nullptr;
    // A timer procedure the core keeps: start calling fire_timer_proc(id)
    // every ms, or stop.
    void (*start_timer_proc)(int id, int ms) = nullptr;
    void (*stop_timer_proc)(int id) = nullptr;
    // The set of idle hooks went from empty to not empty or back.
    void (*idle_hooks_changed)(bool any) = nullptr;
    int (*message_box)(Window* owner, std::string_view text, std::string_view caption, int flags) = nullptr;
    void (*beep)() = nullptr;
    void (*flash)(Window* w) = nullptr;
};

// Installs the windowing system's table (once its application exists).
void set_backend(const Backend* b);
const Backend* backend();

// Runs timer procedure id now (the windowing system's timer fired).
void fire_timer_proc(int id);
void run_idle_hooks();
bool test_mode();

// Sets the message time for the message about to be handled, restoring the
// previous one when it ends (handlers nest).
class MessageScope {
public:
    explicit MessageScope(std::uint32_t tick);
    ~MessageScope();
    MessageScope(const MessageScope&) = delete;
    MessageScope& operator=(const MessageScope&) = delete;

private:
    std::uint32_t saved_;
};

}  // namespace detail
}  // namespace ui
