#pragma once
// Byte scripts for the terminal: host bytes in, then checks of the screen,
// the cursor, line and cell attributes, modes and the bytes sent back.
//
// Every script runs several ways: the input in one piece, one byte at a time,
// and in random chunk sizes; each way must pass every check.
//
// Set-up (before the input), space-separated:
//   level=vt100|vt52|vt220  charset=ibm|ansi|terminal|dec  rows=N  cols=132
//   answerback=TEXT  printer  (print to a temporary file)  FIELD=N (any field below)
//
// Checks, one per line:
//   row N = "text"          screen row N as the headless tool shows it
//   blank N[-M]             rows that show nothing
//   history N = "text"      history line N (0 oldest .. 49 newest)
//   cursor R C              0-based
//   attr R C = BOLD|...     the attribute bits of a cell (0 for none)
//   char R C = 0xNN         the character code of a cell
//   colour R C = FG/BG      a cell's own colours (red, bright-blue, ... or
//                           screen for none of its own); R may be hN, a
//                           history line
//   line R = DW|DH|BOTTOM|BLINK|0
//   sent = "bytes"          everything sent to the host
//   printed = "bytes"       everything written to the printer
//   udk K = "bytes"         user-defined key with DEC key number K
//   FIELD = N               an integer field (pending_wrap, scroll_top, ...)
//   fg_name = "RED"         (also bg_name, bold_name, csi_prefix)
// Strings take C escapes: \e \r \n \t \\ \" \xHH.
#include <gtest/gtest.h>

#include <string>
#include <vector>

struct Script {
    std::string name;
    std::string setup;
    std::string input;
    std::string expect;
    bool whole_only = false;  // the result depends on where the chunk ends
};

// Shown by gtest in place of the bytes of the struct.
void PrintTo(const Script& s, std::ostream* os);

// Runs one script every way it runs; reports failures with the feeding way.
void run_script(const Script& s);

// Puts the terminal in its start state and applies a set-up string.
void start_terminal(const std::string& setup);

// A gtest-friendly name from a script's description.
std::string script_test_name(const std::string& name);

class ScriptTest : public ::testing::TestWithParam<Script> {};

#define SCRIPT_SUITE(suite, table)                                                                   \
    INSTANTIATE_TEST_SUITE_P(suite, ScriptTest, ::testing::ValuesIn(table),                          \
                             [](const ::testing::TestParamInfo<Script>& i) {                        \
                                 return script_test_name(i.param.name);                             \
                             })
