// The carrier log: "in:" when the carrier comes, "out:" when it goes after an
// "in:" line.
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "comm/port_fixture.h"
#include "platform/serial_peer.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class CarrierLog : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        log = "/tmp/nrk-carrier-" + std::to_string(getpid()) + ".log";
        std::remove(log.c_str());
        dialer.last_number = "555-0123";
    }
    void TearDown() override {
        PortTest::TearDown();
        std::remove(log.c_str());
    }
    // Calls port_pending (as the polling timer does) until the log has n lines.
    std::string poll_until_lines(int n, int ms = 3000) {
        std::uint32_t start = ui::tick_ms();
        std::string text;
        while (ui::tick_ms() - start < static_cast<std::uint32_t>(ms)) {
            port_pending();
            text = slurp(log);
            if (std::count(text.begin(), text.end(), '\n') >= n) break;
            serial::wait(port.comm_id, 10);
        }
        return text;
    }
    std::string log;
};

const std::regex kLine(
    "(in:  |out: )\\(555-0123\\) (Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] [0-9]{4}");

TEST_F(CarrierLog, TcpConnectionAndPeerClosingWriteInAndOut) {
    peer::Listener listener;
    settings.com[2] = listener.address();
    session.port = 2;
    session.session_log = log;
    ASSERT_EQ(open_port(nullptr), 1);
    int conn = listener.accept(2000);
    ASSERT_GE(conn, 0);
    std::string text = poll_until_lines(1);
    ASSERT_EQ(text.size(), 6u + 10u + 25u) << text;
    EXPECT_EQ(text.substr(0, 16), "in:  (555-0123) ");
    EXPECT_TRUE(std::regex_match(text.substr(0, text.size() - 1), kLine)) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(port.carrier_logged, 1);
    EXPECT_EQ(carrier_present(), 1);

    // The year in the line is this year.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    EXPECT_EQ(text.substr(text.size() - 5, 4), std::to_string(tm.tm_year + 1900));

    // Bytes before the close are still delivered after it.
    ::write(conn, "bye", 3);
    ::close(conn);
    text = poll_until_lines(2);
    std::string second = text.substr(text.find('\n') + 1);
    EXPECT_EQ(second.substr(0, 16), "out: (555-0123) ");
    EXPECT_TRUE(std::regex_match(second.substr(0, second.size() - 1), kLine)) << second;
    EXPECT_EQ(port.carrier_logged, 0);
    EXPECT_EQ(carrier_present(), 0);
    EXPECT_EQ(read_port(3), "bye");
}

TEST_F(CarrierLog, LossWithoutAnInLineWritesNothing) {
    auto line = serial::mem::create("carrier");
    settings.com[1] = "mem:carrier";
    ASSERT_EQ(open_port(nullptr), 1);
    line->set_carrier(true);
    port_pending();  // no log named: the rise is not written
    EXPECT_EQ(port.carrier_logged, 0);
    session.session_log = log;
    line->set_carrier(false);
    port_pending();
    EXPECT_FALSE(std::ifstream(log).good() && !slurp(log).empty());

    // A rise and a fall with the log named: both lines.
    line->set_carrier(true);
    port_pending();
    line->set_carrier(false);
    port_pending();
    std::string text = slurp(log);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(text.substr(0, 4), "in: ");
    EXPECT_EQ(text.substr(text.find('\n') + 1, 4), "out:");
    serial::mem::remove("carrier");
}

TEST_F(CarrierLog, UnwritableLogIsSkippedSilently) {
    auto line = serial::mem::create("carrier2");
    settings.com[1] = "mem:carrier2";
    session.session_log = "/nonexistent-dir/carrier.log";
    ASSERT_EQ(open_port(nullptr), 1);
    line->set_carrier(true);
    line->send("ab");
    EXPECT_EQ(port_pending(), 2);
    EXPECT_EQ(port.carrier_logged, 0);
    EXPECT_TRUE(box_texts().empty());
    serial::mem::remove("carrier2");
}

TEST(CarrierLogTime, ClassicTwentyFourCharacterForm) {
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(carrier_log_time(741476948), "Wed Jun 30 21:49:08 1993\n");
    EXPECT_EQ(carrier_log_time(1709622489), "Tue Mar  5 07:08:09 2024\n");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace

namespace {

TEST_F(CarrierLog, OpeningAnEndedConnectionAgainConnectsAnew) {
    peer::Listener listener;
    settings.com[1] = listener.address();
    ASSERT_EQ(open_port(nullptr), 1);
    int first = listener.accept(2000);
    ASSERT_GE(first, 0);
    ::close(first);
    std::uint32_t start = ui::tick_ms();
    while (carrier_present() && ui::tick_ms() - start < 2000) serial::wait(port.comm_id, 5);
    ASSERT_EQ(carrier_present(), 0);
    EXPECT_EQ(put_port('x'), 0);  // the line is gone: the write fails
    EXPECT_EQ(box_texts().back().substr(0, 17), "The line is gone:");

    ASSERT_EQ(open_port(nullptr), 1);
    int second = listener.accept(2000);
    ASSERT_GE(second, 0);
    EXPECT_EQ(carrier_present(), 1);
    EXPECT_EQ(port_str("again"), 1);
    peer::Raw far(second);
    EXPECT_EQ(far_read(far, 5), "again");
}

}  // namespace
