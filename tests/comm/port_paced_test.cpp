// Paced sending, echo removal and the break, timed on real lines.
#include <cmath>
#include <cstring>
#include <numeric>

#include "comm/port_fixture.h"
#include "platform/serial_peer.h"

namespace {

// A modem on the far end of a pseudo-terminal: echoes what it gets (after
// echo_delay_ms), and once a carriage return has come, answers "\r\nOK\r\n".
// Runs in a child process so that it works while the port's caller waits.
pid_t start_modem(const std::string& path, int echo_delay_ms, bool echo) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    peer::Raw far(path);
    std::string line;
    for (;;) {
        std::string b = far.read(1, 5000);
        if (b.empty()) _exit(1);
        if (echo_delay_ms) usleep(static_cast<useconds_t>(echo_delay_ms) * 1000);
        if (echo) far.write(b);
        if (b == "\r") {
            far.write("\r\nOK\r\n");
            usleep(300000);
            _exit(0);
        }
    }
}

class Paced : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        ASSERT_TRUE(pair.ok());
        settings.com[1] = pair.a();
        session.flow = 2;
    }
    peer::PtyPair pair;
};

TEST_F(Paced, OneByteEach55Milliseconds) {
    ASSERT_EQ(open_port(nullptr), 1);
    peer::Raw far(pair.b());
    // A child takes the time each byte arrives at the far end.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::vector<std::uint32_t> times;
        for (int i = 0; i < 8; ++i) {
            if (far.read(1, 3000).empty()) break;
            times.push_back(peer::now_ms());
        }
        ::write(fds[1], times.data(), times.size() * sizeof times[0]);
        _exit(0);
    }
    ::close(fds[1]);
    std::uint32_t t0 = ui::tick_ms();
    EXPECT_EQ(send_paced("ATZ^M\\101^^x"), 1);
    std::uint32_t took = ui::tick_ms() - t0;
    std::vector<std::uint32_t> times(8);
    ssize_t got = ::read(fds[0], times.data(), times.size() * sizeof times[0]);
    ::close(fds[0]);
    peer::wait_exit(pid, 2000);
    // "ATZ\r" "A" "^" "x": 7 bytes.
    ASSERT_EQ(got / static_cast<ssize_t>(sizeof times[0]), 7);
    times.resize(7);
    std::vector<std::uint32_t> gaps;
    for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
    // A byte the reader sees late shortens the next gap, so single gaps get
    // a wide margin and the mean a narrow one.
    for (auto g : gaps) {
        EXPECT_GE(g, 30u);
        EXPECT_LE(g, 110u);
    }
    double mean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / static_cast<double>(gaps.size());
    EXPECT_GE(mean, 54.0);
    EXPECT_LE(mean, 62.0);
    RecordProperty("paced_mean_gap_ms", std::to_string(mean));
    std::printf("send_paced: mean gap %.1f ms over %zu gaps, whole call %u ms\n", mean, gaps.size(), took);
    EXPECT_GE(took, 7u * 55u);
}

TEST_F(Paced, EmptyTextSendsNothing) {
    auto line = serial::mem::create("paced");
    settings.com[1] = "mem:paced";
    ASSERT_EQ(open_port(nullptr), 1);
    std::uint32_t t0 = ui::tick_ms();
    EXPECT_EQ(send_paced(""), 1);
    EXPECT_EQ(send_paced("^1"), 1);  // decodes to nothing
    EXPECT_EQ(send_paced_drain(""), 1);
    EXPECT_LT(ui::tick_ms() - t0, 20u);
    EXPECT_EQ(line->take(), "");
    serial::mem::remove("paced");
}

TEST_F(Paced, FailedByteEndsWithZero) {
    auto line = serial::mem::create("paced2");
    line->set_cts(false);
    settings.com[1] = "mem:paced2";
    session.flow = 1;
    ASSERT_EQ(open_port(nullptr), 1);
    EXPECT_EQ(send_paced("AB"), 0);
    EXPECT_EQ(send_paced_drain("AB"), 0);
    EXPECT_EQ(box_texts(), (std::vector<std::string>{"Transmission Suspended!", "Transmission Suspended!"}));
    serial::mem::remove("paced2");
}

