// The log file: numbered names, switching it on and off from the menu, and
// every received byte in it exactly once.
#include <filesystem>
#include <random>

#include "app/log.h"
#include "app/resources.h"
#include "config/session_fixture.h"

namespace {

// Checks how log files are named, how the menu command switches logging on and off, and that the
// log holds the received bytes unchanged. Each test gets a window with the main menu, and SetUp
// puts log_append into term_hooks, so that bytes given to term_input reach the log by way of the
// terminal. TearDown closes the log before it restores the hook and destroys the window, so
// neither an open file nor the hook carries over into the next test. The tests share the globals
// logfile and session, and read the written files back from the fixture's directory.
class LogTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        logfile.reset();
        ui::WindowOptions o;
        o.menu = app::load_menu(app::MENU_MAIN);
        w = ui::create_window(&handler, o);
        ASSERT_NE(w, nullptr);
        // The menu resource has this item grayed; enabling it gives the state in which a user
        // could choose it.
        ui::menu_enable(w, app::CMD_LOG_FILE, true);
        saved_hook_ = term_hooks.log_append;
        term_hooks.log_append = log_append;
    }
    void TearDown() override {
        // Runs also after tests that closed the log themselves or never opened one, so log_close
        // has to accept being called with nothing open.
        log_close();
        term_hooks.log_append = saved_hook_;
        ui::destroy_window(w);
        SessionTest::TearDown();
    }
    // Numbering depends on which names exist; the content "old" plays no part in it.
    void touch(const std::string& name) { dir.write(name, "old"); }

    ui::WindowHandler handler;
    ui::Window* w = nullptr;

private:
    void (*saved_hook_)(const std::uint8_t*, int) = nullptr;
};

// One row of the table: the files in `existing` are created first, then the name made for `letter`
// is compared with `name`.
struct NameCase {
    const char* what;
    const char* session_file;
    std::vector<std::string> existing;
    char letter;
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup and prints the description for a failing case
// instead of the struct's raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class NumberedName : public LogTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NumberedName, IsTheFirstFreeOne) {
    session.session_file = GetParam().session_file;
    for (const auto& f : GetParam().existing) touch(f);
    EXPECT_EQ(make_numbered_name(GetParam().letter), GetParam().name);
}

// The number is the lowest one free, not one past the highest: with WORK.L00 and WORK.L02 present
// the answer is WORK.L01.
const NameCase kNames[] = {
    {"no session file", "", {}, 'L', "NORLEK.L00"},
    {"no session file, image", "", {}, 'S', "NORLEK.S00"},
    {"a path: only the file's name counts", "/vt/sessions/WORK.VT", {}, 'L', "WORK.L00"},
    {"lower case becomes upper case", "work.vt", {}, 'S', "WORK.S00"},
    {"the next number after an existing file", "work.vt", {"WORK.L00"}, 'L', "WORK.L01"},
    {"existing files are found whatever their case", "work.vt", {"work.l00", "Work.L01"}, 'L', "WORK.L02"},
    {"a gap is used", "work.vt", {"WORK.L00", "WORK.L02"}, 'L', "WORK.L01"},
    {"images and logs are numbered apart", "work.vt", {"WORK.L00"}, 'S', "WORK.S00"},
    {"up to the first dot", "my.work.vt", {}, 'L', "MY.L00"},
    {"a name without a dot", "session", {}, 'L', "SESSION.L00"},
};
INSTANTIATE_TEST_SUITE_P(Log, NumberedName, ::testing::ValuesIn(kNames));

TEST_F(LogTest, NoNameIsFreeAfterOneHundred) {
    // The zero keeps the number at two digits, so 7 gives NORLEK.L07 and the loop fills L00 to
    // L99.
    for (int i = 0; i < 100; ++i) touch("NORLEK.L" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    EXPECT_EQ(make_numbered_name('L'), "");
    EXPECT_EQ(make_numbered_name('S'), "NORLEK.S00");

    // With no name to be had the command must stop before it opens or checks anything, and say
    // why.
    cmd_log_file(w);
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "Too Many Log Files!");
    EXPECT_EQ(ui::test::boxes()[0].caption, "");
    EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONEXCLAMATION);
    EXPECT_EQ(logfile.log_open, 0);
    EXPECT_FALSE(ui::menu_checked(w, app::CMD_LOG_FILE));
}

