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
#include <filesystem>
#include <string>

#include "config/session.h"
#include "keyboard/keyboard.h"
#include "platform/testmode.h"
#include "platform/ui.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

std::string g_dir, g_file, g_out;

void remove_dir() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::init(*argc, *argv);
    ui::test::enable(true);
    // One folder for the run's files, gone when the run ends.
    char name[] = "/tmp/nrk-fuzz-keymap-XXXXXX";
    check(::mkdtemp(name) != nullptr);
    g_dir = name;
    g_file = g_dir + "/in.km";
    g_out = g_dir + "/out.km";
    std::atexit(remove_dir);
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
    // Written to a file of its own: saving never writes over a file that is
    // not a key map, as the input may well not be.
    std::remove(g_out.c_str());
    session.keymap_file = g_out;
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
