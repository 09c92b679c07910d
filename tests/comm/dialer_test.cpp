// The dialer against a scripted modem on an in-memory line: exactly which
// bytes go to the modem for each kind of dial string and init string, how
// the result codes read, and the phone-book file of the number selection.
#include <gtest/gtest.h>

#include "comm/dialer_fixture.h"
#include "support/tempdir.h"

namespace dialtest {
namespace {

// A modem played by the test: it answers "0" to every AT command and, a
// moment after a dial command, the next of `results`. It notes everything
// the port sent and the line settings at the end of each dial command.
class ScriptedModem {
public:
    explicit ScriptedModem(std::shared_ptr<serial::mem::Line> line) : line_(std::move(line)) {
        timer_ = ui::set_timer_proc(5, [this] { step(); });
    }
    ~ScriptedModem() { ui::kill_timer_proc(timer_); }

    std::string heard;
    std::vector<serial::Dcb> at_dial;
    std::vector<std::string> results = {"3"};
    std::uint32_t answer_ms = 1300;
    std::function<void()> on_dial;  // runs when a dial command has come

private:
    // A "D" that is not "&D" dials.
    static bool is_dial(const std::string& cmd) {
        for (std::size_t i = 2; i < cmd.size(); ++i)
            if ((cmd[i] == 'D' || cmd[i] == 'd') && cmd[i - 1] != '&') return true;
        return false;
    }

    void step() {
        for (char c : line_->take()) {
            c &= 0x7F;  // the parity bit of a 7-bit line
            heard.push_back(c);
            if (c != '\r') {
                cmd_.push_back(c);
                continue;
            }
            const std::string cmd = cmd_;
            cmd_.clear();
            if (cmd.size() < 2 || std::toupper(static_cast<unsigned char>(cmd[0])) != 'A' ||
                std::toupper(static_cast<unsigned char>(cmd[1])) != 'T')
                continue;
            if (is_dial(cmd)) {
                at_dial.push_back(line_->settings());
                const std::string r = results[std::min(next_++, results.size() - 1)];
                due_ = ui::tick_ms() + answer_ms;
                answer_ = r + "\r";
                if (on_dial) on_dial();
            } else {
                line_->send("0\r");
            }
        }
        if (!answer_.empty() && static_cast<std::int32_t>(ui::tick_ms() - due_) >= 0) {
            const int code = std::atoi(answer_.c_str());
            if (code != 3 && code != 4 && code != 6 && code != 7) line_->set_carrier(true);
            line_->send(answer_);
            answer_.clear();
        }
    }

    std::shared_ptr<serial::mem::Line> line_;
    int timer_ = 0;
    std::string cmd_, answer_;
    std::uint32_t due_ = 0;
    std::size_t next_ = 0;
};

class DialerScripted : public DialerTest {
protected:
    void SetUp() override {
        DialerTest::SetUp();
        line = serial::mem::create("dial");
        settings.com[1] = "mem:dial";
        ASSERT_EQ(open_port(nullptr), 1);
        modem = std::make_unique<ScriptedModem>(line);
        // No DTR drop before each dial: the modem here has no call to end.
        settings.hangup = 1;
    }
    void TearDown() override {
        modem.reset();
        DialerTest::TearDown();
        serial::mem::remove("dial");
    }
    // Types `number`, dials, and aborts as soon as the dial command is out.
    int dial_and_abort(const std::string& number) {
        modem->on_dial = [this] {
            if (live) live->user_click(ui::IDCANCEL);
        };
        const int r = run_dialer([&](ui::Dialog& d) {
            d.user_type(ID_NUMBER, number);
            d.user_click(ui::IDOK);
        });
        ui::pump_for(50);  // the modem hears the last bytes
        return r;
    }

