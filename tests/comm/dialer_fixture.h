#pragma once
// The dialer run as a user runs it: its dialog driven by clicks, with a
// recorder that notes what the status line said and which number was shown
// with each "Dialing . . .", as the user would have seen them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/dialer.h"
#include "comm/port_fixture.h"
#include "platform/dialog.h"

namespace dialtest {

constexpr int ID_NUMBER = 4103, ID_TIMEOUT = 4104, ID_NUMBERS = 4105, ID_MINIMIZE = 4106, ID_STATUS = 4107;
constexpr int ID_LIST = 4202;

class DialerTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        ui::test::clear_drivers();
        // Retries come after a second here; the rule itself is unchanged.
        settings.redial_wait = 1;
        main = ui::create_window(&handler, ui::WindowOptions{});
        ui::set_title(main, "Norlek");
    }
    void TearDown() override {
        ui::test::clear_drivers();
        ui::destroy_window(main);
        PortTest::TearDown();
    }

    struct Step {
        std::string status;
        std::string number;   // the number field then
        std::uint32_t at = 0; // tick
    };

    // Opens the dialer from the menu's side: `act` plays the user once the
    // dialog is up (it may type, click "&Numbers >>" or "&Dial"). Every new
    // status text (or new number beside it) is noted in `steps`;
    // `on_status` may act on it.
    int run_dialer(const std::function<void(ui::Dialog&)>& act,
                   const std::function<void(ui::Dialog&, const std::string&)>& on_status = {}) {
        steps.clear();
        ui::test::drive_dialog(IDD_AUTODIAL, [&](ui::Dialog& d) {
            live = &d;
            const int rec = ui::set_timer_proc(10, [&] {
                if (!live) return;
                const std::string s = live->text(ID_STATUS), n = live->text(ID_NUMBER);
                if (!s.empty() && (steps.empty() || steps.back().status != s || steps.back().number != n)) {
                    steps.push_back({s, n, ui::tick_ms()});
                    if (on_status) on_status(*live, s);
                }
            });
            act(d);
            ui::kill_timer_proc(rec);
            live = nullptr;
        });
        dialer.dial_abort = 0;
        const int r = AUTODIAL(main);
        ui::test::clear_drivers();
        return r;
    }

    // The numbers shown with each "Dialing . . .".
    std::vector<std::string> dialled() const {
        std::vector<std::string> out;
        for (const Step& s : steps)
            if (s.status == "Dialing . . .") out.push_back(s.number);
        return out;
    }
    bool saw(const std::string& status) const {
        for (const Step& s : steps)
            if (s.status == status) return true;
        return false;
    }

    ui::WindowHandler handler;
    ui::Window* main = nullptr;
    ui::Dialog* live = nullptr;
    std::vector<Step> steps;
};

}  // namespace dialtest
