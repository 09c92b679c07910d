// Control sequences: cursor addressing and movement, erasing, editing,
// regions, modes, attributes, levels and replies.
#include "term/harness.h"

namespace {

using std::string;

string rep(int n, char c) { return string(static_cast<std::size_t>(n), c); }

const std::vector<Script> kCursor = {
    {"CUP with no parameters and with 0;0 homes the cursor", "", "\x1b[5;5H\x1b[H", "cursor 0 0"},
    {"CUP 0;0 homes the cursor", "", "\x1b[5;5H\x1b[0;0H", "cursor 0 0"},
    {"CUP beyond the screen stops at the last row and column", "", "\x1b[25;90H", "cursor 23 79"},
    {"HVP acts as CUP", "", "\x1b[3;7f", "cursor 2 6"},
    {"CUP with one parameter goes to column 0", "", "\x1b[1;9H\x1b[4H", "cursor 3 0"},
    {"leading zeros vanish", "", "\x1b[0005;0010H", "cursor 4 9"},
    {"huge numbers stop at the edges", "", "\x1b[99999999999999999999;5H", "cursor 23 4"},
    {"a colon is dropped from a parameter", "", "\x1b[1:2H", "cursor 11 0"},
    {"origin mode counts rows from the region's top", "", "\x1b[6;16r\x1b[?6h\x1b[1;1H", "cursor 5 0"},
    {"origin mode stops at the region's bottom", "", "\x1b[6;16r\x1b[?6h\x1b[20;1H", "cursor 15 0"},
    {"CUU above the region goes up to row 0", "", "\x1b[6;20r\x1b[3;1H\x1b[5A", "cursor 0 0"},
    {"CUU inside the region stops at its top", "", "\x1b[6;20r\x1b[8;1H\x1b[5A", "cursor 5 0"},
    {"CUD below the region stops at the last row", "", "\x1b[1;10r\x1b[15;1H\x1b[10B", "cursor 23 0"},
    {"CUD inside the region stops at its bottom", "", "\x1b[1;10r\x1b[5;1H\x1b[20B", "cursor 9 0"},
    {"CUU with 0 moves one row", "", "\x1b[5;1H\x1b[0A", "cursor 3 0"},
    {"CUF in the last column keeps the pending wrap", "", rep(80, 'a') + "\x1b[Cb",
     "row 1 = \"b\"\ncursor 1 1"},
    {"CUF stops at the last column", "", "\x1b[1;70H\x1b[30C", "cursor 0 79"},
    {"CUB cancels the pending wrap", "", rep(80, 'a') + "\x1b[Db",
     "row 0 = \"" + rep(78, 'a') + "ba\"\ncursor 0 79\nblank 1"},
    {"CUB stops at column 0", "", "\x1b[1;5H\x1b[9D", "cursor 0 0"},
    {"CSI s and CSI u save and restore the position", "", "\x1b[5;5H\x1b[s\x1b[1;1H\x1b[u", "cursor 4 4"},
    {"CSI u before any CSI s does nothing", "", "\x1b[5;5H\x1b[u", "cursor 4 4\nansi_saved_row = -1"},
    {"DECSTBM with top below bottom sets the whole screen", "", "\x1b[3;20r\x1b[10;5r",
     "scroll_top = 0\nscroll_bottom = 23\ncursor 0 0"},
    {"DECSTBM limits the bottom to the screen", "", "\x1b[2;99r", "scroll_top = 1\nscroll_bottom = 23"},
    {"DECSTBM with origin mode homes to the region's top", "", "\x1b[?6h\x1b[4;9r", "cursor 3 0"},
    {"DECSTBM cancels a pending wrap", "", rep(80, 'a') + "\x1b[r" "b", "row 0 = \"b" + rep(79, 'a') + "\""},
};

const std::vector<Script> kEditing = {
    {"ICH inserts blanks at the cursor", "", "abcdef\x1b[1;2H\x1b[2@", "row 0 = \"a  bcdef\"\ncursor 0 1"},
    {"DCH deletes at the cursor", "", "abcdef\x1b[1;2H\x1b[2P", "row 0 = \"adef\"\ncursor 0 1"},
    {"ECH erases without moving the text", "", "abcdef\x1b[1;2H\x1b[2X", "row 0 = \"a  def\"\ncursor 0 1"},
    {"ECH stops at the line end", "", "\x1b[1;79Hab\x1b[1;79H\x1b[99X", "blank 0"},
    {"EL 0 erases to the end of the line", "", "abcdef\x1b[1;3H\x1b[K", "row 0 = \"ab\""},
    {"EL 1 erases from the start through the cursor", "", "abcdef\x1b[1;3H\x1b[1K", "row 0 = \"   def\""},
    {"EL 2 erases the line and keeps the line size", "", "\x1b#6abc\x1b[2K", "blank 0\nline 0 = DW"},
    {"EL drops the attributes of the cells", "", "\x1b[7mabc\x1b[1;2H\x1b[K", "attr 0 0 = REVERSE\nattr 0 1 = 0"},
    {"ED 0 erases from the cursor to the end of the screen", "", "a\r\nbcd\r\nefg\x1b[2;2H\x1b[J",
     "row 0 = \"a\"\nrow 1 = \"b\"\nblank 2"},
    {"ED 0 from column 0 clears the row's size", "", "\x1b#6abc\r\x1b[J" + rep(81, 'x'),
     "line 0 = 0\nrow 0 = \"" + rep(80, 'x') + "\"\nrow 1 = \"x\""},
    {"ED 1 erases from the top through the cursor", "", "abc\r\ndef\r\nghi\x1b[2;2H\x1b[1J",
     "blank 0\nrow 1 = \"  f\"\nrow 2 = \"ghi\""},
    {"ED 2 erases everything and leaves the cursor", "", "abc\r\ndef\x1b[2J", "blank 0-1\ncursor 1 3"},
    {"ED 2 under the IBM set also homes the cursor to the region", "charset=ibm",
     "\x1b[3;9rabc\x1b[5;5H\x1b[2J", "blank 2\ncursor 2 0"},
    {"IL inserts lines at the cursor", "", "a\r\nb\r\nc\x1b[2;3H\x1b[L",
     "row 0 = \"a\"\nblank 1\nrow 2 = \"b\"\nrow 3 = \"c\"\ncursor 1 0"},
    {"IL outside the region does nothing", "", "a\r\nb\x1b[5;10r\x1b[2;2H\x1b[L",
     "row 1 = \"b\"\ncursor 1 1"},
    {"IL pushes lines out of the region's bottom", "", "\x1b[1;3ra\r\nb\r\nc\x1b[4Hd\x1b[1H\x1b[2L",
     "blank 0-1\nrow 2 = \"a\"\nrow 3 = \"d\""},
    {"DL deletes lines and pulls the rest of the region up", "", "a\r\nb\r\nc\r\nd\x1b[2;5r\x1b[2;3H\x1b[M",
     "row 0 = \"a\"\nrow 1 = \"c\"\nrow 2 = \"d\"\nblank 3\ncursor 1 0"},
    {"DL makes the font agree with the new cursor row", "", "\x1b[2H\x1b#6big\x1b[1H\x1b[M" + rep(41, 'q'),
     "line 0 = DW\nrow 0 = \"" + rep(40, 'q') + "\"\nrow 1 = \"q\""},
    {"DECSCA protects text from selective erase, which keeps attributes", "",
     "\x1b[1mab\x1b[1\"qCD\x1b[0\"qef\x1b[?2J",
     "row 0 = \"  CD\"\nattr 0 0 = BOLD\nattr 0 2 = BOLD|PROTECTED\nchar 0 0 = 0x20\ncursor 0 6"},
    {"selective erase of a line from the cursor", "", "ab\x1b[1\"qC\x1b[2\"qdef\x1b[1;2H\x1b[?K",
     "row 0 = \"a C\""},
    {"selective erase 1 goes up to the cursor", "", "x\r\nab\x1b[1\"qC\x1b[0\"qdef\x1b[2;5H\x1b[?1J",
     "blank 0\nrow 1 = \"  C  f\""},
    {"selective erase leaves the line attributes", "", "\x1b#6ab\x1b[?2J", "line 0 = DW\nblank 0"},
    {"DECSCA needs the quote intermediate", "", "\x1b[1qab\x1b[?2J", "blank 0\nprotect_attr = 0"},
    {"DECSCA is ignored at VT100 level", "level=vt100", "\x1b[1\"qab\x1b[?2J", "blank 0"},
    {"TBC 3 clears every stop", "", "\x1b[3g\tX", "row 0 = \"" + rep(79, ' ') + "X\""},
    {"TBC 0 clears the stop at the cursor", "", "\x1b[1;9H\x1b[g\r\tX", "cursor 0 17"},
    {"HTS sets a stop", "", "\x1b[1;4H\x1bH\r\tX", "cursor 0 4"},
};

const std::vector<Script> kModes = {
    {"CSI ? 1 ; 7 h sets both DECCKM and DECAWM", "auto_wrap=0", "\x1b[?1;7h",
     "cursor_key_mode = 1\nauto_wrap = 1"},
    {"CSI 4 ; ? 7 h sets IRM and DECAWM", "auto_wrap=0", "\x1b[4;?7h", "insert_mode = 1\nauto_wrap = 1"},
    {"CSI 7 h changes nothing", "auto_wrap=0", "\x1b[7h", "auto_wrap = 0\ninsert_mode = 0"},
    {"after a ? every later parameter is a DEC mode", "", "\x1b[?1;4h", "cursor_key_mode = 1\ninsert_mode = 0\nsmooth_scroll = 1"},
    {"SRM set turns local echo off, reset turns it on", "", "\x1b[12l", "local_echo = 1"},
    {"LNM", "", "\x1b[20h", "newline_mode = 1"},
    {"DECSCLM, DECSCNM, DECTCEM", "", "\x1b[?4;5h\x1b[?25l", "smooth_scroll = 1\nreverse_screen = 1\ncursor_visible = 0"},
    {"DECOM reset homes the cursor", "", "\x1b[5;10r\x1b[?6h\x1b[3;3H\x1b[?6l", "cursor 0 0\norigin_mode = 0"},
    {"DECOM set homes to the region", "", "\x1b[5;10r\x1b[3;3H\x1b[?6h", "cursor 4 0"},
    {"DECRST 8 turns auto repeat off", "", "\x1b[?8l", "auto_repeat = 0"},
    {"DECPFF and DECPEX", "", "\x1b[?18l\x1b[?19l", "print_form_feed = 0\nprint_extent_region = 1"},
    {"DECANM reset enters VT52 mode; ESC [ A is then no sequence", "", "\x1b[5;5H\x1b[?2l\x1b[A",
     "term_level = 2\nsaved_level = 0\nrow 4 = \"    A\"\ncursor 4 5"},
    {"DECANM makes replies 7-bit", "", "\x1b G\x1b[?2l", "controls_7bit = 1\ncsi_prefix = \"\\e[\""},
    {"DECCOLM clears the screen and homes the cursor", "", "abc\x1b[5;5H\x1b[?3h\x1b[1;120Hx",
     "row 0 = \"" + rep(119, ' ') + "x\"\nwide_mode = 1\nscreen_cols = 132\nblank 4"},
    {"DECCOLM back to 80 columns", "", "\x1b[?3h\x1b[?3l" + rep(81, 'x'),
     "wide_mode = 0\nscreen_cols = 80\nrow 1 = \"x\""},
    {"DECCOLM in the same mode clears the screen too", "", "abc\x1b[2;3r\x1b[?3l", "blank 0\nwide_mode = 0\nscroll_top = 0"},
    {"DECCOLM cancels a pending wrap", "", rep(80, 'a') + "\x1b[?3hX", "row 0 = \"X\"\ncursor 0 1"},
    {"DECCOLM on a double-width row leaves a full-width screen", "", "\x1b#6\x1b[?3l" + rep(81, 'x'),
     "row 0 = \"" + rep(80, 'x') + "\"\nline 0 = 0"},
};

const std::vector<Script> kAttributes = {
    {"SGR sets and clears the cell attributes", "", "\x1b[1;4;5;7ma\x1b[22;24mb\x1b[25;27mc\x1b[1md\x1b[me",
     "attr 0 0 = BOLD|UNDERLINE|BLINK|REVERSE\nattr 0 1 = BLINK|REVERSE\nattr 0 2 = 0\nattr 0 3 = BOLD\nattr 0 4 = 0"},
    {"a blinking character marks its row", "", "\r\n\x1b[5mx", "line 1 = BLINK\nline 0 = 0"},
    {"SGR ignores an intermediate byte", "", "\x1b[1$mX", "attr 0 0 = BOLD"},
    {"SGR 31 sets the foreground and the bold colour name", "", "\x1b[31;42m",
     "fg_name = \"RED\"\nbold_name = \"RED\"\nbg_name = \"GREEN\"\nsgr_attr = 0"},
    {"the last colour of a sequence wins", "", "\x1b[34;36m", "fg_name = \"CYAN\""},
    {"twenty parameters act as their first fifteen and the last", "",
     "\x1b[1;5;5;5;5;5;5;5;5;5;5;5;5;5;5;4;4;4;4;7mX", "attr 0 0 = BOLD|BLINK|REVERSE\nparam_count = 16"},
    {"underline switches the font's underlined variant", "", "\x1b[4ma", "selected_underline = 1"},
    {"underline off switches it back", "", "\x1b[4ma\x1b[24mb", "selected_underline = 0\nattr 0 0 = UNDERLINE"},
};

const std::vector<Script> kLevels = {
    {"DECSCL 62;1 selects VT200 with 7-bit replies and resets softly", "",
     "\x1b[?6h\x1b[?7hxyz\x1b[62;1\"p",
     "term_level = 0\ncontrols_7bit = 1\nrow 0 = \"xyz\"\nauto_wrap = 0\norigin_mode = 0\ncsi_prefix = \"\\e[\""},
    {"DECSCL 62 alone selects 8-bit replies", "", "\x1b[62\"p\x1b[c", "sent = \"\\x9B?62;1;2;6;8;9c\""},
    {"DECSCL 61 selects VT100", "", "\x1b[61\"p\x1b[c", "term_level = 1\nsent = \"\\e[?1;2c\""},
    {"DECSCL 63 changes no level but still resets", "", "\x1b[?7h\x1b[63\"p", "term_level = 0\nauto_wrap = 0"},
    {"DECSTR resets softly at VT200 level", "", "\x1b[4h\x1b[!p", "insert_mode = 0"},
    {"DECSTR is ignored at VT100 level", "level=vt100", "\x1b[4h\x1b[!p", "insert_mode = 1"},
    {"CSI p without an intermediate does nothing", "", "\x1b[4h\x1b[p", "insert_mode = 1"},
};

const std::vector<Script> kReplies = {
    {"DA at VT200 level", "", "\x1b[c", "sent = \"\\e[?62;1;2;6;8;9c\""},
    {"DA with any parameter", "", "\x1b[0c\x1b[?1c", "sent = \"\\e[?62;1;2;6;8;9c\\e[?62;1;2;6;8;9c\""},
    {"DA after S8C1T uses the 8-bit CSI", "", "\x1b G\x1b[c", "sent = \"\\x9B?62;1;2;6;8;9c\""},
    {"S7C1T returns to 7-bit replies", "", "\x1b G\x1b F\x1b[c", "sent = \"\\e[?62;1;2;6;8;9c\""},
    {"8-bit DA request", "", "\x9b" "c", "sent = \"\\e[?62;1;2;6;8;9c\""},
    {"DA at VT100 level", "level=vt100", "\x1b[c", "sent = \"\\e[?1;2c\""},
    {"secondary DA at VT200 level", "", "\x1b[>c", "sent = \"\\e[>1;10;0c\""},
    {"secondary DA at VT100 level sends nothing", "level=vt100", "\x1b[>c", "sent = \"\""},
    {"DECID at VT200 level", "", "\x1bZ", "sent = \"\\e[?62;1;2;6;8;9c\""},
    {"operating status", "", "\x1b[5n", "sent = \"\\e[0n\""},
    {"cursor position report is 1-based", "", "\x1b[5;10H\x1b[6n", "sent = \"\\e[5;10R\""},
    {"cursor position report in origin mode counts from the top margin", "",
     "\x1b[4;20r\x1b[?6h\x1b[2;10H\x1b[6n", "sent = \"\\e[2;10R\""},
    {"a report in origin mode answers what CUP takes back", "",
     "\x1b[5;20r\x1b[?6h\x1b[3;1H\x1b[6n\x1b[3;1H", "sent = \"\\e[3;1R\"\ncursor 6 0"},
    {"printer status is always ready", "", "\x1b[?15n", "sent = \"\\e[?10n\""},
    {"keyboard language", "", "\x1b[?26n", "sent = \"\\e[?27;1n\""},
    {"UDK status unlocked", "", "\x1b[?25n", "sent = \"\\e[?20n\""},
    {"other status requests get no reply", "", "\x1b[7n\x1b[?6n\x1b[?99n", "sent = \"\""},
};

}  // namespace

SCRIPT_SUITE(Cursor, kCursor);
SCRIPT_SUITE(Editing, kEditing);
SCRIPT_SUITE(Modes, kModes);
SCRIPT_SUITE(Attributes, kAttributes);
SCRIPT_SUITE(Levels, kLevels);
SCRIPT_SUITE(Replies, kReplies);
