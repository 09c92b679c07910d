// Escape sequences: character sets and shifts, line sizes, alignment, save
// and restore, index and reverse index.
#include "term/harness.h"

namespace {

using std::string;

string rep(int n, char c) { return string(static_cast<std::size_t>(n), c); }

const std::vector<Script> kCharsets = {
    {"ESC ( 0 draws box corners and lines, marked as graphics", "", "\x1b(0lqqk\x1b(Bx",
     "row 0 = \"┌──┐x\"\nattr 0 0 = GRAPHICS\nattr 0 4 = 0\ngl_special = 0"},
    {"every glyph of the special graphics set", "", "\x1b(0_`abcdefghijklmnopqrstuvwxyz{|}~",
     "row 0 = \" ◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·\""},
    {"graphics cells keep their other attributes", "", "\x1b[7m\x1b(0q", "attr 0 0 = REVERSE|GRAPHICS"},
    {"ESC ) 0, SO, q, SI, q: a line segment, then the letter q", "", "\x1b)0\x0eq\x0fq",
     "row 0 = \"─q\"\ngl_set = 0"},
    {"ESC * 0 then ESC N q: one graphics character, then GL again", "", "\x1b*0\x1bNqq",
     "row 0 = \"─q\"\nsingle_shift = 0\ngraphics_attr = 0"},
    {"a single shift covers one character even in the middle of a run", "", "ab\x1b+0\x1bOjcd",
     "row 0 = \"ab┘cd\""},
    {"ESC N while G2 is in GL does nothing", "", "\x1b*0\x1bn\x1bN", "single_shift = 0\ngl_set = 2"},
    {"LS2 and LS3 invoke G2 and G3", "", "\x1b*0\x1b+B\x1bnq\x1boq", "row 0 = \"─q\"\ngl_set = 3"},
    {"designating the set in GL takes effect at once", "", "q\x1b(0q\x1b(Aq", "row 0 = \"q─q\""},
    {"SO and SI need the DEC set", "charset=ibm", "\x1b)0\x0eq", "row 0 = \"q\"\ngl_set = 0"},
    {"ESC ( 0 is ignored under the IBM set", "charset=ibm", "\x1b(0q", "row 0 = \"q\"\nattr 0 0 = 0"},
    {"LS1R, LS2R, LS3R change only the GR record", "", "\x1b~", "gr_set = 1"},
    {"LS3R", "", "\x1b|", "gr_set = 3"},
    {"LS2R", "", "\x1b~\x1b}", "gr_set = 2"},
};

// National replacement sets: a designated set shows its own characters in
// national mode (DECNRCM); the British set at any time.
const std::vector<Script> kNational = {
    {"the British set shows the pound sign", "", "\x1b(A#\x1b(B#", "row 0 = \"£#\"\nchar 0 0 = 0xA3\nnrc_mode = 0"},
    {"the British set at VT100 level", "level=vt100", "\x1b)A\x0e#\x0f#", "row 0 = \"£#\""},
    {"the other national sets need national mode", "", "\x1b(K[\x1b(R@", "row 0 = \"[@\""},
    {"British in national mode", "", "\x1b[?42h\x1b(A#$@", "row 0 = \"£$@\""},
    {"German", "", "\x1b[?42h\x1b(K#@[\\]^_`{|}~", "row 0 = \"#§ÄÖÜ^_`äöüß\""},
    {"French", "", "\x1b[?42h\x1b(R#@[\\]^_`{|}~", "row 0 = \"£à°ç§^_`éùè¨\""},
    {"Swedish under either of its names", "", "\x1b[?42h\x1b(H@[\\]^`{|}~\x1b(7@", "row 0 = \"ÉÄÖÅÜéäöåüÉ\""},
    {"Norwegian/Danish under either of its names", "", "\x1b[?42h\x1b(E@[\\]^`{|}~\x1b(6[",
     "row 0 = \"ÄÆØÅÜäæøåüÆ\""},
    {"Swiss replaces twelve characters", "", "\x1b[?42h\x1b(=#@[\\]^_`{|}~", "row 0 = \"ùàéçêîèôäöüû\""},
    {"Spanish", "", "\x1b[?42h\x1b(Z#@[\\]{|}~", "row 0 = \"£§¡Ñ¿°ñç~\""},
    {"Finnish, French Canadian and Italian", "",
     "\x1b[?42h\x1b(C[`~\x1b(5{\x1b(Q@^`\x1b(Y#`~", "row 0 = \"Äéüäàîô£ùì\""},
    {"the Dutch set, whose characters the faces lack, stays ASCII", "", "\x1b[?42h\x1b(4#[", "row 0 = \"#[\""},
    {"national mode off again shows ASCII; what is on the screen stays", "",
     "\x1b[?42h\x1b(K[\x1b[?42l[", "row 0 = \"Ä[\""},
    {"a national set in G1 comes with SO", "", "\x1b[?42h\x1b)K[\x0e[\x0f[", "row 0 = \"[Ä[\""},
    {"a single shift draws one character from G2's national set", "", "\x1b[?42h\x1b*K\x1bN[[",
     "row 0 = \"Ä[\""},
    {"special graphics replaces a national designation", "", "\x1b[?42h\x1b(K\x1b(0\x1b(B[", "row 0 = \"[\""},
    {"DECSC and DECRC keep the designations", "", "\x1b[?42h\x1b(K\x1b" "7\x1b(B[\x1b" "8\x1b[1;2H[",
     "row 0 = \"[Ä\""},
    {"a hard reset leaves national mode and the sets", "", "\x1b[?42h\x1b(K\x1b" "c[\x1b(K@",
     "row 0 = \"[@\"\nnrc_mode = 0"},
};

const std::vector<Script> kLines = {
    {"ESC # 6 blanks the right half and shows the left half double width", "",
     "\x1b[1;51H" + rep(30, 'R') + "\rabc\x1b[1;61H\x1b#6",
     "row 0 = \"abc\"\nline 0 = DW\ncursor 0 39\nscreen_cols = 40\nchar 0 50 = 0x20"},
    {"double width halves the line for wrapping", "", "\x1b#6" + rep(42, 'w'),
     "row 0 = \"" + rep(40, 'w') + "\"\nrow 1 = \"ww\"\nline 1 = 0\nscreen_cols = 80"},
    {"ESC # 3 and ESC # 4 mark the top and bottom halves", "", "\x1b#3top\r\n\x1b#4top",
     "line 0 = DW|DH\nline 1 = DW|DH|BOTTOM\nrow 0 = \"top\"\nrow 1 = \"top\""},
    {"ESC # 5 returns a row to single width; the text stays in columns 0..39", "",
     "\x1b#6" + rep(40, 'x') + "\x1b#5", "line 0 = 0\nrow 0 = \"" + rep(40, 'x') + "\"\nscreen_cols = 80"},
    {"other finals below 5 act as ESC # 3, above 5 as ESC # 6", "", "\x1b#1\r\n\x1b#7", "line 0 = DW|DH\nline 1 = DW"},
    {"a line size keeps the blink mark", "", "\x1b[5mx\x1b#6", "line 0 = DW|BLINK"},
    {"changing between double sizes keeps the text", "", "\x1b#6" + rep(45, 'z') + "\x1b[1;1H\x1b#3",
     "row 0 = \"" + rep(40, 'z') + "\"\nline 0 = DW|DH"},
    {"with the small font only the attribute changes", "small", "\x1b[1;51Hxyz\x1b#6",
     "line 0 = DW\nchar 0 50 = 0x78\nscreen_cols = 80"},
    {"line sizes need the DEC set", "charset=ansi", "\x1b#6", "line 0 = 0"},
    {"moving onto a double-width row selects the double-width font", "", "\x1b[3H\x1b#6\x1b[1H\x1b[3;30H",
     "screen_cols = 40\ncursor 2 29\nselected_width = 22"},
    {"moving off a double-height row to a double-width row selects the double-width font", "",
     "\x1b[3H\x1b#3\x1b[5H\x1b#6\x1b[3H\x1b[5H", "selected_height = 20\nselected_width = 22"},
    {"a column beyond a double-width row's end goes to its last column", "", "\x1b[3H\x1b#6\x1b[1H\x1b[3;70H",
     "cursor 2 39"},
    // Leaving a double-size row, the column is limited by the row the cursor goes to.
    {"CUP off a double-width row reaches the whole single-width row", "", "\x1b[1;1H\x1b#6ABC\x1b[1;1H\x1b[3;70HX",
     "row 2 = \"" + rep(69, ' ') + "X\"\ncursor 2 70\nscreen_cols = 80"},
    {"HVP off a double-width row reaches the whole single-width row", "", "\x1b#6\x1b[3;80fX",
     "char 2 79 = 0x58\ncursor 2 79"},
    {"CUP off a double-width row in 132 columns", "cols=132", "\x1b#6ABC\x1b[1;1H\x1b[3;100HX",
     "row 2 = \"" + rep(99, ' ') + "X\"\ncursor 2 100\nscreen_cols = 132"},
    {"CUP off a double-width row still stops at the last column", "cols=132", "\x1b#6\x1b[3;200HX",
     "char 2 131 = 0x58\ncursor 2 131"},
    {"CUP off the top half of a double-height row", "", "\x1b#3top\x1b[5;75HX", "char 4 74 = 0x58\ncursor 4 75"},
    {"CUP off the bottom half of a double-height row in 132 columns", "cols=132",
     "\x1b#3a\r\n\x1b#4a\x1b[4;120HX", "char 3 119 = 0x58\ncursor 3 120"},
    {"CUP from one double-width row to another stops at its last column", "", "\x1b#6\x1b[3H\x1b#6\x1b[1;70HX",
     "char 0 39 = 0x58\ncursor 0 39"},
    {"CSI u off a double-width row restores the whole column", "", "\x1b[3;71H\x1b[s\x1b[1H\x1b#6\x1b[uX",
     "char 2 70 = 0x58"},
    {"ESC 8 off a double-width row restores the whole column", "", "\x1b[3;71H\x1b" "7\x1b[1H\x1b#6\x1b" "8X",
     "char 2 70 = 0x58"},
    {"ESC # 8 fills the screen with E and homes the cursor", "", "\x1b#6\x1b[5;5H\x1b#8",
     "row 0 = \"" + rep(40, 'E') + "\"\nrow 23 = \"" + rep(80, 'E') + "\"\ncursor 0 0\nline 0 = DW\nchar 5 131 = 0x45"},
    {"ESC # 8 fills 132 columns in wide mode", "cols=132", "\x1b#8", "row 3 = \"" + rep(132, 'E') + "\""},
};

const std::vector<Script> kSaveRestore = {
    {"ESC 7 and ESC 8 bring back position and attributes", "", "\x1b[3;4H\x1b[1m\x1b" "7\x1b[5;5H\x1b[m\x1b" "8x",
     "cursor 2 4\nattr 2 3 = BOLD"},
    {"ESC 7, CUP, bold, ESC 8: bold is off again", "", "\x1b" "7\x1b[5;5H\x1b[1m\x1b" "8x",
     "cursor 0 1\nattr 0 0 = 0"},
    {"ESC 8 restores the character sets", "", "\x1b(0\x1b" "7\x1b(B\x1b[1;5Hq\x1b" "8q", "row 0 = \"─   q\""},
    {"ESC 8 restores auto wrap and origin mode", "", "\x1b[?7l\x1b[?6h\x1b" "7\x1b[?7h\x1b[?6l\x1b" "8",
     "auto_wrap = 0\norigin_mode = 1"},
    {"ESC 8 may be repeated", "", "\x1b[2;2H\x1b" "7\x1b[5;5H\x1b" "8\x1b[9;9H\x1b" "8", "cursor 1 1"},
    {"ESC 8 with no save goes home with the defaults", "", "\x1b(0\x1b[1;4m\x1b[?7h\x1b[5;5H\x1b" "8q",
     "row 0 = \"q\"\nattr 0 0 = 0\nauto_wrap = 0\ncursor 0 1\nselected_underline = 0"},
    {"ESC 8 keeps a pending wrap", "", rep(80, 'a') + "\x1b" "7\x1b" "8b", "row 1 = \"b\""},
    {"ESC 8 onto a row that became double width uses its width", "", "\x1b" "7\x1b#6\x1b" "8" + rep(41, 'y'),
     "row 0 = \"" + rep(40, 'y') + "\"\nrow 1 = \"y\""},
    {"ESC 8 after a soft reset restores the reset state", "", "\x1b[5;5H\x1b[1m\x1b[!p\x1b[9;9H\x1b" "8x",
     "cursor 0 1\nattr 0 0 = 0"},
};

const std::vector<Script> kIndex = {
    {"IND moves down and keeps the column", "", "ab\x1b" "Dc", "row 1 = \"  c\""},
    {"IND on the bottom margin scrolls the region", "", "\x1b[2;4rx\x1b[2Hy\x1b[4H\x1b" "Dz",
     "row 0 = \"x\"\nblank 1\nrow 3 = \"z\"\nrow 2 = \"\"\ncursor 3 1"},
    {"IND on the last row below the region does nothing", "", "\x1b[2;4r\x1b[24;5Hq\x1b" "D",
     "cursor 23 5\nrow 23 = \"    q\""},
    {"NEL goes to column 0 of the next row", "", "ab\x1b" "Ec", "row 1 = \"c\""},
    {"NEL on the bottom margin scrolls", "", "\x1b[24;5Hx\x1b" "E", "row 22 = \"    x\"\ncursor 23 0"},
    {"RI on the top margin inserts a blank row at the top of the region", "", "\x1b[3;5r\x1b[3Ha\r\nb\r\nc\x1b[3H\x1bM",
     "blank 2\nrow 3 = \"a\"\nrow 4 = \"b\"\nblank 5\nhistory 49 = \"\""},
    {"RI on row 0 above the region does nothing", "", "\x1b[5;9r\x1b[1;3H\x1bM", "cursor 0 2"},
    {"RI above the region moves up", "", "\x1b[5;9r\x1b[3;3H\x1bM", "cursor 1 2"},
    {"DCS is only collected at VT200 level", "level=vt100", "\x1bPabc", "seq_state = 0\nrow 0 = \"abc\""},
    {"unknown escape sequences are ignored and the string shows", "", "\x1b]0;title\x07" "x",
     "row 0 = \"0;titlex\""},
    {"ESC < outside VT52 mode is ignored", "", "\x1b<x", "row 0 = \"x\"\nterm_level = 0"},
    {"keypad modes", "", "\x1b=", "keypad_mode = 1"},
    {"keypad numeric", "", "\x1b=\x1b>", "keypad_mode = 0"},
};

}  // namespace

SCRIPT_SUITE(Charsets, kCharsets);
SCRIPT_SUITE(National, kNational);
SCRIPT_SUITE(LineSizes, kLines);
SCRIPT_SUITE(SaveRestore, kSaveRestore);
SCRIPT_SUITE(Index, kIndex);
