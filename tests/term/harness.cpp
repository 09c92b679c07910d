/*
 * Plays a script's bytes into the global terminal and compares what is left afterwards with the
 * script's expected lines. run_script calls run_one once for each way of cutting up the input;
 * run_one resets the terminal with start_terminal, feeds it, joins the replies and then passes the
 * expected lines to check one by one. Results live in the globals term and display, so the reset
 * has to come before the input, and checks see only the state after the last byte.
 */
#include "term/harness.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "app/program.h"
#include "comm/host_line.h"
#include "display/display.h"
#include "display/headless.h"
#include "term/term.h"

namespace {

// Maps a field name to a pointer into the globals, so set-up can write through the same entry that
// a check reads. A write changes that one int and runs no terminal code, so fields that depend on
// each other have to be set together.
std::map<std::string, int*> int_fields() {
    Term& t = term;
    return {
        {"screen_rows", &t.screen_rows},       {"screen_cols", &t.screen_cols},
        {"view_rows", &t.view_rows},           {"view_pos", &t.view_pos},
        {"cursor_row", &t.cursor_row},         {"cursor_col", &t.cursor_col},
        {"pending_wrap", &t.pending_wrap},     {"scroll_top", &t.scroll_top},
        {"scroll_bottom", &t.scroll_bottom},   {"gl_set", &t.gl_set},
        {"gr_set", &t.gr_set},                 {"single_shift", &t.single_shift},
        {"term_level", &t.term_level},         {"saved_level", &t.saved_level},
        {"charset_mode", &t.charset_mode},     {"small_font", &t.small_font},
        {"wide_mode", &t.wide_mode},           {"insert_mode", &t.insert_mode},
        {"origin_mode", &t.origin_mode},       {"auto_wrap", &t.auto_wrap},
        {"cursor_key_mode", &t.cursor_key_mode}, {"keypad_mode", &t.keypad_mode},
        {"newline_mode", &t.newline_mode},     {"auto_repeat", &t.auto_repeat},
        {"cursor_visible", &t.cursor_visible}, {"smooth_scroll", &t.smooth_scroll},
        {"reverse_screen", &t.reverse_screen}, {"local_echo", &t.local_echo},
        {"print_form_feed", &t.print_form_feed}, {"print_extent_region", &t.print_extent_region},
        {"printer_controller", &t.printer_controller}, {"auto_print", &t.auto_print},
        {"printer_open", &t.printer_open},     {"controls_7bit", &t.controls_7bit},
        {"display_controls", &t.display_controls}, {"bell_audible", &t.bell_audible},
        {"zmodem_auto", &t.zmodem_auto},       {"seq_state", &t.seq_state},
        {"seq_len", &t.seq_len},               {"dcs_len", &t.dcs_len},
        {"udk_total", &t.udk_total},           {"param_count", &t.param_count},
        {"print_match_len", &t.print_match_len},
        {"cur_char_width", &display.cur_char_width}, {"cur_line_height", &display.cur_line_height},
        {"bold_colour_set", &display.bold_colour_set},
        {"cell_colours", &t.cell_colours},     {"nrc_mode", &t.nrc_mode},
    };
}

// Special values a few integer fields are compared with.
int small_field(const std::string& name) {
    Term& t = term;
    if (name == "sgr_attr") return t.sgr_attr;
    if (name == "graphics_attr") return t.graphics_attr;
    if (name == "protect_attr") return t.protect_attr;
    // Packs three flags into one number with weights 1, 2 and 4, so a script that expects zdetect
    // = 0 demands that all three are clear.
    if (name == "zdetect") return t.zdetect_can | t.zdetect_b << 1 | t.zdetect_0 << 2;
    if (name == "ansi_saved_row") return t.ansi_saved_pos.row;
    if (name == "ansi_saved_col") return t.ansi_saved_pos.col;
    if (name == "saved_valid") return t.saved_cursor.valid;
    if (name == "gl_special") return is_special_font(t.gset_font[t.gl_set]);
    if (name == "selected_special") return is_special_font(display.selected_font);
    if (name == "selected_underline") return display.selected_font && display.selected_font->underline;
    if (name == "selected_width") return display.selected_font ? display.selected_font->width : -1;
    if (name == "selected_height") return display.selected_font ? display.selected_font->height : -1;
    ADD_FAILURE() << "unknown field " << name;
    return -999;
}

std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        switch (c) {
        case 'e': out += '\x1b'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'x': {
            // Takes two hex digits, unlike C, where the escape runs on: \x9B5x gives byte 9B and
            // then 5x. A single digit must be padded, since i moves on by two whatever stoi read.
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
            break;
        }
        default: out += c; break;
        }
    }
    return out;
}

