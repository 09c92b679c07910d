/*
 * Turns the bytes of a script file into commands and arguments, without running anything.
 * `ScriptFile` hands out pieces of bounded length and keeps the line numbers in step with the file
 * position, so that a jump can move about and come back. `parse_line` splits a piece into a
 * command word and the untouched rest, and the argument parsers then pick numbers and quoted texts
 * out of that rest. They share the small scanning helpers below, which take a position and report
 * how far they got. Malformed input gives defaults, empty texts or a status value; deciding what
 * that means is left to the caller.
 */
#include "script/reader.h"

#include <algorithm>
#include <cctype>

namespace script_reader {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string lower(std::string_view s) {
    std::string out(s);
    // `std::tolower` is undefined for negative values, hence the cast to unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only the space counts as a blank; a tab cannot occur here in a piece, as `cut` ends the piece at
// it. Returns `s.size()` when nothing but blanks is left.
std::size_t skip_blanks(std::string_view s, std::size_t pos = 0) {
    while (pos < s.size() && s[pos] == ' ') ++pos;
    return pos;
}

// The number whose digits start at `pos`; advances `pos` past them.
int number_at(std::string_view s, std::size_t& pos) {
    long value = 0;
    while (pos < s.size() && is_digit(s[pos])) {
        value = value * 10 + (s[pos] - '0');
        // Limiting inside the loop keeps `value` from overflowing however many digits follow.
        // "99999" reaches 9999, then 99999, which becomes 32767; further digits are still stepped
        // over, so `pos` ends behind the whole number.
        if (value > NUMBER_MAX) value = NUMBER_MAX;
        ++pos;
    }
    return static_cast<int>(value);
}

// The first position at or after `pos` holding a digit or a double quote.
std::size_t digit_or_quote(std::string_view s, std::size_t pos) {
    while (pos < s.size() && !is_digit(s[pos]) && s[pos] != '"') ++pos;
    return pos;
}

// The text from the quote at `open` to the next quote (or the end); `after`
// is set past the closing quote.
std::string quoted_at(std::string_view s, std::size_t open, std::size_t& after) {
    const std::size_t close = s.find('"', open + 1);
    if (close == std::string_view::npos) {
        // With no closing quote, `after` is the end of the text, so a search for a further
        // argument finds nothing.
        after = s.size();
        return std::string(s.substr(open + 1));
    }
    after = close + 1;
    return std::string(s.substr(open + 1, close - open - 1));
}

}  // namespace

// ------------------------------------------------------------- the file --

bool ScriptFile::next(std::string& piece) {
    piece.clear();
    std::string raw;
    // Taken before reading, because `next_line_` moves on as soon as the line end is consumed.
    piece_line_ = next_line_;
    // As fgets with room for LINE_CHARS characters: a line end is kept and
    // counts as one of them.
    while (static_cast<int>(raw.size()) < LINE_CHARS) {
        const int ch = std::fgetc(f_);
        if (ch == EOF) break;
        raw.push_back(static_cast<char>(ch));
        if (ch == '\n') {
            ++next_line_;
            break;
        }
    }
    // Tests the raw bytes, not the cut piece: a blank line gives an empty piece but is not the end
    // of the file.
    if (raw.empty()) return false;
    ++count_;
    piece = cut(raw);
    return true;
}

ScriptFile::Mark ScriptFile::mark() const {
    Mark m;
    m.offset = std::ftell(f_);
    m.next_line = next_line_;
    m.piece_line = piece_line_;
    m.count = count_;
    return m;
}

// Position and counters must move together, or reported lines would no longer match the file. A
// default Mark describes the start of the file, which is how `rewind` works.
void ScriptFile::restore(const Mark& m) {
    // A failed label search has read to the end and left the end-of-file flag set.
    std::clearerr(f_);
    if (std::fseek(f_, m.offset < 0 ? 0 : m.offset, SEEK_SET) != 0) {
        // A file that cannot be repositioned (a pipe) reads as ended.
        std::fseek(f_, 0, SEEK_END);
    }
    next_line_ = m.next_line;
    piece_line_ = m.piece_line;
    count_ = m.count;
}

std::string cut(std::string_view raw) {
    std::size_t n = 0;
    while (n < raw.size()) {
        // Where char is signed, bytes from 0x80 up would be negative without this cast. The cut
        // also removes line ends: "wait 5\r\n" becomes "wait 5".
        const auto b = static_cast<unsigned char>(raw[n]);
        if (b < 0x20 || b >= 0x80) break;
        ++n;
    }
    return std::string(raw.substr(0, n));
}

// ------------------------------------------------------------- the line --

Line parse_line(std::string_view piece) {
    Line line;
    const std::size_t start = skip_blanks(piece);
    if (start == piece.size()) return line;
    const char first = piece[start];
    // Tested after leading blanks, so an indented label is skipped like any other, though
    // `is_label_line` will not accept it as a jump target.
    if (first == ':' || first == '/' || first == '#') return line;
    std::size_t end = piece.find(' ', start);
    if (end == std::string_view::npos) end = piece.size();
    line.word = lower(piece.substr(start, end - start));
    line.rest = std::string(piece.substr(end));
    // Comes before any word is compared, so an overlong word starting with "ksend" is ignored too,
    // and an overlong unknown word does not end the script.
    if (line.word.size() > static_cast<std::size_t>(WORD_MAX)) {
        line.cmd = Cmd::Ignored;
        return line;
    }
    const std::string& w = line.word;
    // Kermit's two commands are known by five letters; a sixth "t" asks for text.
    if (w.compare(0, 5, "ksend") == 0 || w.compare(0, 5, "krecv") == 0) {
        // Only the first five letters decide: "ksendt" sends as text, and "ksendx" is still a
        // `ksend`, without text mode.
        line.cmd = w[1] == 's' ? Cmd::Ksend : Cmd::Krecv;
        line.text_mode = w.size() > 5 && w[5] == 't';
        return line;
    }
    static const struct {
        const char* word;
        Cmd cmd;
    } words[] = {
        {"severity", Cmd::Severity}, {"minimize", Cmd::Minimize}, {"goto", Cmd::Goto},
        {"if_err_goto", Cmd::IfErrGoto}, {"if_noerr_goto", Cmd::IfNoErrGoto}, {"shutdown", Cmd::Shutdown},
        {"sleepuntil", Cmd::SleepUntil}, {"cr", Cmd::Cr}, {"break", Cmd::Break}, {"type", Cmd::Type},
        {"password", Cmd::Password}, {"sync", Cmd::Sync}, {"wait", Cmd::Wait}, {"loop", Cmd::Loop},
        {"dial", Cmd::Dial}, {"hangup", Cmd::Hangup}, {"xsend", Cmd::Xsend}, {"xrecv", Cmd::Xrecv},
        {"capture", Cmd::Capture}, {"exit", Cmd::Exit},
    };
    for (const auto& entry : words) {
        if (w == entry.word) {
            line.cmd = entry.cmd;
            return line;
        }
    }
    if (w == "xrecvc") {
        line.cmd = Cmd::Xrecv;
        line.crc = true;
        return line;
    }
    line.cmd = Cmd::Unknown;
    return line;
}

std::string quoted(std::string_view rest) {
    const std::size_t open = rest.find('"');
    if (open == std::string_view::npos) return {};
    std::size_t after = 0;
    return quoted_at(rest, open, after);
}

bool has_quote(std::string_view rest) { return rest.find('"') != std::string_view::npos; }

// Everything before the first digit is skipped, a minus sign included, so "-5" reads as 5.
int first_number(std::string_view rest, int none) {
    std::size_t pos = 0;
    while (pos < rest.size() && !is_digit(rest[pos])) ++pos;
    if (pos == rest.size()) return none;
    return number_at(rest, pos);
}

WaitArgs parse_wait(std::string_view rest) {
    WaitArgs a;
    std::size_t pos = digit_or_quote(rest, 0);
    if (pos < rest.size() && is_digit(rest[pos])) a.seconds = std::max(number_at(rest, pos), 1);
    a.quoted = has_quote(rest);
    a.text = quoted(rest);
    return a;
}

// For `3 "at^M" 15 "ok"` this gives 3 tries, "at^M" to send, 15 seconds and "ok" to expect. A
// missing number keeps its default, and a missing text stays empty.
LoopArgs parse_loop(std::string_view rest) {
    LoopArgs a;
    std::size_t pos = digit_or_quote(rest, 0);
    if (pos < rest.size() && is_digit(rest[pos])) {
        a.tries = std::max(number_at(rest, pos), 1);
        pos = rest.find('"', pos);
    }
    // Also catches a failed `find`, since npos is larger than any size.
    if (pos >= rest.size()) return a;
    std::size_t after = 0;
    a.send = quoted_at(rest, pos, after);
    pos = digit_or_quote(rest, after);
    if (pos < rest.size() && is_digit(rest[pos])) {
        a.seconds = std::max(number_at(rest, pos), 1);
        pos = rest.find('"', pos);
    }
    if (pos >= rest.size()) return a;
    a.expect = quoted_at(rest, pos, after);
    return a;
}

SleepUntil parse_sleepuntil(std::string_view rest) {
    SleepUntil s;
    std::size_t pos = 0;
    while (pos < rest.size() && !is_digit(rest[pos])) ++pos;
    if (pos == rest.size()) return s;
    const std::string_view arg = rest.substr(pos);
    // The argument runs to the end of the piece, so a trailing blank makes the length wrong, as
    // does "7:05" with its single hour digit. "07-05" passes here and fails on its form, "24:00"
    // only on its range.
    if (arg.size() != 5) {
        s.status = SleepUntil::BadLength;
        return s;
    }
    if (!is_digit(arg[0]) || !is_digit(arg[1]) || arg[2] != ':' || !is_digit(arg[3]) || !is_digit(arg[4])) {
        s.status = SleepUntil::BadForm;
        return s;
    }
    const int hours = (arg[0] - '0') * 10 + (arg[1] - '0');
    const int minutes = (arg[3] - '0') * 10 + (arg[4] - '0');
    if (hours > 23 || minutes > 59) {
        s.status = SleepUntil::BadTime;
        return s;
    }
    s.status = SleepUntil::Ok;
    s.time = std::string(arg);
    return s;
}

std::optional<std::string> jump_label(std::string_view rest) {
    std::size_t pos = skip_blanks(rest);
    if (pos == rest.size()) return std::nullopt;
    // The colon is optional: "goto :Main" and "goto main" both give "main".
    if (rest[pos] == ':') ++pos;
    return lower(rest.substr(pos));
}

bool is_label_line(std::string_view piece, std::string_view label) {
    // The whole rest of the piece has to match, so ":main x" is not the label "main".
    return !piece.empty() && piece[0] == ':' && lower(piece.substr(1)) == label;
}

int parse_severity(std::string_view rest) {
    // Compared to the end of the piece, so "abort" followed by a blank is not recognised and gives
    // 0.
    const std::string s = lower(rest.substr(skip_blanks(rest)));
    if (s == "abort") return 1;
    if (s == "continue") return 2;
    return 0;
}

Capture parse_capture(std::string_view rest) {
    const std::size_t start = skip_blanks(rest);
    std::size_t end = rest.find(' ', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string w = lower(rest.substr(start, end - start));
    // Only the first two letters count: "only" turns the capture on and "offline" turns it off,
    // while "o" is neither.
    if (w.compare(0, 2, "on") == 0) return Capture::On;
    if (w.compare(0, 2, "of") == 0) return Capture::Off;
    return Capture::Other;
}

std::string capture_name(const std::string& session_file) {
    // The extension is looked for in the file's own name: a dot in a folder
    // name is not the start of one.
    const std::size_t slash = session_file.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    // The first dot of the name ends it, so "/a.b/my.host.ses" becomes "/a.b/my.LGF".
    const std::size_t dot = session_file.find('.', name);
    return (dot == std::string::npos ? session_file : session_file.substr(0, dot)) + ".LGF";
}

// Drops separators, so "1-800 555" becomes "1800555". The letters are matched in upper case only:
// "w9" gives "9".
std::string dial_digits(std::string_view number) {
    static constexpr std::string_view dial_chars = "@!#,;ABCDSW";
    std::string out;
    for (char c : number)
        if (is_digit(c) || dial_chars.find(c) != std::string_view::npos) out.push_back(c);
    return out;
}

std::string loop_bytes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '^') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 1 < text.size()) {
            const char c = text[i + 1];
            // 'M' is 77, so "^M" gives 13, a carriage return. "^^" gives byte 30 and not a caret,
            // and "^m" falls outside the range and gives nothing.
            if (c >= '@' && c <= '_') out.push_back(static_cast<char>(c - 64));
        }
        // Steps over the second character of the pair whether or not it gave a byte; a lone caret
        // at the end is dropped.
        ++i;
    }
    return out;
}

}  // namespace script_reader
