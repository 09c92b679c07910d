// Writing session files: the exact lines, the lines written only under
// conditions, and where the reader and the writer differ.
#include <cstring>

#include "config/session_fixture.h"

namespace {

// Each has_line or has_key call writes a new file, so a test can change a setting between two
// checks and see the effect at once. The port, once open, stays as it was opened.
class WriteTest : public SessionTest {
protected:
    // The file the writer makes from the current settings and the open port
    // (opened on COM1 first when none is).
    std::string written() {
        // The writer needs the state of an open port. A test that cares about line settings must
        // set them before the first call, or open the port itself; otherwise session.port is
        // overwritten with 1 here.
        if (!port_open) {
            session.port = 1;
            EXPECT_EQ(open_port(nullptr), 1);
        }
        serial::Dcb dcb;
        EXPECT_TRUE(serial::get_state(port.comm_id, dcb));
        std::string path = dir / "written.vt";
        // Binary mode keeps the line ends exactly as the writer made them. The checks are EXPECT
        // and not ASSERT because a function that returns a value cannot use ASSERT.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        EXPECT_TRUE(write_session(f, dcb));
        std::fclose(f);
        return read_file(path);
    }
    std::vector<std::string> written_lines() { return lines_of(written()); }
    // The whole line must match, trailing blanks included, so "download_cmd=sz" does not pass for
    // "download_cmd=sz ".
    bool has_line(const std::string& l) {
        auto v = written_lines();
        return std::find(v.begin(), v.end(), l) != v.end();
    }
    // The "=" belongs to the search and the match is tied to the start of the line, so "phone"
    // does not match "phone_book=b".
    bool has_key(const std::string& key) {
        for (const auto& l : written_lines())
            if (l.rfind(key + "=", 0) == 0) return true;
        return false;
    }
};

// Baud, bits, parity and stop reach the file by way of the port: they are stored here, open_port
// applies them inside written(), and the writer gets them back in the Dcb.
TEST_F(WriteTest, EveryLineInItsOrderWithCrLf) {
    session.name = "Work";
    session.modem_init = "ATZ";
    ASSERT_EQ(phone_list_create(), 1);
    phone_list_set("555-1234", 0);
    phone_list_set("555-9876", 1);
    // The count is set by hand to cover the two slots filled above.
    session.phone_count = 2;
    session.dial_on_load = 1;
    session.dial_tries = 7;
    session.dial_timeout = 45;
    session.autobaud = 0;
    // The caret and the M are two ordinary characters here, and the file shows them unchanged.
    std::strcpy(term.answerback, "me^M");
    session.login = "work.scr";
    session.session_log = "carrier.log";
    session.baud = 9600;
    session.bits = 7;
    session.parity = 2;
    // Stop codes are not counts: 0 is written as 1 and 2 as 2. The Kermit stop setting below uses
    // the same codes, so its 0 also gives "kerm_stop_bits=1".
    session.stop = 2;
    session.flow = 1;
    term.backspace_code = 8;
    term.keypad_mode = 1;
    term.cursor_key_mode = 0;
    term.local_echo = 1;
    term.bell_audible = 0;
    term.auto_wrap = 1;
    term.term_level = LEVEL_VT100;
    session.winpos_x = 40;
    session.winpos_y = 60;
    term.reverse_screen = 1;
    display.fg_name = "RED";
    display.bg_name = "0,0,128";
    display.bold_name = "";
    term.small_font = 1;
    display.height_mode = 2;
    session.protocol = 3;
    session.blocksize = 1024;
    term.zmodem_auto = 0;
    session.download_confirm = 0;
    // The blank at the end is part of the value and is written once, so the writer adds none of
    // its own. The extra blank seen in the cycle test comes from the reader.
    session.download_cmd = "sz ";
    session.kerm_data_bits = 8;
    session.kerm_parity = 4;
    session.kerm_stop_bits = 0;
    session.kerm_mode = 0;
    session.keymap_file = "WORK.KM";

    // One comparison of the whole text fixes the order, the CR LF ends and the absence of other
    // lines. The charset line comes from the fixture's starting state, as this test does not set
    // it.
    EXPECT_EQ(written(),
              "name=Work\r\n"
              "modem_init=ATZ\r\n"
              "phone=555-1234\r\n"
              "phone=555-9876\r\n"
              "dial_on_load=yes\r\n"
              "dial_tries=7\r\n"
              "dial_timeout=45\r\n"
              "autobaud=off\r\n"
              "answerback=me^M\r\n"
              "login=work.scr\r\n"
              "session_log=carrier.log\r\n"
              "port=1\r\n"
              "baud=9600\r\n"
              "bits=7\r\n"
              "parity=even\r\n"
              "stop=2\r\n"
              "flow=cts\r\n"
              "backsp=BS\r\n"
              "numeric_keypad=application\r\n"
              "cursor_keypad=normal\r\n"
              "echo=on\r\n"
              "bell=off\r\n"
              "wrap=on\r\n"
              "terminal=VT100\r\n"
              "winpos=40,60\r\n"
              "screen=inverse\r\n"
              "forecolor=RED\r\n"
              "backcolor=0,0,128\r\n"
              "boldcolor=\r\n"
              "charset=DEC\r\n"
              "font_size=SMALL\r\n"
              "win_height=tall\r\n"
              "protocol=ZMODEM\r\n"
              "blocksize=1024\r\n"
              "zauto=off\r\n"
              "download_confirm=no\r\n"
              "download_cmd=sz \r\n"
              "kerm_data_bits=8\r\n"
              "kerm_parity=space\r\n"
              "kerm_stop_bits=1\r\n"
              "kerm_mode=ascii\r\n"
              "keymap=WORK.KM\r\n");
}

// One setting and the line it must give.
struct LineCase {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. It runs in the test
    // body, after the fixture is set up, and not when the table is built.
    void (*set)();
    const char* line;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of LineCase. Without
// it a failing case would be shown as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class WriteLine : public WriteTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(WriteLine, IsWritten) {
    // The setting must be changed before has_line, which opens the port: the parity and stop rows
    // reach the file only through that opening.
    GetParam().set();
    // The text after << is evaluated only on failure, so the extra write costs nothing when the
    // check passes.
    EXPECT_TRUE(has_line(GetParam().line)) << written();
}

// Some rows fix the fallback for values without a name of their own: flow 7 becomes "none" and
// backspace code 3 becomes "DEL". The large font row relies on the DEC set being the starting one,
// since other sets give no font_size line.
const LineCase kLines[] = {
    {"parity odd", [] { session.parity = 1; }, "parity=odd"},
    {"parity mark", [] { session.parity = 3; }, "parity=mark"},
    {"parity space", [] { session.parity = 4; }, "parity=space"},
    {"parity none", [] { session.parity = 0; }, "parity=none"},
    {"one stop bit", [] { session.stop = 0; }, "stop=1"},
    {"flow xoff", [] { session.flow = 0; }, "flow=xoff"},
    {"flow none", [] { session.flow = 2; }, "flow=none"},
    {"flow out of range", [] { session.flow = 7; }, "flow=none"},
    {"backspace DEL", [] { term.backspace_code = 127; }, "backsp=DEL"},
    {"backspace other", [] { term.backspace_code = 3; }, "backsp=DEL"},
    {"VT52", [] { term.term_level = LEVEL_VT52; }, "terminal=VT52"},
    {"VT200", [] { term.term_level = LEVEL_VT200; }, "terminal=VT200"},
    {"normal screen", [] { term.reverse_screen = 0; }, "screen=normal"},
    {"IBM", [] { term.charset_mode = CHARSET_IBM; }, "charset=IBM"},
    {"ANSI", [] { term.charset_mode = CHARSET_ANSI; }, "charset=ANSI"},
    {"TERMINAL", [] { term.charset_mode = CHARSET_TERMINAL; }, "charset=TERMINAL"},
    {"large font", [] { term.small_font = 0; }, "font_size=LARGE"},
    {"short window", [] { display.height_mode = 1; }, "win_height=short"},
    {"normal window", [] { display.height_mode = 0; }, "win_height=normal"},
    {"no protocol", [] { session.protocol = -1; }, "protocol="},
    {"Kermit", [] { session.protocol = 0; }, "protocol=Kermit"},
    {"XMODEM", [] { session.protocol = 1; }, "protocol=XMODEM"},
    {"YMODEM", [] { session.protocol = 2; }, "protocol=YMODEM"},
    {"kermit parity none", [] { session.kerm_parity = 0; }, "kerm_parity=none"},
    {"kermit parity odd", [] { session.kerm_parity = 1; }, "kerm_parity=odd"},
    {"kermit two stop bits", [] { session.kerm_stop_bits = 2; }, "kerm_stop_bits=2"},
    {"kermit binary", [] { session.kerm_mode = 1; }, "kerm_mode=binary"},
    {"the last number without a list", [] { dialer.last_number = "5551212"; }, "phone=5551212"},
};
INSTANTIATE_TEST_SUITE_P(Lines, WriteLine, ::testing::ValuesIn(kLines));

TEST_F(WriteTest, ConditionalLines) {
    // modem_init: only when set and not the program's own (case ignored).
    settings.modem_init = "AT&F";
    // This differs from the program's string only in case, so it counts as the same and gives no
    // line.
    session.modem_init = "at&f";
    EXPECT_FALSE(has_key("modem_init"));
    session.modem_init = "";
    EXPECT_FALSE(has_key("modem_init"));
    session.modem_init = "ATZ";
    EXPECT_TRUE(has_line("modem_init=ATZ"));

    // font_size: only with the DEC set.
    term.charset_mode = CHARSET_ANSI;
    // With the DEC set this value would give "font_size=SMALL", so the missing line below is due
    // to the character set alone.
    term.small_font = 1;
    EXPECT_FALSE(has_key("font_size"));

    // The Kermit line settings: only when set.
    session.kerm_data_bits = session.kerm_parity = session.kerm_stop_bits = -1;
    EXPECT_FALSE(has_key("kerm_data_bits"));
    EXPECT_FALSE(has_key("kerm_parity"));
    EXPECT_FALSE(has_key("kerm_stop_bits"));
    // The mode does not depend on the three settings above and is written even when they are all
    // -1.
    EXPECT_TRUE(has_key("kerm_mode"));
    session.kerm_stop_bits = 1;  // not a stop code
    EXPECT_FALSE(has_key("kerm_stop_bits"));

    // keymap: only with a name.
    EXPECT_FALSE(has_key("keymap"));

    // Phone lines: the list's non-empty entries; the last number only without a list.
    dialer.last_number = "999";
    ASSERT_EQ(phone_list_create(), 1);
    phone_list_set("111", 0);
    // An empty slot in the middle is skipped without ending the list: slot 2 is still written, and
    // last_number 999 does not appear.
    phone_list_set("", 1);
    phone_list_set("333", 2);
    session.phone_count = 3;
    std::vector<std::string> phones;
    for (const auto& l : written_lines())
        if (l.rfind("phone=", 0) == 0) phones.push_back(l);
    EXPECT_EQ(phones, (std::vector<std::string>{"phone=111", "phone=333"}));
}

TEST_F(WriteTest, KeysReadButNeverWritten) {
    // dialmax and dialwait are older spellings in effect: 9 lands in dial_tries and 50 in
    // dial_timeout, and the writer knows only those two names.
    load("scroll=smooth\ndialmax=9\ndialwait=50\nf1=x\nbkg_intensity=1\nphone_book=b\n");
    for (const char* key : {"scroll", "dialmax", "dialwait", "f1", "bkg_intensity", "phone_book"})
        EXPECT_FALSE(has_key(key)) << key;
    // Their values come back under the other names.
    EXPECT_TRUE(has_line("dial_tries=9"));
    EXPECT_TRUE(has_line("dial_timeout=50"));
}

TEST_F(WriteTest, LineSettingsComeFromTheOpenPort) {
    session.port = 1;
    session.baud = 9600;
    session.bits = 7;
    session.parity = 1;
    session.stop = 2;
    ASSERT_EQ(open_port(nullptr), 1);
    // The stored settings change, the port does not.
    session.baud = 1200;
    session.bits = 8;
    session.parity = 0;
    session.stop = 0;
    // written() leaves an open port alone, so session.port can say 3 while the file must still say
    // 1.
    session.port = 3;
    EXPECT_TRUE(has_line("port=1"));
    EXPECT_TRUE(has_line("baud=9600"));
    EXPECT_TRUE(has_line("bits=7"));
    EXPECT_TRUE(has_line("parity=odd"));
    EXPECT_TRUE(has_line("stop=2"));
}

TEST_F(WriteTest, EveryRateSurvivesARoundTripThroughTheFile) {
    // The rates from 115200 up do not fit in 16 bits, so a narrow field anywhere on the way would
    // show: 115200 would turn into 49664.
    for (int rate : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600}) {
        SCOPED_TRACE(rate);
        // The port left open by the previous round has to go first, or written() would report that
        // round's rate.
        close_port();
        session.port = 1;
        session.baud = rate;
        ASSERT_EQ(open_port(nullptr), 1);
        const std::string file = written();
        // Including the line end stops a longer number from matching, as "baud=1200" would be
        // found in "baud=12000".
        EXPECT_NE(file.find("baud=" + std::to_string(rate) + "\r\n"), std::string::npos);
        close_port();
        // A different rate is stored first, so that in the rounds other than 2400 the value
        // checked next has to come from the file.
        session.baud = 2400;
        load(file);
        EXPECT_EQ(session.baud, rate);
        ASSERT_EQ(open_port(nullptr), 1);
        serial::Dcb dcb;
        ASSERT_TRUE(serial::get_state(port.comm_id, dcb));
        EXPECT_EQ(dcb.baud_rate, static_cast<std::uint32_t>(rate));
    }
}

