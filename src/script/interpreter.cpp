// The interpreter: the line loop, the commands, the jumps and what a failure
// does under each severity.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "comm/dialer.h"
#include "comm/port.h"
#include "comm/yield.h"
#include "platform/dosfile.h"
#include "platform/events.h"
#include "platform/msgbox.h"
#include "script/internal.h"
#include "script/reader.h"
#include "script/script.h"
#include "script/transfer.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "term/term.h"

// Shared by the commands of a run and by callers that look at it from outside. `run_script` resets
// severity, error and piece count at each start, while `file` and `line` keep their last values
// after the end.
ScriptState script;
ScriptHooks script_hooks;

namespace {

using namespace script_reader;

// The modem init a `dial` sends when the session has none: no echo, result
// codes on, as digits.
constexpr const char* DEFAULT_MODEM_INIT = "ATE0Q0V0^M";
// How often `sleepuntil` looks at the clock.
constexpr int SLEEPUNTIL_POLL_MS = 250;

// The capture file, when the program has no session log to make of it.
std::FILE* g_capture = nullptr;

// State of one `run_script` call, passed to every command. A command ends the script by setting
// `end` and `over` together; the line loop tests `over` before it reads the next piece. `file`
// refers to the loop's own reader, so a jump that moves it changes which piece runs next.
struct Run {
    ui::Window* window;
    ScriptFile& file;
    ScriptEnd end = ScriptEnd::Completed;
    bool over = false;
};

void report(ui::Window* window, ScriptReport::Kind kind, const std::string& text) {
    ScriptReport r;
    r.kind = kind;
    r.text = text;
    r.file = script.file;
    r.line = kind == ScriptReport::Start ? 0 : script.line;
    if (script_hooks.report) {
        script_hooks.report(window, r);
        return;
    }
    // A failure with an empty text still reaches a `report` hook, but without a hook it opens no
    // box.
    if (kind != ScriptReport::Stop && !text.empty())
        ui::message_box(window, text, "Norlek", ui::MB_ICONEXCLAMATION);
}

// A command failed: under severity abort the script ends with the message
// (an empty one when the port operation has already said why), under
// continue only `script_error` is set.
void fail(Run& run, const std::string& text) {
    // Under continue the text is dropped and the next line runs; the script can learn of the
    // failure only through `if_err_goto` or `if_noerr_goto`.
    if (script.script_severity == SEVERITY_ABORT) {
        report(run.window, ScriptReport::Failure, text);
        run.end = ScriptEnd::Failed;
        run.over = true;
    } else {
        script.script_error = 1;
    }
}

// Esc ends the run whatever the severity, which is why this does not go through `fail`.
void escape_pressed(Run& run) {
    report(run.window, ScriptReport::Failure, "Script Aborted!");
    run.end = ScriptEnd::Aborted;
    run.over = true;
}

// Ends the script on a line it cannot run, without a message of its own.
void stop(Run& run, const std::string& why) {
    report(run.window, ScriptReport::Stop, why);
    run.end = ScriptEnd::Stopped;
    run.over = true;
}

// Searches from the top of the file, so a label may stand before or after the jump, and the first
// of two equal labels wins. On success the file is left just past the label line, and the main
// loop goes on with the piece after it.
void jump(Run& run, const std::string& rest) {
    const std::optional<std::string> label = jump_label(rest);
    if (!label) return;
    // Cleared before the search: a jump that succeeds leaves no error behind, and one that finds
    // no label has `fail` set it again under continue.
    script.script_error = 0;
    const ScriptFile::Mark back = run.file.mark();
    run.file.rewind();
    std::string piece;
    while (run.file.next(piece)) {
        if (is_label_line(piece, *label)) {
            // The count restarted with the rewind, so after a jump it is the label's position in
            // the file, not the number of pieces run. Both values change only on a match, so a
            // missing label is reported with the line of the jump itself.
            script.line_count = run.file.count();
            script.line = run.file.line();
            return;
        }
    }
    // Under continue the script resumes after the jump line, so the position must come back from
    // the end of the file. Under abort nothing more is read.
    if (script.script_severity != SEVERITY_ABORT) run.file.restore(back);
    fail(run, "Label '" + *label + "' Not Found");
}

// Local time, padded with zeros to the same five characters that `parse_sleepuntil` accepts, for
// example "07:05", so the two can be compared as strings.
std::string clock_hhmm() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
    return buf;
}

