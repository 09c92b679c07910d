// DEC's national replacement character sets: which designation names which
// set, what each set shows in place of the ASCII characters it replaces, and
// when a designated set is in effect.
#include "term/term.h"

namespace {

// The twelve positions a national set may replace, in code order.
constexpr std::uint8_t kPositions[12] = {0x23, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

// What each set shows at those positions, as Latin-1 codes; 0 keeps ASCII.
struct Replacements {
    NationalSet set;
    std::uint8_t at[12];
};

// clang-format off
constexpr Replacements kSets[] = {
    //                       #     @     [     \     ]     ^     _     `     {     |     }     ~
    {NRC_BRITISH,          {0xA3, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0}},
    {NRC_FINNISH,          {0,    0,    0xC4, 0xD6, 0xC5, 0xDC, 0,    0xE9, 0xE4, 0xF6, 0xE5, 0xFC}},
    {NRC_FRENCH,           {0xA3, 0xE0, 0xB0, 0xE7, 0xA7, 0,    0,    0,    0xE9, 0xF9, 0xE8, 0xA8}},
    {NRC_FRENCH_CANADIAN,  {0,    0xE0, 0xE2, 0xE7, 0xEA, 0xEE, 0,    0xF4, 0xE9, 0xF9, 0xE8, 0xFB}},
    {NRC_GERMAN,           {0,    0xA7, 0xC4, 0xD6, 0xDC, 0,    0,    0,    0xE4, 0xF6, 0xFC, 0xDF}},
    {NRC_ITALIAN,          {0xA3, 0xA7, 0xB0, 0xE7, 0xE9, 0,    0,    0xF9, 0xE0, 0xF2, 0xE8, 0xEC}},
    {NRC_NORWEGIAN_DANISH, {0,    0xC4, 0xC6, 0xD8, 0xC5, 0xDC, 0,    0xE4, 0xE6, 0xF8, 0xE5, 0xFC}},
    {NRC_SPANISH,          {0xA3, 0xA7, 0xA1, 0xD1, 0xBF, 0,    0,    0,    0xB0, 0xF1, 0xE7, 0}},
    {NRC_SWEDISH,          {0,    0xC9, 0xC4, 0xD6, 0xC5, 0xDC, 0,    0xE9, 0xE4, 0xF6, 0xE5, 0xFC}},
    {NRC_SWISS,            {0xF9, 0xE0, 0xE9, 0xE7, 0xEA, 0xEE, 0xE8, 0xF4, 0xE4, 0xF6, 0xFC, 0xFB}},
};
// clang-format on

int position_of(std::uint8_t ch) {
    for (int i = 0; i < 12; ++i)
        if (kPositions[i] == ch) return i;
    return -1;
}

}  // namespace

NationalSet national_set_of(std::uint8_t final) {
    switch (final) {
    case 'A': return NRC_BRITISH;
    case 'C':
    case '5': return NRC_FINNISH;
    case 'R': return NRC_FRENCH;
    case 'Q': return NRC_FRENCH_CANADIAN;
    case 'K': return NRC_GERMAN;
    case 'Y': return NRC_ITALIAN;
    case 'E':
    case '6': return NRC_NORWEGIAN_DANISH;
    case 'Z': return NRC_SPANISH;
    case 'H':
    case '7': return NRC_SWEDISH;
    case '=': return NRC_SWISS;
    default: return NRC_NONE;
    }
}

std::uint8_t national_char(NationalSet set, std::uint8_t ch) {
    const int at = position_of(ch);
    if (at < 0) return ch;
    for (const Replacements& r : kSets)
        if (r.set == set) return r.at[at] ? r.at[at] : ch;
    return ch;
}

NationalSet national_set_in_use() {
    if (term.charset_mode != CHARSET_DEC || term.term_level == LEVEL_VT52) return NRC_NONE;
    const int slot = term.single_shift ? term.shift_set : term.gl_set;
    const auto set = static_cast<NationalSet>(term.gset_nrc[slot & 3]);
    if (set == NRC_NONE) return NRC_NONE;
    // The British set is a VT100 set and needs no mode; the VT200 national
    // sets need national mode.
    if (term.nrc_mode || set == NRC_BRITISH) return set;
    return NRC_NONE;
}
