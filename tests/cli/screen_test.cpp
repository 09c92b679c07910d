// nrk screen: the headless replay tool, run as a user runs it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using std::string;

// Runs the built nrk binary as a child process on byte streams and compares its printed rows,
// cursor line, exit status and reply bytes with literal text. The usual path is screen(), which
// stores the input in a directory of its own, starts the binary through the shell and reads the
// output back into a Result; lines() splits that output and expected() builds the list to compare
// it with. The Vttest fixture sends a recording, cut at a noted byte offset, down the same path.
// The missing input file and the memory limit are tested with commands of their own.
string rep(int n, char c) { return string(static_cast<std::size_t>(n), c); }

// A file that cannot be opened reads as an empty string with no error here, so the failure shows
// up in the caller's comparison.
string read_file(const string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The stream takes the string's full length, NUL bytes included, and is closed on return, before
// the child that reads the file is started.
void write_file(const string& path, const string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

// Owns one fresh directory for as long as the object lives; everything written into it goes when
// the scope ends.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/nrk-screen-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    string file(const string& name) const { return path_ + "/" + name; }

private:
    string path_;
};

// A status of -1 means that the shell did not exit normally; otherwise it is the command's exit
// code.
struct Result {
    int status = -1;
    string out, err;
    // Splits at line feeds. A final line feed adds no empty entry, so 24 rows and the cursor line
    // give exactly 25 entries, blank rows included as empty strings.
    std::vector<string> lines() const {
        std::vector<string> v;
        std::istringstream in(out);
        string l;
        while (std::getline(in, l)) v.push_back(l);
        return v;
    }
};

// Runs `nrk screen ARGS` with the input as a file argument (or on standard input).
Result screen(const string& args, const string& input, bool on_stdin = false) {
    // The directory is removed on return, after both outputs have been read. A file that must
    // outlive the call, such as a replies file, has to be in a TempDir of the caller.
    TempDir dir;
    write_file(dir.file("in"), input);
    // The shell splits args into words, so "--rows 12" arrives as two arguments. With on_stdin the
    // input's path becomes a redirection and is no longer an argument.
    const string cmd = string(NRK_BINARY_DIR) + "/src/cli/nrk screen " + args + (on_stdin ? " < " : " ") +
                       dir.file("in") + " > " + dir.file("out") + " 2> " + dir.file("err");
    Result r;
    const int st = std::system(cmd.c_str());
    // system() returns a wait status, not the exit code, so it has to be decoded before it can be
    // compared with 0 or 2.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = read_file(dir.file("out"));
    r.err = read_file(dir.file("err"));
    return r;
}

// Fills the rows from the top with empty strings up to total and adds the cursor line: two rows
// with a total of 24 become 25 entries. Rows beyond total would be cut off.
std::vector<string> expected(std::vector<string> rows, int total, const string& cursor) {
    rows.resize(static_cast<std::size_t>(total));
    rows.push_back(cursor);
    return rows;
}

TEST(NrkScreen, PrintsTheRowsAndTheCursor) {
    // The cursor goes to row 2, column 3, and that row is made double-width. X still prints after
    // two blanks, one character for each cell, and leaves the cursor at column 4.
    Result r = screen("", "AB\r\n\x1b[2;3H\x1b#6X", true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.lines(), expected({"AB", "  X"}, 24, "cursor 2 4"));
    EXPECT_EQ(r.err, "");
}

TEST(NrkScreen, AFileArgumentReadsTheSameAsStandardInput) {
    const string in = "one\r\ntwo\x1b[5;7Hthree";
    EXPECT_EQ(screen("", in).out, screen("", in, true).out);
}

TEST(NrkScreen, StartsWithAutoWrapAndTheDecSet) {
    // 85 letters fill the 80 columns and wrap 5 onto row 2. ESC ( 0 then selects line drawing,
    // where l, q and k are a corner, a line and a corner; three cells on row 3 leave the cursor at
    // column 4.
    Result r = screen("", rep(85, 'w') + "\r\n\x1b(0lqk");
    EXPECT_EQ(r.lines(), expected({rep(80, 'w'), "wwwww", "┌─┐"}, 24, "cursor 3 4"));
}

TEST(NrkScreen, RowsOption) {
    // Row 99 is held to the last row, 12, and the six letters of the word end with the cursor at
    // column 7.
    Result r = screen("--rows 12", "\x1b[99;1Hbottom");
    EXPECT_EQ(r.lines(), expected({"", "", "", "", "", "", "", "", "", "", "", "bottom"}, 12, "cursor 12 7"));
}

TEST(NrkScreen, WideColumnsPrint132AndHalfOfThatOnADoubleWidthRow) {
    // On 132 columns, 140 x's make rows of 132 and 8. The double-width row 3 holds 132 / 2 = 66
    // cells, so 70 y's leave 4 for row 4 and the cursor at column 5.
    Result r = screen("--cols 132", rep(140, 'x') + "\x1b[3H\x1b#6" + rep(70, 'y'));
    EXPECT_EQ(r.lines(), expected({rep(132, 'x'), rep(8, 'x'), rep(66, 'y'), "yyyy"}, 24, "cursor 4 5"));
}

TEST(NrkScreen, DoubleWidthRowsPrintFortyColumns) {
    Result r = screen("", "\x1b#6" + rep(45, 'd'));
    EXPECT_EQ(r.lines()[0], rep(40, 'd'));
    EXPECT_EQ(r.lines()[1], rep(5, 'd'));
}

TEST(NrkScreen, GraphicsCellsPrintTheirGlyphsAndHighBytesPrintAsLatin1) {
    // In the graphics set the underscore is a blank, hence the leading space. After ESC ( B the
    // same _ and q print as themselves. The bytes 0xE9 and 0xA3 are single on input and come out
    // as UTF-8.
    Result r = screen("", "\x1b(0_`afgjklmnqtuvwx~\x1b(B_q\xe9\xa3");
    EXPECT_EQ(r.lines()[0], " ◆▒°±┘┐┌└┼─├┤┴┬│·_qé£");
}

TEST(NrkScreen, RepliesGoToTheRepliesFile) {
    TempDir dir;
    // Three requests in one input: cursor position, primary and secondary device attributes. The
    // file must hold the answers in that order with nothing between them.
    Result r = screen("--replies " + dir.file("replies"), "\x1b[5;10H\x1b[6n\x1b[c\x1b[>c");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("replies")), "\x1b[5;10R\x1b[?62;1;2;6;8;9c\x1b[>1;10;0c");
}

