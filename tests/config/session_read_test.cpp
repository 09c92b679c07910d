// Reading session files: the line rules, each key's reading rule, what a load
// resets, and what happens at its end.
#include <cstring>

#include "config/session_fixture.h"

namespace {

// One file and the number it must leave in one setting.
struct IntCase {
    const char* what;
    const char* file;
    int (*got)();
    int want;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << c.what; }

class ReadInt : public SessionTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(ReadInt, LeavesTheSetting) {
    load(GetParam().file);
    EXPECT_EQ(GetParam().got(), GetParam().want) << "file: " << GetParam().file;
}

int baud() { return session.baud; }
int bits() { return session.bits; }
int stop() { return session.stop; }
int flow() { return session.flow; }
int parity() { return session.parity; }
int port_number() { return session.port; }
int protocol() { return session.protocol; }
int kerm_mode() { return session.kerm_mode; }
int autobaud() { return session.autobaud; }
int blocksize() { return session.blocksize; }
int dial_tries() { return session.dial_tries; }
int dial_timeout() { return session.dial_timeout; }
int level() { return term.term_level; }
int backspace() { return term.backspace_code; }
int echo() { return term.local_echo; }
int bell() { return term.bell_audible; }
int wrap() { return term.auto_wrap; }
int smooth() { return term.smooth_scroll; }
int charset() { return term.charset_mode; }
int small_font() { return term.small_font; }
int winpos_x() { return session.winpos_x; }
int winpos_y() { return session.winpos_y; }
int rows() { return display.requested_rows; }
int height_mode() { return display.requested_height_mode; }
int confirm() { return session.download_confirm; }
int zauto() { return term.zmodem_auto; }
int keypad() { return term.keypad_mode; }
int cursor_keys() { return term.cursor_key_mode; }
int screen_mode() { return session.requested_screen_mode; }
int dial_on_load() { return session.dial_on_load; }
int kerm_bits() { return session.kerm_data_bits; }
int kerm_stop() { return session.kerm_stop_bits; }
int kerm_parity() { return session.kerm_parity; }

const IntCase kLineRules[] = {
    {"blanks around the key and '=' and a mixed-case key", "  BaUd  =   9600\n", baud, 9600},
    {"tab and carriage return dropped anywhere", "ba\tud=96\r00\r\n", baud, 9600},
    {"bytes from 0x80 dropped anywhere", "ba\xe1ud=96\xff" "00\n", baud, 9600},
    {"last line without a line feed", "bits=8\nbits=7", bits, 7},
    {"comment with ';'", ";baud=9600\n", baud, 2400},
    {"comment with '/'", "/baud=9600\n", baud, 2400},
    {"line without '='", "baud 9600\n", baud, 2400},
    {"unknown key", "speed=9600\n", baud, 2400},
    {"key longer than 20 characters", "baudxxxxxxxxxxxxxxxxxxxxxxx=9600\n", baud, 2400},
    {"empty key", "=9600\nbaud\n", baud, 2400},
    {"a later '=' belongs to the value", "baud==9600\n", baud, 1200},
    {"lines after a line with an empty key still count", "\n\nbaud=4800\n", baud, 4800},
};
INSTANTIATE_TEST_SUITE_P(Lines, ReadInt, ::testing::ValuesIn(kLineRules));

const IntCase kNumbers[] = {
    {"baud 19200 stays", "baud=19200", baud, 19200},
    {"baud between 19200 and 38400", "baud=38399", baud, 19200},
    {"baud 38400 of an old file means 38400", "baud=38400", baud, 38400},
    {"baud 57600 stays", "baud=57600", baud, 57600},
    {"baud 115200 stays", "baud=115200", baud, 115200},
    {"baud 230400 stays", "baud=230400", baud, 230400},
    {"baud 460800 stays", "baud=460800", baud, 460800},
    {"baud 921600 stays", "baud=921600", baud, 921600},
    {"baud between fast rates falls to 19200 as before", "baud=100000", baud, 19200},
    {"baud near a fast rate is not that rate", "baud=115201", baud, 19200},
    {"baud above every rate", "baud=2000000", baud, 19200},
    {"baud 300", "baud=300", baud, 1200},
    {"baud not a number", "baud=fast", baud, 1200},
    {"baud 2400 stays", "baud=2400", baud, 2400},
    {"baud just below 4800", "baud=4799", baud, 2400},
    {"baud just below 9600", "baud=9599", baud, 4800},
    {"baud just below 19200", "baud=19199", baud, 9600},
    {"baud with sign and trailing text", "baud=+4800bps", baud, 4800},
    {"dial_tries below 1", "dial_tries=0", dial_tries, 5},
    {"dialmax is dial_tries", "dialmax=12", dial_tries, 12},
    {"dialwait is dial_timeout, below 15", "dialwait=3", dial_timeout, 15},
    {"dial_timeout", "dial_timeout=60", dial_timeout, 60},
    {"blocksize 1", "blocksize=1", blocksize, 128},
    {"blocksize 1023", "blocksize=1023", blocksize, 128},
    {"blocksize 1024", "blocksize=1024", blocksize, 1024},
    {"blocksize 5000", "blocksize=5000", blocksize, 1024},
    {"blocksize negative stays", "blocksize=-5", blocksize, -5},
    {"winpos x", "winpos=120,45", winpos_x, 120},
    {"winpos y", "winpos=120,45", winpos_y, 45},
    {"winpos skips other characters", "winpos=x1y2, -7", winpos_x, 12},
    {"winpos skips other characters in y", "winpos=x1y2, -7", winpos_y, 7},
    {"winpos without x digits keeps x", "winpos=,30", winpos_x, 10},
    {"winpos without a comma sets only x", "winpos=55", winpos_x, 55},
    {"winpos without a comma keeps y", "winpos=55", winpos_y, 10},
    {"winpos with five digits keeps that coordinate", "winpos=12345,6", winpos_x, 10},
    {"winpos with five digits in x still takes y", "winpos=12345,6", winpos_y, 6},
};
INSTANTIATE_TEST_SUITE_P(Numbers, ReadInt, ::testing::ValuesIn(kNumbers));

const IntCase kWords[] = {
    {"bits 9", "bits=9", bits, 8},
    {"bits empty", "bits=7\nbits=", bits, 8},
    {"bits 7 by first character", "bits=7bit", bits, 7},
    {"stop 1.5", "stop=2\nstop=1.5", stop, 0},
    {"stop 2", "stop=2", stop, 2},
    {"stop 3 ignored", "stop=2\nstop=3", stop, 2},
    {"flow Hardware ignored", "flow=none\nflow=Hardware", flow, 2},
    {"flow c", "flow=cts", flow, 1},
    {"flow X", "flow=none\nflow=XON", flow, 0},
    {"parity Even", "parity=Even", parity, 2},
    {"parity space", "parity=space", parity, 4},
    {"parity mark", "parity=MARK", parity, 3},
    {"parity unknown ignored", "parity=odd\nparity=bogus", parity, 1},
    {"port 3", "port=3", port_number, 3},
    {"port 5 ignored", "port=2\nport=5", port_number, 2},
    {"port COM2 ignored", "port=COM2", port_number, 1},
    {"protocol lower-case z", "protocol=zmodem", protocol, 3},
    {"protocol empty", "protocol=Kermit\nprotocol=", protocol, -1},
    {"protocol K", "protocol=Kermit", protocol, 0},
    {"protocol Y by first character", "protocol=ymodem-g", protocol, 2},
    {"protocol unknown", "protocol=X\nprotocol=B-Plus", protocol, -1},
    {"kerm_mode ASCII ignored", "kerm_mode=text\nkerm_mode=ASCII", kerm_mode, 0},
    {"kerm_mode ASCII ignored from binary", "kerm_mode=ASCII", kerm_mode, 1},
    {"kerm_mode text", "kerm_mode=text", kerm_mode, 0},
    {"kerm_mode BINARY", "kerm_mode=ascii\nkerm_mode=BINARY", kerm_mode, 1},
    {"autobaud YES ignored", "autobaud=off\nautobaud=YES", autobaud, 0},
    {"autobaud yes", "autobaud=off\nautobaud=yes", autobaud, 1},
    {"autobaud On", "autobaud=off\nautobaud=On", autobaud, 1},
    {"autobaud NO", "autobaud=NO", autobaud, 0},
    {"terminal vt100", "terminal=vt100", level, LEVEL_VT100},
    {"terminal 52", "terminal=52", level, LEVEL_VT52},
    {"terminal 200", "terminal=52\nterminal=200", level, LEVEL_VT200},
    {"terminal VT320 ignored", "terminal=52\nterminal=VT320", level, LEVEL_VT52},
    {"backsp bs", "backsp=bs", backspace, 8},
    {"backsp DEL", "backsp=bs\nbacksp=DEL", backspace, 127},
    {"backsp other ignored", "backsp=bs\nbacksp=^H", backspace, 8},
    {"echo On", "echo=On", echo, 1},
    {"bell off", "bell=off", bell, 0},
    {"wrap off", "wrap=OFF", wrap, 0},
    {"scroll smooth", "scroll=Smooth", smooth, 1},
    {"scroll other", "scroll=smooth\nscroll=jump", smooth, 0},
    {"charset IBM", "charset=ibm", charset, CHARSET_IBM},
    {"charset TERMINAL", "charset=Terminal", charset, CHARSET_TERMINAL},
    {"charset unknown ignored", "charset=ANSI\ncharset=EBCDIC", charset, CHARSET_ANSI},
    {"font_size after DEC", "charset=dec\nfont_size=small", small_font, 1},
    {"font_size after IBM ignored", "charset=IBM\nfont_size=SMALL", small_font, 0},
    {"font_size after IBM then DEC", "charset=IBM\ncharset=DEC\nfont_size=SMALL", small_font, 1},
    {"a later charset drops the small font", "font_size=SMALL\ncharset=ANSI", small_font, 0},
    {"win_height tall rows", "win_height=tall", rows, 60},
    {"win_height tall mode", "win_height=TALL", height_mode, 2},
    {"win_height short", "win_height=short", rows, 12},
    {"win_height unknown ignored", "win_height=short\nwin_height=huge", rows, 12},
    {"screen inverse", "screen=inverse", screen_mode, 1},
    {"download_confirm no", "download_confirm=NO", confirm, 0},
    {"zauto off", "zauto=off", zauto, 0},
    {"numeric_keypad application", "numeric_keypad=Application", keypad, 1},
    {"cursor_keypad application", "cursor_keypad=application", cursor_keys, 1},
    {"dial_on_load yes", "dial_on_load=yes", dial_on_load, 1},
    {"kerm_data_bits 7", "kerm_data_bits=7", kerm_bits, 7},
    {"kerm_data_bits 9 ignored: takes bits", "bits=7\nkerm_data_bits=9", kerm_bits, 7},
    {"kerm_stop_bits 2", "kerm_stop_bits=2", kerm_stop, 2},
    {"kerm_stop_bits unset: takes stop", "stop=2", kerm_stop, 2},
    {"kerm_parity mark", "kerm_parity=mark", kerm_parity, 3},
    {"kerm_parity unset: takes parity", "parity=even", kerm_parity, 2},
};
INSTANTIATE_TEST_SUITE_P(Words, ReadInt, ::testing::ValuesIn(kWords));

// One file and the text it must leave in one setting.
struct TextCase {
    const char* what;
    const char* file;
    std::string (*got)();
    const char* want;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }

class ReadText : public SessionTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ReadText, LeavesTheSetting) {
    load(GetParam().file);
    EXPECT_EQ(GetParam().got(), GetParam().want) << "file: " << GetParam().file;
}

