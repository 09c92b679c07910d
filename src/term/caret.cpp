// Caret notation.
#include "term/caret.h"

int caret_decode(std::uint8_t* out, const char* text) {
    int n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    auto octal = [](unsigned char c) { return c >= '0' && c <= '7'; };
    while (*p) {
        unsigned char c = *p++;
        if (c == '^') {
            if (*p == 0) break;
            unsigned char d = *p++;
            if (d == '^') {
                out[n++] = '^';
                continue;
            }
            if (d >= 'a' && d <= 'z') d = static_cast<unsigned char>(d - 'a' + 'A');
            if (d >= 0x40 && d <= 0x5F) out[n++] = static_cast<std::uint8_t>(d & 0x1F);
        } else if (c == '\\') {
            if (*p == '\\') {
                out[n++] = '\\';
                ++p;
            } else if (octal(p[0]) && octal(p[1]) && octal(p[2])) {
                out[n++] = static_cast<std::uint8_t>(((p[0] - '0') << 6) | ((p[1] - '0') << 3) | (p[2] - '0'));
                p += 3;
            } else {
                out[n++] = '\\';
            }
        } else {
            out[n++] = c;
        }
    }
    return n;
}
