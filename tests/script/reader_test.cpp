// Reading a script: the file into lines, a line into its command and its
// arguments. Each table holds lines as a user writes them and what they do.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "script/reader.h"

namespace {

using namespace script_reader;

struct Piece {
    std::string text;
    int line;
};

std::vector<Piece> pieces_of(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    ScriptFile file(f);
    std::vector<Piece> out;
    std::string p;
    while (file.next(p)) out.push_back({p, file.line()});
    std::fclose(f);
    return out;
}

TEST(ScriptFile, LongLinesGoOnAsTheNextLineAndEveryLineIsCutAtItsFirstControlOrEightBitByte) {
    const std::string long_line(100, 'x');
    const std::string eighty(80, 'y');
    const auto got = pieces_of("type \"a\tb\"\r\n" + long_line + "\n" + eighty + "\nwait \"caf\xE9\"\n" +
                               std::string("cr\0junk", 7) + "\nlast");
    const std::vector<Piece> want = {
        {"type \"a", 1},                     // a tab ends the line
        {std::string(80, 'x'), 2},           // 80 characters at a time ...
        {std::string(20, 'x'), 2},           // ... the rest is the next line read
        {eighty, 3},                         // exactly 80: the line end is read alone
        {"", 3},
        {"wait \"caf", 4},                   // a byte at or above 0x80 ends it
        {"cr", 5},                           // so does a NUL
        {"last", 6},                         // no line end at the end of the file
    };
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << "piece " << i;
        EXPECT_EQ(got[i].line, want[i].line) << "piece " << i;
    }
}

TEST(ScriptFile, AMarkReturnsToTheSameLineAndCount) {
    std::FILE* f = std::tmpfile();
    const std::string text = "one\ntwo\nthree\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    ScriptFile file(f);
    std::string p;
    file.next(p);
    const ScriptFile::Mark m = file.mark();
    file.next(p);
    file.next(p);
    EXPECT_FALSE(file.next(p));
    file.restore(m);
    ASSERT_TRUE(file.next(p));
    EXPECT_EQ(p, "two");
    EXPECT_EQ(file.line(), 2);
    EXPECT_EQ(file.count(), 2);
    file.rewind();
    ASSERT_TRUE(file.next(p));
    EXPECT_EQ(p, "one");
    EXPECT_EQ(file.count(), 1);
    std::fclose(f);
}

TEST(ScriptLine, CommandWords) {
    struct Case {
        const char* line;
        Cmd cmd;
        bool text_mode = false;
        bool crc = false;
    };
    const Case cases[] = {
        {"", Cmd::Skip},
        {"     ", Cmd::Skip},
        {":start", Cmd::Skip},
        {"   :indented label", Cmd::Skip},
        {"/ a comment", Cmd::Skip},
        {"  # another", Cmd::Skip},
        {"  WAIT 5 \"login:\"", Cmd::Wait},
        {"Type \"x\"", Cmd::Type},
        {"cr", Cmd::Cr},
        {"If_Err_Goto retry", Cmd::IfErrGoto},
        {"if_noerr_goto in", Cmd::IfNoErrGoto},
        {"exit now please", Cmd::Exit},
        {"sleep 5", Cmd::Unknown},            // not a command: it ends the script
        {"waitfor \"x\"", Cmd::Unknown},
        {"sleepuntil 07:30", Cmd::SleepUntil},
        {"abcdefghijklmnopqr", Cmd::Unknown}, // 18 letters: still read as a word
        {"abcdefghijklmnopqrs", Cmd::Ignored},// 19: the line is passed over
        {"ksend \"list\"", Cmd::Ksend},
        {"ksendt \"list\"", Cmd::Ksend, true},
        {"KSENDT \"list\"", Cmd::Ksend, true},
        {"ksendb \"list\"", Cmd::Ksend},
        {"ksendtext", Cmd::Ksend, true},      // five letters name it, the sixth picks the mode
        {"krecv", Cmd::Krecv},
        {"krecvT", Cmd::Krecv, true},
        {"kse", Cmd::Unknown},
        {"xrecv \"f\"", Cmd::Xrecv},
        {"xrecvc \"f\"", Cmd::Xrecv, false, true},
        {"XRECVC \"f\"", Cmd::Xrecv, false, true},
        {"xrecvx \"f\"", Cmd::Unknown},
        {"xsend \"f\"", Cmd::Xsend},
        {"capture on", Cmd::Capture},
    };
    for (const Case& c : cases) {
        const Line l = parse_line(c.line);
        EXPECT_EQ(l.cmd, c.cmd) << "'" << c.line << "'";
        EXPECT_EQ(l.text_mode, c.text_mode) << "'" << c.line << "'";
        EXPECT_EQ(l.crc, c.crc) << "'" << c.line << "'";
    }
}

TEST(ScriptLine, WaitTakesANumberOnlyBeforeItsText) {
    struct Case {
        const char* rest;
        bool quoted;
        int seconds;
        const char* text;
    };
    const Case cases[] = {
        {" 5 \"login:\"", true, 5, "login:"},
        {" \"login:\" 5", true, 10, "login:"},   // the number after the text is not read
        {" 0 \"x\"", true, 1, "x"},              // less than one second counts as one
        {" \"open ended", true, 10, "open ended"},
        {" 3 \"\"", true, 3, ""},
        {" 3", false, 3, ""},
        {"", false, 10, ""},
        {" 99999999 \"x\"", true, 32767, "x"},
        {" -7 \"x\"", true, 7, "x"},
    };
    for (const Case& c : cases) {
        const WaitArgs a = parse_wait(c.rest);
        EXPECT_EQ(a.quoted, c.quoted) << "'" << c.rest << "'";
        EXPECT_EQ(a.seconds, c.seconds) << "'" << c.rest << "'";
        EXPECT_EQ(a.text, c.text) << "'" << c.rest << "'";
    }
}

