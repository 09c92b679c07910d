// NRK.INI: where it is found, defaults, and how each value is understood.
#include <gtest/gtest.h>

#include "config/session.h"
#include "settings/settings.h"
#include "support/tempdir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Reads `ini` (or no file at all when null) as the program's settings.
void read_from(const TempDir& dir, const char* ini) {
    // No file of this name is created, so a null ini leaves NRK_INI pointing at nothing that can
    // be read.
    std::string path = dir / "none.ini";
    if (ini) path = dir.write("nrk.ini", ini);
    ScopedEnv env("NRK_INI", path);
    read_settings();
}

TEST(Settings, NoFileGivesEveryDefault) {
    TempDir dir;
    // Values other than the defaults go in first, which shows that reading resets old settings and
    // does not only fill in what is missing.
    settings.hello = 0;
    settings.dialprefix = "left over";
    session.modem_init = "ATZ";
    read_from(dir, nullptr);
    EXPECT_EQ(settings.hello, 1);
    EXPECT_EQ(settings.keyboard_type, 0);
    EXPECT_EQ(settings.numlock_unlocked, 0);
    EXPECT_EQ(settings.keypad_ibm, 0);
    EXPECT_EQ(settings.ctrl_space_nul, 0);
    EXPECT_EQ(settings.printer_port, "LPT1");
    EXPECT_EQ(settings.printer_init, "");
    EXPECT_DOUBLE_EQ(settings.break_secs, 0.5);
    EXPECT_EQ(settings.select_on_load, 1);
    EXPECT_EQ(settings.hangup, 0);
    EXPECT_EQ(settings.modem_reset, "");
    EXPECT_EQ(settings.modem_init, "");
    // Reading the settings also replaces the session's current init string, so the ATZ stored
    // above is gone.
    EXPECT_EQ(session.modem_init, "");
    EXPECT_EQ(settings.dialprefix, "");
    EXPECT_EQ(settings.dialsuffix, "");
    EXPECT_EQ(settings.phone_book, "");
    EXPECT_EQ(settings.download_dir, "");
    // COM numbers start at 1 and the device names at 0, so com[4] is ttyS3.
    EXPECT_EQ(settings.com[1], "/dev/ttyS0");
    EXPECT_EQ(settings.com[4], "/dev/ttyS3");
}

struct Case {
    const char* ini;
    // A pointer to member lets one loop check a different int setting in each row.
    int Settings::*field;
    int expected;
};

TEST(Settings, WordsAreComparedWithoutRegardToCase) {
    // The case of letters is ignored, in section names too, but the word must be the exact one for
    // its key: "no" does not turn hello off, and "unlocked" is not "unlock". An unknown word gives
    // the default.
    const Case cases[] = {
        {"[Norlek]\nhello=OFF\n", &Settings::hello, 0},
        {"[norlek]\nHELLO=Off\n", &Settings::hello, 0},
        {"[Norlek]\nhello=no\n", &Settings::hello, 1},  // only "off" turns it off
        {"[Norlek]\nselect_on_load=No\n", &Settings::select_on_load, 0},
        {"[Norlek]\nselect_on_load=off\n", &Settings::select_on_load, 1},
        {"[Norlek]\nkeyboard=UnEnhanced\n", &Settings::keyboard_type, 1},
        {"[Norlek]\nkeyboard=LK250\n", &Settings::keyboard_type, 2},
        {"[Norlek]\nkeyboard=pc\n", &Settings::keyboard_type, 0},
        {"[Norlek]\nnl_mode=UNLOCK\n", &Settings::numlock_unlocked, 1},
        {"[Norlek]\nnl_mode=unlocked\n", &Settings::numlock_unlocked, 0},
        {"[Norlek]\nkeypad=ibm\n", &Settings::keypad_ibm, 1},
        {"[Norlek]\nctrl_space=NUL\n", &Settings::ctrl_space_nul, 1},
        {"[Norlek]\nctrl_space=null\n", &Settings::ctrl_space_nul, 0},
        {"[Norlek]\nhangup=Software\n", &Settings::hangup, 1},
        {"[Norlek]\nhangup=soft\n", &Settings::hangup, 0},
        {"[Norlek]\nhangup=\n", &Settings::hangup, 0},
        {"[Other]\nhello=off\n", &Settings::hello, 1},  // another section does not count
    };
    TempDir dir;
    for (const Case& c : cases) {
        // The file is replaced and read anew for each row. Rows that expect a default after one
        // that changed the same setting also show that nothing carries over.
        read_from(dir, c.ini);
        // The dot binds tighter than .*, so this reads c.field first and then applies it to
        // settings.
        EXPECT_EQ(settings.*c.field, c.expected) << c.ini;
    }
}

