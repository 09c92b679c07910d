// Arbitrary NRK.INI files into the settings reader: every value within its
// field, every COM port standing for something, a break of a sane length,
// and the same file read twice gives the same settings.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "comm/port.h"
#include "config/session.h"
#include "platform/serial.h"
#include "settings/settings.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

std::string g_dir, g_file;

void remove_dir() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

bool same(const Settings& a, const Settings& b) {
    for (int i = 1; i <= 4; ++i)
        if (a.com[i] != b.com[i] || a.com_named[i] != b.com_named[i]) return false;
    return a.hello == b.hello && a.keyboard_type == b.keyboard_type && a.numlock_unlocked == b.numlock_unlocked &&
           a.keypad_ibm == b.keypad_ibm && a.ctrl_space_nul == b.ctrl_space_nul && a.printer_port == b.printer_port && a.printer_init == b.printer_init &&
           (a.break_secs == b.break_secs || (std::isnan(a.break_secs) && std::isnan(b.break_secs))) &&
           a.select_on_load == b.select_on_load && a.modem_reset == b.modem_reset && a.modem_init == b.modem_init &&
           a.dialprefix == b.dialprefix && a.dialsuffix == b.dialsuffix && a.hangup == b.hangup &&
           a.phone_book == b.phone_book && a.download_dir == b.download_dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/nrk-fuzz-settings-XXXXXX";
    check(::mkdtemp(tmpl) != nullptr);
    g_dir = tmpl;
    g_file = g_dir + "/NRK.INI";
    std::atexit(remove_dir);
    setenv("NRK_INI", g_file.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(g_file.c_str(), "wb");
    check(f != nullptr);
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    read_settings();
    const Settings first = settings;

    check(settings.hello == 0 || settings.hello == 1);
    check(settings.keyboard_type >= 0 && settings.keyboard_type <= 2);
    check(settings.printer_init.size() < 64 && settings.modem_reset.size() < 33 && settings.modem_init.size() < 64);
    check(settings.dialprefix.size() < 33 && settings.dialsuffix.size() < 9 && settings.phone_book.size() < 64);
    check(settings.download_dir.size() < 256);
    check(session.modem_init == settings.modem_init);
    check(std::isfinite(settings.break_secs));
    const int brk = break_length_ms(settings.break_secs);
    check(brk >= 0 && brk <= BREAK_MAX_MS);
    for (int i = 1; i <= 4; ++i) {
        check(!settings.com[i].empty() && settings.com[i].size() < 1024);
        // Looked at, never opened: a file may name any device of the machine.
        serial::is_system_console(settings.com[i]);
    }

    read_settings();
    check(same(first, settings));
    return 0;
}