// The text between the first and the last double quote of a check.
std::string quoted_text(const std::string& line) {
    // Searching from both ends lets the text hold quotes of its own. A line with just one quote
    // has b equal to a and is refused.
    const auto a = line.find('"'), b = line.rfind('"');
    if (a == std::string::npos || b == a) {
        ADD_FAILURE() << "no quoted text in: " << line;
        return {};
    }
    return unescape(line.substr(a + 1, b - a - 1));
}

// Makes control, DEL and high bytes visible so that a failed comparison can be read; the checks
// put both sides through it. The loop variable is unsigned because a signed 0x9B would be negative
// and print with more than two hex digits.
std::string printable(const std::string& s) {
    std::string out;
    char buf[8];
    for (unsigned char c : s) {
        if (c == 0x1b) {
            out += "\\e";
        } else if (c < 0x20 || c == 0x7f || c >= 0x80) {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Splits on | and ors the named bits; 0 or an empty piece adds nothing. An unknown name fails the
// test but doesn't stop the rest from being read.
int flags_of(const std::string& text, const std::map<std::string, int>& names) {
    int v = 0;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, '|')) {
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
        if (part == "0" || part.empty()) continue;
        auto it = names.find(part);
        if (it == names.end()) {
            ADD_FAILURE() << "unknown flag " << part;
            continue;
        }
        v |= it->second;
    }
    return v;
}

const std::map<std::string, int> kCellFlags = {
    {"REVERSE", CELL_REVERSE}, {"BOLD", CELL_BOLD}, {"BLINK", CELL_BLINK}, {"UNDERLINE", CELL_UNDERLINE},
    {"GRAPHICS", CELL_GRAPHICS}, {"PROTECTED", CELL_PROTECTED},
};
const std::map<std::string, int> kLineFlags = {
    {"DW", LINE_DOUBLE_WIDTH}, {"DH", LINE_DOUBLE_HEIGHT}, {"BOTTOM", LINE_BOTTOM_HALF}, {"BLINK", LINE_HAS_BLINK},
};

// A cell's own colour by name ("screen": none of its own).
std::string colour_name(int index) {
    static const char* const kNames[8] = {"black", "red", "green", "brown", "blue", "magenta", "cyan", "white"};
    if (index < 0) return "screen";
    // The low three bits choose the name and 8 and up add the prefix: 4 is blue, and 12 is
    // bright-blue because 12 & 7 is 4.
    return (index >= 8 ? std::string("bright-") : std::string()) + kNames[index & 7];
}

std::string printer_file() {
    // The lambda runs once per process, so set-up and checks share one path. mkstemp creates the
    // file and writes its name into tmpl; the descriptor isn't needed after that.
    static std::string path = [] {
        char tmpl[] = "/tmp/nrk-printer-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        return std::string(tmpl);
    }();
    return path;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs one expected line: the first word picks the branch, which reads its own operands from the
// stream. A failed ASSERT_ returns from this function only, so run_one still goes on to the next
// line.
void check(const std::string& raw, const std::string& sent) {
    std::string line = raw;
    line.erase(0, line.find_first_not_of(" \t"));
    if (line.empty() || line[0] == '#') return;
    std::istringstream in(line);
    std::string word;
    in >> word;
    SCOPED_TRACE("check: " + line);
    if (word == "row" || word == "history") {
        int n;
        in >> n;
        const std::string got = word == "row" ? screen_row_utf8(n) : cells_utf8(term.line_store[n], 80);
        EXPECT_EQ(got, quoted_text(line));
    } else if (word == "blank") {
        std::string range;
        in >> range;
        const auto dash = range.find('-');
        // stoi stops at the dash, so 5-7 gives a = 5 and b = 7; without a dash b equals a.
        const int a = std::stoi(range), b = dash == std::string::npos ? a : std::stoi(range.substr(dash + 1));
        for (int r = a; r <= b; ++r) EXPECT_EQ(screen_row_utf8(r), "") << "row " << r;
    } else if (word == "cursor") {
        int r, c;
        in >> r >> c;
        EXPECT_EQ(term.cursor_row, r) << "cursor row";
        EXPECT_EQ(term.cursor_col, c) << "cursor column";
    } else if (word == "attr" || word == "char") {
        int r, c;
        std::string eq, rest;
        in >> r >> c >> eq;
        std::getline(in, rest);
        // The low byte is the character code and the byte above it holds the attributes. attr
        // compares that whole byte, so an attribute the script leaves out fails the check; char
        // accepts 0x41 or 65, as base 0 goes by the prefix.
        const cell v = term.row(r)[c];
        if (word == "attr")
            EXPECT_EQ(v & 0xFF00, flags_of(rest, kCellFlags));
        else
            EXPECT_EQ(v & 0xFF, std::stoi(rest, nullptr, 0));
    } else if (word == "colour") {
        // colour R C = FG/BG (R may be hN: history line N)
        std::string where, eq, want;
        int c;
        in >> where >> c >> eq >> want;
        const cell* line = where[0] == 'h' ? term.line_store[std::stoi(where.substr(1))] : term.row(std::stoi(where));
        EXPECT_EQ(colour_name(cell_fg(line[c])) + "/" + colour_name(cell_bg(line[c])), want);
    } else if (word == "line") {
        int r;
        std::string eq, rest;
        in >> r >> eq;
        std::getline(in, rest);
        EXPECT_EQ(term.line_attr[r], flags_of(rest, kLineFlags));
    } else if (word == "sent") {
        EXPECT_EQ(printable(sent), printable(quoted_text(line)));
    } else if (word == "printed") {
        // While the printer is open its output may still sit in the stdio buffer, so it is flushed
        // before the file is read back.
        if (term.printer_stream) std::fflush(term.printer_stream);
        EXPECT_EQ(printable(read_file(printer_file())), printable(quoted_text(line)));
    } else if (word == "udk") {
        int key;
        in >> key;
        const int i = udk_index(key);
        ASSERT_GE(i, 0);
        EXPECT_EQ(printable(term.udk_table[i].text), printable(quoted_text(line)));
    } else if (word == "udk_lock") {
        int key, v;
        std::string eq;
        in >> key >> eq >> v;
        EXPECT_EQ(term.udk_table[udk_index(key)].lock, v);
    } else if (word == "fg_name" || word == "bg_name" || word == "bold_name") {
        const std::string& got = word == "fg_name" ? display.fg_name : word == "bg_name" ? display.bg_name : display.bold_name;
        EXPECT_EQ(got, quoted_text(line));
    } else if (word == "csi_prefix") {
        EXPECT_EQ(printable(term.csi_prefix), printable(quoted_text(line)));
    } else {
        std::string eq;
        int v;
        in >> eq >> v;
        // Words not matched above are taken as field names, so a mistyped check ends up here: blnk
        // 3 reads 3 where the sign belongs and fails.
        ASSERT_EQ(eq, "=") << "bad check";
        auto fields = int_fields();
        auto it = fields.find(word);
        const int got = it != fields.end() ? *it->second : small_field(word);
        EXPECT_EQ(got, v) << word;
    }
}

}  // namespace

void start_terminal(const std::string& setup) {
    app::reset_program();
    start_headless_terminal(24, false, LEVEL_VT200);
    term_hooks = TermHooks{};
    std::istringstream in(setup);
    std::string item;
    // The entries point at the globals themselves, so they stay good when cols= restarts the
    // terminal part-way through the list.
    auto fields = int_fields();
    while (in >> item) {
        const auto eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (key == "level") {
            term.term_level = value == "vt100" ? LEVEL_VT100 : value == "vt52" ? LEVEL_VT52 : LEVEL_VT200;
        } else if (key == "charset") {
            term.charset_mode = value == "ibm" ? CHARSET_IBM : value == "ansi" ? CHARSET_ANSI
                                : value == "terminal"           ? CHARSET_TERMINAL
                                                                : CHARSET_DEC;
        } else if (key == "rows") {
            // The region's bottom is 0-based and has to follow the height: rows=30 sets it to 29.
            term.screen_rows = term.view_rows = std::stoi(value);
            term.scroll_bottom = term.screen_rows - 1;
        } else if (key == "cols") {
            // Passes on the current height and level, so rows= and level= given earlier in the
            // string carry over into the restart.
            start_headless_terminal(term.screen_rows, value == "132", term.term_level);
        } else if (key == "answerback") {
            std::snprintf(term.answerback, sizeof term.answerback, "%s", value.c_str());
        } else if (key == "printer") {
            // Opening for writing empties the file, so a printed check sees only the output of
            // this run.
            std::FILE* f = std::fopen(printer_file().c_str(), "wb");
            if (f) std::fclose(f);
            term.printer_port = printer_file();
        } else if (key == "small") {
            term.small_font = 1;
            for (FontRef& f : term.gset_font) f = ascii_font_of_size();
            select_font(term.gset_font[0]);
        } else if (fields.count(key)) {
            *fields[key] = std::stoi(value);
        } else {
            ADD_FAILURE() << "unknown set-up " << item;
        }
    }
}

void PrintTo(const Script& s, std::ostream* os) { *os << '"' << s.name << '"'; }

std::string script_test_name(const std::string& name) {
    // gtest refuses duplicate names, so two scripts in a table must differ in more than
    // punctuation: a-b and a b both become a_b. The cast is needed because isalnum is undefined
    // for negative values.
    std::string out;
    for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

namespace {

// An empty chunk list means one piece. Each size must be at least 1, since a chunk of 0 bytes
// would keep the loop from advancing.
void run_one(const Script& s, const std::vector<int>& chunks, const std::string& how) {
    SCOPED_TRACE(how);
    start_terminal(s.setup);
    HostLine line;
    std::string data = s.input;
    std::string sent;
    std::size_t at = 0, k = 0;
    while (at < data.size()) {
        // Sizes are used in turn and start over at the end of the list: with 3 and 5, ten bytes go
        // in as 3, 5 and 2, the last one cut to what is left.
        const std::size_t n = chunks.empty() ? data.size() : std::min<std::size_t>(chunks[k++ % chunks.size()], data.size() - at);
        // term_input may change its input in place: give it a copy of the chunk.
        std::string chunk = data.substr(at, n);
        term_input(nullptr, reinterpret_cast<std::uint8_t*>(chunk.data()), static_cast<int>(n));
        sent += line.take();
        at += n;
    }
    std::istringstream lines(s.expect);
    std::string l;
    while (std::getline(lines, l)) check(l, sent);
    // Comes after the checks, so that they can still see an open printer, and before the next run
    // empties the same file.
    printer_close();
}

}  // namespace

void run_script(const Script& s) {
    run_one(s, {}, "whole");
    if (s.whole_only) return;
    run_one(s, {1}, "one byte at a time");
    // The seed depends only on the input length, so a script gets the same chunk sizes each time
    // and a failure can be repeated.
    std::mt19937 rng(0x5eed + static_cast<unsigned>(s.input.size()));
    for (int round = 0; round < 3; ++round) {
        std::vector<int> sizes;
        for (int k = 0; k < 64; ++k) sizes.push_back(1 + static_cast<int>(rng() % 7));
        run_one(s, sizes, "random chunks, round " + std::to_string(round));
    }
}

TEST_P(ScriptTest, Runs) { run_script(GetParam()); }