TEST(Settings, BreakSecondsIsReadAsANumber) {
    // A leading number counts and the rest is dropped, so "1.5s" gives 1.5. Text without a number
    // gives the default 0.5, and so does "nan", although C's strtod would accept it.
    const struct {
        const char* value;
        double secs;
    } cases[] = {{"0.25", 0.25}, {".25", 0.25}, {"2", 2.0}, {"1.5s", 1.5}, {"abc", 0.5}, {"", 0.5}, {"nan", 0.5}};
    TempDir dir;
    for (const auto& c : cases) {
        // The temporary string lives until the call has returned, so the pointer from c_str()
        // stays valid throughout the read.
        read_from(dir, ("[Norlek]\nbreak_secs=" + std::string(c.value) + "\n").c_str());
        EXPECT_DOUBLE_EQ(settings.break_secs, c.secs) << c.value;
    }
}

TEST(Settings, StringsAreCopiedAndCutToTheirFields) {
    TempDir dir;
    // The input also covers a comment line, CR LF ends and blanks around "=", none of which may
    // end up in a value.
    read_from(dir,
              "; installation\r\n[Norlek]\r\n"
              "printerport = /tmp/printer.out\r\n"
              "modem_init=AT&F E0 V0\r\n"
              "dialprefix=ATDT\r\n"
              "dialsuffix=123456789012\r\n"
              "phone_book=PHONE.TXT\r\n"
              "download_dir=/srv/down\r\n"
              "com2=exec:/bin/cat\r\n");
    EXPECT_EQ(settings.printer_port, "/tmp/printer.");  // 14 bytes with its NUL
    EXPECT_EQ(settings.modem_init, "AT&F E0 V0");
    EXPECT_EQ(session.modem_init, "AT&F E0 V0");  // the current init string starts as the default
    EXPECT_EQ(settings.dialprefix, "ATDT");
    // Twelve digits are given and the first eight are kept.
    EXPECT_EQ(settings.dialsuffix, "12345678");
    EXPECT_EQ(settings.phone_book, "PHONE.TXT");
    EXPECT_EQ(settings.download_dir, "/srv/down");
    // Only com2 is named in the file, so com1 keeps its default.
    EXPECT_EQ(settings.com[1], "/dev/ttyS0");
    EXPECT_EQ(settings.com[2], "exec:/bin/cat");
}

TEST(Settings, FileIsFoundInTheCurrentDirectoryInAnyCase) {
    TempDir dir;
    dir.write("Nrk.Ini", "[Norlek]\nhello=off\n");
    std::string home = dir / "home";
    // HOME points into the temporary folder and NRK_INI is removed, so the search itself is tested
    // and no real user file can be picked up.
    ScopedEnv h("HOME", home);
    ::unsetenv("NRK_INI");
    // The current directory belongs to the whole process, so it is saved here and put back at the
    // end, before the temporary folder goes out of scope.
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // The path carries the name as it is spelled on disk, not the usual capitals.
    EXPECT_EQ(settings_file_path(), "Nrk.Ini");
    read_settings();
    EXPECT_EQ(settings.hello, 0);
    // Without one there, the user's configuration folder.
    std::filesystem::remove(dir / "Nrk.Ini");
    dir.write("home/.config/norlek/NRK.INI", "[Norlek]\nkeypad=IBM\n");
    EXPECT_EQ(settings_file_path(), home + "/.config/norlek/NRK.INI");
    read_settings();
    EXPECT_EQ(settings.keypad_ibm, 1);
    // The second file does not mention hello, so the "off" from the first one must have gone back
    // to the default.
    EXPECT_EQ(settings.hello, 1);
    std::filesystem::current_path(cwd);
}

}  // namespace