    std::shared_ptr<serial::mem::Line> line;
    std::unique_ptr<ScriptedModem> modem;
};

TEST_F(DialerScripted, DialStringsSendTheirDigitsAndSetTheLine) {
    const struct Case {
        const char* dial;
        const char* sent;  // what follows "ATD"
        int baud, bits, parity, stop;
        const char* name;
    } cases[] = {
        {"(555) 123-4567", "5551234567\r", 1200, 7, 2, 0, ""},
        {"555 - 1234 [2400:8N1]: Night Owl BBS", "5551234\r", 2400, 8, 0, 0, "Night Owl BBS"},
        {"555-1234[9600:7E2]", "5551234\r", 9600, 7, 2, 2, ""},
        {"555-1234[8O1]", "5551234\r", 1200, 8, 1, 0, ""},
        {"[2400:8N1]5551234", "\r", 2400, 8, 0, 0, ""},
        {"9w555W1234", "9555W1234\r", 1200, 7, 2, 0, ""},
        {"*70,555#;@!ABCDS ptx", "70,555#;@!ABCDS\r", 1200, 7, 2, 0, ""},
        {"555 1234:Home", "5551234\r", 1200, 7, 2, 0, "Home"},
        {"555\xe9 1234", "555\r", 1200, 7, 2, 0, ""},
        {"555[7M1]:\t Mark", "555\r", 1200, 7, 3, 0, "Mark"},
    };
    dialer.modem_ready = 1;  // the init string is another test's
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dial);
        port_set_baud(1200);
        config_port(7, 2, 0);
        modem->heard.clear();
        modem->at_dial.clear();
        ui::test::clear_boxes();
        EXPECT_EQ(dial_and_abort(c.dial), 0);
        EXPECT_EQ(modem->heard.substr(0, 3 + std::string(c.sent).size()), std::string("ATD") + c.sent);
        ASSERT_EQ(modem->at_dial.size(), 1u);
        const serial::Dcb& d = modem->at_dial[0];
        EXPECT_EQ(d.baud_rate, static_cast<std::uint32_t>(c.baud));
        EXPECT_EQ(d.byte_size, c.bits);
        EXPECT_EQ(d.parity, c.parity);
        EXPECT_EQ(d.stop_bits, c.stop);
        EXPECT_EQ(dial_name(c.dial), c.name);
        // Aborted with no carrier: the dialer stops the modem with four returns.
        EXPECT_EQ(modem->heard.substr(modem->heard.size() - 4), "\r\r\r\r");
        EXPECT_TRUE(ui::test::boxes().empty());
    }
}

TEST_F(DialerScripted, TheInitStringFollowsTheRateAndThePrefix) {
    const struct Case {
        const char* what;
        int baud;
        const char* prefix;
        const char* init;          // the session's before dialing
        const char* sent_before;   // what precedes the dial command
        const char* init_after;
    } cases[] = {
        {"slow line", 1200, "", "", "ATQ0E0V0\r", "ATQ0E0V0^M"},
        {"2400 and up", 2400, "", "", "ATQ0E0V0X4&C1&D2\r", "ATQ0E0V0X4&C1&D2^M"},
        {"a prefix that dials, any case", 9600, "aTdP", "", "ATQ0E0V0X4&C1&D2\r", "ATQ0E0V0X4&C1&D2^M"},
        {"a prefix that does more: no init", 9600, "ATX3DT", "", "", ""},
        {"the session's own", 1200, "", "ATZ^M", "ATZ\r", "ATZ^M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialer.modem_ready = 0;
        session.modem_init = c.init;
        settings.modem_init = c.init;
        settings.dialprefix = c.prefix;
        port_set_baud(c.baud);
        modem->heard.clear();
        EXPECT_EQ(dial_and_abort("5551234"), 0);
        const std::string dial = (*c.prefix ? std::string(c.prefix) : "ATD") + "5551234\r";
        EXPECT_EQ(modem->heard.substr(0, std::string(c.sent_before).size() + dial.size()), c.sent_before + dial);
        EXPECT_EQ(session.modem_init, c.init_after);
        EXPECT_EQ(settings.modem_init, c.init_after);  // the program's default follows
        EXPECT_EQ(dialer.modem_ready, 1);
    }
    // Once ready, the next dial sends no init string.
    settings.dialprefix.clear();
    modem->heard.clear();
    dial_and_abort("5551234");
    EXPECT_EQ(modem->heard.substr(0, 12), "ATD5551234\r\r");
}

TEST_F(DialerScripted, ResultCodesAsTheModemSendsThem) {
    const struct Case {
        const char* what;
        std::vector<std::string> results;
        int ended;
        const char* status;  // the last status shown
        int baud_after;
        const char* box;
    } cases[] = {
        {"2400", {"10"}, 1, "Connected at 2400 Baud", 2400, ""},
        {"reliable 9600: autobaud follows", {"25"}, 1, "Connected at 9600 Baud (Reliable)", 9600, ""},
        {"three digits read as two", {"120"}, 1, "Connected at 9600 Baud", 9600, ""},
        {"fast: the port's rate", {"65"}, 1, "Connected at 1200 Baud (Fast)", 1200, ""},
        {"0 counts as a connection", {"0"}, 1, "Connected at 1200 Baud", 1200, ""},
        {"a word result is an error, retried", {"\r\nCONNECT", "5"}, 1, "Connected at 1200 Baud", 1200, ""},
        {"no dial tone", {"6"}, 0, "Dialing . . .", 1200, "No Dial Tone!"},
        {"busy twice: abandoned", {"7", "7"}, 0, "Dialing . . .", 1200, "Dialing Abandoned!"},
    };
    dialer.modem_ready = 1;
    session.dial_tries = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port_set_baud(1200);
        line->set_carrier(false);
        modem = std::make_unique<ScriptedModem>(line);
        modem->results = c.results;
        ui::test::clear_boxes();
        dialer.modem_connected = 0;
        EXPECT_EQ(run_dialer([](ui::Dialog& d) {
                      d.user_type(ID_NUMBER, "5551234");
                      d.user_click(ui::IDOK);
                  }),
                  c.ended);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back().status, c.status);
        EXPECT_EQ(session.baud, c.baud_after);
        EXPECT_EQ(dialer.modem_connected, c.ended);
        if (*c.box) {
            ASSERT_EQ(ui::test::boxes().size(), 1u);
            EXPECT_EQ(ui::test::boxes()[0].text, c.box);
            EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
            EXPECT_EQ(ui::test::boxes()[0].flags & 0xF0, ui::MB_ICONEXCLAMATION);
        } else {
            EXPECT_TRUE(ui::test::boxes().empty());
        }
    }
}