std::string name() { return session.name; }
std::string login() { return session.login; }
std::string answerback() { return term.answerback; }
std::string modem_init() { return session.modem_init; }
std::string download_cmd() { return session.download_cmd; }
std::string session_log() { return session.session_log; }
std::string keymap() { return session.keymap_file; }
std::string fg() { return display.fg_name; }
std::string bg() { return display.bg_name; }
std::string bold() { return display.bold_name; }

const TextCase kTexts[] = {
    {"leading blanks skipped, trailing blanks kept", "name=   My Host  ", name, "My Host  "},
    {"later '=' kept", "name=a=b", name, "a=b"},
    {"empty name clears", "name=x\nname=", name, ""},
    {"name cut to its field", "name=0123456789012345678901234567890123456789", name, "01234567890123456789012345678901"},
    {"value cut at 63 characters",
     "login=0123456789012345678901234567890123456789012345678901234567890123456789", login,
     "012345678901234567890123456789012345678901234567890123456789012"},
    {"empty answerback ignored", "answerback=hi there\nanswerback=", answerback, "hi there"},
    {"answerback cut to its field", "answerback=0123456789012345678901234567890123456789", answerback,
     "01234567890123456789012345678901"},
    {"empty modem_init ignored", "modem_init=ATZ\nmodem_init=", modem_init, "ATZ"},
    {"download_cmd gains a blank", "download_cmd=sz", download_cmd, "sz "},
    {"empty download_cmd is one blank", "download_cmd=", download_cmd, " "},
    {"download_cmd with blanks of its own", "download_cmd=sz -b ", download_cmd, "sz -b  "},
    {"session_log", "session_log=carrier.log", session_log, "carrier.log"},
    {"keymap", "keymap=my.km", keymap, "my.km"},
    {"keymap empty clears the name", "keymap=my.km\nkeymap=", keymap, ""},
    {"forecolor in upper case", "forecolor=red", fg, "RED"},
    {"forecolor unknown name ignored", "forecolor=purple", fg, "BLACK"},
    {"forecolor numbers out of range ignored", "forecolor=300,0,0", fg, "BLACK"},
    {"forecolor two numbers ignored", "forecolor=1,2", fg, "BLACK"},
    {"forecolor longer than its field ignored", "forecolor=  255,255,255, 0", fg, "BLACK"},
    {"backcolor numbers", "backcolor=0,128,255", bg, "0,128,255"},
    {"boldcolor not checked", "boldcolor=purple", bold, "PURPLE"},
    {"empty boldcolor ignored", "boldcolor=blue\nboldcolor=", bold, "BLUE"},
    {"forecolor then boldcolor", "forecolor=RED\nboldcolor=WHITE", bold, "WHITE"},
    {"forecolor clears an earlier bold name", "forecolor=RED", bold, ""},
};
INSTANTIATE_TEST_SUITE_P(Texts, ReadText, ::testing::ValuesIn(kTexts));

