// User-defined keys loaded by the host (DECUDK).
#include "term/harness.h"

namespace {

using std::string;

string rep(int n, char c) { return string(static_cast<std::size_t>(n), c); }
string hex_of(int bytes) {
    string s;
    for (int i = 0; i < bytes; ++i) s += "41";
    return s;
}

const std::vector<Script> kUdk = {
    {"a definition loads F6", "", "\x1bP1;1|17/4142\x1b\\", "udk 17 = \"AB\"\nudk_total = 2\nudk_lock 17 = 0"},
    {"8-bit DCS and ST", "", "\x90" "1;1|17/41\x9c", "udk 17 = \"A\""},
    {"ESC / with a final byte also ends the string", "", "\x1bP1;1|17/41\x1b/0", "udk 17 = \"A\"\nblank 0"},
    {"Pc 0 clears every key, Pl 0 locks the keys defined", "",
     "\x1bP1;1|17/41\x1b\\\x1bP0;0|28/78\x1b\\\x1b[?25n",
     "udk 17 = \"\"\nudk 28 = \"x\"\nudk_lock 28 = 1\nsent = \"\\e[?21n\""},
    {"a locked key cannot be redefined", "", "\x1bP0;0|28/78\x1b\\\x1bP1;1|28/79\x1b\\", "udk 28 = \"x\""},
    {"Pc 0 unlocks locked keys", "", "\x1bP0;0|28/78\x1b\\\x1bP0;1|28/79\x1b\\", "udk 28 = \"y\"\nudk_lock 28 = 0"},
    {"Pc 1 keeps the other keys", "", "\x1bP1;1|17/41\x1b\\\x1bP1;1|18/42\x1b\\",
     "udk 17 = \"A\"\nudk 18 = \"B\"\nudk_total = 2"},
    {"several definitions in one string", "", "\x1bP1;1|17/41;18/4243;34/44\x1b\\",
     "udk 17 = \"A\"\nudk 18 = \"BC\"\nudk 34 = \"D\""},
    {"a key number not in the table is skipped", "", "\x1bP1;1|22/41;17/42\x1b\\", "udk 17 = \"B\""},
    {"an odd trailing hex digit is ignored", "", "\x1bP1;1|17/414\x1b\\", "udk 17 = \"A\""},
    {"a pair with a non-hex character gives nothing", "", "\x1bP1;1|17/4G6a41\x1b\\", "udk 17 = \"jA\""},
    {"definitions that would reach 256 bytes are refused", "",
     "\x1bP1;1|17/" + hex_of(128) + "\x1b\\\x1bP1;1|18/" + hex_of(128) + "\x1b\\\x1bP1;1|19/" + hex_of(127) +
         "\x1b\\",
     "udk 17 = \"" + rep(128, 'A') + "\"\nudk 18 = \"\"\nudk 19 = \"" + rep(127, 'A') + "\"\nudk_total = 255"},
    {"redefining a key counts its old length out", "", "\x1bP1;1|17/" + hex_of(200) + "\x1b\\\x1bP1;1|17/" + hex_of(250) + "\x1b\\",
     "udk 17 = \"" + rep(250, 'A') + "\"\nudk_total = 250"},
    {"a font load is refused", "", "\x1bP1;1{|17/41\x1b\\", "udk 17 = \"\""},
    {"a font load with its parameters omitted is refused, whatever bars its data holds", "",
     "\x1bP{ @???~~;~~|17/41\x1b\\", "udk 17 = \"\""},
    {"a string without a bar is refused", "", "\x1bP1;117/41\x1b\\", "udk 17 = \"\""},
    {"a hard reset empties and unlocks the keys", "", "\x1bP0;0|17/41\x1b\\\x1b" "c",
     "udk 17 = \"\"\nudk_lock 17 = 0\nudk_total = 0"},
    {"a soft reset keeps the keys", "", "\x1bP1;1|17/41\x1b\\\x1b[!p", "udk 17 = \"A\""},
    // Omitted parameters are 0: Pc 0 clears every key first, Pl 0 locks.
    {"both parameters omitted", "", "\x1bP1;1|18/42\x1b\\\x1bP|17/41\x1b\\",
     "udk 17 = \"A\"\nudk_lock 17 = 1\nudk 18 = \"\"\nudk_total = 1"},
    {"Pl omitted with its semicolon", "", "\x1bP1;1|18/42\x1b\\\x1bP0|17/41\x1b\\",
     "udk 17 = \"A\"\nudk_lock 17 = 1\nudk 18 = \"\""},
    {"Pc 1 with Pl omitted keeps the other keys and locks", "", "\x1bP1;1|18/42\x1b\\\x1bP1|17/41\x1b\\",
     "udk 17 = \"A\"\nudk_lock 17 = 1\nudk 18 = \"B\"\nudk_lock 18 = 0"},
    {"Pc omitted before the semicolon", "", "\x1bP1;1|18/42\x1b\\\x1bP;1|17/41\x1b\\",
     "udk 17 = \"A\"\nudk_lock 17 = 0\nudk 18 = \"\""},
    {"both omitted in 8-bit controls", "", "\x90|17/41\x9c", "udk 17 = \"A\"\nudk_lock 17 = 1"},
    // Only the ESC that ends a string makes ESC \ its terminator.
    {"a bare ST does not load the last string again", "",
     "\x1bP1;1|17/4142\x1b\\\x1b" "c\x1b\\", "udk 17 = \"\"\nudk_total = 0"},
    {"a bare 8-bit ST does not load the last string again", "", "\x1bP1;1|17/41\x1b\\\x1b" "c\x9c",
     "udk 17 = \"\""},
    {"a string ended by another sequence is not loaded by a later ST", "",
     "\x1bP1;1|17/41\x1b[1mx\x1b\\", "udk 17 = \"\"\nattr 0 0 = BOLD"},
    {"ST at VT100 level loads nothing", "level=vt100", "\x1bP1;1|17/41\x1b\\", "udk 17 = \"\""},
    {"the string keeps 512 bytes; what is cut is not loaded", "",
     "\x1bP1;1|17/" + rep(510, '4') + "4142\x1b\\", "udk 17 = \"" + rep(252, 'D') + "\"\ndcs_len = 512"},
};

}  // namespace

SCRIPT_SUITE(Udk, kUdk);