TEST_F(DialerScripted, OpeningShowsTheNumberToDialAndWhatCanBeDone) {
    testsupport::TempDir dir;
    const struct Case {
        const char* what;
        std::vector<std::string> phones;
        std::string last_number;
        bool book;
        std::string shown;
        bool dial_on, numbers_on;
    } cases[] = {
        {"nothing known", {}, "", false, "", false, false},
        {"the session's only number", {"5551234"}, "", false, "5551234", true, false},
        {"the last number first", {"5551234"}, "5559999", false, "5559999", true, false},
        {"a list to choose from", {"1", "2"}, "", false, "", false, true},
        {"a phone book", {}, "", true, "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.phone_list = c.phones;
        session.phone_count = static_cast<int>(c.phones.size());
        dialer.last_number = c.last_number;
        settings.phone_book = c.book ? dir.write("book.txt", "5550000\n") : "";
        session.dial_timeout = 33;
        std::string shown, timeout;
        bool dial_on = false, numbers_on = false, minimize = true;
        run_dialer([&](ui::Dialog& d) {
            shown = d.text(ID_NUMBER);
            timeout = d.text(ID_TIMEOUT);
            dial_on = d.enabled(ui::IDOK);
            numbers_on = d.enabled(ID_NUMBERS);
            minimize = d.checked(ID_MINIMIZE);
            // Typing a number makes "&Dial" available; emptying it, not.
            d.user_type(ID_NUMBER, "1");
            EXPECT_TRUE(d.enabled(ui::IDOK));
            d.user_type(ID_NUMBER, "");
            EXPECT_FALSE(d.enabled(ui::IDOK));
            d.user_click(ui::IDCANCEL);
        });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(timeout, "33");
        EXPECT_EQ(dial_on, c.dial_on);
        EXPECT_EQ(numbers_on, c.numbers_on);
        EXPECT_FALSE(minimize);
        EXPECT_EQ(modem->heard, "");  // Cancel before dialling sends nothing
    }
}

TEST_F(DialerScripted, NoPortAndNoNumber) {
    close_port();
    EXPECT_EQ(run_dialer([](ui::Dialog& d) {
                  d.user_type(ID_NUMBER, "5551234");
                  d.user_click(ui::IDOK);
              }),
              0);
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "No Comm Port!");
    ASSERT_EQ(open_port(nullptr), 1);
    ui::test::clear_boxes();
    // "&Dial" is grayed while the field is empty; dial on load presses it anyway.
    session.dial_on_load = 1;
    dialer.last_number.clear();
    session.phone_list = {"5551234"};
    session.phone_count = 1;
    EXPECT_EQ(run_dialer([](ui::Dialog& d) { d.user_type(ID_NUMBER, ""); }), 1);
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "Please supply a phone number!");
    EXPECT_EQ(dialer.modem_connected, 0);
    EXPECT_EQ(modem->heard, "");
}

