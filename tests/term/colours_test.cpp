// Colours per character (session key colors=cell): SGR colours go into the
// cells written after them and never into the session's own colours; and
// without the key, the whole screen takes the host's colours.
#include "term/harness.h"

namespace {

using std::string;

const string kCell = "cell_colours=1";

// The screen's colours as a session gives them: the host never changes them.
const string kSessionColours = "fg_name = \"BLACK\"\nbg_name = \"WHITE\"\nbold_name = \"\"";

const std::vector<Script> kCellColours = {
    {"foreground and background colour the characters written after them", kCell,
     "\x1b[31mA\x1b[42mB\x1b[39mC\x1b[49mD",
     "row 0 = \"ABCD\"\ncolour 0 0 = red/screen\ncolour 0 1 = red/green\ncolour 0 2 = screen/green\n"
     "colour 0 3 = screen/screen\n" + kSessionColours},
    {"the last colour of a sequence wins", kCell, "\x1b[34;36;45;47mX", "colour 0 0 = cyan/white"},
    {"bright colours", kCell, "\x1b[90mA\x1b[97;100mB\x1b[101mC",
     "colour 0 0 = bright-black/screen\ncolour 0 1 = bright-white/bright-black\ncolour 0 2 = bright-white/bright-red"},
    {"SGR 0 goes back to the screen's colours and ends the attributes", kCell,
     "\x1b[1;4;31;44mA\x1b[0mB\x1b[mC",
     "colour 0 0 = red/blue\nattr 0 0 = BOLD|UNDERLINE\ncolour 0 1 = screen/screen\nattr 0 1 = 0\n"
     "colour 0 2 = screen/screen\n" + kSessionColours},
    {"attributes come and go without touching the colours", kCell,
     "\x1b[35;1;7mA\x1b[22;27mB\x1b[5mC",
     "attr 0 0 = BOLD|REVERSE\ncolour 0 0 = magenta/screen\nattr 0 1 = 0\ncolour 0 1 = magenta/screen\n"
     "attr 0 2 = BLINK\ncolour 0 2 = magenta/screen"},
    {"colours mark special graphics cells too", kCell, "\x1b[32m\x1b(0q",
     "attr 0 0 = GRAPHICS\ncolour 0 0 = green/screen"},
    {"extended colours become the nearest of the sixteen, and their numbers are no attributes", kCell,
     "\x1b[38;5;196mA\x1b[38;2;0;0;255mB\x1b[48;5;4mC\x1b[38;5;15;48;5;232mD",
     "colour 0 0 = red/screen\nattr 0 0 = 0\ncolour 0 1 = blue/screen\ncolour 0 2 = blue/blue\n"
     "colour 0 3 = bright-white/black\nattr 0 3 = 0"},
    {"a soft reset goes back to the screen's colours", kCell, "\x1b[31;40mA\x1b[!pB",
     "colour 0 0 = red/black\ncolour 0 1 = screen/screen\n" + kSessionColours},
    {"a hard reset too", kCell, "\x1b[31;40m\x1b" "cB", "colour 0 0 = screen/screen\n" + kSessionColours},
    {"DECSC saves the colours and DECRC brings them back", kCell, "\x1b[33;44m\x1b" "7\x1b[m\x1b" "8X",
     "colour 0 0 = brown/blue"},
    {"erased cells take the screen's colours", kCell, "\x1b[41mABCD\x1b[1;2H\x1b[K\r\n\x1b[2J",
     "colour 0 0 = screen/screen\ncolour 0 1 = screen/screen"},
    {"erasing part of a row leaves the rest coloured", kCell, "\x1b[41mABCD\x1b[1;3H\x1b[1K",
     "colour 0 2 = screen/screen\ncolour 0 3 = screen/red"},
    {"inserted and deleted cells move with their colours", kCell, "\x1b[41mA\x1b[42mB\x1b[43mC\x1b[m\x1b[1;1H\x1b[@",
     "row 0 = \" ABC\"\ncolour 0 0 = screen/screen\ncolour 0 1 = screen/red\ncolour 0 3 = screen/brown"},
    {"deleting characters pulls the colours along", kCell, "\x1b[41mA\x1b[42mB\x1b[43mC\x1b[m\x1b[1;1H\x1b[P",
     "row 0 = \"BC\"\ncolour 0 0 = screen/green\ncolour 0 2 = screen/screen"},
    {"selective erase keeps the cells' colours", kCell, "\x1b[34;43mAB\x1b[?2J",
     "blank 0\ncolour 0 0 = blue/brown"},
    {"rows keep their colours as they scroll into the history", kCell,
     "\x1b[32mG\x1b[m" + string(24, '\n') + "\x1b[44mB\x1b[m",
     "history 49 = \"G\"\ncolour h49 0 = green/screen\nrow 0 = \"\"\ncolour 23 1 = screen/blue"},
    {"rows scrolled inside a region keep their colours", kCell,
     "\x1b[5;10r\x1b[6;1H\x1b[35mM\x1b[m\x1b[10;1H\n", "colour 4 0 = magenta/screen\ncolour 5 0 = screen/screen"},
};

// Without the key, as a session file without it reads: the host's colours
// are the whole screen's and the session's, and the cells carry none.
const std::vector<Script> kScreenColours = {
    {"SGR 31 and 44 colour the whole screen and the session", "", "\x1b[31;44mA",
     "colour 0 0 = screen/screen\nfg_name = \"RED\"\nbg_name = \"BLUE\"\nbold_name = \"RED\""},
    {"SGR 0 keeps the host's colours", "", "\x1b[31m\x1b[0mA", "fg_name = \"RED\""},
    {"SGR 39, 49 and the bright colours do nothing", "", "\x1b[39;49;91;104mA",
     "colour 0 0 = screen/screen\n" + kSessionColours},
};

}  // namespace

SCRIPT_SUITE(CellColours, kCellColours);
SCRIPT_SUITE(ScreenColours, kScreenColours);
