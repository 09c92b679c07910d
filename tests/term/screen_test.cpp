// The screen model: scrolling into the history, regions, inserting, resets.
#include "term/harness.h"

namespace {

using std::string;

string rep(int n, char c) { return string(static_cast<std::size_t>(n), c); }

const std::vector<Script> kScreen = {
    {"a full-screen scroll moves row 0 to the newest history line", "", "first\r\nsecond\x1b[24H\n\n",
     R"(history 48 = "first"
        history 49 = "second"
        blank 0-23)"},
    {"a region from the first row feeds the history", "", "top\x1b[1;11r\x1b[11H\n",
     "history 49 = \"top\"\nblank 0\nblank 10"},
    {"a region below the first row never feeds the history", "", "\x1b[5Habove\x1b[6;21r\x1b[6Hmid\x1b[21H\n",
     "row 4 = \"above\"\nblank 5\nhistory 49 = \"\""},
    {"deleting as many lines as the region holds erases it, adding nothing to the history", "",
     "\x1b[1;5ra\r\nb\r\nc\r\nd\r\ne\x1b[6Hf\x1b[1H\x1b[9M",
     "blank 0-4\nrow 5 = \"f\"\nhistory 49 = \"\""},
    {"deleting lines at row 0 sends them to the history", "", "a\r\nb\x1b[1H\x1b[M",
     "history 49 = \"a\"\nrow 0 = \"b\"\ncursor 0 0"},
    {"scrolling down never touches the history", "", "x\r\na\x1b[1H\x1bM",
     "row 1 = \"x\"\nrow 2 = \"a\"\nblank 0\nhistory 49 = \"\""},
    {"line attributes move with their rows", "", "\r\n\x1b#6wide\x1b[24H\n",
     "line 0 = DW\nrow 0 = \"wide\"\nline 1 = 0"},
    {"rows brought in by scrolling have no line attributes", "", "\x1b#6x\x1bM", "line 0 = 0\nline 1 = DW"},
    {"erasing whole rows clears their line attributes", "", "\x1b#6x\x1b[2J", "line 0 = 0\nscreen_cols = 80"},
    {"inserting zero blanks inserts one", "", "abc\r\x1b[0@", "row 0 = \" abc\"\ncursor 0 0"},
    {"inserting past the line end blanks to the end", "", "\x1b[1;78Habc\x1b[1;78H\x1b[99@",
     "blank 0\ncursor 0 77"},
    {"deleting past the line end blanks to the end", "", "abcdef\x1b[1;3H\x1b[200P", "row 0 = \"ab\""},
    {"a column beyond the line puts the cursor in the last column", "", "\x1b[1;200H", "cursor 0 79"},
    {"a soft reset keeps text, tabs, cursor and new-line mode", "",
     "abc\x1b[3g\x1b[20h\x1b[5;10H\x1b[!p\r\tX",
     "row 0 = \"abc\"\nrow 4 = \"" + rep(79, ' ') + "X\"\nnewline_mode = 1\nauto_wrap = 0\nsaved_valid = 1"},
    {"a hard reset blanks the screen and homes the cursor", "", "abc\x1b[5;10H\x1b[20h\x1b[3;5r\x1b" "c",
     "blank 0-23\ncursor 0 0\nnewline_mode = 1\nscroll_top = 0\nscroll_bottom = 23"},
    {"a hard reset on a double-width row leaves an 80-column screen", "", "\x1b[5H\x1b#6\x1b" "c\x1b[?7h" + rep(81, 'z'),
     "row 0 = \"" + rep(80, 'z') + "\"\nrow 1 = \"z\"\nscreen_cols = 80"},
    {"a soft reset on a double-width row keeps its width and font", "", "\x1b#6\x1b[!pab",
     "row 0 = \"ab\"\nscreen_cols = 40\nselected_width = 22"},
};

}  // namespace

SCRIPT_SUITE(Screen, kScreen);
