// The input interpreter: runs, wrapping, controls, the collector, the ZMODEM
// start detector.
#include "term/harness.h"

namespace {

using std::string;

// Lets the scripts hit the edge of the 80-column line exactly: 80 characters fill a row, 79 leave
// one cell free. Expected rows need their leading blanks spelled out, so text that starts in
// column 78 is written as rep(78, ' ') plus the text, while blanks after the last character are
// left out. n must not be negative, as the cast would turn it into a huge length. The unnamed
// namespace keeps this apart from the function of the same name in the printer tests.
string rep(int n, char c) { return string(static_cast<std::size_t>(n), c); }

// Sequences count rows and columns from 1, checks from 0: ESC [ 24;79 H is row 23, column 78. A
// literal is split after a hex escape when a hex digit follows, since "\x182J" would read 182 as
// one number. The string with a NUL needs its length, 13, or it would end after the first letter.
// The overlong sequences show where collecting stops: ESC, [ and 254 digits make 256 bytes, so 46
// of the 300 digits appear as text; ESC and 255 marks make 256 as well, leaving 5 of 260.
const std::vector<Script> kInput = {
    {"CR LF on the bottom row of a full-screen region scrolls once", "", "top\x1b[24;1HAB\r\n",
     R"(row 22 = "AB"
        blank 23
        cursor 23 0
        history 49 = "top"
        blank 0)"},
    {"eighty characters leave the cursor in the last column with a wrap pending", "", rep(80, 'a'),
     "row 0 = \"" + rep(80, 'a') + "\"\ncursor 0 79\npending_wrap = 1\nblank 1"},
    {"the eighty-first character lands in column 0 of the next row", "", rep(80, 'a') + "bc",
     "row 0 = \"" + rep(80, 'a') + "\"\nrow 1 = \"bc\"\ncursor 1 2\npending_wrap = 0"},
    {"without auto wrap characters past the end overwrite the last column", "", "\x1b[?7l" + rep(79, 'x') + "ABCDE",
     "row 0 = \"" + rep(79, 'x') + "E\"\ncursor 0 79\npending_wrap = 0\nblank 1"},
    {"a run never crosses the line end", "", "\x1b[1;78HABCDEF",
     "row 0 = \"" + rep(77, ' ') + "ABC\"\nrow 1 = \"DEF\"\ncursor 1 3"},
    {"wrapping on the bottom row scrolls the region", "", "\x1b[24;79Hxyz",
     "row 22 = \"" + rep(78, ' ') + "xy\"\nrow 23 = \"z\"\ncursor 23 1"},
    {"wrapping below the region stays on the last row", "", "\x1b[1;10r\x1b[24;79Hxyz",
     "row 23 = \"" + rep(78, ' ') + "xz\"\ncursor 23 79\npending_wrap = 1"},
    {"a wrap pending at the region's bottom scrolls only the region", "", "keep\x1b[2;5r\x1b[5;80Hab",
     "row 0 = \"keep\"\nrow 3 = \"" + rep(79, ' ') + "a\"\nrow 4 = \"b\"\ncursor 4 1\nhistory 49 = \"\""},
    {"a control in the middle of a sequence is obeyed at once", "", "hello\x1b[1;3H\x1b[2\rJ",
     "blank 0\ncursor 0 0"},
    {"CAN abandons a sequence and what follows is text", "", "abc\r\n\x1b[1\x18" "2J",
     "row 0 = \"abc\"\nrow 1 = \"2J\"\nseq_len = 0"},
    {"SUB shows a mark and abandons the sequence", "", "\x1b[1\x1a" "2J", "row 0 = \"¨2J\"\ncursor 0 3"},
    {"at VT100 level 0x9B is ESC, so 9B [ 2 J erases", "level=vt100", "abc\x9b[2J", "blank 0\ncursor 0 3"},
    {"at VT100 level 9B 2 J is ESC 2 and a J", "level=vt100", "abc\x9b" "2J", "row 0 = \"abcJ\""},
    {"at VT100 level bytes lose bit 7", "level=vt100", "\xc1\xe2", "row 0 = \"Ab\""},
    {"at VT200 level with the DEC set 9B 2 J erases", "", "abc\x9b" "2J", "blank 0\ncursor 0 3"},
    {"at VT200 level 0x80 to 0x83 and 0xA0 up are characters", "", "\x80\x83\xa0\xe9\xff",
     "row 0 = \"\xc2\x80\xc2\x83\xc2\xa0\xc3\xa9\xc3\xbf\"\ncursor 0 5"},
    {"with the IBM set every high byte is a character", "charset=ibm", "\x9b" "2J", "row 0 = \"\xc2\x9b" "2J\""},
    {"8-bit IND, NEL and RI act as their escape forms", "", "ab\x84" "c\x85" "d\x8d" "e",
     "row 0 = \"ab\"\nrow 1 = \" ec\"\nrow 2 = \"d\"\ncursor 1 2"},
    {"shown controls: CR LF shows ^M^J and starts the next row", "display_controls=1", "\r\nx",
     "row 0 = \"^M^J\"\nrow 1 = \"x\"\ncursor 1 1"},
    {"shown controls: ESC opens no sequence", "display_controls=1", "\x1b[2J",
     "row 0 = \"^[[2J\"\nseq_state = 0"},
    {"BS moves left and cancels a pending wrap", "", rep(80, 'a') + "\bZ",
     "row 0 = \"" + rep(78, 'a') + "Za\"\ncursor 0 79\npending_wrap = 0\nblank 1"},
    {"BS in column 0 stays", "", "\b\bx", "row 0 = \"x\"\ncursor 0 1"},
    {"HT goes to the next stop, and to the last column without one", "", "a\tb\x1b[1;75H\tX",
     "row 0 = \"a       b" + rep(70, ' ') + "X\"\ncursor 0 79"},
    {"HT keeps a pending wrap", "", rep(80, 'a') + "\tb", "row 1 = \"b\"\ncursor 1 1"},
    {"HT in insert mode pushes the text along", "", "abc\r\x1b[4h\t", "row 0 = \"        abc\"\ncursor 0 8"},
    {"LF keeps the column unless new-line mode is on", "", "ab\ncd\x1b[20h\nef",
     "row 0 = \"ab\"\nrow 1 = \"  cd\"\nrow 2 = \"ef\""},
    {"LF on the last row below the region does nothing and keeps the wrap", "",
     "\x1b[2;11r\x1b[24;80Hx\n", "cursor 23 79\npending_wrap = 1\nrow 23 = \"" + rep(79, ' ') + "x\""},
    {"VT and FF act as LF", "", "a\x0b" "b\x0c" "c", "row 0 = \"a\"\nrow 1 = \" b\"\nrow 2 = \"  c\""},
    {"insert mode opens room for a run", "", "abcdef\r\x1b[4hXY", "row 0 = \"XYabcdef\"\ncursor 0 2"},
    {"insert mode loses what is pushed past the line end", "", rep(80, 'a') + "\r\x1b[4hXY",
     "row 0 = \"XY" + rep(78, 'a') + "\"\nblank 1"},
    {"NUL and other unused controls are ignored", "", string("a\0\x01\x02\x03\x04\x06\x10\x11\x13\x1c\x1f" "b", 13),
     "row 0 = \"ab\""},
    {"a sequence longer than 255 bytes is dropped", "", "\x1b[" + rep(300, '1') + "mX",
     "row 0 = \"" + rep(46, '1') + "mX\"\nsgr_attr = 0"},
    {"a long run of intermediates is dropped too", "", "\x1b" + rep(260, '!') + "X",
     "row 0 = \"!!!!!X\"\nseq_state = 0"},
    {"a device control string keeps its first 512 bytes", "", "\x1bP" + rep(600, '1'),
     "seq_state = 3\ndcs_len = 512\nblank 0"},
    {"controls inside a device control string are kept, not obeyed", "", "\x1bPa\r\nb",
     "dcs_len = 4\ncursor 0 0"},
    {"ESC ends a device control string", "", "\x1bPabc\x1b[1mX", "seq_state = 0\nrow 0 = \"X\"\nattr 0 0 = BOLD"},
    {"without a window to take the download, a ZMODEM start is text", "", "**\x18" "B00rest of it",
     "row 0 = \"**B00rest of it\"\nzdetect = 0"},
    {"without the ZMODEM watch the header is text", "zmodem_auto=0", "**\x18" "B00rest",
     "row 0 = \"**B00rest\""},
    {"a control between CAN and B stops the ZMODEM watch", "", "\x18\rB00x", "row 0 = \"B00x\"\nzdetect = 0"},
    {"CAN inside a sequence does not arm the ZMODEM watch", "", "\x1b[\x18" "B00x", "row 0 = \"B00x\"\nzdetect = 0"},
    {"ENQ sends the answerback decoded", "answerback=hi^M", "\x05", "sent = \"hi\\r\""},
    {"ENQ with no answerback sends nothing", "", "\x05", "sent = \"\""},
    {"BEL changes nothing on the screen", "", "a\x07" "b", "row 0 = \"ab\"\ncursor 0 2"},
};

}  // namespace

// Turns each table entry into one test, shown as Input/ScriptTest.Runs/ followed by the cleaned-up
// description, which can be used with a gtest filter to run a single script. None of the entries
// sets whole_only, so each is fed five ways: whole, byte by byte and in three random cuts. An
// expectation must therefore hold wherever the input is divided, including inside an escape
// sequence; an entry whose result depends on the cut has to set whole_only.
SCRIPT_SUITE(Input, kInput);
