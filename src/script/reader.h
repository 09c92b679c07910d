#pragma once
// Reading a login script: the file as lines, each line as a command word and
// its arguments. Nothing here touches the port or the window, so any file can
// be read (and fuzzed) without a session.
//
// A script is read one piece at a time of at most 80 characters (a longer
// line goes on as the next piece); each piece is cut at its first byte below
// 0x20 or at or above 0x80. The command word is the text up to the first blank
// after the leading blanks, compared in lower case.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace script_reader {

constexpr int LINE_CHARS = 80;   // characters read at a time
constexpr int WORD_MAX = 18;   // a longer command word makes the line ignored
constexpr int TIME_DEFAULT = 10;   // seconds of a wait or loop without a number
constexpr int TRIES_DEFAULT = 10;
constexpr int QUIET_DEFAULT = 5;   // seconds of a sync without a number
// Numbers on a script line are read as 16-bit values; larger ones stop there.
constexpr int NUMBER_MAX = 32767;

// The script file, read piece by piece. Does not own the FILE.
class ScriptFile {
public:
    explicit ScriptFile(std::FILE* f) : f_(f) {}

    // The next piece, cut; false at the end of the file.
    bool next(std::string& piece);
    // The file line the last piece came from (1 = the first); a piece that
    // continues a long line has the line it belongs to.
    int line() const { return piece_line_; }
    // Pieces read so far (16 bits, as the line count is kept).
    std::uint16_t count() const { return count_; }

    struct Mark {
        long offset = 0;
        int next_line = 1;
        int piece_line = 0;
        std::uint16_t count = 0;
    };
    Mark mark() const;
    void restore(const Mark& m);
    void rewind() { restore(Mark{}); }

private:
    std::FILE* f_;
    int next_line_ = 1;   // line of the next byte to be read
    int piece_line_ = 0;
    std::uint16_t count_ = 0;
};

// Cuts a piece at its first byte below 0x20 or at or above 0x80.
std::string cut(std::string_view raw);

enum class Cmd {
    Skip,      // blank, label or comment
    Ignored,   // command word longer than WORD_MAX
    Severity, Minimize, Goto, IfErrGoto, IfNoErrGoto, Shutdown, SleepUntil,
    Cr, Break, Type, Password, Sync, Wait, Loop, Dial, Hangup,
    Ksend, Krecv, Xsend, Xrecv, Capture, Exit,
    Unknown,   // ends the script
};

struct Line {
    Cmd cmd = Cmd::Skip;
    std::string word;   // the command word in lower case
    std::string rest;   // everything after the command word, as written
    bool text_mode = false;  // ksend / krecv: the sixth letter is "t"
    bool crc = false;        // xrecv: followed directly by "c"
};

Line parse_line(std::string_view piece);

// The quoted argument: from the first double quote to the next one or to the
// end (the closing quote may be missing). Empty when there is no quote.
std::string quoted(std::string_view rest);
// Whether the text holds a double quote at all.
bool has_quote(std::string_view rest);
// The first number on the text (digits after anything else), or `none`.
int first_number(std::string_view rest, int none);

// `wait`: a number found before the first quote is the time-out.
struct WaitArgs {
    bool quoted = false;   // a double quote is on the line
    int seconds = TIME_DEFAULT;
    std::string text;
};
WaitArgs parse_wait(std::string_view rest);

// `loop [tries] "send" [seconds] "expect"`.
struct LoopArgs {
    int tries = TRIES_DEFAULT;
    std::string send;
    int seconds = TIME_DEFAULT;
    std::string expect;
};
LoopArgs parse_loop(std::string_view rest);

// `sleepuntil HH:MM`.
struct SleepUntil {
    enum Status { NoTime, BadLength, BadForm, BadTime, Ok } status = NoTime;
    std::string time;  // "HH:MM" when Ok
};
SleepUntil parse_sleepuntil(std::string_view rest);

// The label a jump names, in lower case with its trailing blanks; nothing
// when the line has only blanks after the word.
std::optional<std::string> jump_label(std::string_view rest);
// Whether a piece is the label line `label` (":" in the first column).
bool is_label_line(std::string_view piece, std::string_view label);

// `severity`: 1 abort, 2 continue, 0 anything else.
int parse_severity(std::string_view rest);

// `capture`: the first word, on / off / anything else.
enum class Capture { On, Off, Other };
Capture parse_capture(std::string_view rest);

// The capture file beside the session file: its extension (from the first
// "." of its name) replaced by ".LGF", or ".LGF" appended.
std::string capture_name(const std::string& session_file);

// Letters and digits a script's `dial` sends of its number.
std::string dial_digits(std::string_view number);

// What `loop` sends of its text: "^" followed by "@".."_" is that control
// character, "^" followed by anything else sends nothing for the pair.
std::string loop_bytes(std::string_view text);

}  // namespace script_reader