TEST_F(Paced, DrainDiscardsExactlyTheEchoAndKeepsTheAnswer) {
    struct Case {
        const char* name;
        int delay;
        bool echo;
        const char* kept;
    } cases[] = {
        {"prompt echo", 0, true, "\r\nOK\r\n"},
        {"echo lagging behind by more than a byte", 120, true, "\r\nOK\r\n"},
        // Without an echo as many bytes as were sent are taken from the answer.
        {"no echo", 0, false, "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(open_port(nullptr), 1);
        peer::Raw stale(pair.b());
        stale.write("old junk");  // discarded by the flush before sending
        std::uint32_t start = ui::tick_ms();
        while (port_pending() < 8 && ui::tick_ms() - start < 2000) serial::wait(port.comm_id, 5);
        stale.close();
        pid_t modem = start_modem(pair.b(), c.delay, c.echo);
        usleep(50000);
        EXPECT_EQ(send_paced_drain("ATZ^M"), 1);
        EXPECT_EQ(read_port(std::strlen(c.kept), 3000), c.kept);
        EXPECT_EQ(read_port(1, 200), "");
        EXPECT_EQ(peer::wait_exit(modem, 3000), 0);
    }
}

TEST(Break, LengthFollowsBreakSecs) {
    settings.reset();
    session.reset();
    ui::test::clear_boxes();
    auto line = serial::mem::create("brk");
    settings.com[1] = "mem:brk";
    ASSERT_EQ(open_port(nullptr), 1);
    struct Case {
        double secs;
        int min_ms, max_ms;
    } cases[] = {
        {0.5, 480, 800},   // 2 units of 250 ms
        {0.25, 230, 550},  // 1 unit
        {0.1, 90, 200},    // below a unit: as long as asked, not nothing
        {0, 0, 60},        // as short as the line allows
        {1.0, 980, 1400},  // 4 units
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secs);
        settings.break_secs = c.secs;
        // Messages are dispatched during the break: a timer keeps firing.
        int fired = 0;
        int timer = ui::set_timer_proc(50, [&] { ++fired; });
        send_break();
        ui::kill_timer_proc(timer);
        auto changes = line->break_changes();
        ASSERT_EQ(changes.size(), seen + 2);
        EXPECT_TRUE(changes[seen].on);
        EXPECT_FALSE(changes[seen + 1].on);
        int ms = static_cast<int>(changes[seen + 1].tick - changes[seen].tick);
        EXPECT_GE(ms, c.min_ms);
        EXPECT_LE(ms, c.max_ms);
        if (c.min_ms >= 480) {
            EXPECT_GE(fired, 5);
        }
        EXPECT_FALSE(line->in_break());
        seen += 2;
    }
    close_port();
    serial::mem::remove("brk");
}

TEST(Break, LengthsFromTheSettingStayWithinReason) {
    struct Case {
        double secs;
        int ms;
    } cases[] = {
        {0.5, 500}, {0.25, 250}, {0.3, 250}, {1.0, 1000}, {0.1, 100}, {0.001, 1}, {0, 0}, {-2, 0},
        {std::nan(""), 0}, {9.9, 9750}, {10, 10000}, {1e5, 10000}, {1e30, 10000}, {HUGE_VAL, 10000},
    };
    for (const auto& c : cases) EXPECT_EQ(break_length_ms(c.secs), c.ms) << c.secs;
}

TEST(Break, TelnetLineSendsIacBreak) {
    settings.reset();
    session.reset();
    peer::Listener listener;
    settings.com[1] = listener.address("telnet");
    settings.break_secs = 0.25;
    ASSERT_EQ(open_port(nullptr), 1);
    int conn = listener.accept(2000);
    ASSERT_GE(conn, 0);
    peer::Raw far(conn);
    far.read_quiet(100);  // the negotiation
    send_break();
    std::string got = far.read(2, 1000);
    EXPECT_EQ(got, "\xff\xf3");
    close_port();
}

}  // namespace
