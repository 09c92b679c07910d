// The serial-port dialog driven as a user would.
#include "app/resources.h"
#include "comm/port_fixture.h"
#include "config/setup.h"
#include "platform/dialog.h"

namespace {

constexpr int PORT_LIST = 3207, BAUD_LIST = 3208, PARITY_LIST = 3209;
constexpr int BITS7 = 3210, BITS8 = 3211, STOP1 = 3212, STOP2 = 3213;
constexpr int ID_FLOW_SOFT = 3214, ID_FLOW_HARD = 3215, ID_FLOW_NONE = 3216;

// What the main window heard from the dialog: each time it was told that
// the port changed, whether one was open.
std::vector<bool> g_port_changes;

// What the dialog showed when it opened.
struct Shown {
    std::string caption_port, baud, parity;
    std::vector<std::string> ports, rates, parities;
    bool bits7 = false, bits8 = false, stop1 = false, stop2 = false;
    bool soft = false, hard = false, none = false;
};

Shown look(ui::Dialog& d) {
    Shown s;
    s.caption_port = d.item_text(PORT_LIST, d.cur_sel(PORT_LIST));
    s.baud = d.item_text(BAUD_LIST, d.cur_sel(BAUD_LIST));
    s.parity = d.item_text(PARITY_LIST, d.cur_sel(PARITY_LIST));
    for (int i = 0; i < d.count(PORT_LIST); ++i) s.ports.push_back(d.item_text(PORT_LIST, i));
    for (int i = 0; i < d.count(BAUD_LIST); ++i) s.rates.push_back(d.item_text(BAUD_LIST, i));
    for (int i = 0; i < d.count(PARITY_LIST); ++i) s.parities.push_back(d.item_text(PARITY_LIST, i));
    s.bits7 = d.checked(BITS7);
    s.bits8 = d.checked(BITS8);
    s.stop1 = d.checked(STOP1);
    s.stop2 = d.checked(STOP2);
    s.soft = d.checked(ID_FLOW_SOFT);
    s.hard = d.checked(ID_FLOW_HARD);
    s.none = d.checked(ID_FLOW_NONE);
    return s;
}

class ChgCommTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        ui::test::clear_drivers();
        one = serial::mem::create("dlg1");
        two = serial::mem::create("dlg2");
        settings.com[1] = "mem:dlg1";
        settings.com[2] = "mem:dlg2";
        ui::WindowOptions o;
        o.menu = app::load_menu(app::MENU_MAIN);
        main = ui::create_window(&handler, o);
        g_port_changes.clear();
        setup_hooks.port_changed = port_changed;
    }
    void TearDown() override {
        ui::test::clear_drivers();
        setup_hooks.port_changed = nullptr;
        ui::destroy_window(main);
        PortTest::TearDown();
        serial::mem::remove("dlg1");
        serial::mem::remove("dlg2");
    }
    static void port_changed(ui::Window*) { g_port_changes.push_back(port_open != 0); }
    ui::WindowHandler handler;
    ui::Window* main = nullptr;
    std::shared_ptr<serial::mem::Line> one, two;
};

