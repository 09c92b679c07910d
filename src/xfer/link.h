#pragma once
// The one way out of a transfer engine.
//
// A protocol engine (XMODEM, YMODEM, Kermit, ZMODEM, B-Plus) reaches the line
// and the program around it only through a Link, and reports what it does only
// through a Progress sink. The same engine then runs
//   - in the window, on the session's port, kept alive by the transfer
//     dialog's yield (painting, Esc and Abort, the carrier watch), progress in
//     the dialog's fields;
//   - headless in `nrk`, on a port the tool opened itself, waiting by sleeping
//     on the port, Ctrl+C as the abort, progress on standard error;
//   - in tests, engine against engine over an in-memory null modem that can
//     drop, flip and duplicate bytes (memlink.h), or against a real peer.
//
// Engines run on one thread each and keep their state in one record per
// protocol; that record is thread_local so that a test can run a sender and a
// receiver of the same protocol side by side, each on its own thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace xfer {

// What every engine returns.
constexpr int XFER_COMPLETED = 1;
constexpr int XFER_FAILED = 0;
constexpr int XFER_ABORTED = -1;  // by the user, or loss of carrier where the protocol says so

// The abort state (`xfer_abort`): set by the dialog or the tool, read by engines.
constexpr int ABORT_NONE = 0;
constexpr int ABORT_USER = 1;      // Abort, Esc, Ctrl+C
constexpr int ABORT_CARRIER = -1;  // carrier was present at the start and is gone

class Link {
public:
    virtual ~Link() = default;

    // Puts bytes into the transmit queue, waiting (as the port's send operations
    // do) for room. False when the line has ended or the bytes could not go.
    virtual bool write(const std::uint8_t* data, int n) = 0;
    bool write(std::string_view bytes) {
        return write(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    }
    bool put(std::uint8_t byte) { return write(&byte, 1); }

    // Bytes waiting in the receive queue (never waits).
    virtual int pending() = 0;
    // Takes up to max waiting bytes; returns the count, 0 when none waits. Never waits.
    virtual int read(std::uint8_t* buf, int max) = 0;
    // Waits until a byte is waiting or ms milliseconds have passed, keeping the
    // program alive meanwhile (one yield at least). True when a byte waits.
    // Returns early, false, when abort_state() becomes non-zero.
    virtual bool wait_input(int ms) = 0;
    // Drops everything received so far (the port's receive flush).
    virtual void purge_input() = 0;
    // Waits until the transmit queue has gone out or ms milliseconds have passed.
    virtual void drain_output(int ms) = 0;

    // Carrier detect now (a line without the wire answers false).
    virtual bool carrier() = 0;
    // Milliseconds, monotonic (the platform's tick).
    virtual std::uint32_t now_ms() = 0;

    // One pass of keeping the program alive (`xfer_yield`): in the window this
    // dispatches messages (Esc and Abort set the abort state) and runs the
    // carrier watch. Returns the abort state afterwards.
    virtual int yield() = 0;
    // Waits ms milliseconds keeping the program alive (`yield_messages`).
    virtual void pause(int ms) = 0;
    // `xfer_abort`.
    virtual int abort_state() = 0;
    virtual void set_abort_state(int state) = 0;
};

// Where an engine reports. Every call may be ignored; the defaults do nothing.
// In the window these are the transfer dialog's fields; without a dialog (a
// script's transfer) has_dialog() is false and nothing but boxes appears.
class Progress {
public:
    virtual ~Progress() = default;

    // A dialog is there (fields are shown), and whether it is visible.
    virtual bool has_dialog() { return false; }
    virtual bool dialog_visible() { return has_dialog(); }

    // The file being moved, as the dialog's name field shows it (control 2104),
    // and its size when known (-1: unknown), for the percentage.
    virtual void file(std::string_view /*name*/, std::int64_t /*size*/) {}
    // The byte count (control 2106).
    virtual void bytes(std::int64_t /*count*/) {}
    // The percentage bar (control 2108); 0..100.
    virtual void percent(int /*value*/) {}
    // The message line (control 2110); empty clears it.
    virtual void message(std::string_view /*text*/) {}
    // A message box (text, caption, ui::MB_* flags). Returns the button pressed
    // (ui::IDOK, IDYES, ...). Headless: written to standard error and answered
    // with the default (first) button.
    virtual int box(std::string_view text, std::string_view caption, int flags);
    // The warning beep (`MessageBeep`) some engines sound before a box.
    virtual void beep() {}
    // The mode of the file now moving, where the engine learns it from the
    // sender (the dialog's Text/Binary radio buttons follow it).
    virtual void file_mode(bool /*binary*/) {}
};

// A Progress that reports nothing and answers every box with its first button.
class NullProgress : public Progress {};

// The answer a box without a person gives: the first button of its set.
int default_box_answer(int flags);

}  // namespace xfer