// The reader appends one blank and the writer keeps it: "sz" is stored as "sz ", written so, and
// read back with two blanks.
TEST_F(WriteTest, DownloadCommandGainsABlankOnEveryCycle) {
    load("download_cmd=sz\n");
    EXPECT_TRUE(has_line("download_cmd=sz "));
    std::string once = written();
    load(once);
    EXPECT_EQ(session.download_cmd, "sz  ");
    EXPECT_TRUE(has_line("download_cmd=sz  "));

    load("download_cmd=\n");
    EXPECT_TRUE(has_line("download_cmd= "));
    // A value of one blank comes back as one blank, not two, so the empty command does not grow as
    // "sz" does.
    load(written());
    EXPECT_EQ(session.download_cmd, " ") << "an empty command stays one blank";
}

TEST_F(WriteTest, EmptyBoldColourIsWrittenAndIgnoredOnReading) {
    display.bold_name = "";
    EXPECT_TRUE(has_line("boldcolor="));
    display.bold_name = "GREEN";
    display.bold_colour_set = 1;
    std::string text = written();
    display.bold_name = "";
    // An empty value gives no colour and leaves the empty name alone, while the text saved with
    // GREEN restores it below.
    load("boldcolor=\n");
    EXPECT_EQ(display.bold_name, "");
    load(text);
    EXPECT_EQ(display.bold_name, "GREEN");
}