TEST_F(DialerScripted, ATimeoutOfZeroIsTwenty) {
    dialer.modem_ready = 1;
    std::string timeout_shown;
    run_dialer(
        [](ui::Dialog& d) {
            d.user_type(ID_NUMBER, "5551234");
            d.user_type(ID_TIMEOUT, "0");
            d.user_click(ui::IDOK);
        },
        [&](ui::Dialog& d, const std::string& s) {
            if (s != "Dialing . . .") return;
            timeout_shown = d.text(ID_TIMEOUT);
            d.user_click(ui::IDCANCEL);
        });
    EXPECT_EQ(timeout_shown, "20");
}

TEST_F(DialerScripted, SilenceUntilTheTimeoutCountsAsBusy) {
    dialer.modem_ready = 1;
    session.dial_tries = 1;
    modem->answer_ms = 60000;  // the modem never answers
    const std::uint32_t start = ui::tick_ms();
    EXPECT_EQ(run_dialer([](ui::Dialog& d) {
                  d.user_type(ID_NUMBER, "5551234");
                  d.user_type(ID_TIMEOUT, "2");
                  d.user_click(ui::IDOK);
              }),
              0);
    ui::pump_for(50);
    // The wait, then five returns stop the modem; with one try the dial is
    // abandoned (and four more returns end it, the carrier being absent).
    EXPECT_GE(ui::tick_ms() - start, 3000u);
    EXPECT_EQ(modem->heard, "ATD5551234\r\r\r\r\r\r\r\r\r\r");
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "Dialing Abandoned!");
}

// ------------------------------------------------------------ phone book --

class NumberSelection : public DialerTest {
protected:
    int choose(const std::function<void(ui::Dialog&)>& act) {
        ui::test::drive_dialog(IDD_NUMSELECT, [&](ui::Dialog& d) {
            entries.clear();
            for (int i = 0; i < d.count(ID_LIST); ++i) entries.push_back(d.item_text(ID_LIST, i));
            ok_at_start = d.enabled(ui::IDOK);
            act(d);
        });
        const int r = NUMSELECT(main);
        ui::test::clear_drivers();
        return r;
    }
    testsupport::TempDir dir;
    std::vector<std::string> entries;
    bool ok_at_start = true;
};

TEST_F(NumberSelection, PhoneBookLines) {
    const std::string seventy = std::string(64, '1') + "234567";
    const struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> entries;
    } cases[] = {
        {"one per line, DOS ends too", "5551234\r\n5559876 :Home\n", {"5551234", "5559876 :Home"}},
        {"a 70-character line goes on in a second entry", seventy + "\n", {std::string(64, '1'), "234567"}},
        {"blank lines are kept as empty entries", "1\n\n   \n2", {"1", "", "", "2"}},
        {"trailing bytes from 0x80 up and controls go", "555\xa0\xff \t\x01\n\x85" "1\x80\n", {"555", "\x85" "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.phone_book = dir.write("BOOK.TXT", c.file);
        EXPECT_EQ(choose([](ui::Dialog& d) { d.user_click(ui::IDCANCEL); }), 0);
        EXPECT_EQ(entries, c.entries);
        EXPECT_FALSE(ok_at_start);
    }
}

TEST_F(NumberSelection, SessionNumbersFirstThenTheBookAndTheChoiceInListOrder) {
    session.phone_list = {"5550001", "5550002"};
    session.phone_count = 2;
    settings.phone_book = dir.write("book", "5550003\n5550004\n");
    dialer.dial_selection = {"left over"};
    EXPECT_EQ(choose([](ui::Dialog& d) {
                  d.user_toggle(ID_LIST, 3);
                  EXPECT_TRUE(d.enabled(ui::IDOK));
                  d.user_toggle(ID_LIST, 1);
                  d.user_toggle(ID_LIST, 2);
                  d.user_toggle(ID_LIST, 2);  // chosen and let go again
                  d.user_click(ui::IDOK);
              }),
              1);
    EXPECT_EQ(entries, (std::vector<std::string>{"5550001", "5550002", "5550003", "5550004"}));
    EXPECT_EQ(dialer.dial_selection, (std::vector<std::string>{"5550002", "5550004"}));
    EXPECT_EQ(dialer.last_number, "5550002");
    // A double click chooses that one number.
    EXPECT_EQ(choose([](ui::Dialog& d) { d.user_double_click(ID_LIST, 0); }), 1);
    EXPECT_EQ(dialer.dial_selection, std::vector<std::string>{"5550001"});
}

TEST_F(NumberSelection, NothingToChooseFrom) {
    settings.phone_book = dir / "missing.txt";
    EXPECT_EQ(NUMSELECT(main), 0);
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "There is no phone number list!");
    EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
}

