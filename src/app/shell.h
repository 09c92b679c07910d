#pragma once
// The application shell: the main window's state, the polling timer that
// drives reception, and the window title.
#include <cstdint>
#include <string>

#include "platform/ui.h"

// The polling timer: window timer 1 of the main window. Every operation that
// must own the port stops it and starts it again afterwards.
constexpr int POLL_TIMER_ID = 1;
constexpr int POLL_INTERVAL_MS = 60;
// At most this many bytes are taken in one read: the size of the receive queue.
constexpr int RX_BUFFER_SIZE = 1024;
// Bytes are read as they arrive, until the port is empty or this much time
// has been spent; then the window takes its messages (a menu, Esc, the hold
// key) before reading goes on.
constexpr std::uint32_t RECEIVE_BUDGET_MS = 25;
// The message (on_user code) the main window posts itself to read what
// has arrived without waiting for the next tick.
constexpr int MSG_RECEIVE = 1100;
// The blink step runs when this much time has passed since its last run.
constexpr std::uint32_t BLINK_INTERVAL_MS = 1000;

struct Shell {
    ui::Window* main_window = nullptr;
    // The bytes read on one tick, handed to the terminal in one call.
    std::uint8_t rx_buffer[RX_BUFFER_SIZE] = {};
    // The polling timer runs: reception is allowed.
    int poll_running = 0;
    // A MSG_RECEIVE is on its way.
    int receive_posted = 0;
    // The B-Plus watch saw a DLE that is not yet paired.
    int dle_seen = 0;
    // Message time of the last blink step (0: none yet).
    std::uint32_t last_blink_time = 0;
    // Clicks and scroll-bar actions are taken only while set; the click that
    // activates the window clears it and is swallowed.
    int click_armed = 1;
    // Set while a resize step runs; a resize message arriving then is ignored.
    int resize_busy = 0;
    // The "&B-Plus Protocol" menu item is checked.
    int bplus_enabled = 0;
    // The command line the program was started with (one session file name).
    std::string command_line;
    // The accelerator table was loaded.
    int accelerators_loaded = 0;
    // Set while the main window is being created: sizes reported before the
    // window is first sized belong to no one.
    int creating = 0;
    // Set while the start-up logo is on show.
    int logo_on_show = 0;
    // The area the paint being delivered repaints (empty between paints).
    ui::Rect painting;
    int logo_ended = 0;
    // The pointer as the last mouse message placed it, and the buttons then
    // held (MK_* bits): the loops that follow a drag read these.
    ui::Point mouse_pos;
    int mouse_keys = 0;

    void reset() { *this = Shell{}; }
};

extern Shell shell;

// False when no timer is available.
bool start_poll_timer(ui::Window* hwnd);
void stop_poll_timer(ui::Window* hwnd);

// Caption "Norlek", followed by " - " and the session's name (or its file
// name when it has none).
void set_window_title(ui::Window* hwnd);

// One tick of the polling timer: blinking, then what waits on the port goes
// to the terminal (unless reception is paused).
void receive_tick(ui::Window* hwnd);
// MSG_RECEIVE: what has arrived goes to the terminal now, while the polling
// timer runs.
void receive_now(ui::Window* hwnd);
// The driver's word that bytes have arrived on a line (serial arrival hook).
void receive_arrived(int id);
