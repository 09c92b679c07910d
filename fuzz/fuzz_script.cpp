// Arbitrary files as login scripts, read as the interpreter reads them: each
// piece of the file, its command and every argument reader, and for a jump
// the search for its label from the top and the return to where it was.
// Whatever the file holds, the pieces are at most 80 printable characters,
// the numbers stay in their range, the texts come from the line, and a
// search leaves the file where it found it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "script/reader.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool inside(const std::string& part, const std::string& whole) {
    return part.empty() || whole.find(part) != std::string::npos;
}

void check_arguments(const script_reader::Line& line) {
    using namespace script_reader;
    const std::string& rest = line.rest;
    check(inside(quoted(rest), rest));
    const WaitArgs w = parse_wait(rest);
    check(w.seconds >= 1 && w.seconds <= NUMBER_MAX);
    check(inside(w.text, rest));
    const LoopArgs l = parse_loop(rest);
    check(l.tries >= 1 && l.tries <= NUMBER_MAX && l.seconds >= 1 && l.seconds <= NUMBER_MAX);
    check(inside(l.send, rest) && inside(l.expect, rest));
    check(loop_bytes(l.send).size() <= l.send.size());
    const int n = first_number(rest, -1);
    check(n >= -1 && n <= NUMBER_MAX);
    const SleepUntil s = parse_sleepuntil(rest);
    if (s.status == SleepUntil::Ok) {
        check(s.time.size() == 5 && s.time[2] == ':');
        check((s.time[0] - '0') * 10 + (s.time[1] - '0') <= 23 && (s.time[3] - '0') * 10 + (s.time[4] - '0') <= 59);
    }
    const int severity = parse_severity(rest);
    check(severity >= 0 && severity <= 2);
    parse_capture(rest);
    check(dial_digits(quoted(rest)).size() <= rest.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace script_reader;
    std::FILE* f = std::tmpfile();
    check(f != nullptr);
    if (size) std::fwrite(data, 1, size, f);
    std::rewind(f);
    ScriptFile file(f);
    std::string piece;
    int last_line = 1;
    // A file of n bytes has at most n pieces; jumps read it again from the top.
    std::size_t pieces = 0;
    while (file.next(piece)) {
        check(++pieces <= size);
        check(piece.size() <= static_cast<std::size_t>(LINE_CHARS));
        for (char c : piece) check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80);
        check(file.line() >= last_line);
        last_line = file.line();
        const Line line = parse_line(piece);
        check(line.word.size() <= piece.size());
        if (line.cmd == Cmd::Skip || line.cmd == Cmd::Ignored) continue;
        check_arguments(line);
        if (line.cmd != Cmd::Goto && line.cmd != Cmd::IfErrGoto && line.cmd != Cmd::IfNoErrGoto) continue;
        const auto label = jump_label(line.rest);
        if (!label) continue;
        const ScriptFile::Mark back = file.mark();
        file.rewind();
        std::string other;
        while (file.next(other))
            if (is_label_line(other, *label)) break;
        file.restore(back);
        check(file.line() == last_line);
    }
    std::fclose(f);
    return 0;
}