// colors=cell: read, written back, and the host's colours kept out of the
// file; a file without the key reads and writes as it always has.
TEST_F(WriteTest, ColoursPerCharacterRoundTrip) {
    // The string is taken by value because term_input wants a pointer to bytes that are not const.
    auto host = [](std::string bytes) {
        term_input(nullptr, reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    };
    load("forecolor=192,192,192\nbackcolor=BLACK\ncolors=cell\n");
    EXPECT_EQ(term.cell_colours, 1);
    // SGR 31 and 44 select red on blue and 0 resets. With colors=cell these belong to the
    // characters, so the session's own colours must not move.
    host("\x1b[31;44mred on blue\x1b[0m");
    std::string with = written();
    EXPECT_TRUE(has_line("colors=cell"));
    EXPECT_TRUE(has_line("forecolor=192,192,192")) << "the host's red stays out of the session";
    EXPECT_TRUE(has_line("backcolor=BLACK"));

    // Without the key: whole-screen colours, and the cells lose theirs.
    ASSERT_NE(cell_fg(term.row(0)[0]), -1);
    load("forecolor=BLACK\nbackcolor=WHITE\n");
    EXPECT_EQ(term.cell_colours, 0);
    EXPECT_EQ(cell_fg(term.row(0)[0]), -1);
    EXPECT_FALSE(has_key("colors"));
    host("\x1b[31m");
    EXPECT_TRUE(has_line("forecolor=RED")) << "without the key the host's colour is the session's";

    load(with);
    EXPECT_EQ(term.cell_colours, 1);
    EXPECT_TRUE(has_line("colors=cell"));
    EXPECT_TRUE(has_line("forecolor=192,192,192"));

    load("colors=screen\n");
    EXPECT_EQ(term.cell_colours, 0);
    // Cell mode is switched on again so that the 0 after the invalid word cannot be a leftover
    // from the load before.
    load("colors=cell\n");
    load("colors=rainbow\n");
    EXPECT_EQ(term.cell_colours, 0) << "a load without a valid value starts from the whole screen";
}

// The settings a reader and a writer both know, compared after a cycle.
struct Snapshot {
    std::string name, login, answerback, session_log, download_cmd, keymap, fg, bg, bold;
    std::vector<std::string> phones;
    // The size must match the initializer list in snapshot(): more values would not compile, and
    // fewer would leave zeros that compare equal unnoticed.
    int values[27];
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
    // phone_count must not exceed the size of the list, as it sets the end of the range copied.
    std::vector<std::string> phones(session.phone_list.begin(), session.phone_list.begin() + session.phone_count);
    // The values are matched to the fields by position. Swapping two neighbouring strings would
    // still compile, so keep the order of the struct.
    Snapshot s{session.name, session.login, term.answerback, session.session_log, session.download_cmd,
               session.keymap_file, display.fg_name, display.bg_name, display.bold_name,
               phones,
               {session.port, session.baud, session.bits, session.parity, session.stop, session.flow,
                session.dial_tries, session.dial_timeout, session.autobaud, session.dial_on_load,
                session.winpos_x, session.winpos_y, session.requested_screen_mode, session.protocol,
                session.blocksize, session.kerm_data_bits, session.kerm_stop_bits, session.kerm_parity,
                session.kerm_mode, session.download_confirm, display.requested_rows, term.backspace_code,
                term.keypad_mode, term.cursor_key_mode, term.local_echo, term.charset_mode, term.small_font}};
    return s;
}

TEST_F(WriteTest, RoundTripKeepsEverySetting) {
    const char* file =
        "name=Round Trip\nphone=111\nphone=222\nphone=333\ndial_on_load=yes\ndial_tries=9\ndial_timeout=31\n"
        "autobaud=off\nanswerback=ab^M\nlogin=rt.scr\nsession_log=rt.log\nport=1\nbaud=4800\nbits=7\n"
        "parity=mark\nstop=2\nflow=none\nbacksp=BS\nnumeric_keypad=application\ncursor_keypad=application\n"
        "echo=on\nbell=off\nwrap=off\nterminal=VT52\nwinpos=77,88\nforecolor=GREEN\nbackcolor=1,2,3\n"
        "boldcolor=WHITE\ncharset=DEC\nfont_size=SMALL\nwin_height=short\nprotocol=YMODEM\nblocksize=128\n"
        "zauto=off\ndownload_confirm=no\ndownload_cmd=rz\nkerm_data_bits=7\nkerm_parity=odd\n"
        "kerm_stop_bits=2\nkerm_mode=ascii\n";
    load(file);
    // The port is opened with the loaded 4800 baud, 7 bits, mark parity and two stop bits, because
    // the writer takes these from the port.
    ASSERT_EQ(open_port(nullptr), 1);
    // The window takes the height the session asked for.
    display.height_mode = display.requested_height_mode;
    Snapshot first = snapshot();
    EXPECT_EQ(first.phones.size(), 3u);
    std::string text = written();

    // Without this, a key that the writer left out could keep its old value in the session and
    // still compare equal.
    session.reset();
    load(text);
    Snapshot second = snapshot();
    // The one setting that does not survive unchanged.
    EXPECT_EQ(second.download_cmd, first.download_cmd + " ");
    // The known difference, "rz " against "rz" with two blanks, is evened out so that everything
    // else can be compared exactly.
    second.download_cmd = first.download_cmd;
    EXPECT_TRUE(second == first);
    // These four are not part of Snapshot and need their own checks against the values in the
    // file.
    EXPECT_EQ(term.term_level, LEVEL_VT52);
    EXPECT_EQ(term.bell_audible, 0);
    EXPECT_EQ(term.auto_wrap, 0);
    EXPECT_EQ(term.zmodem_auto, 0);
}

}  // namespace