TEST(ScriptLine, LoopsTriesTextsAndTimeOut) {
    struct Case {
        const char* rest;
        int tries;
        const char* send;
        int seconds;
        const char* expect;
    };
    const Case cases[] = {
        {" 3 \"\" 2 \"login:\"", 3, "", 2, "login:"},
        {" \"^C\" \"$ \"", 10, "^C", 10, "$ "},
        {" 0 \"a\" 0 \"b\"", 1, "a", 1, "b"},
        {" \"a\" 4 \"b\" 9", 10, "a", 4, "b"},
        {" 2 \"only\"", 2, "only", 10, ""},
        {" 4 \"open ended 5", 4, "open ended 5", 10, ""},
        {"", 10, "", 10, ""},
    };
    for (const Case& c : cases) {
        const LoopArgs a = parse_loop(c.rest);
        EXPECT_EQ(a.tries, c.tries) << "'" << c.rest << "'";
        EXPECT_EQ(a.send, c.send) << "'" << c.rest << "'";
        EXPECT_EQ(a.seconds, c.seconds) << "'" << c.rest << "'";
        EXPECT_EQ(a.expect, c.expect) << "'" << c.rest << "'";
    }
}

TEST(ScriptLine, SleepUntilForms) {
    struct Case {
        const char* rest;
        SleepUntil::Status status;
    };
    const Case cases[] = {
        {" 07:30", SleepUntil::Ok},
        {" 23:59", SleepUntil::Ok},
        {" 00:00", SleepUntil::Ok},
        {" at 07:30", SleepUntil::Ok},     // taken from the first digit
        {" 7:30", SleepUntil::BadLength},  // a one-digit hour
        {" 07:30 ", SleepUntil::BadLength},
        {" 07:305", SleepUntil::BadLength},
        {" 07.30", SleepUntil::BadForm},
        {" 1a:30", SleepUntil::BadForm},
        {" 24:00", SleepUntil::BadTime},
        {" 12:60", SleepUntil::BadTime},
        {" noon", SleepUntil::NoTime},     // no digit: the line does nothing
        {"", SleepUntil::NoTime},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_sleepuntil(c.rest).status, c.status) << "'" << c.rest << "'";
}

TEST(ScriptLine, JumpLabelsSeverityAndCapture) {
    EXPECT_EQ(jump_label(" Start"), "start");
    EXPECT_EQ(jump_label("   :Start"), "start");
    EXPECT_EQ(jump_label(" start  "), "start  ");  // trailing blanks stay part of it
    EXPECT_EQ(jump_label("    "), std::nullopt);
    EXPECT_EQ(jump_label(""), std::nullopt);

    EXPECT_TRUE(is_label_line(":START", "start"));
    EXPECT_FALSE(is_label_line(" :start", "start"));
    EXPECT_FALSE(is_label_line(":start", "start  "));
    EXPECT_FALSE(is_label_line(":starting", "start"));

    EXPECT_EQ(parse_severity(" abort"), 1);
    EXPECT_EQ(parse_severity("   ABORT"), 1);
    EXPECT_EQ(parse_severity(" Continue"), 2);
    EXPECT_EQ(parse_severity(" abort "), 0);  // a blank after it: nothing changes
    EXPECT_EQ(parse_severity(" stop"), 0);

    EXPECT_EQ(parse_capture(" on"), Capture::On);
    EXPECT_EQ(parse_capture(" ONWARDS"), Capture::On);
    EXPECT_EQ(parse_capture("  off now"), Capture::Off);
    EXPECT_EQ(parse_capture(" of"), Capture::Off);
    EXPECT_EQ(parse_capture(" yes"), Capture::Other);
    EXPECT_EQ(parse_capture(""), Capture::Other);
}

TEST(ScriptLine, WhatDialAndLoopSendOfTheirTexts) {
    // Bracketed line settings are not special to a script's dial: their digits go too.
    EXPECT_EQ(dial_digits("[7E1]555-1234"), "715551234");
    EXPECT_EQ(dial_digits("9W,555 1234#"), "9W,5551234#");
    EXPECT_EQ(dial_digits("9w555"), "9555");  // lower case letters are not dial characters here

    EXPECT_EQ(loop_bytes("a^Mb"), "a\rb");
    EXPECT_EQ(loop_bytes("^@x"), std::string("\0x", 2));
    EXPECT_EQ(loop_bytes("^mx"), "x");     // "^" and anything outside "@".."_" send nothing
    EXPECT_EQ(loop_bytes("^^"), "\x1E");
    EXPECT_EQ(loop_bytes("end^"), "end");

    EXPECT_EQ(capture_name("HOST.VT"), "HOST.LGF");
    EXPECT_EQ(capture_name("HOST"), "HOST.LGF");
    EXPECT_EQ(capture_name("HOST.VT.BAK"), "HOST.LGF");
    EXPECT_EQ(capture_name("sessions.d/host.vt"), "sessions.d/host.LGF");
}

}  // namespace
