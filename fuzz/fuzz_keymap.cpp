// Arbitrary key-map files into the reader: every definition it keeps is a
// string of at most 20 characters without control characters, and what the
// writer makes of the map reads back to the same map, but for spaces at the
// start of a definition (which the reader skips: a definition that began
// with control characters can keep a space it had behind them).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/session.h"
#include "keyboard/keyboard.h"
#include "platform/testmode.h"
#include "platform/ui.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

std::string g_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::init(*argc, *argv);
    ui::test::enable(true);
    char name[] = "/tmp/nrk-fuzz-keymap-XXXXXX";
    int fd = mkstemp(name);
    check(fd >= 0);
    ::close(fd);
    g_file = name;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(g_file.c_str(), "wb");
    check(f != nullptr);
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    session.keymap_file = g_file;
    keyboard.reset();
    check(load_keymap() == 1);
    static char first[KEY_DEFS][KEY_DEF_SIZE];
    for (int i = 0; i < KEY_DEFS; ++i) {
        const char* d = keyboard.key_defs[i];
        std::size_t n = strnlen(d, KEY_DEF_SIZE);
        check(n <= static_cast<std::size_t>(KEY_DEF_READ_MAX));
        for (std::size_t k = 0; k < n; ++k) check(static_cast<unsigned char>(d[k]) >= 0x20 && d[k] != 0x7F);
    }
    std::memcpy(first, keyboard.key_defs, sizeof first);
    check(save_keymap() == 1);
    keyboard.reset();
    check(load_keymap() == 1);
    for (int i = 0; i < KEY_DEFS; ++i) {
        const char* d = first[i];
        while (*d == ' ') ++d;
        check(std::strcmp(d, keyboard.key_defs[i]) == 0);
    }
    return 0;
}