TEST_F(SessionTest, BoldColourFollowsForegroundUntilABoldLineIsRead) {
    display.bold_name = "GREEN";
    display.bold_colour_set = 1;
    load("forecolor=RED\n");
    EXPECT_EQ(display.bold_colour_set, 0);
    EXPECT_EQ(display.bold_colour, gdi::rgb(255, 0, 0));
    EXPECT_EQ(display.fg_colour, gdi::rgb(255, 0, 0));

    load("forecolor=RED\nboldcolor=WHITE\n");
    EXPECT_EQ(display.bold_colour, gdi::rgb(255, 255, 255));
    EXPECT_EQ(display.bold_colour_set, 1);

    // A bold line read first is not undone by a later foreground line.
    load("boldcolor=WHITE\nforecolor=RED\n");
    EXPECT_EQ(display.bold_name, "WHITE");
    EXPECT_EQ(display.bold_colour, gdi::rgb(255, 255, 255));
    EXPECT_EQ(display.fg_colour, gdi::rgb(255, 0, 0));

    load("boldcolor=purple\n");
    EXPECT_EQ(display.bold_colour, gdi::rgb(0, 0, 0));
    EXPECT_EQ(display.bold_colour_set, 1);
}

TEST_F(SessionTest, BackgroundColourLeavesBoldAlone) {
    load("boldcolor=blue\nbackcolor=cyan\n");
    EXPECT_EQ(display.bg_colour, gdi::rgb(0, 255, 255));
    EXPECT_EQ(display.bold_colour, gdi::rgb(0, 0, 255));
    load("backcolor=green\n");
    EXPECT_EQ(display.bold_name, "BLUE") << "nothing in the file touches bold";
}