// ------------------------------------------------------------ dialer setup --

TEST_F(DialerTest, SetupShowsTheSettingsAndOkTakesThemClamped) {
    const struct Case {
        const char* what;
        const char* init;
        const char* tries;
        const char* wait;
        std::string prefix;
        const char* suffix;
        int want_tries, want_wait;
        std::string want_prefix;
        bool ready_after;
    } cases[] = {
        {"unchanged", "ATZ^M", "7", "45", "ATDT", "^M", 7, 45, "ATDT", true},
        {"clamped, init changed", "ATZ^MATX4^M", "0", "3", "ATDP", "", 1, 15, "ATDP", false},
        {"no numbers, a long prefix", "ATZ^M", "-4", "x", std::string(30, 'P'), ";", 1, 15, std::string(20, 'P'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.modem_init = "ATZ^M";
        session.dial_tries = 7;
        session.dial_timeout = 45;
        settings.dialprefix = "ATDT";
        settings.dialsuffix = "^M";
        session.dial_on_load = 1;
        session.autobaud = 0;
        settings.hangup = 1;
        dialer.modem_ready = 1;
        bool soft = false, hard = true, on_load = false, autobaud = true;
        std::string init, tries, wait, prefix, suffix;
        ui::test::drive_dialog(IDD_CHGDIAL, [&](ui::Dialog& d) {
            init = d.text(3502);
            tries = d.text(3504);
            wait = d.text(3506);
            prefix = d.text(3508);
            suffix = d.text(3510);
            soft = d.checked(3512);
            hard = d.checked(3513);
            on_load = d.checked(3514);
            autobaud = d.checked(3515);
            d.user_type(3502, c.init);
            d.user_type(3504, c.tries);
            d.user_type(3506, c.wait);
            d.user_type(3508, c.prefix);
            d.user_type(3510, c.suffix);
            d.user_click(3513);
            d.user_click(3514);
            d.user_click(3515);
            d.user_click(ui::IDOK);
        });
        EXPECT_EQ(CHGDIAL(main), 1);
        EXPECT_EQ(init, "ATZ^M");
        EXPECT_EQ(tries, "7");
        EXPECT_EQ(wait, "45");
        EXPECT_EQ(prefix, "ATDT");
        EXPECT_EQ(suffix, "^M");
        EXPECT_TRUE(soft);
        EXPECT_FALSE(hard);
        EXPECT_TRUE(on_load);
        EXPECT_FALSE(autobaud);

        EXPECT_EQ(session.modem_init, c.init);
        EXPECT_EQ(session.dial_tries, c.want_tries);
        EXPECT_EQ(session.dial_timeout, c.want_wait);
        EXPECT_EQ(settings.dialprefix, c.want_prefix);
        EXPECT_EQ(settings.dialsuffix, c.suffix);
        EXPECT_EQ(dialer.modem_ready, c.ready_after ? 1 : 0);
        EXPECT_EQ(settings.hangup, 0);  // "&Hardware" chosen
        EXPECT_EQ(session.dial_on_load, 0);
        EXPECT_EQ(session.autobaud, 1);
    }
    // Cancel changes nothing.
    const int tries = session.dial_tries;
    ui::test::drive_dialog(IDD_CHGDIAL, [](ui::Dialog& d) {
        d.user_type(3504, "99");
        d.user_click(ui::IDCANCEL);
    });
    EXPECT_EQ(CHGDIAL(main), 0);
    EXPECT_EQ(session.dial_tries, tries);
}

}  // namespace
}  // namespace dialtest
