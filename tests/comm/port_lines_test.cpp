// The port over lines that fail, end, take their time or belong to the
// system: what the user is told, and what is never touched.
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>

#include "comm/port_fixture.h"
#include "platform/events.h"
#include "platform/serial_peer.h"
#include "support/tempdir.h"

namespace {

// A listener whose queue of connections is full: the system takes no more
// connections for it and a new one waits for an answer that never comes.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 0);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The one connection the queue holds.
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~SilentListener() {
        ::close(filler_);
        ::close(fd_);
    }
    std::string address() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1, filler_ = -1, port_ = 0;
};

std::string first_line(const std::string& s) { return s.substr(0, s.find("\r\n")); }

// The message names the COM port as ever, then what it stands for and why
// it failed.
TEST_F(PortTest, AnOpenFailureSaysWhatThePortIsAndWhatTheSystemSaid) {
    peer::PtyPair held;
    ASSERT_TRUE(held.ok());
    int other = ::open(held.a().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);  // another program has it
    std::string refused;
    {
        peer::Listener gone;
        refused = gone.address();
    }

    struct Case {
        std::string device;
        std::string text;
    } cases[] = {
        {"/dev/nrk-no-such-device",
         "OpenComm() error -1 on COM1)\r\nCOM1 is /dev/nrk-no-such-device: No such file or directory"},
        {"/etc/hostname", "OpenComm() error -1 on COM1)\r\nCOM1 is /etc/hostname: not a terminal device"},
        {held.a(), "OpenComm() error -10 on COM1)\r\nCOM1 is " + held.a() + ": in use by another program"},
        {refused, "OpenComm() error -1 on COM1)\r\nCOM1 is " + refused + ": Connection refused"},
        {"tcp:nowhere", "OpenComm() error -1 on COM1)\r\nCOM1 is tcp:nowhere: not HOST:PORT"},
        {"exec:  ", "OpenComm() error -1 on COM1)\r\nCOM1 is exec:  : no command"},
        {"mem:nrk-none", "OpenComm() error -1 on COM1)\r\nCOM1 is mem:nrk-none: no such in-memory line"},
        {"", "OpenComm() error -1 on COM1)\r\nCOM1 is not named: nothing is named for it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        ui::test::clear_boxes();
        settings.com[1] = c.device;
        EXPECT_EQ(open_port(nullptr), 0);
        ASSERT_EQ(box_texts().size(), 1u);
        EXPECT_EQ(box_texts()[0], c.text);
        EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONSTOP);
    }
    ::close(other);
}

// The session check at start-up and on Open looks at a network or program
// port without connecting to it or starting it.
TEST_F(PortTest, TheSessionCheckNeitherConnectsNorStartsAProgram) {
    testsupport::TempDir dir;
    peer::Listener host;
    std::FILE* f = std::tmpfile();
    std::fputs("name=x\nport=1\n", f);
    std::rewind(f);
    struct Case {
        std::string device;
        int result;
    } cases[] = {
        {host.address("tcp"), 1},
        {host.address("telnet"), 1},
        {"exec:touch '" + dir / "started" + "'", 1},
        {"tcp:127.0.0.1", 0},
        {"telnet:example.org:no-such-service", 0},
        {"exec:   ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        settings.com[1] = c.device;
        EXPECT_EQ(probe_session_port(f), c.result);
    }
    EXPECT_EQ(host.accept(300), -1) << "a connection was made";
    ui::pump_for(100);
    EXPECT_FALSE(std::filesystem::exists(dir / "started")) << "the program was started";
    std::fclose(f);
    EXPECT_TRUE(box_texts().empty());
}

// A host that does not answer: the window goes on (its timers run, it
// paints), and Esc gives the connection up at once.
TEST_F(PortTest, AConnectionThatTakesItsTimeKeepsTheWindowGoingAndEscGivesItUp) {
    SilentListener silent;
    settings.com[1] = silent.address();
    ui::WindowHandler handler;
    ui::WindowOptions o;
    ui::Window* w = ui::create_window(&handler, o);
    ui::show_window(w, ui::SizeKind::Restored);
    int ticks = 0;
    const int timer = ui::set_timer_proc(20, [&] {
        if (++ticks == 10) ui::test::user_key(w, ui::VK_ESCAPE);
    });
    const std::uint32_t t0 = ui::tick_ms();
    EXPECT_EQ(open_port(w), 0);
    const std::uint32_t took = ui::tick_ms() - t0;
    ui::kill_timer_proc(timer);
    EXPECT_GE(ticks, 10) << "the event loop stood still while connecting";
    EXPECT_LT(took, 2000u) << "ms until Esc gave the connection up";
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], "OpenComm() error -1 on COM1)\r\nCOM1 is " + silent.address() + ": given up");
    EXPECT_EQ(port_open, 0);
    ui::destroy_window(w);
}