TEST_F(SessionTest, PhoneLinesWithEmptyValuesAreSkipped) {
    load("phone=555-1234\nphone=\nphone=  555-9876\n");
    EXPECT_EQ(session.phone_count, 2);
    EXPECT_EQ(session.phone_capacity, 10);
    EXPECT_EQ(session.phone_list[0], "555-1234");
    EXPECT_EQ(session.phone_list[1], "555-9876");
}

TEST_F(SessionTest, PhoneListGrowsByTenAndALoadReleasesIt) {
    std::string file;
    for (int i = 0; i < 23; ++i) file += "phone=" + std::to_string(1000 + i) + "\n";
    load(file);
    EXPECT_EQ(session.phone_count, 23);
    EXPECT_EQ(session.phone_capacity, 30);
    EXPECT_EQ(session.phone_list[22], "1022");

    load("name=none\n");
    EXPECT_EQ(session.phone_count, 0);
    EXPECT_EQ(session.phone_capacity, 0);
}

TEST_F(SessionTest, PhoneListOperations) {
    EXPECT_EQ(phone_list_set("1", 0), 0) << "no list yet";
    ASSERT_EQ(phone_list_create(), 1);
    EXPECT_EQ(phone_list_set(std::string(80, '7').c_str(), 0), 1);
    EXPECT_EQ(session.phone_list[0], std::string(63, '7')) << "an entry holds 63 characters";
    EXPECT_EQ(phone_list_set("far", 25), 1);
    EXPECT_EQ(session.phone_capacity, 30);
    EXPECT_EQ(session.phone_list[25], "far");
    EXPECT_EQ(session.phone_list[10], "") << "new entries are empty";
    phone_list_free();
    EXPECT_EQ(session.phone_capacity, 0);
}

