// The dialer end to end: the port is a "modem:" line, and the numbers it
// dials lead to the test's own TCP listeners (or to ports that refuse).
#include <gtest/gtest.h>

#include <cstring>

#include "comm/dialer_fixture.h"
#include "platform/serial_peer.h"

namespace dialtest {
namespace {

class DialerModem : public DialerTest {
protected:
    void SetUp() override {
        DialerTest::SetUp();
        settings.com[1] = "modem:";
    }
    // Opens COM1 on a modem that can dial `numbers`.
    void open_modem(std::vector<std::pair<std::string, std::string>> numbers) {
        settings.modem_numbers = std::move(numbers);
        ASSERT_EQ(open_port(nullptr), 1);
    }
    static std::string tcp(const peer::Listener& l) { return l.address("tcp"); }

    // Types `number` and dials.
    int dial(const std::string& number,
             const std::function<void(ui::Dialog&, const std::string&)>& on_status = {}) {
        return run_dialer(
            [&](ui::Dialog& d) {
                d.user_type(ID_NUMBER, number);
                d.user_click(ui::IDOK);
            },
            on_status);
    }

    // Dials the listener and takes the call at its end.
    void connect(peer::Listener& l, std::unique_ptr<peer::Raw>& far) {
        open_modem({{"5551234", tcp(l)}});
        ASSERT_EQ(dial("5551234"), 1);
        const int fd = l.accept(1000);
        ASSERT_GE(fd, 0);
        far = std::make_unique<peer::Raw>(fd);
        ASSERT_TRUE(carrier_present());
    }