TEST_F(ChgCommTest, ShowsTheOpenPortAndOkReopensWithTheChoices) {
    session.baud = 9600;
    session.bits = 7;
    session.parity = 2;
    session.stop = 2;
    session.flow = 1;
    ASSERT_EQ(open_port(nullptr), 1);

    Shown shown;
    ui::test::drive_dialog(320, [&](ui::Dialog& d) {
        shown = look(d);
        d.user_select(PORT_LIST, 1);
        d.user_select(BAUD_LIST, 4);
        d.user_select(PARITY_LIST, 0);
        d.user_click(BITS8);
        EXPECT_TRUE(d.checked(BITS8));
        EXPECT_FALSE(d.checked(BITS7));
        d.user_click(STOP1);
        d.user_click(ID_FLOW_NONE);
        EXPECT_TRUE(d.checked(ID_FLOW_NONE));
        EXPECT_FALSE(d.checked(ID_FLOW_HARD));
        d.user_click(ui::IDOK);
    });
    EXPECT_EQ(CHGCOMM(main), 1);
    EXPECT_EQ(ui::test::dialogs_opened().back(), 320);

    EXPECT_EQ(shown.ports, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4"}));
    EXPECT_EQ(shown.rates, (std::vector<std::string>{"1200", "2400", "4800", "9600", "19200", "38400", "57600",
                                                     "115200", "230400", "460800", "921600"}));
    EXPECT_EQ(shown.parities, (std::vector<std::string>{"None", "Odd", "Even", "Mark", "Space"}));
    EXPECT_EQ(shown.caption_port, "COM1");
    EXPECT_EQ(shown.baud, "9600");
    EXPECT_EQ(shown.parity, "Even");
    EXPECT_TRUE(shown.bits7 && !shown.bits8);
    EXPECT_TRUE(shown.stop2 && !shown.stop1);
    EXPECT_TRUE(shown.hard && !shown.soft && !shown.none);

    EXPECT_EQ(port_open, 2);
    EXPECT_FALSE(one->opened());
    ASSERT_TRUE(two->opened());
    serial::Dcb d = two->settings();
    EXPECT_EQ(d.baud_rate, 19200u);
    EXPECT_EQ(d.byte_size, 8);
    EXPECT_EQ(d.parity, 0);
    EXPECT_EQ(d.stop_bits, 0);
    EXPECT_FALSE(d.out_x);
    EXPECT_FALSE(d.outx_cts_flow);
    EXPECT_EQ(session.flow, 2);
    EXPECT_EQ(g_port_changes, std::vector<bool>{true});  // its menu items follow
    EXPECT_TRUE(box_texts().empty());
}

TEST_F(ChgCommTest, WithoutAPortShowsCom1AtTheDefaultsAndCancelOpensNothing) {
    session.port = 3;
    session.flow = 0;
    Shown shown;
    ui::test::drive_dialog(320, [&](ui::Dialog& d) {
        shown = look(d);
        d.user_click(BITS7);
        d.user_click(ui::IDCANCEL);
    });
    EXPECT_EQ(CHGCOMM(main), 0);
    EXPECT_EQ(shown.caption_port, "COM1");
    EXPECT_EQ(shown.baud, "2400");
    EXPECT_EQ(shown.parity, "None");
    EXPECT_TRUE(shown.bits8 && shown.stop1 && shown.soft);
    EXPECT_EQ(session.port, 1);
    EXPECT_EQ(session.bits, 8);
    EXPECT_EQ(port_open, 0);
    EXPECT_TRUE(g_port_changes.empty());  // Cancel changes nothing
}

TEST_F(ChgCommTest, RateOutsideTheListShowsAs2400) {
    ASSERT_EQ(open_port(nullptr), 1);
    port_set_baud(300);
    Shown shown;
    ui::test::drive_dialog(320, [&](ui::Dialog& d) {
        shown = look(d);
        d.user_click(ui::IDOK);
    });
    EXPECT_EQ(CHGCOMM(main), 1);
    EXPECT_EQ(shown.baud, "2400");
    EXPECT_EQ(one->settings().baud_rate, 2400u);
}

TEST_F(ChgCommTest, EveryFastRateIsShownAndTakenByTheLine) {
    const std::vector<std::string> fast = {"38400", "57600", "115200", "230400", "460800", "921600"};
    for (const std::string& rate : fast) {
        SCOPED_TRACE(rate);
        // Chosen in the dialog, the line runs at it ...
        ui::test::drive_dialog(320, [&](ui::Dialog& d) {
            int at = -1;
            for (int i = 0; i < d.count(BAUD_LIST); ++i)
                if (d.item_text(BAUD_LIST, i) == rate) at = i;
            ASSERT_GE(at, 0) << "not offered";
            d.user_select(BAUD_LIST, at);
            d.user_click(ui::IDOK);
        });
        EXPECT_EQ(CHGCOMM(main), 1);
        ASSERT_EQ(port_open, 1);
        EXPECT_EQ(one->settings().baud_rate, static_cast<std::uint32_t>(std::stoi(rate)));
        EXPECT_EQ(session.baud, std::stoi(rate));
        // ... and the dialog opened again shows it, not 2400.
        Shown shown;
        ui::test::drive_dialog(320, [&](ui::Dialog& d) {
            shown = look(d);
            d.user_click(ui::IDCANCEL);
        });
        EXPECT_EQ(CHGCOMM(main), 0);
        EXPECT_EQ(shown.baud, rate);
    }
    EXPECT_TRUE(box_texts().empty());
}

TEST_F(ChgCommTest, OkOnAPortThatWillNotOpenLosesTheOneBeforeAndTellsTheWindow) {
    settings.com[4] = "mem:not-there";
    ASSERT_EQ(open_port(nullptr), 1);
    ui::test::drive_dialog(320, [&](ui::Dialog& d) {
        d.user_select(PORT_LIST, 3);
        d.user_click(ui::IDOK);
    });
    EXPECT_EQ(CHGCOMM(main), 1);
    EXPECT_EQ(port_open, 0);
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], "OpenComm() error -1 on COM4)\r\nCOM4 is mem:not-there: no such in-memory line");
    EXPECT_FALSE(one->opened());
    // The main window hears of it: its items that need a port go gray.
    EXPECT_EQ(g_port_changes, std::vector<bool>{false});
}

}  // namespace