TEST_F(LogTest, OnAndOffFromTheMenuEachTimeANewFile) {
    // The session's directory differs from the current one on purpose: it lends its file name to
    // the log, not its place.
    session.session_file = "/elsewhere/WORK.VT";
    cmd_log_file(w);
    EXPECT_TRUE(ui::test::boxes().empty()) << "opening says nothing";
    EXPECT_EQ(logfile.log_open, 1);
    EXPECT_TRUE(ui::menu_checked(w, app::CMD_LOG_FILE));
    ASSERT_TRUE(std::filesystem::exists(dir / "WORK.L00")) << "in the current directory";

    const std::uint8_t first[] = {'o', 'n', 'e', '\r', '\n'};
    log_append(first, sizeof first);
    // Written at once, not only when the file is closed.
    EXPECT_EQ(read_file(dir / "WORK.L00"), "one\r\n");

    // The same command closes an open log, this time with a message.
    cmd_log_file(w);
    EXPECT_EQ(logfile.log_open, 0);
    EXPECT_FALSE(ui::menu_checked(w, app::CMD_LOG_FILE));
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "Log File Closed");
    EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
    EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONINFORMATION);

    const std::uint8_t lost[] = {'x'};
    log_append(lost, 1);  // nothing is open: nowhere to go

    // WORK.L00 still exists, so reopening moves on to WORK.L01 and leaves the first log as it was.
    cmd_log_file(w);
    ASSERT_TRUE(std::filesystem::exists(dir / "WORK.L01"));
    const std::uint8_t second[] = {'t', 'w', 'o'};
    log_append(second, sizeof second);
    log_close();
    EXPECT_EQ(read_file(dir / "WORK.L00"), "one\r\n") << "never appended to";
    EXPECT_EQ(read_file(dir / "WORK.L01"), "two");
    EXPECT_EQ(logfile.log_handle, nullptr);
}

TEST_F(LogTest, AFileThatCannotBeCreatedIsReported) {
    // The current directory is gone: nothing can be created in it.
    std::filesystem::create_directories(dir / "doomed");
    ASSERT_TRUE(dosfile::change_dir(dir / "doomed"));
    // POSIX systems let an empty directory be removed while it is the current one; creating a file
    // there then fails.
    std::filesystem::remove(dir / "doomed");
    cmd_log_file(w);
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "Unable to Open Log File!");
    EXPECT_EQ(ui::test::boxes()[0].caption, "");
    EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONEXCLAMATION);
    EXPECT_EQ(logfile.log_open, 0);
    EXPECT_FALSE(ui::menu_checked(w, app::CMD_LOG_FILE));
}

TEST_F(LogTest, EveryReceivedByteExactlyOnceAsReceived) {
    // Host output with 8-bit controls (which the terminal rewrites in place),
    // escape sequences, line ends and every other byte value but NUL (which
    // the driver drops), in chunks of every size the receive path reads.
    std::string sent;
    // A fixed seed repeats the same bytes and chunk sizes on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(7);
    for (int i = 0; i < 40000; ++i) sent.push_back(static_cast<char>(1 + rng() % 255));
    // The literals are split because a hex escape takes in all hex digits that follow: "\x9b1"
    // would be read as one number too big for a char.
    sent += "\x9b" "1;1H\x1b[2J\r\n\x90" "1|\x9c end";

    // No flow control: under XON/XOFF the driver itself takes DC1 and DC3.
    session.port = 1;
    session.flow = 2;
    ASSERT_EQ(open_port(nullptr), 1);
    cmd_log_file(nullptr);
    ASSERT_EQ(logfile.log_open, 1);

    // The receive path: as much as is waiting, up to 1024 bytes at a time.
    std::size_t at = 0;
    std::uint8_t buf[1024];
    std::uint32_t start = ui::tick_ms();
    std::size_t got = 0;
    // The time limit ends the loop if bytes go missing; the check on `got` below then fails
    // instead of the test hanging.
    while (got < sent.size() && ui::tick_ms() - start < 10000) {
        if (at < sent.size()) {
            // Up to 3000 bytes go out at once, more than one read can take, so the reads fall at
            // varying places in the data, even inside an escape sequence.
            std::size_t n = std::min<std::size_t>(1 + rng() % 3000, sent.size() - at);
            line->send(std::string_view(sent).substr(at, n));
            at += n;
        }
        ui::pump_once();
        int waiting = port_pending();
        if (waiting < 1) continue;
        int n = port_read(buf, static_cast<int>(sizeof buf));
        // A negative result still counts bytes: -200 means 200 of them are in buf, and skipping
        // them would leave a hole in the log.
        if (n < 0) n = -n;
        got += static_cast<std::size_t>(n);
        term_input(nullptr, buf, n);
    }
    // Settles first that the line delivered everything, so that a difference below can be put down
    // to the log.
    ASSERT_EQ(got, sent.size());
    cmd_log_file(nullptr);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings of some 40000 bytes
    // on a failure.
    EXPECT_TRUE(read_file(dir / "NORLEK.L00") == sent) << "the log differs from what arrived";
}

}  // namespace
