// What the terminal sends on its own: identification and status replies, and
// the user-defined keys a host loads with a device control string.
#include <cstdio>
#include <cstring>

#include "term/dispatch.h"

namespace {

void send_reply(const char* text) {
    char reply[64];
    std::snprintf(reply, sizeof reply, "%s%s", term.csi_prefix, text);
    if (host_output.send) host_output.send(reply);
}

}  // namespace

void reply_primary_da() {
    if (term.term_level == LEVEL_VT200)
        send_reply("?62;1;2;6;8;9c");
    else
        send_reply("?1;2c");
}

void reply_secondary_da() { send_reply(">1;10;0c"); }

void reply_status(int request, bool dec_private) {
    if (!dec_private) {
        if (request == 5) {
            send_reply("0n");
        } else if (request == 6) {
            char pos[32];
            // In origin mode the line counts from the top margin, as the
            // cursor's addressing does.
            const int row = term.origin_mode ? term.cursor_row - term.scroll_top : term.cursor_row;
            std::snprintf(pos, sizeof pos, "%d;%dR", row + 1, term.cursor_col + 1);
            send_reply(pos);
        }
        return;
    }
    switch (request) {
    case 15: send_reply("?10n"); break;
    case 25: {
        bool locked = false;
        for (const UdkEntry& k : term.udk_table) locked = locked || k.lock;
        send_reply(locked ? "?21n" : "?20n");
        break;
    }
    case 26: send_reply("?27;1n"); break;
    default: break;
    }
}

namespace {

// Pc and Pl are read from the start of the string only.
constexpr int UDK_HEADER_BYTES = 7;
constexpr int UDK_KEY_DIGITS = 7;

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

int hex_value(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Stores one definition (the hex text of one key) when there is room.
void define_key(UdkEntry& key, const std::uint8_t* text, int len, int lock_after) {
    if (key.lock) return;
    std::uint8_t bytes[UDK_TEXT_MAX / 2];
    int n = 0;
    for (int k = 0; k + 1 < len; k += 2) {
        const int hi = hex_value(text[k]), lo = hex_value(text[k + 1]);
        if (hi < 0 || lo < 0) continue;
        bytes[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    const int old = static_cast<int>(std::strlen(key.text));
    const int others = term.udk_total - old > 0 ? term.udk_total - old : 0;
    const int total = n + others;
    if (total >= UDK_TOTAL_LIMIT) return;
    std::memcpy(key.text, bytes, n);
    key.text[n] = 0;
    term.udk_total = total;
    if (lock_after) key.lock = 1;
}

}  // namespace

void load_udks(std::uint8_t* buf) {
    buf[DCS_MAX] = 0;
    const int len = static_cast<int>(std::strlen(reinterpret_cast<const char*>(buf)));

    // The string must be "Pc ; Pl | ..." and not a font load ("{" after the
    // parameters). Either parameter may be omitted, with or without its ";"
    // ("|...", "0|..."): an omitted parameter is 0.
    int bar = -1;
    for (int k = 0; k < len && bar < 0; ++k) {
        if (buf[k] == '{') return;
        if (buf[k] == '|') bar = k;
    }
    if (bar < 0) return;

    int pc = 0, pl = 0;
    bool after_semicolon = false;
    for (int k = 0; k < len && k < UDK_HEADER_BYTES && k < bar; ++k) {
        if (buf[k] == ';' && !after_semicolon) {
            after_semicolon = true;
        } else if (is_digit(buf[k])) {
            int& v = after_semicolon ? pl : pc;
            if (v < 10000) v = v * 10 + (buf[k] - '0');
        }
    }
    if (pc == 0) {
        for (UdkEntry& key : term.udk_table) {
            key.text[0] = 0;
            key.lock = 0;
        }
        term.udk_total = 0;
    }

    int k = bar + 1;
    while (k < len) {
        int number = 0, digits = 0;
        while (k < len && buf[k] != '/') {
            if (is_digit(buf[k]) && digits < UDK_KEY_DIGITS) {
                number = number * 10 + (buf[k] - '0');
                ++digits;
            }
            ++k;
        }
        if (k >= len) break;
        ++k;  // the "/"
        const int index = udk_index(number);
        const int start = k;
        while (k < len && buf[k] != ';') ++k;
        if (index >= 0) {
            const int text_len = k - start < UDK_TEXT_MAX ? k - start : UDK_TEXT_MAX;
            define_key(term.udk_table[index], buf + start, text_len, pl == 0);
        }
        if (k >= len) break;
        ++k;  // the ";"
    }
    term.seq_state = SEQ_GROUND;
}
