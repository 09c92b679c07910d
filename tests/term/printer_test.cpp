// Printer pass-through, printing to a file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/testmode.h"
#include "support/tempdir.h"
#include "term/harness.h"
#include "term/term.h"

namespace {

using std::string;

string rep(int n, char c) { return string(static_cast<std::size_t>(n), c); }

// Writes \r\n as backslash forms because the check unescapes the text later; real line ends would
// break the check line in two. Each row prints as 82 bytes.
string blank_rows(int n) {
    string s;
    for (int i = 0; i < n; ++i) s += rep(80, ' ') + "\\r\\n";
    return s;
}

// Host bytes use real escapes, expected text the doubled form such as \\e. Screen prints pad rows
// to 80 columns, so +-++ is followed by 76 blanks, and three drawn rows plus blank_rows(21) make
// the 24 of the screen. Each entry needs printer in its set-up to get an emptied file.
const std::vector<Script> kPrinter = {
    {"printer controller mode sends text to the printer only", "printer", "\x1b[5iABC\x1b[4ixy",
     "printed = \"ABC\"\nrow 0 = \"xy\"\nprinter_controller = 0\nprinter_open = 0"},
    {"in printer controller mode a held ESC [ goes out with the 5", "printer", "\x1b[5i\x1b[5iABC\x1b[4i",
     "printed = \"\\e[5iABC\"\nblank 0"},
    {"in printer controller mode 9B 4 i ends the mode", "printer", "\x1b[5iAB\x9b" "4iz",
     "printed = \"AB\"\nrow 0 = \"z\"\nprinter_controller = 0"},
    {"an 8-bit control that does not end the mode prints as itself", "printer", "\x1b[5iA\x9b" "5x\x1b[4i",
     "printed = \"A\\x9B5x\""},
    {"printer controller mode keeps control characters for the printer", "printer", "\x1b[5i\r\n\x07\x1b[4i",
     "printed = \"\\r\\n\\x07\"\ncursor 0 0"},
    {"at VT100 level 9B is ESC for the watcher too", "printer level=vt100", "\x1b[5iAB\x9b[4iz",
     "printed = \"AB\"\nrow 0 = \"z\""},
    {"auto print prints and shows, but not its end sequence", "printer", "\x1b[?5iHello\r\n\x1b[?4iX",
     "printed = \"Hello\\r\\n\"\nrow 0 = \"Hello\"\nrow 1 = \"X\"\nauto_print = 0\nprinter_open = 0"},
    {"a broken end sequence in auto print is printed and obeyed", "printer", "\x1b[?5i\x1b[1mB\x1b[?4i",
     "printed = \"\\e[1mB\"\nattr 0 0 = BOLD"},
    {"printer controller from auto print keeps the printer open", "printer", "\x1b[?5i\x1b[5iAB\x1b[4iC",
     "printed = \"\\e[5iAB\"\nrow 0 = \"C\"\nauto_print = 0\nprinter_controller = 0"},
    {"auto print does not start while printer controller mode is on", "printer", "\x1b[5i\x1b[?5i\x1b[4i",
     "printed = \"\\e[?5i\"\nauto_print = 0"},
    {"a screen print of the region with a form feed", "printer",
     "AB\x1b[2;3r\x1b[2HCD\x1b[3Hx\x1b(0q\x1b[?19l\x1b[i",
     "printed = \"CD" + rep(78, ' ') + "\\r\\nx-" + rep(78, ' ') + "\\r\\n\\x0C\"\nprinter_open = 0"},
    {"box drawing prints as plus, minus and bar", "printer", "\x1b(0lqwk\r\ntnu\r\nx\x1b(Bx\x1b[?18l\x1b[0i",
     "printed = \"+-++" + rep(76, ' ') + "\\r\\n+++" + rep(77, ' ') + "\\r\\n|x" + rep(78, ' ') + "\\r\\n" +
         blank_rows(21) + "\""},
    {"printing the cursor line writes its codes without a line end", "printer", "\x1b(0lqk\x1b[?1i",
     "printed = \"lqk" + rep(77, ' ') + "\""},
    {"VT52 ESC W and ESC X", "printer level=vt52", "\x1bWabc\x1bXd", "printed = \"abc\"\nrow 0 = \"d\""},
    {"VT52 ESC ^ and ESC _", "printer level=vt52", "\x1b^ab\x1b_c", "printed = \"ab\"\nrow 0 = \"abc\"\nauto_print = 0"},
};

}  // namespace

SCRIPT_SUITE(Printer, kPrinter);

TEST(Printer, APortThatCannotOpenLeavesAutoPrintOffAndSaysWhy) {
    start_terminal("");
    ui::test::clear_boxes();
    // The directory doesn't exist, so the open fails whatever rights the test runs with.
    term.printer_port = "/nonexistent-dir/lpt";
    std::uint8_t on[] = "\x1b[?5i";
    // The length is 5 to leave out the literal's closing NUL, which would otherwise be fed as
    // input.
    term_input(nullptr, on, 5);
    EXPECT_EQ(term.auto_print, 0);
    EXPECT_EQ(term.printer_open, 0);
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "Error! Unable to open '/nonexistent-dir/lpt'");
    EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
    EXPECT_EQ(ui::test::boxes()[0].flags & 0xF0, ui::MB_ICONEXCLAMATION);
}

