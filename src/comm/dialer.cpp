// The dialer's state, the dial-string rules, the result codes, the phone
// book and the two ways of hanging up.
#include "comm/dialer.h"

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>

#include "comm/drain.h"
#include "comm/port.h"
#include "comm/yield.h"
#include "platform/dosfile.h"
#include "platform/ui.h"
#include "settings/session.h"

Dialer dialer;

namespace {

// The characters of a number a modem takes; the rest (blanks, hyphens,
// brackets, lower-case letters, "*", "P", "T") only help the reader.
constexpr const char* DIAL_CHARS = "@!#,;ABCDSW";

bool ends_number(unsigned char c) { return c < 0x20 || c >= 0x80 || c == '[' || c == ':'; }

// Reads one byte of what is pending (-1 when nothing is).
int read_byte() {
    std::uint8_t b = 0;
    return port_pending() && port_read(&b, 1) == 1 ? b : -1;
}

}  // namespace

// ------------------------------------------------------------ dial strings --

std::string dial_digits(std::string_view dial) {
    std::string out;
    for (char ch : dial) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (ends_number(c)) break;
        if ((c >= '0' && c <= '9') || std::strchr(DIAL_CHARS, c)) out.push_back(ch);
    }
    return out;
}

std::string dial_name(std::string_view dial) {
    std::size_t from = 0;
    if (std::size_t open = dial.find('['); open != std::string_view::npos) {
        const std::size_t close = dial.find(']', open);
        // Without its "]" the bracket runs to the end: there is no name.
        if (close == std::string_view::npos) return {};
        from = close + 1;
    }
    const std::size_t colon = dial.find(':', from);
    if (colon == std::string_view::npos) return {};
    std::size_t i = colon + 1;
    while (i < dial.size() && dial[i] >= 0x01 && dial[i] <= 0x20) ++i;
    return std::string(dial.substr(i));
}

int apply_line_spec(const char* text) {
    char field[LINE_SPEC_SIZE] = {};
    for (int i = 0; i < LINE_SPEC_SIZE - 1 && text[i] && text[i] != ']'; ++i) field[i] = text[i];
    const char* frame = field;
    if (char* colon = std::strchr(field, ':')) {
        *colon = ' ';
        // Only digits at the very start name a rate: "[:8N1]" keeps the line's.
        const int rate = std::isdigit(static_cast<unsigned char>(field[0])) ? std::atoi(field) : 0;
        if (rate > 0 && rate != session.baud) port_set_baud(rate);
        frame = colon + 1;
    }
    // A frame that gives no data bits a line can carry leaves the frame alone
    // rather than asking the driver for an impossible one in mid-dial.
    if (frame[0] < '5' || frame[0] > '8') return 1;
    const int bits = frame[0] - '0';
    const char p = frame[0] ? frame[1] : 0;
    const int parity = p == 'E' ? 2 : p == 'O' ? 1 : p == 'M' ? 3 : p == 'S' ? 4 : 0;
    const int stop = (frame[0] && frame[1] && frame[2] == '2') ? 2 : 0;
    if (bits == session.bits && parity == session.parity && stop == session.stop) return 1;
    return config_port(bits, parity, stop);
}

// ------------------------------------------------------------ result codes --

DialOutcome dial_outcome(int code, int port_baud) {
    static constexpr struct {
        int code, rate;
    } kRated[] = {{1, 300},   {5, 1200},  {10, 2400}, {11, 4800}, {12, 9600}, {14, 19200},
                  {20, 300},  {22, 1200}, {23, 2400}, {24, 4800}, {25, 9600}};
    constexpr const char* PLAIN = "Connected at %d Baud";
    constexpr const char* RELIABLE = "Connected at %d Baud (Reliable)";
    constexpr const char* FAST = "Connected at %d Baud (Fast)";
    if (code == 3 || code == 4 || code == 7) return {DialOutcome::Retry, 0, ""};
    if (code == 6) return {DialOutcome::NoDialTone, 0, "No Dial Tone!"};
    for (const auto& r : kRated)
        if (r.code == code) return {DialOutcome::Connected, r.rate, code >= 20 ? RELIABLE : PLAIN};
    if (code == 21) return {DialOutcome::Connected, port_baud, RELIABLE};
    if (code == 50 || (code >= 61 && code <= 73)) return {DialOutcome::Connected, port_baud, FAST};
    return {DialOutcome::Connected, port_baud, PLAIN};
}

// --------------------------------------------------------------- phone book --

std::vector<std::string> read_phone_book(const std::string& path) {
    std::vector<std::string> out;
    std::FILE* f = dosfile::open(path, "r");
    if (!f) return out;
    char line[PHONE_NUMBER_SIZE + 1];
    while (std::fgets(line, sizeof line, f)) {
        std::size_t n = std::strlen(line);
        // Bytes from 0x80 up end a number as blanks and controls do.
        while (n > 0 && (static_cast<unsigned char>(line[n - 1]) <= 0x20 || static_cast<unsigned char>(line[n - 1]) >= 0x80))
            --n;
        out.emplace_back(line, n);
    }
    std::fclose(f);
    return out;
}

// ------------------------------------------------------------- hanging up --

int hangup_dtr() {
    for (int tries = 0; tries < 5; ++tries) {
        set_dtr(0);
        yield_messages(2);
        set_dtr(1);
        yield_messages(4);
        port_flush();
        if (!carrier_present()) return 0;
    }
    return 5;
}

DialerHooks dialer_hooks;

void hangup_modem(ui::Window* main) {
    const bool caret = main && dialer_hooks.hide_caret && dialer_hooks.hide_caret(main);
    drain_input();
    yield_messages(2);  // the guard time before the escape
    send_paced("+++");
    yield_messages(6);  // and after it

    // The modem's answer to the escape. A modem that said nothing at all is
    // taken to have no call to hang up.
    bool answered = false, any = false;
    for (int quiet = 0; quiet < 13 && !answered;) {
        if (!port_pending()) {
            yield_messages(1);
            ++quiet;
            continue;
        }
        for (int b; (b = read_byte()) >= 0;) {
            any = true;
            if ((b & 0x7F) == '\r') answered = true;
        }
        quiet = 0;
    }
    if (answered || any) {
        send_paced("ATH^M");
        yield_messages(1);
        // The answer to ATH: a modem that echoes sends "A" first, and its
        // echo's carriage return comes before the result's.
        bool echoes = false, done = false, result_line = false;
        for (int quiet = 0; quiet < 9 && !done && !result_line;) {
            if (!port_pending()) {
                yield_messages(1);
                ++quiet;
                continue;
            }
            for (int b; !done && !result_line && (b = read_byte()) >= 0;) {
                if ((b & 0x7F) == 'A') echoes = true;
                if ((b & 0x7F) == '\r') {
                    if (echoes)
                        result_line = true;
                    else
                        done = true;
                }
            }
            quiet = 0;
        }
        if (!done) {
            for (int quiet = 0; quiet < 21 && !done;) {
                if (!port_pending()) {
                    yield_messages(1);
                    ++quiet;
                    continue;
                }
                for (int b; !done && (b = read_byte()) >= 0;)
                    if ((b & 0x7F) == '\r') done = true;
                quiet = 0;
            }
        }
    }
    if (caret && dialer_hooks.show_caret) dialer_hooks.show_caret(main);
}