TEST_F(SessionTest, ALoadResetsWhatTheFileDoesNotSay) {
    session.name = "old";
    session.login = "old.scr";
    std::strcpy(term.answerback, "old");
    term.bell_audible = 0;
    term.auto_wrap = 0;
    term.local_echo = 1;
    term.smooth_scroll = 1;
    term.charset_mode = CHARSET_IBM;
    term.small_font = 1;
    session.protocol = 2;
    session.blocksize = 1024;
    session.autobaud = 0;
    session.dial_on_load = 1;
    term.zmodem_auto = 0;
    session.download_cmd = "sz ";
    display.requested_height_mode = 2;
    display.requested_rows = 60;
    session.session_log = "c.log";
    session.kerm_data_bits = 7;
    session.kerm_stop_bits = 2;
    session.kerm_parity = 1;
    session.kerm_mode = 0;
    session.download_confirm = 0;
    session.dial_tries = 3;
    session.dial_timeout = 99;
    term.sgr_attr = CELL_BOLD;
    term.single_shift = 2;
    dialer.last_number = "555";
    dialer.dialed_once = 1;
    // Not reset by a load:
    session.baud = 9600;
    session.flow = 2;
    term.backspace_code = 8;
    term.term_level = LEVEL_VT52;
    term.keypad_mode = 1;
    session.winpos_x = 300;
    session.keymap_file = "keep.km";
    session.modem_init = "ATZ";

    int bplus_offs = 0;
    static int* counter;
    counter = &bplus_offs;
    session_hooks.bplus_off = [] { ++*counter; };

    load("; nothing but a comment\n");
    EXPECT_EQ(session.name, "");
    EXPECT_EQ(session.login, "");
    EXPECT_STREQ(term.answerback, "");
    EXPECT_EQ(term.bell_audible, 1);
    EXPECT_EQ(term.auto_wrap, 1);
    EXPECT_EQ(term.local_echo, 0);
    EXPECT_EQ(term.smooth_scroll, 0);
    EXPECT_EQ(term.charset_mode, CHARSET_DEC);
    EXPECT_EQ(term.small_font, 0);
    EXPECT_EQ(session.protocol, -1);
    EXPECT_EQ(session.blocksize, 0);
    EXPECT_EQ(session.autobaud, 1);
    EXPECT_EQ(session.dial_on_load, 0);
    EXPECT_EQ(term.zmodem_auto, 1);
    EXPECT_EQ(session.download_cmd, "");
    EXPECT_EQ(display.requested_height_mode, 0);
    EXPECT_EQ(display.requested_rows, 24);
    EXPECT_EQ(session.session_log, "");
    EXPECT_EQ(session.kerm_mode, 1);
    EXPECT_EQ(session.download_confirm, 1);
    EXPECT_EQ(session.dial_tries, 30);
    EXPECT_EQ(session.dial_timeout, 40);
    EXPECT_EQ(term.sgr_attr, 0);
    EXPECT_EQ(term.single_shift, 0);
    EXPECT_EQ(dialer.last_number, "");
    EXPECT_EQ(dialer.dialed_once, 0);
    EXPECT_EQ(bplus_offs, 1);
    // The Kermit line settings were reset, then took the line's.
    EXPECT_EQ(session.kerm_data_bits, 8);
    EXPECT_EQ(session.kerm_stop_bits, 0);
    EXPECT_EQ(session.kerm_parity, 0);

    EXPECT_EQ(session.baud, 9600);
    EXPECT_EQ(session.flow, 2);
    EXPECT_EQ(term.backspace_code, 8);
    EXPECT_EQ(term.term_level, LEVEL_VT52);
    EXPECT_EQ(term.keypad_mode, 1);
    EXPECT_EQ(session.winpos_x, 300);
    EXPECT_EQ(session.keymap_file, "keep.km");
    EXPECT_EQ(session.modem_init, "ATZ");
}