TEST(Printer, TheInitialisationStringGoesFirst) {
    start_terminal("printer");
    // Caret notation that is decoded before it is sent: ^[E reaches the file as ESC E, ahead of
    // the printed Z.
    term.printer_init = "^[E";
    std::uint8_t data[] = "\x1b[5iZ\x1b[4i";
    term_input(nullptr, data, sizeof data - 1);
    std::FILE* f = std::fopen(term.printer_port.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    EXPECT_EQ(string(buf, n), "\x1b" "EZ");
}

TEST(Printer, TheHookNamesThePrinter) {
    start_terminal("printer");
    // The lambda captures nothing, so it reaches the path through a static string.
    static string hooked;
    hooked = term.printer_port;
    // A port that can't be opened proves the point: Q reaches the file only if the hook's port is
    // used instead.
    term.printer_port = "/nonexistent-dir/lpt";
    term_hooks.printer_settings = [](string& port, string& init) {
        port = hooked;
        init.clear();
    };
    std::uint8_t data[] = "\x1b[5iQ\x1b[4i";
    term_input(nullptr, data, sizeof data - 1);
    term_hooks = TermHooks{};
    std::FILE* f = std::fopen(hooked.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'Q');
    std::fclose(f);
}

namespace {

// A missing file reads as an empty string, which wait_for_file relies on while the command hasn't
// created it yet.
string slurp(const string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void feed(const string& s) {
    // term_input may change its input in place, so it gets a copy and the caller's string stays
    // intact.
    string copy = s;
    term_input(nullptr, reinterpret_cast<std::uint8_t*>(copy.data()), static_cast<int>(copy.size()));
}

// Waits until `path` holds at least n bytes (a printer command writes it
// in its own time).
string wait_for_file(const string& path, std::size_t n) {
    // Gives up after 200 waits of 10 ms, about two seconds, and returns what is there, so that the
    // caller's comparison reports the shortfall.
    for (int i = 0; i < 200 && slurp(path).size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return slurp(path);
}

}  // namespace

TEST(Printer, EachJobIsAddedToWhatWasPrintedBefore) {
    testsupport::TempDir dir;
    start_terminal("");
    term.printer_port = dir / "printer.out";
    // Without the form feed a printed page is exactly its rows, which the sizes below depend on.
    term.print_form_feed = 0;
    feed("first\x1b[i");
    feed("\x1b[5imiddle\x1b[4i");
    feed("\x1b[i");
    const string text = slurp(dir / "printer.out");
    // 24 rows of 80 columns plus CR LF make 1968 bytes; two pages and the six letters of middle
    // make 3942.
    const std::size_t page = 24 * 82;
    ASSERT_EQ(text.size(), 2 * page + 6);
    EXPECT_EQ(text.substr(0, 5), "first");
    EXPECT_EQ(text.substr(page, 6), "middle");
    // The second page equals the first because middle went to the printer and left the screen
    // alone.
    EXPECT_EQ(text.substr(page + 6), text.substr(0, page));
}

// printerport "|COMMAND": the command, which only the user's settings name,
// takes what is printed on its standard input; what the host prints is data
// for it and never part of a command line.
TEST(Printer, ACommandTakesThePrintedTextAsDataOnly) {
    testsupport::TempDir dir;
    start_terminal("");
    term.printer_port = "|cat >> '" + dir / "spool" + "'";
    // Tries three shell forms, $( ), backticks and a semicolon; if a shell ran one, its file would
    // appear in dir.
    const string hostile = "$(touch " + dir / "ran1" + ") `touch " + dir / "ran2" + "`; touch " + dir / "ran3";
    feed("\x1b[5i" + hostile + "\x1b[4i");
    EXPECT_TRUE(ui::test::boxes().empty());
    // Waiting for the full output first means the command has handled the text before the loop
    // looks for the files.
    EXPECT_EQ(wait_for_file(dir / "spool", hostile.size()), hostile);
    for (const char* f : {"ran1", "ran2", "ran3"}) EXPECT_FALSE(std::filesystem::exists(dir / f)) << f;
    // The next job goes to a new run of the command.
    feed("\x1b[5imore\x1b[4i");
    EXPECT_EQ(wait_for_file(dir / "spool", hostile.size() + 4), hostile + "more");
}

TEST(Printer, ACommandThatEndsWithoutReadingLeavesTheTerminalRunning) {
    testsupport::TempDir dir;
    const auto cwd = std::filesystem::current_path();
    // Opened as a relative file name, the port would leave a file in the current directory, so the
    // test moves to an empty one.
    std::filesystem::current_path(dir.path());
    start_terminal("");
    term.printer_port = "|exit 0";
    feed("\x1b[5i");
    ASSERT_EQ(term.printer_controller, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the command has gone
    // More than the 64 KiB a Linux pipe usually holds, so the writes can't simply vanish into its
    // buffer. The end sequence behind them must still be obeyed, and after must reach the screen.
    feed(rep(100000, 'x') + "\x1b[4iafter");
    EXPECT_EQ(term.printer_controller, 0);
    EXPECT_EQ(screen_row_utf8(0), "after");
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the command was taken for a file name";
}