void sleep_until(Run& run, const std::string& rest) {
    const SleepUntil s = parse_sleepuntil(rest);
    switch (s.status) {
    case SleepUntil::NoTime: return;
    case SleepUntil::BadLength: fail(run, "Invalid Data Format (sleep)"); return;
    case SleepUntil::BadForm: fail(run, "Invalid Data Format (sleepuntil)"); return;
    case SleepUntil::BadTime: fail(run, "Invalid Time (sleep)"); return;
    case SleepUntil::Ok: break;
    }
    // Esc ends the wait, not the script.
    while (clock_hhmm() != s.time)
        if (script_impl::poll(run.window, SLEEPUNTIL_POLL_MS)) return;
}

// The password goes out as typed: its "^" and "\" are not caret notation.
std::string as_caret_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '^') out += "^^";
        else if (c == '\\') out += "\\\\";
        else out.push_back(c);
    }
    return out;
}

// The writes go through a volatile pointer so that the compiler cannot drop them as dead stores;
// `clear` alone would only shorten the string and leave its characters in memory.
void forget(std::string& secret) {
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

void password(Run& run) {
    std::string typed;
    const int r = script_hooks.ask_password ? script_hooks.ask_password(run.window, typed) : -1;
    if (r < 0) {
        forget(typed);
        fail(run, "Unable to Read Password!");
        return;
    }
    // Cancelling is not a failure: nothing is sent, `script_error` stays as it was and the next
    // line runs.
    if (r == 0) return;
    std::string text = as_caret_text(typed) + "^M";
    forget(typed);
    // The result is kept in a variable so that the text is wiped before `fail` can open a message
    // box, whether or not the send worked.
    const int sent = send_paced(text.c_str());
    forget(text);
    if (!sent) fail(run, "");
}

// Two commands in one. Without a quote it is a plain pause, so `wait 5` pumps messages for 5000
// ms; with one it waits for the text. NUMBER_MAX keeps the product at 32,767,000 at most, which
// fits an int.
void wait(Run& run, const std::string& rest) {
    const WaitArgs a = parse_wait(rest);
    if (!a.quoted) {
        ui::pump_for(first_number(rest, TIME_DEFAULT) * 1000);
        return;
    }
    if (a.text.empty()) return;
    const int r = script_wait_text(run.window, a.text, a.seconds);
    if (r < 0) escape_pressed(run);
    else if (r == 0) fail(run, "'Wait' Timeout on '" + a.text + "'");
}

void loop(Run& run, const std::string& rest) {
    const LoopArgs a = parse_loop(rest);
    // Without a text to expect, nothing is sent either.
    if (a.expect.empty()) return;
    const int r = script_send_expect(run.window, a.send, a.tries, a.expect, a.seconds);
    if (r < 0) escape_pressed(run);
    else if (r == 0) fail(run, "'Loop' Timeout on '" + a.expect + "'");
}

// Waits up to `seconds` for a byte from the modem. 1: one waits; 0: none
// came; -1: Esc.
int wait_for_modem(ui::Window* window, int seconds) {
    // Unsigned addition may wrap past zero, and the signed difference below still orders the two
    // times correctly. With a start at 0xFFFFFF00 and one second to wait, the deadline is 0x2E8,
    // and the difference turns from negative to 0 exactly there.
    const std::uint32_t deadline = ui::tick_ms() + static_cast<std::uint32_t>(seconds < 0 ? 0 : seconds) * 1000u;
    for (;;) {
        // Tested before the deadline, so a time-out of zero still finds a byte that is already
        // waiting. The byte is left in the port for the caller to read.
        if (port_pending() > 0) return 1;
        if (static_cast<std::int32_t>(ui::tick_ms() - deadline) >= 0) return 0;
        if (script_impl::poll(window, 10)) return -1;
    }
}

// Dials up to `session.dial_tries` times and judges each try by the first byte of the modem's
// answer. A line without a quoted number does nothing.
void dial(Run& run, const std::string& rest) {
    const std::string number = quoted(rest);
    if (number.empty()) return;
    script_impl::forget_unexamined();
    // Cleared up front, so that every way out except a successful connection leaves it 0.
    dialer.modem_connected = 0;
    if (!dialer.modem_ready) {
        send_paced_drain(session.modem_init.empty() ? DEFAULT_MODEM_INIT : session.modem_init.c_str());
        yield_messages(8);
        port_flush();
    }
    const std::string digits = script_reader::dial_digits(number);
    int attempts = 0;
    // With `dial_tries` at zero or below, the loop is skipped and the command fails as abandoned
    // without dialing.
    while (attempts < session.dial_tries) {
        if (settings.dialprefix.empty())
            port_str("ATD");
        else
            send_paced_drain(settings.dialprefix.c_str());
        yield_messages(2);
        port_flush();
        for (char c : digits) put_port(static_cast<std::uint8_t>(c));
        if (settings.dialsuffix.empty())
            put_port('\r');
        else
            send_paced(settings.dialsuffix.c_str());
        yield_messages(6);
        port_flush();
        const int waited = wait_for_modem(run.window, session.dial_timeout);
        if (waited < 0) {
            // Esc ends the script here without a message.
            report(run.window, ScriptReport::Stop, "Dialing ended by Esc");
            // Set by hand, as `stop` would record the end as Stopped instead of Aborted.
            run.end = ScriptEnd::Aborted;
            run.over = true;
            return;
        }
        if (waited == 0) {
            // A Hayes-style modem gives up a call in progress when it receives a character, so the
            // carriage returns end the unanswered try before the next one starts.
            port_str("\r\r\r\r\r");
            yield_messages(4);
            port_flush();
            ++attempts;
            continue;
        }
        std::uint8_t code[2];
        // Never asks for more than the two bytes `code` can hold. Only the first is examined, so
        // an answer of "12" is judged by its '1'.
        port_read(code, port_pending() >= 2 ? 2 : 1);
        // These answers fail the command at once, without using the remaining tries.
        if (code[0] == '3' || code[0] == '4' || code[0] == '6') {
            fail(run, "Dial Failed!");
            return;
        }
        // This answer uses up one try and dials again: with `dial_tries` at 3, three of them in a
        // row end in "Dialing Abandoned!". Any first byte not caught by this test or the one above
        // counts as a connection.
        if (code[0] == '7') {
            ++attempts;
            continue;
        }
        dialer.modem_connected = 1;
        script.script_error = 0;
        yield_messages(8);
        return;
    }
    fail(run, "Dialing Abandoned!");
}

void hangup(Run& run) {
    script_impl::forget_unexamined();
    // Zero hangs up through the DTR line; any other value leaves the work to `hangup_modem`.
    // Either way the modem counts as disconnected afterwards.
    if (settings.hangup == 0) {
        hangup_dtr();
        yield_messages(1);
        port_flush();
    } else {
        hangup_modem(run.window);
    }
    dialer.modem_connected = 0;
}

// When the hook is set it alone decides, and `g_capture` is not consulted.
bool log_is_open() { return script_hooks.log_is_open ? script_hooks.log_is_open() : g_capture != nullptr; }

void capture(Run& run, const std::string& rest) {
    switch (parse_capture(rest)) {
    case Capture::On: {
        // Turning on an open log, or off a closed one, is no failure and leaves `script_error` as
        // it was.
        if (log_is_open()) return;
        // Appended to: a capture never overwrites what an earlier one kept.
        std::FILE* f = dosfile::open(capture_name(session.session_file), "ab");
        if (!f) {
            fail(run, "Unable to Open Capture File!");
            return;
        }
        // The file gets exactly one owner: the hook's side, or `g_capture`, which is closed by
        // `capture off` or at the end of the run.
        if (script_hooks.log_adopt)
            script_hooks.log_adopt(run.window, f);
        else
            g_capture = f;
        script.script_error = 0;
        return;
    }
    case Capture::Off:
        if (!log_is_open()) return;
        if (script_hooks.log_close) {
            script_hooks.log_close(run.window);
        } else if (g_capture) {
            std::fclose(g_capture);
            g_capture = nullptr;
        }
        return;
    // A bad argument ends the script even under severity continue.
    case Capture::Other: stop(run, "capture takes on or off"); return;
    }
}

void transfer(Run& run, const Line& line) {
    // Indexed by `which`; the order has to match the values set in the switch below.
    static const char* const failures[] = {"Kermit Upload Unsuccessful!", "Kermit Download Unsuccessful!",
                                           "XMODEM Upload Unsuccessful!", "XMODEM Download Unsuccessful!"};
    int which = 0;
    int r = 0;
    script_impl::forget_unexamined();
    switch (line.cmd) {
    case Cmd::Ksend:
        which = 0;
        r = script_impl::kermit_send(run.window, quoted(line.rest), line.text_mode);
        break;
    case Cmd::Krecv:
        which = 1;
        r = script_impl::kermit_receive(run.window, line.text_mode);
        break;
    case Cmd::Xsend:
        which = 2;
        r = script_impl::xmodem_send(run.window, quoted(line.rest));
        break;
    // Reached only for `xrecv`, as `execute` passes just the four transfer commands here.
    default:
        which = 3;
        r = script_impl::xmodem_receive(run.window, quoted(line.rest), line.crc);
        break;
    }
    // Only a completed transfer is a success: one aborted by Esc or by the
    // loss of carrier did not move the file.
    if (r == 1)
        script.script_error = 0;
    else
        fail(run, failures[which]);
}

// Runs one parsed line. Nothing is returned: a command reports through `script.script_error`,
// through `run.over`, or by moving the file in a jump.
void execute(Run& run, const Line& line) {
    switch (line.cmd) {
    case Cmd::Skip:
    case Cmd::Ignored:
    case Cmd::Exit: return;
    case Cmd::Unknown: stop(run, "'" + line.word + "' is not a command"); return;
    case Cmd::Severity:
        // An unrecognised word parses as 0 and leaves the severity unchanged.
        if (int s = parse_severity(line.rest)) script.script_severity = s;
        return;
    case Cmd::Minimize:
        if (script_hooks.minimize) script_hooks.minimize(run.window);
        return;
    case Cmd::Goto: jump(run, line.rest); return;
    case Cmd::IfErrGoto:
        if (script.script_error == 1) jump(run, line.rest);
        return;
    case Cmd::IfNoErrGoto:
        // When an error is set, the test consumes it: there is no jump, and an `if_err_goto` on
        // the next line no longer sees the failure.
        if (script.script_error == 0)
            jump(run, line.rest);
        else
            script.script_error = 0;
        return;
    case Cmd::Shutdown:
        // Recorded before the hook runs, so the script ends as Shutdown even when no hook is set.
        run.end = ScriptEnd::Shutdown;
        run.over = true;
        if (script_hooks.shutdown) script_hooks.shutdown(run.window);
        return;
    case Cmd::SleepUntil: sleep_until(run, line.rest); return;
    case Cmd::Cr:
        if (!put_port('\r')) fail(run, "");
        return;
    case Cmd::Break: send_break(); return;
    case Cmd::Type:
        if (!send_paced(quoted(line.rest).c_str())) fail(run, "");
        return;
    case Cmd::Password: password(run); return;
    case Cmd::Sync:
        if (script_wait_quiet(run.window, first_number(line.rest, QUIET_DEFAULT)) < 0) escape_pressed(run);
        return;
    case Cmd::Wait: wait(run, line.rest); return;
    case Cmd::Loop: loop(run, line.rest); return;
    case Cmd::Dial: dial(run, line.rest); return;
    case Cmd::Hangup: hangup(run); return;
    case Cmd::Ksend:
    case Cmd::Krecv:
    case Cmd::Xsend:
    case Cmd::Xrecv: transfer(run, line); return;
    case Cmd::Capture: capture(run, line.rest); return;
    }
}

// A script named with trailing blanks (a download command keeps one after
// its name) names the file without them.
std::string trim_right(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

namespace script_impl {

// The single place where waits and the line loop look for Esc; true means it was pressed. Without
// the hook the answer is always false, so Esc cannot end a script.
bool poll(ui::Window* window, int ms) {
    if (script_hooks.take_escape) return script_hooks.take_escape(window, ms);
    if (ms <= 0)
        ui::pump_once();
    else
        ui::pump_for(ms);
    return false;
}

void deliver(ui::Window* window, std::uint8_t* data, int len) {
    // The file is written before the bytes are handed on, because `received` gets a buffer it may
    // modify. Flushing each time keeps the capture on disk up to date while the script still runs.
    if (g_capture && !script_hooks.log_is_open) {
        std::fwrite(data, 1, static_cast<std::size_t>(len), g_capture);
        std::fflush(g_capture);
    }
    if (script_hooks.received)
        script_hooks.received(window, data, len);
    else
        term_input(window, data, len);
}

}  // namespace script_impl

ScriptEnd run_script(ui::Window* window, const std::string& path_given) {
    // Scripts pump messages while they wait, so a second start can arrive in the middle of a run.
    // It is refused before `script.file` is touched, which still names the running script.
    if (script.script_running) {
        report(window, ScriptReport::Start, "A Script is Already In Process!");
        return ScriptEnd::NotStarted;
    }
    std::string path = trim_right(path_given);
    if (path.empty()) path = trim_right(session.login);
    if (path.empty()) {
        // Otherwise the report would name the script of an earlier run.
        script.file.clear();
        report(window, ScriptReport::Start, "No Script File Specified!");
        return ScriptEnd::NotStarted;
    }
    // On POSIX systems opening a directory for reading can succeed and fail only at the first
    // read, so directories are turned away beforehand.
    std::FILE* f = dosfile::is_directory(path) ? nullptr : dosfile::open(path, "rb");
    script.file = path;
    script.line = 0;
    if (!f) {
        report(window, ScriptReport::Start, "Unable to Open Script File!");
        return ScriptEnd::NotStarted;
    }
    // From here on the function must reach its end: an early return would leave this flag set and
    // every later script refused. Severity starts at continue each time, so one script's setting
    // does not carry over to the next.
    script.script_running = 1;
    script.script_severity = SEVERITY_CONTINUE;
    script.script_error = 0;
    script.line_count = 0;

    script_impl::forget_unexamined();
    ScriptFile file(f);
    Run run{window, file};
    std::string piece;
    while (!run.over) {
        // Polled before every piece, so that even a script that only jumps in a circle can be
        // ended by Esc.
        if (script_impl::poll(window, 0)) {
            escape_pressed(run);
            break;
        }
        if (!file.next(piece)) break;
        script.line_count = file.count();
        script.line = file.line();
        execute(run, parse_line(piece));
    }
    // `next` answers false for a read error as well as for the end of the file; only the stream's
    // error flag tells them apart, so it has to be read before `fclose`.
    if (!run.over && std::ferror(f)) stop(run, "the script could not be read to its end");
    std::fclose(f);
    script_impl::forget_unexamined();
    if (g_capture) {
        std::fclose(g_capture);
        g_capture = nullptr;
    }
    script.script_running = 0;
    return run.end;
}
