// The serial-port setup dialog: port, rate, parity, data bits, stop bits and
// flow control, applied by re-opening the port on "Ok".
#include <cstdlib>

#include "comm/port.h"
#include "config/setup.h"
#include "platform/dialog.h"
#include "settings/session.h"

namespace {

enum : int {
    IDD_CHGCOMM = 320,
    ID_GROUP_PORT = 3201, ID_GROUP_BAUD, ID_GROUP_PARITY, ID_GROUP_BITS, ID_GROUP_STOP, ID_GROUP_FLOW,
    ID_PORT = 3207, ID_BAUD = 3208, ID_PARITY = 3209,
    ID_BITS7 = 3210, ID_BITS8 = 3211, ID_STOP1 = 3212, ID_STOP2 = 3213,
    ID_FLOW_SOFT = 3214, ID_FLOW_HARD = 3215, ID_FLOW_NONE = 3216,
};

const char* const kPorts[] = {"COM1", "COM2", "COM3", "COM4"};
const char* const kRates[] = {"1200",  "2400",   "4800",   "9600",   "19200",  "38400",
                              "57600", "115200", "230400", "460800", "921600"};
constexpr int RATE_COUNT = static_cast<int>(sizeof kRates / sizeof kRates[0]);
const char* const kParities[] = {"None", "Odd", "Even", "Mark", "Space"};

const ui::DialogTemplate& chgcomm_template() {
    using ui::ControlKind;
    static const ui::DialogTemplate t = [] {
        ui::DialogTemplate d;
        d.id = IDD_CHGCOMM;
        d.caption = "Norlek Serial Port Settings";
        d.x = 20;
        d.y = 20;
        d.w = 196;
        d.h = 132;
        d.controls = {
            {ID_GROUP_PORT, ControlKind::GroupBox, "Port", 6, 4, 58, 34},
            {ID_PORT, ControlKind::ComboDropList, "", 12, 16, 46, 60, ui::CS_TABSTOP | ui::CS_GROUP},
            {ID_GROUP_BAUD, ControlKind::GroupBox, "Baud", 70, 4, 58, 34},
            {ID_BAUD, ControlKind::ComboDropList, "", 76, 16, 46, 70, ui::CS_TABSTOP | ui::CS_GROUP},
            {ID_GROUP_PARITY, ControlKind::GroupBox, "Parity", 134, 4, 58, 34},
            {ID_PARITY, ControlKind::ComboDropList, "", 140, 16, 46, 70, ui::CS_TABSTOP | ui::CS_GROUP},
            {ID_GROUP_BITS, ControlKind::GroupBox, "Bits", 6, 42, 58, 40},
            {ID_BITS7, ControlKind::RadioButton, "7", 12, 54, 40, 10, ui::CS_MANUAL | ui::CS_GROUP | ui::CS_TABSTOP},
            {ID_BITS8, ControlKind::RadioButton, "8", 12, 66, 40, 10, ui::CS_MANUAL},
            {ID_GROUP_STOP, ControlKind::GroupBox, "Stop Bits", 70, 42, 58, 40},
            {ID_STOP1, ControlKind::RadioButton, "1", 76, 54, 40, 10, ui::CS_MANUAL | ui::CS_GROUP | ui::CS_TABSTOP},
            {ID_STOP2, ControlKind::RadioButton, "2", 76, 66, 40, 10, ui::CS_MANUAL},
            {ID_GROUP_FLOW, ControlKind::GroupBox, "Flow Control", 134, 42, 58, 52},
            {ID_FLOW_SOFT, ControlKind::RadioButton, "Software", 140, 54, 48, 10,
             ui::CS_MANUAL | ui::CS_GROUP | ui::CS_TABSTOP},
            {ID_FLOW_HARD, ControlKind::RadioButton, "Hardware", 140, 66, 48, 10, ui::CS_MANUAL},
            {ID_FLOW_NONE, ControlKind::RadioButton, "None", 140, 78, 48, 10, ui::CS_MANUAL},
            {ui::IDOK, ControlKind::PushButton, "Ok", 40, 108, 44, 14, ui::CS_DEFAULT | ui::CS_TABSTOP | ui::CS_GROUP},
            {ui::IDCANCEL, ControlKind::PushButton, "Cancel", 112, 108, 44, 14, ui::CS_TABSTOP},
        };
        return d;
    }();
    return t;
}

class ChgComm : public ui::DialogProc {
public:
    explicit ChgComm(ui::Window* main) : main_(main) {}