// After the far end has gone, keys typed are not sent; the user is told so
// once, not once a key.
TEST_F(PortTest, KeysAfterTheLineHasEndedAreRefusedWithOneMessage) {
    for (const char* how : {"reset", "program"}) {
        SCOPED_TRACE(how);
        ui::test::clear_boxes();
        peer::Listener host;
        const bool reset = std::string(how) == "reset";
        settings.com[1] = reset ? host.address() : "exec:exit 0";
        session.flow = FLOW_NONE;
        ASSERT_EQ(open_port(nullptr), 1);
        if (reset) {
            int c = host.accept(2000);
            ASSERT_GE(c, 0);
            linger lg{1, 0};
            setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
            ::close(c);
        }
        const std::uint32_t t0 = ui::tick_ms();
        while (!serial::ended(port.comm_id) && ui::tick_ms() - t0 < 3000) serial::wait(port.comm_id, 10);
        for (char k : std::string("typed")) EXPECT_EQ(put_port(static_cast<std::uint8_t>(k)), 0);
        EXPECT_EQ(port_str("more"), 0);
        ASSERT_EQ(box_texts().size(), 1u);
        EXPECT_EQ(first_line(box_texts()[0]), "The line is gone: the connection has closed or the program has ended.");
        // Opening the port again makes the line anew, and tells anew.
        if (!reset) {
            ASSERT_EQ(open_port(nullptr), 1);
            const std::uint32_t t1 = ui::tick_ms();
            while (!serial::ended(port.comm_id) && ui::tick_ms() - t1 < 3000) serial::wait(port.comm_id, 10);
            EXPECT_EQ(put_port('x'), 0);
            EXPECT_EQ(box_texts().size(), 2u);
        }
        close_port();
    }
}

// The system's console: taken only when NRK.INI names it. The test's own
// pseudo-terminal plays the console, through a console list of the test's.
TEST_F(PortTest, TheSystemConsoleIsOpenedOnlyWhenTheSettingsNameIt) {
    peer::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    testsupport::TempDir dir;
    char real[4096];
    ASSERT_NE(::realpath(pair.a().c_str(), real), nullptr);
    const std::string list = dir.write("active", "tty0 " + std::string(real).substr(5) + "\n");
    serial::set_console_list(list);
    // The line settings of the device as they are: opening it would change them.
    auto line_settings = [&] {
        termios t{};
        int fd = ::open(real, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            tcgetattr(fd, &t);
            ::close(fd);
        }
        return std::make_pair(cfgetospeed(&t), t.c_cflag);
    };
    session.baud = 1200;
    const auto before = line_settings();
    ASSERT_NE(before.first, B1200);

    settings.com[1] = pair.a();
    settings.com_named[1] = false;  // the default mapping
    EXPECT_EQ(open_port(nullptr), 0);
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], "OpenComm() error -10 on COM1)\r\nCOM1 is " + pair.a() +
                                  ": the system's console; name it in NRK.INI (com1=" + pair.a() + ") to use it");
    EXPECT_EQ(line_settings(), before);
    // The session check says the same, without opening it either.
    std::FILE* f = std::tmpfile();
    std::fputs("port=1\n", f);
    std::rewind(f);
    EXPECT_EQ(probe_session_port(f), 0);
    std::fclose(f);

    settings.com_named[1] = true;  // NRK.INI: com1=...
    EXPECT_EQ(open_port(nullptr), 1);
    EXPECT_EQ(line_settings().first, B1200);
    close_port();
    serial::set_console_list("/sys/class/tty/console/active");
}

}  // namespace