    std::vector<std::string> box_texts_now() const {
        std::vector<std::string> out;
        for (const auto& b : ui::test::boxes()) out.push_back(b.text);
        return out;
    }
};

TEST_F(DialerModem, ConnectsWithTheInitStringOfTheRateAndPrefix) {
    const struct Case {
        const char* what;
        int baud;
        const char* prefix;
        const char* init_after;
        const char* connected;
        const char* left;  // what the reading of the result code left
    } cases[] = {
        {"2400: extended codes", 2400, "", "ATQ0E0V0X4&C1&D2^M", "Connected at 2400 Baud", "\r"},
        {"1200: the short init", 1200, "", "ATQ0E0V0^M", "Connected at 1200 Baud", ""},
        {"a prefix of its own: no init", 9600, "ATE0V0X4DT", "", "Connected at 9600 Baud", "\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer::Listener l;
        dialer.reset();
        session.modem_init.clear();
        settings.modem_init.clear();
        settings.dialprefix = c.prefix;
        session.baud = c.baud;
        open_modem({{"5551234", tcp(l)}});
        EXPECT_EQ(dial("555-1234 : Night Owl BBS"), 1);
        const int fd = l.accept(1000);
        ASSERT_GE(fd, 0);
        peer::Raw far(fd);
        EXPECT_EQ(dialer.modem_connected, 1);
        EXPECT_TRUE(carrier_present());
        EXPECT_EQ(session.modem_init, c.init_after);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back().status, c.connected);
        std::vector<std::string> seen;
        for (const Step& s : steps) seen.push_back(s.status);
        const std::vector<std::string> want =
            // The init string goes out and is answered without a message
            // dispatched in between: its status is not painted before "Done".
            *c.init_after ? std::vector<std::string>{"Done", "Dialing . . .", c.connected}
                          : std::vector<std::string>{"Dialing . . .", c.connected};
        EXPECT_EQ(seen, want);
        EXPECT_EQ(ui::title(main), "Norlek - Night Owl BBS");
        EXPECT_TRUE(ui::test::boxes().empty());
        // The call carries the session.
        far.write("login: ");
        // The reading stops after two digits: the return that ends such a
        // result line is the terminal's.
        EXPECT_EQ(read_port(7 + std::strlen(c.left)), std::string(c.left) + "login: ");
        close_port();
    }
}

TEST_F(DialerModem, BusyAndNoCarrierAreRetriedAfterTheWait) {
    peer::Refuser busy;
    const struct Case {
        const char* what;
        const char* number;
    } cases[] = {
        {"busy", "5550001"},
        {"no carrier: a number nobody has", "5559999"},
    };
    session.dial_tries = 2;
    open_modem({{"5550001", busy.address()}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::test::clear_boxes();
        EXPECT_EQ(dial(c.number), 0);
        EXPECT_EQ(dialled(), (std::vector<std::string>{c.number, c.number}));
        EXPECT_EQ(box_texts_now(), std::vector<std::string>{"Dialing Abandoned!"});
        // The wait is the redial wait (one second here), between the retry
        // notice and the next dial.
        std::uint32_t waiting = 0, next = 0;
        for (const Step& s : steps) {
            if (s.status == "Waiting to Retry...") waiting = s.at;
            if (waiting && !next && s.status == "Dialing . . ." && s.at > waiting) next = s.at;
        }
        ASSERT_NE(waiting, 0u);
        EXPECT_GE(next - waiting, 950u);
        EXPECT_LT(next - waiting, 1600u);
        EXPECT_FALSE(carrier_present());
    }
}

TEST_F(DialerModem, ThreeSelectedNumbersTakeTurnsWithoutAWait) {
    peer::Refuser one, two, three;
    open_modem({{"5550001", one.address()}, {"5550002", two.address()}, {"5550003", three.address()}});
    session.phone_list = {"5550001", "5550002", "5550003"};
    session.phone_count = 3;
    session.dial_tries = 5;
    ui::test::drive_dialog(IDD_NUMSELECT, [](ui::Dialog& d) {
        for (int i = 0; i < 3; ++i) d.user_toggle(ID_LIST, i);
        d.user_click(ui::IDOK);
    });
    bool field_off = false;
    EXPECT_EQ(run_dialer([&](ui::Dialog& d) {
                  d.user_click(ID_NUMBERS);
                  field_off = !d.enabled(ID_NUMBER);
                  d.user_click(ui::IDOK);
              }),
              0);
    EXPECT_TRUE(field_off);  // a selection is dialled, not the field
    EXPECT_EQ(dialled(), (std::vector<std::string>{"5550001", "5550002", "5550003", "5550001", "5550002"}));
    EXPECT_FALSE(saw("Waiting to Retry..."));
    EXPECT_EQ(box_texts_now(), std::vector<std::string>{"Dialing Abandoned!"});
    EXPECT_TRUE(dialer.dial_selection.empty());  // a dial that ends frees the selection
}

TEST_F(DialerModem, NoLineNoDialTone) {
    open_modem({});
    session.dial_tries = 5;
    EXPECT_EQ(dial("5551234"), 0);
    EXPECT_EQ(dialled().size(), 1u);  // no retry
    EXPECT_EQ(box_texts_now(), std::vector<std::string>{"No Dial Tone!"});
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
}

TEST_F(DialerModem, AbortAndEscStopTheModemDialling) {
    const struct Case {
        const char* what;
        std::function<void(ui::Dialog&)> stop;
    } cases[] = {
        {"Abort", [](ui::Dialog& d) { d.user_click(ui::IDCANCEL); }},
        {"Esc", [](ui::Dialog& d) { d.user_escape(); }},
    };
    open_modem({{"5551234", "tcp:127.0.0.1:9"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string abort_label;
        EXPECT_EQ(dial("5559999",
                       [&](ui::Dialog& d, const std::string& s) {
                           if (s != "Dialing . . .") return;
                           abort_label = d.text(ui::IDCANCEL);
                           c.stop(d);
                       }),
                  0);
        EXPECT_EQ(abort_label, "Abort");
        EXPECT_EQ(dialled().size(), 1u);
        EXPECT_TRUE(ui::test::boxes().empty());
        EXPECT_EQ(dialer.dial_abort, 0);
        EXPECT_EQ(dialer.dialing_active, 0);
        EXPECT_EQ(dialer.active_progress_dialog, nullptr);
        // The returns sent on the way out stopped the modem, which takes
        // commands again.
        EXPECT_EQ(read_port(2), "3\r");
        port_str("AT\r");
        EXPECT_EQ(read_port(2), "0\r");
    }
}

TEST_F(DialerModem, HangingUp) {
    const struct Case {
        const char* what;
        std::function<void(ui::Window*)> hang_up;
        const char* far_end_heard;
    } cases[] = {
        {"dropping DTR", [](ui::Window*) { EXPECT_EQ(hangup_dtr(), 0); }, ""},
        {"the modem's escape and ATH", [](ui::Window* w) { hangup_modem(w); }, "+++"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer::Listener l;
        std::unique_ptr<peer::Raw> far;
        dialer.reset();  // a modem opened anew wants its init string again
        connect(l, far);
        c.hang_up(main);
        EXPECT_FALSE(carrier_present());
        // What reached the far end, then the end of the call.
        EXPECT_EQ(far->read_quiet(200), c.far_end_heard);
        EXPECT_EQ(far->read(1, 300), "");
        // The modem is back in command mode.
        port_flush();
        port_str("AT\r");
        EXPECT_EQ(read_port(2), "0\r");
        close_port();
    }
}

}  // namespace
}  // namespace dialtest