TEST(NrkScreen, LevelOption) {
    TempDir dir;
    // The same two attribute requests get a single answer at this level: the secondary one stays
    // silent.
    screen("--level vt100 --replies " + dir.file("a"), "\x1b[c\x1b[>c");
    EXPECT_EQ(read_file(dir.file("a")), "\x1b[?1;2c");
    // ESC Y takes row and column as characters offset by 0x20: the quote mark (0x22) is row 2 and
    // the percent sign (0x25) column 5, both from zero. ESC [ is no sequence introducer here, so
    // the 1m after it is printed.
    Result r = screen("--level vt52 --replies " + dir.file("b"), "\x1bZ\x1bY\"%x\x1b[1m");
    EXPECT_EQ(read_file(dir.file("b")), "\x1b/Z");
    EXPECT_EQ(r.lines()[2], "     x1m");
    screen("--level vt220 --replies " + dir.file("c"), "\x1b[c");
    EXPECT_EQ(read_file(dir.file("c")), "\x1b[?62;1;2;6;8;9c");
}

TEST(NrkScreen, NothingIsLostAfterAZmodemStart) {
    // No download can start without a window: the header and everything
    // after it are shown, in the chunk of the start and in the next one.
    const string header = "before**\x18" "B00000000000000\r\n";
    // The first tail is short and lands on row 2. The second puts 1024 z's there, 13 rows that do
    // not scroll the screen, then returns to row 3 and clears it for the text.
    for (const string& tail : {string("after HELLO"), rep(1024, 'z') + "\x1b[3H\x1b[Kafter HELLO"}) {
        Result r = screen("", header + tail);
        // The 0x18 byte between the asterisks and the B leaves no cell behind.
        EXPECT_EQ(r.lines()[0], "before**B00000000000000");
        // The size tells the two tails apart: 11 bytes for the short one, over 1024 for the long
        // one.
        EXPECT_EQ(r.lines()[tail.size() > 100 ? 2 : 1], "after HELLO");
    }
}

