// The script's waits for the host: for a text, for a text after sending, and
// for a quiet line. Each reads the port itself and shows what arrives.
#include <cctype>
#include <cstring>

#include "comm/port.h"
#include "platform/events.h"
#include "script/internal.h"
#include "script/reader.h"
#include "script/script.h"
#include "term/term.h"

namespace {

// How long one pass of a wait sleeps when nothing has arrived.
constexpr int WAIT_SLICE_MS = 10;

bool reached(std::uint32_t deadline) { return static_cast<std::int32_t>(ui::tick_ms() - deadline) >= 0; }

std::uint32_t deadline_after(int seconds) {
    return ui::tick_ms() + static_cast<std::uint32_t>(seconds < 0 ? 0 : seconds) * 1000u;
}

std::uint8_t fold(std::uint8_t b) { return static_cast<std::uint8_t>(std::tolower(b)); }

}  // namespace

TextMatcher::TextMatcher(std::string text, bool strip_bit7) : text_(std::move(text)), strip_(strip_bit7) {
    for (char& c : text_) c = static_cast<char>(fold(static_cast<std::uint8_t>(c)));
}

bool TextMatcher::feed(std::uint8_t byte) {
    if (text_.empty()) return false;
    if (strip_) byte &= 0x7F;
    // The text is looked for in the last bytes received, so that a byte that
    // breaks a match in progress can still begin the text (a doubled first
    // letter before it, "ssword:" inside "Password:").
    recent_.push_back(static_cast<char>(fold(byte)));
    if (recent_.size() > text_.size()) recent_.erase(0, recent_.size() - text_.size());
    return recent_ == text_;
}

namespace script_impl {

namespace {

// Bytes read and shown while a wait was looking for its text, after the
// text: the next wait looks at them first, as it would at bytes still
// waiting in the port.
std::string g_unexamined;

// Feeds bytes to the matcher; the index after the text, or -1.
int feed(TextMatcher& matcher, const std::uint8_t* data, int n) {
    for (int i = 0; i < n; ++i)
        if (matcher.feed(data[i])) return i + 1;
    return -1;
}

}  // namespace

void forget_unexamined() { g_unexamined.clear(); }

int show_pending(ui::Window* window, TextMatcher* matcher) {
    if (matcher && !g_unexamined.empty()) {
        const std::string held = std::move(g_unexamined);
        g_unexamined.clear();
        const int after = feed(*matcher, reinterpret_cast<const std::uint8_t*>(held.data()),
                               static_cast<int>(held.size()));
        if (after >= 0) {
            g_unexamined = held.substr(static_cast<std::size_t>(after));
            return -1;
        }
    } else if (!matcher) {
        g_unexamined.clear();
    }
    std::uint8_t buf[PORT_QUEUE_SIZE];
    int total = 0;
    while (port_pending() > 0) {
        const int n = port_read(buf, static_cast<int>(sizeof buf));
        if (n <= 0) break;
        total += n;
        // The terminal may rewrite 8-bit controls in place: the matcher sees
        // the bytes as they came.
        std::uint8_t copy[PORT_QUEUE_SIZE];
        std::memcpy(copy, buf, static_cast<std::size_t>(n));
        deliver(window, buf, n);
        if (!matcher) continue;
        const int after = feed(*matcher, copy, n);
        if (after >= 0) {
            g_unexamined.assign(reinterpret_cast<const char*>(copy) + after, static_cast<std::size_t>(n - after));
            return -1;
        }
    }
    return total;
}

}  // namespace script_impl

using script_impl::poll;
using script_impl::show_pending;

int script_wait_text(ui::Window* window, const std::string& text, int seconds) {
    const std::uint32_t deadline = deadline_after(seconds);
    // On a 7-bit terminal the eighth bit of what arrives is parity, not text.
    TextMatcher matcher(text, term.term_level != LEVEL_VT200);
    for (;;) {
        if (show_pending(window, &matcher) < 0) return 1;
        if (reached(deadline)) return 0;
        if (poll(window, WAIT_SLICE_MS)) return -1;
    }
}

int script_send_expect(ui::Window* window, const std::string& send, int tries, const std::string& expect,
                       int seconds) {
    const std::string bytes = script_reader::loop_bytes(send);
    for (int attempt = 0; attempt < tries; ++attempt) {
        for (char c : bytes)
            if (!put_port(static_cast<std::uint8_t>(c))) return 0;  // the port has said why
        if (!put_port('\r')) return 0;
        const int r = script_wait_text(window, expect, seconds);
        if (r != 0) return r;
    }
    return 0;
}

int script_wait_quiet(ui::Window* window, int seconds) {
    std::uint32_t deadline = deadline_after(seconds);
    while (!reached(deadline)) {
        if (show_pending(window, nullptr) > 0) deadline = deadline_after(seconds);
        if (poll(window, WAIT_SLICE_MS)) return -1;
    }
    return 0;
}