    bool on_init(ui::Dialog& dlg) override {
        for (const char* p : kPorts) dlg.add_string(ID_PORT, p);
        for (const char* r : kRates) dlg.add_string(ID_BAUD, r);
        for (const char* p : kParities) dlg.add_string(ID_PARITY, p);

        if (port_open) {
            if (!serial::get_state(port.comm_id, port.comm_dcb))
                ui::message_box(dlg.window(), "GetCommState Failed!", "", ui::MB_ICONSTOP);
            dlg.set_cur_sel(ID_PORT, port_open - 1);
        } else {
            dlg.set_cur_sel(ID_PORT, 0);
            session.port = 1;
            if (!serial::build_dcb("COM1:2400,N,8,1", port.comm_dcb))
                ui::message_box(dlg.window(), "BuildCommDCB Failed!", "", ui::MB_ICONSTOP);
        }
        serial::Dcb& d = port.comm_dcb;

        int rate = -1;
        for (int i = 0; i < RATE_COUNT; ++i)
            if (d.baud_rate == static_cast<std::uint32_t>(std::atoi(kRates[i]))) rate = i;
        if (rate < 0) {
            rate = 1;
            d.baud_rate = 2400;
        }
        dlg.set_cur_sel(ID_BAUD, rate);

        if (d.parity >= 1 && d.parity <= 4) {
            dlg.set_cur_sel(ID_PARITY, d.parity);
        } else {
            dlg.set_cur_sel(ID_PARITY, 0);
            session.parity = 0;
        }
        dlg.check_radio(ID_BITS7, ID_BITS8, d.byte_size == 7 ? ID_BITS7 : ID_BITS8);
        dlg.check_radio(ID_STOP1, ID_STOP2, d.stop_bits == 2 ? ID_STOP2 : ID_STOP1);
        int flow_button = session.flow == FLOW_RTSCTS ? ID_FLOW_HARD : session.flow == FLOW_NONE ? ID_FLOW_NONE : ID_FLOW_SOFT;
        dlg.check_radio(ID_FLOW_SOFT, ID_FLOW_NONE, flow_button);

        bits_ = session.bits;
        stop_ = session.stop;
        flow_ = session.flow;
        return true;
    }

    void on_command(ui::Dialog& dlg, int id, int /*notify*/) override {
        switch (id) {
        case ID_BITS7:
        case ID_BITS8:
            dlg.check_radio(ID_BITS7, ID_BITS8, id);
            bits_ = id == ID_BITS7 ? 7 : 8;
            break;
        case ID_STOP1:
        case ID_STOP2:
            dlg.check_radio(ID_STOP1, ID_STOP2, id);
            stop_ = id == ID_STOP1 ? 0 : 2;
            break;
        case ID_FLOW_SOFT:
        case ID_FLOW_HARD:
        case ID_FLOW_NONE:
            dlg.check_radio(ID_FLOW_SOFT, ID_FLOW_NONE, id);
            flow_ = id - ID_FLOW_SOFT;
            break;
        case ui::IDOK: {
            dlg.set_focus(ui::IDCANCEL);
            dlg.enable(ui::IDOK, false);
            session.port = dlg.cur_sel(ID_PORT) + 1;
            session.baud = std::atoi(dlg.item_text(ID_BAUD, dlg.cur_sel(ID_BAUD)).c_str());
            session.parity = dlg.cur_sel(ID_PARITY);
            session.bits = bits_;
            session.stop = stop_;
            session.flow = flow_;
            open_port(dlg.window());
            // Opened or not, the menu follows: a port that failed to open
            // has closed the one before it.
            if (main_ && setup_hooks.port_changed) setup_hooks.port_changed(main_);
            dlg.end(1);
            break;
        }
        case ui::IDCANCEL:
            dlg.end(0);
            break;
        default:
            break;
        }
    }

private:
    ui::Window* main_;
    int bits_ = 8, stop_ = 0, flow_ = FLOW_XONXOFF;
};

}  // namespace

SetupHooks setup_hooks;

int CHGCOMM(ui::Window* owner) {
    ChgComm proc(owner);
    return ui::dialog_box(owner, chgcomm_template(), proc);
}