TEST(NrkScreen, AMissingInputFileIsAnErrorOnOneLine) {
    // screen() creates its input file each time, so a path that does not exist needs a command of
    // its own.
    const string cmd = string(NRK_BINARY_DIR) + "/src/cli/nrk screen /nonexistent/input > /dev/null 2> /tmp/nrk-screen-err";
    const int st = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 2);
    const string err = read_file("/tmp/nrk-screen-err");
    std::remove("/tmp/nrk-screen-err");
    EXPECT_NE(err.find("/nonexistent/input"), string::npos);
    // One line feed in all: the message must end its line and must not spread over a second.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(NrkScreen, BadOptionsAreRefused) {
    // A refused option ends with status 2, as a missing input file does. The input is empty, so
    // the data cannot be the cause.
    EXPECT_EQ(screen("--cols 100", "").status, 2);
    EXPECT_EQ(screen("--rows 0", "").status, 2);
    EXPECT_EQ(screen("--level vt320", "").status, 2);
}

TEST(NrkScreen, ADashReadsStandardInput) {
    // The command becomes "screen - < in", and its output must equal that of the same bytes given
    // as a file argument.
    const string in = "one\r\ntwo\x1b[5;7Hthree";
    Result r = screen("-", in, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, screen("", in).out);
}

// Input is taken a block at a time, as the receive path takes it: a long
// capture (or a source without end) does not pile up in memory.
TEST(NrkScreen, AnyAmountOfInputStreamsThroughInLittleMemory) {
    const std::size_t mib = 64;
    // The setting stays in force for the rest of this process, and the child inherits it through
    // fork and exec.
    signal(SIGPIPE, SIG_IGN);  // should it stop reading, the test goes on to say so
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[0]);
        // The child must give up its copy of the write end. While that copy is open, its standard
        // input never comes to an end, even after the parent has closed its own.
        close(in[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        const string nrk = string(NRK_BINARY_DIR) + "/src/cli/nrk";
        // No shell stands in between, so pid is nrk itself and the usage read below belongs to it.
        execl(nrk.c_str(), "nrk", "screen", "-", static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit leaves the parent's buffered output and exit
        // handlers alone, and 127 fails the status check.
        _exit(127);
    }
    // With the parent's read end closed, a write after the child has died fails with EPIPE and
    // does not block on a full pipe.
    close(in[0]);
    // One block of exactly 64 KiB, cut in the middle of a line; the next copy simply carries on
    // from there.
    const string block = [] {
        string b;
        for (int i = 0; b.size() < 65536; ++i) b += "line " + std::to_string(i) + " of a long capture\r\n";
        return b.substr(0, 65536);
    }();
    // Sixteen blocks of 64 KiB make one MiB, so 64 MiB takes 1024 writes. An error or a short
    // write ends the loop, and the checks below report the outcome.
    for (std::size_t i = 0; i < mib * 16; ++i)
        if (write(in[1], block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
    // This is the end of input for nrk. It has to come before wait4, or each process would wait
    // for the other.
    close(in[1]);
    int st = 0;
    rusage use{};
    ASSERT_EQ(wait4(pid, &st, 0, &use), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    // Linux gives ru_maxrss in KiB, so the limit is 32 MiB, half of the input: a program that kept
    // all it read would go over it.
    EXPECT_LT(use.ru_maxrss, 32 * 1024) << "KiB at most, for " << mib << " MiB of input";
}

TEST(NrkScreen, EmptyInputShowsABlankScreen) {
    Result r = screen("", "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.lines(), expected({}, 24, "cursor 1 1"));
}

// ----------------------------------------------------------------- vttest --
//
// vttest's own screens, recorded on a pseudo-terminal whose other side was
// this emulator (tests/fixtures/vttest/record.py), replayed up to the moment
// a person would have read each one and pressed the key.

class Vttest : public ::testing::Test {
protected:
    // The screen on view when the step `label` of `menu`'s plan was reached.
    std::vector<string> at(const string& menu, const string& label) {
        const string base = string(NRK_FIXTURES) + "/vttest/" + menu;
        std::ifstream pauses(base + ".pauses");
        string line;
        while (std::getline(pauses, line)) {
            const auto tab = line.find('\t');
            // Each line is a byte offset, a tab and a label. The label must match in full: "border
            // 80" is not found by "border".
            if (line.substr(tab + 1) != label) continue;
            const string all = read_file(base + ".bin");
            // The offset says how many bytes had arrived when the step was reached. The replay
            // starts from the first byte each time, so modes set by earlier steps are in force.
            Result r = screen("", all.substr(0, std::stoul(line.substr(0, tab))));
            EXPECT_EQ(r.status, 0);
            std::vector<string> rows = r.lines();
            EXPECT_EQ(rows.size(), 25u);
            // A failed EXPECT does not stop the test, so the size is forced and callers can index
            // rows 0 to 23 in any case.
            rows.resize(25);
            return rows;
        }
        ADD_FAILURE() << "no step " << label << " in " << menu;
        return std::vector<string>(25);
    }
    // Counts characters, not bytes: UTF-8 continuation bytes have the top bits 10 and are skipped,
    // so a three-byte line glyph counts as one.
    static int length(const string& utf8) {
        int n = 0;
        for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
        return n;
    }
};

// Builds each row from the outside in and compares it whole. With width 80 the frame starts at
// column 10 and ends at 69; with 132 it runs from 36 to 95.
void check_border(const std::vector<string>& s, int width) {
    const std::vector<string> text = {
        "The screen should be cleared,  and have an unbroken bor-",
        "der of *'s and +'s around the edge,   and exactly in the",
        "middle  there should be a frame of E's around this  text",
        "with  one (1) free position around it.    Push <RETURN>",
    };
    const int left = (width - 60) / 2;  // the frame is 60 wide, in the middle
    for (int r = 0; r < 24; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        string row(static_cast<std::size_t>(width), ' ');
        if (r == 0 || r == 23) {
            row = rep(width, '*');
        } else if (r == 1 || r == 22) {
            row = "*" + rep(width - 2, '+') + "*";
        } else {
            row[0] = row[width - 1] = '*';
            row[1] = row[width - 2] = '+';
            if (r == 8 || r == 15) row.replace(left, 60, rep(60, 'E'));
            if (r > 8 && r < 15) row[left] = row[left + 59] = 'E';
            // One column for the E and one blank put the text at left + 2. Each line replaces just
            // its own length, so the row keeps its width where a line is shorter.
            if (r >= 10 && r <= 13) row.replace(left + 2, text[r - 10].size(), text[r - 10]);
        }
        EXPECT_EQ(s[r], row);
    }
}

TEST_F(Vttest, Menu1BordersAndFramesAt80And132Columns) {
    check_border(at("menu1", "border 80"), 80);
    // at() passes no --cols option: the recorded bytes themselves switch the screen to 132
    // columns.
    check_border(at("menu1", "border 132"), 132);
}

TEST_F(Vttest, Menu1AutowrapPutsTheLettersOnBothMargins) {
    for (int width : {80, 132}) {
        auto s = at("menu1", "autowrap " + std::to_string(width));
        EXPECT_EQ(s[0], "Test of autowrap, mixing control and print characters.");
        EXPECT_EQ(s[1], "The left/right margins should have letters in order:");
        for (int r = 2; r < 20; ++r)
            EXPECT_EQ(s[r], string(1, static_cast<char>('I' + r - 2)) + rep(width - 2, ' ') +
                                string(1, static_cast<char>('i' + r - 2)))
                << "row " << r << " at " << width;
        EXPECT_EQ(s[21], "Push <RETURN>");
    }
}

TEST_F(Vttest, Menu1ControlsInsideSequencesAndLeadingZeros) {
    auto s = at("menu1", "controls inside sequences");
    for (int r = 3; r <= 6; ++r) EXPECT_EQ(s[r], "A B C D E F G H I") << "row " << r;
    s = at("menu1", "leading zeros");
    EXPECT_EQ(s[3], "This is a correct sentence");
}

TEST_F(Vttest, Menu2WrapAroundAndTabs) {
    auto s = at("menu2", "wrap around");
    for (int r = 0; r < 3; ++r) EXPECT_EQ(s[r], rep(80, '*'));
    // 240 stars fill three rows exactly; nothing may spill onto a fourth.
    EXPECT_EQ(s[3], "");
    s = at("menu2", "tabs");
    string stars(79, ' ');
    // Stars stand at columns 6, 12 and so on to 78, counted from zero. The string ends at the last
    // of them, as printed rows carry no trailing blanks.
    for (int c = 6; c < 79; c += 6) stars[c] = '*';
    EXPECT_EQ(s[0], stars);
    EXPECT_EQ(s[1], stars);
}

TEST_F(Vttest, Menu2ColumnModesAndBackgrounds) {
    for (const char* label : {"132 light", "80 light", "132 dark", "80 dark"}) {
        SCOPED_TRACE(label);
        const string l = label;
        // rfind with position 0 tests whether the label starts with 132.
        const int width = l.rfind("132", 0) == 0 ? 132 : 80;
        auto s = at("menu2", l);
        string ruler;
        // The ruler stops one short of the width: digits for columns 1 to 79, or 1 to 131.
        for (int c = 1; c < width; ++c) ruler += static_cast<char>('0' + c % 10);
        EXPECT_EQ(s[0], ruler);
        const string text = "This is " + std::to_string(width) + " column mode, " +
                            (l.find("light") != string::npos ? "light" : "dark") + " background.";
        for (int r = 2; r < 20; ++r) EXPECT_EQ(s[r], rep(r, ' ') + text + (r == 19 ? "Push <RETURN>" : ""));
    }
}

TEST_F(Vttest, Menu2ScrollingRegions) {
    for (const string kind : {"Soft", "Jump"}) {
        const string prefix = kind == "Soft" ? "soft" : "jump";
        auto s = at("menu2", prefix + " scroll region");
        for (int r = 0; r < 24; ++r) {
            if (r == 11)
                EXPECT_EQ(s[r], "Push <RETURN>");
            else if (r == 12)
                EXPECT_EQ(s[r], kind + " scroll down region [12..13] size 2 Line 29");
            else
                EXPECT_EQ(s[r], "") << "row " << r;
        }
        s = at("menu2", prefix + " scroll full");
        EXPECT_EQ(s[0], "Push <RETURN>");
        for (int r = 1; r < 24; ++r)
            EXPECT_EQ(s[r], kind + " scroll down region [1..24] size 24 Line " + std::to_string(30 - r));
    }
}

TEST_F(Vttest, Menu2OriginMode) {
    auto s = at("menu2", "origin bottom");
    EXPECT_EQ(s[22], "This line should be the one above the bottom of the screen. Push <RETURN>");
    EXPECT_EQ(s[23], "Origin mode test. This line should be at the bottom of the screen.");
    for (int r = 0; r < 22; ++r) EXPECT_EQ(s[r], "");
    s = at("menu2", "origin top");
    EXPECT_EQ(s[0], "This line should be at the top of the screen. Push <RETURN>");
    // This line was written in the step before and must survive the move to the top.
    EXPECT_EQ(s[23], "Origin mode test. This line should be at the bottom of the screen.");
}

TEST_F(Vttest, Menu2RenditionsAndSaveRestore) {
    // The rows hold characters without their renditions, so this checks text and columns; bold or
    // blink leaves no trace in them.
    auto s = at("menu2", "rendition dark");
    EXPECT_EQ(s[0], "                   Graphic rendition test pattern:");
    EXPECT_EQ(s[3], "vanilla                                bold");
    EXPECT_EQ(s[17], "     underline blink negative               bold underline blink negative");
    EXPECT_EQ(s[22], "Dark background. Push <RETURN>");
    EXPECT_EQ(at("menu2", "rendition light")[22], "Light background. Push <RETURN>");

    s = at("menu2", "save restore");
    for (int r = 0; r < 4; ++r) EXPECT_EQ(s[r], "AAAAA");
    // Repeats a whole string, because a glyph such as the line is three bytes in UTF-8 and rep()
    // repeats a single char.
    auto ten = [](const string& glyph) {
        string out;
        for (int i = 0; i < 10; ++i) out += glyph;
        return out;
    };
    auto row = [&](const string& name, const string& glyph) {
        // The name is padded to 11 columns. Five groups of ten glyphs follow with two blanks
        // between them, 69 columns in all: "stars:" gets 5 blanks, "diamonds:" gets 2.
        string out = name + rep(11 - static_cast<int>(name.size()), ' ');
        for (int k = 0; k < 5; ++k) out += ten(glyph) + (k < 4 ? "  " : "");
        return out;
    };
    EXPECT_EQ(s[9], row("stars:", "*"));
    EXPECT_EQ(s[11], row("line:", "─"));
    EXPECT_EQ(s[13], row("x'es:", "x"));
    EXPECT_EQ(s[15], row("diamonds:", "◆"));
}

TEST_F(Vttest, Menu3CharacterSets) {
    auto s = at("menu3", "vt100 sets");
    // The 31 glyphs answer to bytes 0x60 to 0x7E in order; q, 0x71, is the 18th and gives the
    // middle line.
    const string graphics = "◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·";
    EXPECT_EQ(s[10], "Character set 0 (DEC Special graphics and line drawing)");
    // In this set 0x5F is a blank: seven spaces follow the first ^, where the ASCII row below has
    // an underscore and six.
    EXPECT_EQ(s[12], "         @ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^       @ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^");
    // vttest sends DEL after each set: a character here, as for any byte from 0x20 up.
    EXPECT_EQ(s[13], "         " + graphics + "\x7f      " + graphics + "\x7f");
    EXPECT_EQ(s[4], "         @ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_      @ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_");

    s = at("menu3", "si so");
    EXPECT_EQ(s[2], "Character set B (US ASCII)                     Selected as G0 (with SI)");
    EXPECT_EQ(s[5], "         `abcdefghijklmnopqrstuvwxyz{|}~\x7f");

    s = at("menu3", "locking shifts");
    EXPECT_EQ(s[2], "Character set A (ISO Latin-1) in G1            Maps G1 into GR (LS1R)");
    // The left half stays ASCII while the right half shows Latin-1 0xE0 to 0xFF, printed as UTF-8.
    EXPECT_EQ(s[5], "    `abcdefghijklmnopqrstuvwxyz{|}~\x7f   àáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ");

    for (const char* g : {"2", "3"}) {
        s = at("menu3", string("single shift g") + g);
        EXPECT_EQ(s[0], string("Testing single-shift G") + g + " into GL (SS" + g + ") with NRC disabled");
        // Codes run down the rows, 16 to a column: row 4 starts with 32, and row 19 with 32 + 15 =
        // 47.
        EXPECT_EQ(s[4], "     32: ( )     48: (0)     64: (@)     80: (P)     96: (`)    112: (p)");
        EXPECT_EQ(s[19], "     47: (/)     63: (?)     79: (O)     95: (_)    111: (o)    127: (\x7f)");
    }
}

TEST_F(Vttest, Menu6Reports) {
    auto s = at("menu6", "answerback done");
    EXPECT_EQ(s[9], " <13>");  // no answerback configured: only the RETURN typed
    s = at("menu6", "newline done");
    EXPECT_EQ(s[3], " <13> <10>  -- OK");
    EXPECT_EQ(s[6], " <13>  -- OK");
    s = at("menu6", "dsr");
    EXPECT_NE(std::find(s.begin(), s.end(), "Report is: <27> [ 0 n  -- means \"TERMINAL OK\""), s.end());
    // The second cursor report is made in origin mode, in a region from row 4.
    EXPECT_EQ(std::count(s.begin(), s.end(), "Report is: <27> [ 5 ; 1 R  -- OK"), 2);
    s = at("menu6", "da");
    EXPECT_NE(std::find(s.begin(), s.end(), "Report is: <27> [ ? 6 2 ; 1 ; 2 ; 6 ; 8 ; 9 c  VT200 family"), s.end());
    s = at("menu6", "da2");
    EXPECT_NE(std::find(s.begin(), s.end(), "         Pp=1 (VT220)"), s.end());
    // These are the fields of the secondary answer ESC [ > 1 ; 10 ; 0 c, with 10 read as version
    // 1.0.
    EXPECT_NE(std::find(s.begin(), s.end(), "         Pv=10, firmware version 1.0"), s.end());
}

TEST_F(Vttest, RepliesOnReplayAreThoseVttestGot) {
    for (const char* menu : {"menu1", "menu2", "menu3", "menu6", "menu8"}) {
        const string base = string(NRK_FIXTURES) + "/vttest/" + menu;
        TempDir dir;
        // The whole recording is replayed for its replies alone. The files must be equal byte for
        // byte, which also fixes the number and the order of the answers.
        screen("--replies " + dir.file("r"), read_file(base + ".bin"));
        EXPECT_EQ(read_file(dir.file("r")), read_file(base + ".replies")) << menu;
    }
}

TEST_F(Vttest, Menu8InsertAndDelete) {
    for (int width : {80, 132}) {
        SCOPED_TRACE(width);
        const string w = std::to_string(width);
        auto s = at("menu8", "accordion " + w);
        EXPECT_EQ(s[0], rep(width, 'A'));
        const string text = "Screen accordion test (Insert & Delete Line). Push <RETURN>";
        // The prompt is written over a row of D's, which show again after its 59 characters: 21 of
        // them at width 80.
        EXPECT_EQ(s[3], text + rep(width - static_cast<int>(text.size()), 'D'));
        for (int r = 4; r < 24; ++r) EXPECT_EQ(s[r], rep(width, static_cast<char>('A' + r)));

        s = at("menu8", "accordion done " + w);
        EXPECT_EQ(s[0], rep(width, 'A'));
        EXPECT_EQ(s[1], "Top line: A's, bottom line: X's, this line, nothing more. Push <RETURN>");
        for (int r = 2; r < 23; ++r) EXPECT_EQ(s[r], "");
        EXPECT_EQ(s[23], rep(width, 'X'));

        EXPECT_EQ(at("menu8", "insert mode " + w)[0], "A" + rep(width - 2, '*') + "B");
        // With the stars deleted, B has moved up against A.
        EXPECT_EQ(at("menu8", "delete character " + w)[0], "AB");

        for (const char* stagger : {"stagger delete ", "stagger insert "}) {
            s = at("menu8", stagger + w);
            // The length is taken from the screen, so one check serves both staggers and both
            // widths: row 23 must be 23 shorter than row 0.
            const int first = length(s[0]);
            for (int r = 0; r < 24; ++r) {
                EXPECT_EQ(length(s[r]), first - r) << "row " << r;
                // Row 3 carries the instructions over its letters.
                if (r != 3) {
                    // The last byte left in the row must be its own letter, so the cut or shift
                    // fell at the right column.
                    EXPECT_EQ(s[r].back(), 'A' + r) << "row " << r;
                }
            }
        }
        s = at("menu8", "insert character " + w);
        EXPECT_EQ(s[2], "  A B C D E F G H I J K L M N O P Q R S T U V W X Y Z");
        EXPECT_EQ(s[5], s[2]);
    }
}

}  // namespace
