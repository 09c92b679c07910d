// VT52 mode.
#include "term/harness.h"

namespace {

using std::string;

string rep(int n, char c) { return string(static_cast<std::size_t>(n), c); }

const std::vector<Script> kVt52 = {
    {"ESC Y SP SP homes the cursor", "level=vt52", "\x1bY%%\x1bY  ", "cursor 0 0"},
    {"ESC Y 7 ( goes to row 23, column 8", "level=vt52", "\x1bY7(", "cursor 23 8"},
    {"ESC Y with a column beyond the line goes to the last column", "level=vt52", "\x1bY ~", "cursor 0 79"},
    {"ESC Y with a row below the screen goes to the last row", "level=vt52", "\x1bY~ ", "cursor 23 0"},
    {"ESC Y takes its position bytes across controls", "level=vt52", "\x1bY\r\"#x", "cursor 2 4\nrow 2 = \"   x\""},
    {"ESC C at column 79 of a 132-column screen does nothing", "cols=132 level=vt52", "\x1bY o\x1b" "C",
     "cursor 0 79"},
    {"ESC A, B, C, D move one step and stop at the edges", "level=vt52",
     "\x1b" "A\x1b" "D\x1b" "B\x1b" "B\x1b" "C\x1b" "C\x1b" "C\x1b" "D", "cursor 2 2"},
    {"ESC B stops at the last row, also below a region", "", "\x1b[1;5r\x1b[24;1H\x1b[?2l\x1b" "B", "cursor 23 0"},
    {"ESC I on row 0 scrolls the whole screen down, region or not", "",
     "\x1b[5;10r\x1b[?2ltop\x1bY7 bottom\x1bY  \x1bI",
     "blank 0\nrow 1 = \"top\"\nblank 23\ncursor 0 0"},
    {"ESC I below row 0 moves up", "level=vt52", "\x1bY$ \x1bI", "cursor 3 0"},
    {"ESC J erases to the end of the screen", "level=vt52", "abc\r\ndef\x1bY !\x1bJ", "row 0 = \"a\"\nblank 1"},
    {"ESC K erases to the end of the line", "level=vt52", "abc\r\ndef\x1bY !\x1bK", "row 0 = \"a\"\nrow 1 = \"def\""},
    {"ESC H homes", "level=vt52", "\x1bY((\x1bH", "cursor 0 0"},
    {"ESC F, q, ESC G draws a line and then letters", "level=vt52", "\x1b" "Fq\x1bGq",
     "row 0 = \"─q\"\nattr 0 0 = GRAPHICS\nattr 0 1 = 0"},
    {"ESC Z identifies as a VT52", "level=vt52", "\x1bZ", "sent = \"\\e/Z\""},
    {"ESC = and ESC > switch the keypad", "level=vt52", "\x1b=", "keypad_mode = 1"},
    {"ESC [ has no effect in VT52 mode", "level=vt52", "\x1b[2Jx", "row 0 = \"2Jx\""},
    {"bytes lose bit 7 in VT52 mode", "level=vt52", "\xc1\x9b", "row 0 = \"A\"\nseq_state = 1"},
    {"ESC < returns to VT200 after DECANM", "", "\x1b[?2l\x1b<\x1b[c", "term_level = 0\nsent = \"\\e[?62;1;2;6;8;9c\""},
    {"ESC < returns to VT100 after DECANM at VT100", "level=vt100", "\x1b[?2l\x1b<", "term_level = 1"},
    {"ESC < keeps the replies 7-bit", "", "\x1b G\x1b[?2l\x1b<\x1b[c", "sent = \"\\e[?62;1;2;6;8;9c\""},
    {"cursor moves leave a pending wrap in place", "level=vt52", rep(80, 'a') + "\x1b" "Db",
     "cursor 1 1\nrow 1 = \"b\""},
    {"unknown VT52 sequences are ignored", "level=vt52", "\x1bQx", "row 0 = \"x\""},
    {"controls act as usual in VT52 mode", "level=vt52", "ab\r\n\tc", "row 1 = \"        c\""},
};

}  // namespace

SCRIPT_SUITE(Vt52, kVt52);
