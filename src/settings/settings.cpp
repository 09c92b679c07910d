// NRK.INI: the settings of this installation, read once at start-up.
#include "settings/settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/dosfile.h"
#include "platform/profile.h"
#include "settings/session.h"

Settings settings;

namespace {

constexpr const char* SECTION = "Norlek";
constexpr int VALUE_SIZE = 81;   // every value is read into 80 characters
constexpr int PORT_SIZE = 1024;  // what a COM name or the printer stands for may be a long command

bool is(const std::string& value, const char* word) {
    std::size_t n = std::char_traits<char>::length(word);
    if (value.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != std::tolower(static_cast<unsigned char>(word[i]))) return false;
    return true;
}

// Values longer than the program's field are cut to it.
std::string fit(std::string s, std::size_t capacity) {
    if (s.size() > capacity - 1) s.resize(capacity - 1);
    return s;
}

}  // namespace

std::string settings_file_path() {
    if (const char* env = std::getenv("NRK_INI"); env && *env) {
        auto r = dosfile::resolve(env);
        return r && !dosfile::is_directory(*r) ? *r : std::string();
    }
    if (auto r = dosfile::resolve("NRK.INI"); r && !dosfile::is_directory(*r)) return *r;
    if (const char* home = std::getenv("HOME"); home && *home) {
        if (auto r = dosfile::resolve(std::string(home) + "/.config/norlek/NRK.INI"); r && !dosfile::is_directory(*r)) return *r;
    }
    return {};
}

void read_settings() {
    settings.reset();
    session.modem_init.clear();
    const std::string file = settings_file_path();
    auto get = [&](const char* key, const char* def) {
        return file.empty() ? std::string(def) : profile::get_string(file, SECTION, key, def, VALUE_SIZE);
    };

    settings.hello = is(get("hello", "on"), "off") ? 0 : 1;
    std::string kb = get("keyboard", "enhanced");
    settings.keyboard_type = is(kb, "unenhanced") ? 1 : is(kb, "lk250") ? 2 : 0;
    if (is(get("nl_mode", "lock"), "unlock")) settings.numlock_unlocked = 1;
    settings.keypad_ibm = is(get("keypad", "DEC"), "IBM") ? 1 : 0;
    settings.ctrl_space_nul = is(get("ctrl_space", "space"), "nul") ? 1 : 0;
    settings.primary_selection = is(get("primary", "off"), "on") ? 1 : 0;
    // Cut short, a printer's name would be another file's: it is taken whole.
    settings.printer_port = file.empty() ? std::string("LPT1")
                                         : profile::get_string(file, SECTION, "printerport", "LPT1", PORT_SIZE);
    if (std::string v = get("printer_init", ""); !v.empty()) settings.printer_init = fit(v, 64);

    float secs = 0;
    std::string bs = get("break_secs", ".50");
    if (std::sscanf(bs.c_str(), "%f", &secs) == 1 && std::isfinite(secs))
        settings.break_secs = secs;
    else
        settings.break_secs = 0.5;

    settings.select_on_load = is(get("select_on_load", "yes"), "no") ? 0 : 1;
    settings.modem_reset = fit(get("modem_reset", ""), 33);
    settings.modem_init = fit(get("modem_init", ""), 64);
    session.modem_init = settings.modem_init;  // the current init string starts as the program default
    settings.dialprefix = fit(get("dialprefix", ""), 33);
    settings.dialsuffix = fit(get("dialsuffix", ""), 9);
    settings.hangup = is(get("hangup", "hardware"), "software") ? 1 : 0;
    settings.phone_book = fit(get("phone_book", ""), 64);
    settings.download_dir = fit(get("download_dir", ""), 256);
    settings.script_where = is(get("script_where", "off"), "on") ? 1 : 0;

    if (std::string v = get("redial_wait", ""); !v.empty()) settings.redial_wait = std::max(0, std::atoi(v.c_str()));
    if (!file.empty()) settings.modem_numbers = profile::get_section(file, "Modem");

    for (int i = 1; i <= 4; ++i) {
        std::string key = "com" + std::to_string(i);
        std::string def = "/dev/ttyS" + std::to_string(i - 1);
        std::string v = file.empty() ? std::string() : profile::get_string(file, SECTION, key, "", PORT_SIZE);
        settings.com[i] = v.empty() ? def : v;
        settings.com_named[i] = !v.empty();
    }
}
