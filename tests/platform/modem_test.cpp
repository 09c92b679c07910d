// The Hayes modem of a "modem:" line: its commands and result codes, and
// calls to the test's own TCP and telnet listeners through it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "platform/serial_peer.h"

namespace {

using namespace serial;

using Numbers = std::vector<std::pair<std::string, std::string>>;

// A modem line opened as a port opens it: 8N1 at `rate`, nothing discarded.
class Modem {
public:
    explicit Modem(Numbers numbers, std::uint32_t rate = 2400) {
        set_modem_numbers(std::move(numbers));
        id_ = serial::open("COM2", "modem:", 1024, 1024);
        Dcb d;
        if (id_ >= 0 && serial::get_state(id_, d)) {
            d.baud_rate = rate;
            d.null_discard = false;
            d.out_x = d.in_x = false;
            serial::set_state(d);
        }
    }
    ~Modem() {
        if (id_ >= 0) serial::close(id_);
    }
    int id() const { return id_; }

    void send(const std::string& s) {
        serial::write(id_, reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<int>(s.size()));
        serial::wait(id_, 1);
    }
    // Sends one byte at a time, `gap_ms` apart (a person typing, a paced send).
    void send_slowly(const std::string& s, int gap_ms) {
        for (char c : s) {
            send(std::string(1, c));
            pause(gap_ms);
        }
    }
    void pause(int ms) {
        const std::uint32_t start = peer::now_ms();
        while (peer::now_ms() - start < static_cast<std::uint32_t>(ms)) serial::wait(id_, 5);
    }
    // What arrives until the line has been quiet for quiet_ms (or ms in all).
    std::string receive(int quiet_ms = 150, int ms = 8000) {
        std::string got;
        const std::uint32_t start = peer::now_ms();
        std::uint32_t last = start;
        while (peer::now_ms() - start < static_cast<std::uint32_t>(ms)) {
            std::uint8_t buf[1024];
            int r = serial::read(id_, buf, sizeof buf);
            if (r < 0) r = -r;
            if (r > 0) {
                got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(r));
                last = peer::now_ms();
            } else if (peer::now_ms() - last >= static_cast<std::uint32_t>(quiet_ms)) {
                break;
            }
            serial::wait(id_, 5);
        }
        return got;
    }
    // What arrives until it ends with `tail` (or ms have passed).
    std::string receive_until(const std::string& tail, int ms = 8000) {
        std::string got;
        const std::uint32_t start = peer::now_ms();
        while (peer::now_ms() - start < static_cast<std::uint32_t>(ms)) {
            std::uint8_t buf[1024];
            int r = serial::read(id_, buf, sizeof buf);
            if (r < 0) r = -r;
            got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(r));
            if (got.size() >= tail.size() && got.compare(got.size() - tail.size(), tail.size(), tail) == 0) break;
            serial::wait(id_, 5);
        }
        return got;
    }
    bool carrier() { return serial::carrier(id_); }

private:
    int id_ = -1;
};

// Telnet commands stripped from what a telnet server receives.
std::string telnet_data(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (static_cast<unsigned char>(raw[i]) != 0xFF) {
            out.push_back(raw[i]);
            continue;
        }
        if (i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) == 0xFF) {
            out.push_back(raw[i + 1]);
            ++i;
        } else {
            i += 2;  // IAC, command, option
        }
    }
    return out;
}

// Quick dialling for the tests: no wait for the dial tone, short tones.
const std::string FAST = "S6=0S11=1\r";

