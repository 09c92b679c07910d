// The platform's core services in a program without a windowing system (as
// `nrk` runs): waits take their time and keep the serial lines moving, timer
// procedures run inside them, and a message box goes to standard error with
// its first button as the answer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/msgbox.h"
#include "platform/serial.h"

namespace {

std::uint32_t elapsed_since(std::uint32_t start) { return ui::tick_ms() - start; }

TEST(HeadlessWait, TakesItsTime) {
    struct Case {
        int ms;
        std::uint32_t at_most;
    };
    for (const Case& c : {Case{0, 5}, Case{1, 20}, Case{40, 90}, Case{250, 320}}) {
        const std::uint32_t start = ui::tick_ms();
        ui::pump_for(c.ms);
        const std::uint32_t took = elapsed_since(start);
        EXPECT_GE(took, static_cast<std::uint32_t>(c.ms)) << c.ms << " ms";
        EXPECT_LE(took, c.at_most) << c.ms << " ms";
    }
}

TEST(HeadlessWait, RunsTimerProceduresAsTheyFallDue) {
    std::vector<std::uint32_t> runs;
    const std::uint32_t start = ui::tick_ms();
    const int id = ui::set_timer_proc(50, [&] { runs.push_back(elapsed_since(start)); });
    ASSERT_NE(id, 0);
    ui::pump_for(520);
    ui::kill_timer_proc(id);
    // About ten runs, spread over the whole wait rather than bunched at its end.
    ASSERT_GE(runs.size(), 8u);
    EXPECT_LE(runs.size(), 11u);
    EXPECT_GE(runs.front(), 50u);
    EXPECT_LT(runs.front(), 120u);
    EXPECT_GE(runs.back(), 400u);
    for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_GE(runs[i] - runs[i - 1], 40u) << "run " << i;

    // Killed: no more runs.
    const std::size_t before = runs.size();
    ui::pump_for(120);
    EXPECT_EQ(runs.size(), before);
}

TEST(HeadlessWait, ATimerProcedureMayKillItselfAndRunsWithItsMessageTime) {
    int runs = 0;
    std::uint32_t seen = 0, at = 0;
    int id = 0;
    id = ui::set_timer_proc(20, [&] {
        ++runs;
        at = ui::tick_ms();
        seen = ui::message_time();
        ui::kill_timer_proc(id);
    });
    ui::pump_for(150);
    EXPECT_EQ(runs, 1);
    EXPECT_LE(at - seen, 2u);
}

// A program on a pseudo-terminal that reads slowly: what the driver could not
// hand over at once must keep flowing while the program waits.
TEST(HeadlessWait, KeepsTheSerialLinesMoving) {
    char dir_tmpl[] = "/tmp/nrk-headless-XXXXXX";
    ASSERT_NE(mkdtemp(dir_tmpl), nullptr);
    const std::string file = std::string(dir_tmpl) + "/got";
    const std::string peer = "exec:stty raw -echo; sleep 0.3; cat > " + file;
    const int id = serial::open("COM1", peer, 1024, 65536);
    ASSERT_GE(id, 0) << "cannot start the peer on a pseudo-terminal";
    ui::pump_for(100);  // the peer's stty runs before anything is sent

    std::string data;
    while (data.size() < 60000) data += "the quick brown fox jumps over the lazy dog 0123456789\n";
    ASSERT_EQ(serial::write(id, reinterpret_cast<const std::uint8_t*>(data.data()), static_cast<int>(data.size())),
              static_cast<int>(data.size()));

    auto received = [&] {
        std::ifstream f(file, std::ios::binary | std::ios::ate);
        return f ? static_cast<std::size_t>(f.tellg()) : 0u;
    };
    // Nothing but waits from here on: only they can move the rest.
    const std::uint32_t start = ui::tick_ms();
    while (received() < data.size() && elapsed_since(start) < 5000) ui::pump_for(50);
    EXPECT_EQ(received(), data.size());
    serial::close(id);
    std::remove(file.c_str());
    rmdir(dir_tmpl);
}

// Standard error, as written while `fn` runs.
template <class F>
std::string stderr_of(F&& fn) {
    std::fflush(stderr);
    char tmpl[] = "/tmp/nrk-stderr-XXXXXX";
    const int fd = mkstemp(tmpl);
    const int saved = dup(2);
    dup2(fd, 2);
    fn();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::ifstream f(tmpl, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    close(fd);
    std::remove(tmpl);
    return out;
}

TEST(HeadlessMessageBox, GoesToStandardErrorAndTakesItsFirstButton) {
    ASSERT_FALSE(ui::test::enabled());
    struct Case {
        const char* text;
        const char* caption;
        int flags;
        int answer;
        const char* printed;
    };
    const Case cases[] = {
        {"Transmit Buffer Full!", "Norlek", ui::MB_ICONEXCLAMATION, ui::IDOK, "Norlek: Transmit Buffer Full!\n"},
        {"OpenComm() error -1 on COM3)", "", ui::MB_ICONSTOP, ui::IDOK, "OpenComm() error -1 on COM3)\n"},
        {"Replace it?", "Norlek", ui::MB_OKCANCEL, ui::IDOK, "Norlek: Replace it?\n"},
        {"You have a live phone connection!\r\nDo you still want to exit?", "Exit Norlek",
         ui::MB_YESNO | ui::MB_ICONQUESTION, ui::IDYES,
         "Exit Norlek: You have a live phone connection!\nDo you still want to exit?\n"},
        {"Save?", "Norlek", ui::MB_YESNOCANCEL, ui::IDYES, "Norlek: Save?\n"},
    };
    for (const Case& c : cases) {
        int answer = 0;
        const std::string printed = stderr_of([&] { answer = ui::message_box(nullptr, c.text, c.caption, c.flags); });
        EXPECT_EQ(answer, c.answer) << c.text;
        EXPECT_EQ(printed, c.printed);
    }
}

TEST(HeadlessMessageBox, TestModeStillRecordsAndAnswers) {
    ui::test::enable(true);
    ui::test::reset_boxes();
    ui::test::answer_boxes({ui::IDNO});
    std::string printed = stderr_of([] {
        EXPECT_EQ(ui::message_box(nullptr, "OK to End Session?", "Norlek", ui::MB_YESNO), ui::IDNO);
        ui::beep();
    });
    ui::test::enable(false);
    EXPECT_EQ(printed, "");
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].answer, ui::IDNO);
    EXPECT_EQ(ui::test::beeps(), 1);
    ui::test::reset_boxes();
}

}  // namespace