TEST_F(SessionTest, ScreenModeStartsFromTheCurrentReverseScreen) {
    term.reverse_screen = 1;
    load("name=x\n");
    EXPECT_EQ(session.requested_screen_mode, 1);
    load("screen=normal\n");
    EXPECT_EQ(session.requested_screen_mode, 0);
}

TEST_F(SessionTest, PortStartsFromTheOpenPort) {
    session.port = 1;
    ASSERT_EQ(open_port(nullptr), 1);
    session.port = 3;
    load("name=x\n");
    EXPECT_EQ(session.port, 1);
}

TEST_F(SessionTest, ModemInitAfterTheModemWasInitialised) {
    settings.modem_init = "AT&F";
    // The modem has been set up in this run: a file without its own string
    // brings the program's back.
    session.modem_init = "ATZ";
    dialer.modem_ready = 1;
    load("name=x\n");
    EXPECT_EQ(session.modem_init, "AT&F");
    EXPECT_EQ(dialer.modem_ready, 0);

    // The file's own string wins and the modem must be set up again.
    dialer.modem_ready = 1;
    load("modem_init=ATQ0V0\n");
    EXPECT_EQ(session.modem_init, "ATQ0V0");
    EXPECT_EQ(dialer.modem_ready, 0);

    // Not yet set up: the string from the last session stays.
    session.modem_init = "ATZ";
    load("name=x\n");
    EXPECT_EQ(session.modem_init, "ATZ");

    // The comparison sees case.
    dialer.modem_ready = 1;
    session.modem_init = "at&f";
    load("name=x\n");
    EXPECT_EQ(session.modem_init, "AT&F");
}

std::string key_def(int vk) { return keyboard.key_defs[vk]; }

TEST_F(SessionTest, KeymapLineClearsTheKeysAndTheNamedMapIsLoadedAtTheEnd) {
    dir.write("work.km", "70=work f1\n");
    dir.write("first.km", "71=first f2\n");
    std::strcpy(keyboard.key_defs[0x72], "old");
    load("keymap=first.km\nname=x\nkeymap=WORK.KM\n");
    EXPECT_EQ(session.keymap_file, "WORK.KM");
    EXPECT_EQ(key_def(0x70), "work f1");
    EXPECT_EQ(key_def(0x71), "") << "only the last map named is loaded";
    EXPECT_EQ(key_def(0x72), "");

    // A map that is not there: the keys are cleared all the same.
    load("keymap=missing.km\n");
    EXPECT_EQ(key_def(0x70), "");

    std::strcpy(keyboard.key_defs[0x70], "typed");
    load("keymap=\n");
    EXPECT_EQ(key_def(0x70), "") << "an empty value clears the keys too";
    EXPECT_EQ(session.keymap_file, "");

    // Without a keymap line the previous map stays, read again from its file.
    load("keymap=work.km\n");
    std::strcpy(keyboard.key_defs[0x70], "edited");
    std::strcpy(keyboard.key_defs[0x73], "unsaved");
    load("name=other\n");
    EXPECT_EQ(session.keymap_file, "work.km");
    EXPECT_EQ(key_def(0x70), "work f1");
    EXPECT_EQ(key_def(0x73), "");
}

TEST_F(SessionTest, IgnoredKeysChangeNothing) {
    load("f1=abc\nf12=x\nbkg_intensity=high\nphone_book=book.txt\n");
    EXPECT_EQ(settings.phone_book, "");
    EXPECT_EQ(session.phone_count, 0);
}

TEST_F(SessionTest, ReloadReadsTheCurrentFileAndReopensThePort) {
    static int titles;
    titles = 0;
    session_hooks.set_window_title = [](ui::Window*) { ++titles; };
    dir.write("cur.vt", "name=Again\nport=1\nbaud=9600\n");
    session.session_file = "CUR.VT";  // found whatever the letter case
    reload_session(nullptr);
    EXPECT_EQ(session.name, "Again");
    EXPECT_EQ(port_open, 1);
    EXPECT_EQ(line->settings().baud_rate, 9600u);
    EXPECT_EQ(titles, 1);

    session.session_file = "gone.vt";
    session.name = "stays";
    reload_session(nullptr);
    EXPECT_EQ(session.name, "stays");
    EXPECT_EQ(titles, 1);
}

}  // namespace