TEST(Modem, CommandsAnswerInWordsOrNumbers) {
    const struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> steps;  // sent, answered
    } cases[] = {
        {"echo on by default, words", {{"AT\r", "AT\r\r\nOK\r\n"}}},
        {"echo off takes effect after its line", {{"ATE0\r", "ATE0\r\r\nOK\r\n"}, {"AT\r", "\r\nOK\r\n"}}},
        {"numeric codes", {{"ATE0V0\r", "ATE0V0\r0\r"}, {"ATX9\r", "4\r"}}},
        {"several commands on one line", {{"ATE0 Q0 V1 X4 &C1 &D2 M1 L2\r", "ATE0 Q0 V1 X4 &C1 &D2 M1 L2\r\r\nOK\r\n"}}},
        {"an unknown command is an error", {{"ATE0\r", "ATE0\r\r\nOK\r\n"}, {"ATE0Y\r", "\r\nERROR\r\n"}, {"AT&K3\r", "\r\nERROR\r\n"}}},
        {"quiet: no result codes at all", {{"ATE0Q1\r", "ATE0Q1\r"}, {"ATY\r", ""}, {"ATQ0\r", "\r\nOK\r\n"}}},
        {"registers kept and read back", {{"ATE0S7=30S7?\r", "ATE0S7=30S7?\r\r\n030\r\n\r\nOK\r\n"}, {"ATV0S7?\r", "030\r\n0\r"}}},
        {"a register value above 255 is an error", {{"ATE0S7=256\r", "ATE0S7=256\r\r\nERROR\r\n"}}},
        {"lower case, blanks, backspace", {{"ate0\r", "ate0\r\r\nOK\r\n"}, {"at s8=3\b4 s8?\r", "\r\n004\r\n\r\nOK\r\n"}}},
        {"A/ repeats the last line", {{"ATE0S9=7S9?\r", "ATE0S9=7S9?\r\r\n007\r\n\r\nOK\r\n"}, {"A/", "\r\n007\r\n\r\nOK\r\n"}}},
        {"ATZ puts the settings back", {{"ATE0V0\r", "ATE0V0\r0\r"}, {"ATZ\r", "\r\nOK\r\n"}, {"AT\r", "AT\r\r\nOK\r\n"}}},
        {"ATO and ATH without a call", {{"ATE0\r", "ATE0\r\r\nOK\r\n"}, {"ATO\r", "\r\nNO CARRIER\r\n"}, {"ATH\r", "\r\nOK\r\n"}}},
        {"text before AT is ignored", {{"xyz AT\r", "xyz AT\r\r\nOK\r\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Modem m(Numbers{{"5551234", "127.0.0.1:9"}});
        ASSERT_GE(m.id(), 0);
        for (const auto& [sent, answer] : c.steps) {
            m.send(sent);
            EXPECT_EQ(m.receive(), answer) << "after " << sent;
        }
    }
}

TEST(Modem, DialsATelnetHostAndCarriesDataBothWays) {
    peer::Listener l;
    Modem m({{"555-1234", "127.0.0.1:" + std::to_string(l.port())}});
    ASSERT_GE(m.id(), 0);
    EXPECT_FALSE(m.carrier());  // &C1: the carrier follows the call
    m.send("ATE0S12=10" + FAST);  // a guard time of 200 ms
    m.receive();
    m.send("ATDT (555) 1234\r");
    const int c = l.accept(3000);
    ASSERT_GE(c, 0);
    peer::Raw far(c);
    EXPECT_EQ(m.receive_until("CONNECT 2400\r\n"), "\r\nCONNECT 2400\r\n");
    EXPECT_TRUE(m.carrier());
    // The call is a telnet session: the modem's side asks for binary.
    EXPECT_NE(far.read_quiet(150).find("\xff\xfb\x00", 0, 3), std::string::npos);
    far.write("Welcome to the BBS\r\n");
    EXPECT_EQ(m.receive_until("\r\n"), "Welcome to the BBS\r\n");
    m.send("ATS12=50 guest");  // data now, not a command
    EXPECT_EQ(telnet_data(far.read_quiet(200)), "ATS12=50 guest");

    // "+++" framed by the guard time returns to commands; the call stays.
    m.pause(300);
    m.send_slowly("+++", 50);
    EXPECT_EQ(m.receive_until("OK\r\n", 2000), "\r\nOK\r\n");
    EXPECT_TRUE(m.carrier());
    m.send("ATO\r");
    EXPECT_EQ(m.receive_until("CONNECT 2400\r\n"), "\r\nCONNECT 2400\r\n");
    far.write("still here");
    EXPECT_EQ(m.receive_until("here"), "still here");

    // Escape again, then hang up: the far end sees the call end.
    m.pause(300);
    m.send_slowly("+++", 55);
    EXPECT_EQ(m.receive_until("OK\r\n", 3000), "\r\nOK\r\n");
    m.send("ATH\r");
    EXPECT_EQ(m.receive(), "\r\nOK\r\n");
    EXPECT_FALSE(m.carrier());
    far.read_quiet(100);
    EXPECT_EQ(far.read(1, 500), "");  // closed: nothing more, end of file
}

TEST(Modem, PlusSignsInsideDataDoNotEscape) {
    peer::Listener l;
    Modem m({{"1", "tcp:127.0.0.1:" + std::to_string(l.port())}});
    m.send("ATE0" + FAST);
    m.receive();
    m.send("ATD1\r");
    const int c = l.accept(3000);
    ASSERT_GE(c, 0);
    peer::Raw far(c);
    ASSERT_EQ(m.receive_until("\r\n", 3000).find("CONNECT"), 2u);
    // No guard time before them, or more than three, or data after: all data.
    m.send("a+++");
    m.pause(1200);
    m.send("++++");
    m.pause(1200);
    m.send("+++b");
    m.pause(1200);
    EXPECT_EQ(m.receive(100, 300), "");
    EXPECT_EQ(far.read_quiet(100), "a" + std::string(10, '+') + "b");  // raw TCP: the bytes as sent
    EXPECT_TRUE(m.carrier());
}

TEST(Modem, CallsThatFailReportByTheXLevel) {
    peer::Listener answers;
    peer::Refuser refuses;
    const std::vector<std::pair<std::string, std::string>> line = {
        {"100", "tcp:127.0.0.1:" + std::to_string(answers.port())}, {"200", refuses.address()}};
    const struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> numbers;
        const char* setup;
        const char* dial;
        const char* answer;
    } cases[] = {
        {"refused is busy", line, "X4", "ATDT200\r", "7\r"},
        {"X3 hears busy too", line, "X3", "ATDT200\r", "7\r"},
        {"X2 does not tell busy", line, "X2", "ATDT200\r", "3\r"},
        {"not listed: no one answers", line, "X4", "ATDT300\r", "3\r"},
        {"no line: no dial tone", {}, "X4", "ATDT100\r", "6\r"},
        {"X2 hears the missing dial tone", {}, "X2", "ATDT100\r", "6\r"},
        {"X3 dials blind", {}, "X3", "ATDT100\r", "3\r"},
        {"';' dials and stays in commands", line, "X4", "ATDT100;\r", "0\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Modem m(c.numbers);
        m.send(std::string("ATE0V0") + c.setup + "S6=0S11=1\r");
        EXPECT_EQ(m.receive(), std::string("ATE0V0") + c.setup + "S6=0S11=1\r0\r");
        m.send(c.dial);
        EXPECT_EQ(m.receive_until("\r", 4000), c.answer);
        EXPECT_FALSE(m.carrier());
    }
}

TEST(Modem, AnswersAfterTheDiallingHasTakenItsTime) {
    peer::Listener l;
    Modem m({{"5551234", "127.0.0.1:" + std::to_string(l.port())}});
    m.send("ATE0V0\r");
    m.receive();
    // Two seconds for the dial tone and 95 ms per tone, as a real modem: a
    // dialer that listens one second later hears nothing yet.
    const std::uint32_t start = peer::now_ms();
    m.send("ATDT5551234\r");
    EXPECT_EQ(m.receive_until("\r", 6000), "10\r");
    EXPECT_GE(peer::now_ms() - start, 2000u + 7 * 190);
}

TEST(Modem, ConnectNamesThePortRate) {
    const struct Case {
        std::uint32_t rate;
        const char* x;
        const char* words;
        const char* number;
    } cases[] = {
        {300, "X4", "CONNECT", "1"},          {1200, "X4", "CONNECT 1200", "5"},
        {2400, "X4", "CONNECT 2400", "10"},   {9600, "X4", "CONNECT 9600", "12"},
        {19200, "X4", "CONNECT 19200", "14"}, {115200, "X4", "CONNECT 115200", "19"},
        {9600, "X0", "CONNECT", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words + std::string(" at ") + std::to_string(c.rate) + " " + c.x);
        for (bool verbose : {true, false}) {
            peer::Listener l;
            Modem m({{"7", "tcp:127.0.0.1:" + std::to_string(l.port())}}, c.rate);
            m.send(std::string("ATE0") + (verbose ? "V1" : "V0") + c.x + FAST);
            m.receive();
            m.send("ATD7\r");
            const int fd = l.accept(3000);
            ASSERT_GE(fd, 0);
            peer::Raw far(fd);
            const std::string want = verbose ? std::string("\r\n") + c.words + "\r\n" : std::string(c.number) + "\r";
            EXPECT_EQ(m.receive_until(want, 3000), want);
        }
    }
}

TEST(Modem, TheCallEnds) {
    const struct Case {
        const char* what;
        const char* dtr_mode;
        std::function<void(Modem&, peer::Raw&)> end;
        const char* answer;
        bool carrier_after;
    } cases[] = {
        {"the far end closes", "&D2", [](Modem&, peer::Raw& far) { far.close(); }, "3\r", false},
        {"DTR dropped with &D2", "&D2", [](Modem& m, peer::Raw&) { serial::escape(m.id(), CLRDTR); }, "3\r", false},
        {"DTR dropped with &D1: commands, call up", "&D1",
         [](Modem& m, peer::Raw&) { serial::escape(m.id(), CLRDTR); }, "0\r", true},
        {"DTR ignored with &D0", "&D0", [](Modem& m, peer::Raw&) { serial::escape(m.id(), CLRDTR); }, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer::Listener l;
        Modem m({{"42", "tcp:127.0.0.1:" + std::to_string(l.port())}});
        m.send(std::string("ATE0V0") + c.dtr_mode + "S6=0S11=1\r");
        m.receive();
        m.send("ATD42\r");
        const int fd = l.accept(3000);
        ASSERT_GE(fd, 0);
        peer::Raw far(fd);
        ASSERT_EQ(m.receive_until("10\r", 3000), "10\r");
        ASSERT_TRUE(m.carrier());
        c.end(m, far);
        EXPECT_EQ(m.receive(300), c.answer);
        EXPECT_EQ(m.carrier(), c.carrier_after);
        serial::escape(m.id(), SETDTR);
    }
}

TEST(Modem, AKeyWhileDiallingAbandonsTheCall) {
    peer::Listener l;
    Modem m({{"42", "tcp:127.0.0.1:" + std::to_string(l.port())}});
    m.send("ATE0V0\r");
    m.receive();
    m.send("ATD42\r");
    m.pause(300);
    m.send("\r");
    EXPECT_EQ(m.receive(), "3\r");
    EXPECT_FALSE(m.carrier());
    m.send("AT\r");  // and it takes commands again
    EXPECT_EQ(m.receive(), "0\r");
}

TEST(Modem, CarrierAlwaysOnWithAmpersandC0) {
    Modem m(Numbers{{"1", "127.0.0.1:9"}});
    m.send("ATE0&C0\r");
    m.receive();
    EXPECT_TRUE(m.carrier());
    m.send("AT&C1\r");
    m.receive();
    EXPECT_FALSE(m.carrier());
}

}  // namespace
