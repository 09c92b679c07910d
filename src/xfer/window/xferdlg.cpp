// The transfer dialogs: one template per protocol and direction, the upload
// procedure (`XMITFIL`) and the download procedure (`RECVFIL`). The engine
// runs inside the Start button's handler; the dialog's own messages reach it
// meanwhile through the engine's yields.
#include <cctype>

#include "comm/port.h"
#include "platform/dosfile.h"
#include "platform/events.h"
#include "platform/ui.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "term/term.h"
#include "xfer/bplus/transfer.h"
#include "xfer/kermit/kermit.h"
#include "xfer/names.h"
#include "xfer/window/internal.h"
#include "xfer/window/xferdlg.h"
#include "xfer/xymodem/xymodem.h"
#include "xfer/zmodem/zmodem.h"

namespace xfer {

namespace {

using ui::ControlKind;

// What tells one transfer dialog from another.
struct DialogSpec {
    int id;
    const char* caption;
    bool download;       // has the directory field
    const char* group;   // the radio pair's group box, or nullptr
    const char* first;   // control 2112
    const char* second;  // control 2113
    // The same control serves different purposes: "Finish" for Kermit, "Ymodem-G" for the Ymodem
    // download. run_engine() reads it once and passes it on according to the protocol.
    const char* option;  // check box 2116, or nullptr
    bool files;          // "&Files >>"
    bool bar;            // the percentage bar
    const char* name_label;
};

// B-Plus has one entry for both directions and no directory field; on_init() sets its caption and
// puts the download directory into the name instead.
constexpr DialogSpec kSpecs[] = {
    {IDD_KERMIT_UPLOAD, "Kermit Upload", false, "Mode", "&Text", "&Binary", "&Finish", true, true, "File &Name:"},
    {IDD_KERMIT_DOWNLOAD, "Kermit Download", true, "Mode", "&Text", "&Binary", nullptr, false, false, "Filename:"},
    {IDD_KERMIT_GET, "Kermit Get", true, "Mode", "&Text", "&Binary", "&Finish", false, false, "File &Name:"},
    {IDD_XMODEM_UPLOAD, "Xmodem Upload", false, "Block", "Sma&ll", "La&rge", nullptr, false, true, "File &Name:"},
    {IDD_XMODEM_DOWNLOAD, "Xmodem Download", true, "ErrorCheck", "Chec&ksum", "C&RC", nullptr, false, false,
     "File &Name:"},
    {IDD_YMODEM_UPLOAD, "Ymodem Upload", false, "Block", "Sma&ll", "La&rge", nullptr, true, true, "File &Name:"},
    {IDD_YMODEM_DOWNLOAD, "Ymodem Download", true, nullptr, nullptr, nullptr, "Ymodem-&G", false, true, "Filename:"},
    {IDD_ZMODEM_UPLOAD, "Zmodem Upload", false, nullptr, nullptr, nullptr, nullptr, true, true, "File &Name:"},
    {IDD_ZMODEM_DOWNLOAD, "Zmodem Download", true, "Mode", "&Text", "&Binary", nullptr, false, true, "Filename:"},
    {IDD_BPLUS, "B-Plus", false, nullptr, nullptr, nullptr, nullptr, false, true, "Filename:"},
};

// Returns nullptr for an id outside the table, which transfer_template() turns into an empty
// template.
const DialogSpec* spec_of(int id) {
    for (const DialogSpec& s : kSpecs)
        if (s.id == id) return &s;
    return nullptr;
}

// Kermit Get and B-Plus have a single dialog, so `upload` makes no difference to them. 0 means
// there is no dialog, and run_dialog() then returns without opening one.
int dialog_id(int protocol, bool upload) {
    switch (protocol) {
    case PROTO_KERMIT: return upload ? IDD_KERMIT_UPLOAD : IDD_KERMIT_DOWNLOAD;
    case PROTO_KERMIT_GET: return IDD_KERMIT_GET;
    case PROTO_XMODEM: return upload ? IDD_XMODEM_UPLOAD : IDD_XMODEM_DOWNLOAD;
    case PROTO_YMODEM: return upload ? IDD_YMODEM_UPLOAD : IDD_YMODEM_DOWNLOAD;
    case PROTO_ZMODEM: return upload ? IDD_ZMODEM_UPLOAD : IDD_ZMODEM_DOWNLOAD;
    case PROTO_BPLUS: return IDD_BPLUS;
    default: return 0;
    }
}

// The longest file name a download dialog takes.
constexpr int DOWNLOAD_NAME_MAX = 32;

// 0x18 is the ASCII CAN character. cancel() sends this run for Xmodem and Ymodem.
const char* const kFourCan = "\x18\x18\x18\x18";
// ZMODEM takes five CANs in a row as an abort, so six are enough even if one is lost.
const char* const kSixCan = "\x18\x18\x18\x18\x18\x18";

// Works on its own copy. The cast to unsigned char keeps std::toupper defined for characters above
// 127.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Lays the rows out from top to bottom with `y` as the running position, so a row the spec leaves
// out takes no space. For the Ymodem upload, y goes 6, 22, 38, 53, 67, 115, 131, and the height
// becomes 151. A directory row would add 16 to all that follows it.
ui::DialogTemplate build_transfer_template(const DialogSpec& s) {
    ui::DialogTemplate t;
    t.id = s.id;
    t.caption = s.caption;
    t.x = 24;
    t.y = 24;
    t.w = 204;
    // Takes a null text as empty, since building a std::string from a null pointer is undefined.
    auto add = [&](int id, ControlKind kind, const char* text, int x, int y, int w, int h, unsigned style = 0) {
        t.controls.push_back({id, kind, text ? text : "", x, y, w, h, style});
    };
    const unsigned edit = ui::CS_TABSTOP | ui::CS_AUTOHSCROLL;
    int y = 6;
    if (s.download) {
        add(IDC_DIR_LABEL, ControlKind::Static, "&Directory:", 6, y + 2, 46, 10);
        add(IDC_DIR, ControlKind::Edit, "", 54, y, 144, 12, edit);
        y += 16;
    }
    add(IDC_NAME_LABEL, ControlKind::Static, s.name_label, 6, y + 2, 46, 10);
    add(IDC_NAME, ControlKind::Edit, "", 54, y, 144, 12, edit);
    y += 16;
    add(IDC_BYTES_LABEL, ControlKind::Static, "Bytes:", 6, y + 2, 46, 10);
    add(IDC_BYTES, ControlKind::Edit, "", 54, y, 70, 12, ui::CS_DISABLED);
    y += 16;
    if (s.bar) {
        add(IDC_PERCENT_LABEL, ControlKind::Static, "%", 6, y + 1, 46, 10);
        // A custom control, so its contents come from on_draw(), which paints the state last set
        // through draw_percent_bar() or clear_percent_bar().
        add(IDC_BAR, ControlKind::Custom, "", 54, y, 144, 11);
        y += 15;
    }
    add(IDC_MESSAGE_LABEL, ControlKind::Static, "Message:", 6, y, 46, 10);
    add(IDC_MESSAGE, ControlKind::Static, "", 54, y, 144, 10);
    y += 14;
    // The options box starts at the left edge unless a radio group takes that place; then it
    // starts at 74, just past the group's right edge at 68.
    int options_x = 6;
    if (s.group) {
        add(IDC_RADIO_GROUP, ControlKind::GroupBox, s.group, 6, y, 62, 42);
        add(IDC_RADIO_FIRST, ControlKind::RadioButton, s.first, 12, y + 12, 52, 10,
            ui::CS_GROUP | ui::CS_TABSTOP | ui::CS_MANUAL);
        add(IDC_RADIO_SECOND, ControlKind::RadioButton, s.second, 12, y + 26, 52, 10, ui::CS_MANUAL);
        options_x = 74;
    }
    // Splits the options box into two columns. With a radio group this is 74 + 124 / 2 = 136,
    // without one 6 + 192 / 2 = 102.
    const int col2 = options_x + (198 - options_x) / 2;
    add(IDC_OPTIONS, ControlKind::GroupBox, "Options", options_x, y, 198 - options_x, 42);
    // The width stops 2 units short of the second column: with a radio group the box starts at 80
    // and is 136 - 74 - 8 = 54 wide, so it ends at 134.
    add(IDC_MINIMIZE, ControlKind::CheckBox, "&Minimize", options_x + 6, y + 12, col2 - options_x - 8, 10,
        ui::CS_GROUP | ui::CS_TABSTOP);
    if (s.option) add(IDC_OPTION, ControlKind::CheckBox, s.option, col2, y + 12, 198 - col2 - 4, 10, ui::CS_TABSTOP);
    add(IDC_DISCONNECT, ControlKind::CheckBox, "Dis&connect", options_x + 6, y + 26, col2 - options_x - 8, 10,
        ui::CS_TABSTOP);
    add(IDC_SHUTDOWN, ControlKind::CheckBox, "Shut Down", col2, y + 26, 198 - col2 - 4, 10, ui::CS_TABSTOP);
    y += 48;
    add(IDC_ELAPSED_LABEL, ControlKind::Static, "Elapsed Time:", 6, y, 54, 10);
    add(IDC_ELAPSED, ControlKind::Static, "", 62, y, 60, 10);
    y += 16;
    // This button changes its role with its caption: Start at first, "Minimize" once lock() has
    // run, and "Ok!" or "Error!" when xfer_finish() waits for the user.
    add(ui::IDOK, ControlKind::PushButton, "&Start", 6, y, 50, 14, ui::CS_DEFAULT | ui::CS_TABSTOP | ui::CS_GROUP);
    add(ui::IDCANCEL, ControlKind::PushButton, "Cancel", 62, y, 50, 14, ui::CS_TABSTOP);
    if (s.files) add(IDC_FILES, ControlKind::PushButton, "&Files >>", 148, y, 50, 14, ui::CS_TABSTOP);
    // y is still the top of the button row, so 20 covers the 14 units of the buttons and a margin
    // of 6.
    t.h = y + 20;
    return t;
}

// `XMITFIL` and `RECVFIL`: the two procedures differ where the directions do.
class TransferProc : public ui::DialogProc {
public:
    // `upload` is also true for a B-Plus download, because bplus_dialog() passes it for both
    // directions. Code that needs the real B-Plus direction must look at context.direction.
    TransferProc(ui::Window* main, bool upload, std::string clipboard_name)
        : main_(main), upload_(upload), clipboard_name_(std::move(clipboard_name)) {}

    // Expects context.protocol, and for B-Plus context.direction, to be set before the dialog
    // opens. The order of the steps matters: the name must be filled in before Start is enabled
    // according to it.
    bool on_init(ui::Dialog& dlg) override {
        const int protocol = context.protocol;
        spec_ = spec_of(dlg.template_id());
        // 1. The radio pair.
        if ((protocol == PROTO_XMODEM || protocol == PROTO_YMODEM) && upload_) {
            // A session block size other than 1024 falls back to 128, so the radio pair and the
            // value given to the engine agree.
            context.block_size = session.blocksize == 1024 ? 1024 : 128;
            dlg.check_radio(IDC_RADIO_FIRST, IDC_RADIO_SECOND,
                            context.block_size == 1024 ? IDC_RADIO_SECOND : IDC_RADIO_FIRST);
        } else if (protocol == PROTO_XMODEM) {
            // An Xmodem download starts out with the checksum; CRC is used only if the user picks
            // it.
            context.xmodem_crc = 0;
            dlg.check_radio(IDC_RADIO_FIRST, IDC_RADIO_SECOND, IDC_RADIO_FIRST);
        } else if (protocol == PROTO_ZMODEM && !upload_) {
            // A Zmodem download starts as binary, which is the second button.
            context.zmodem_text = 0;
            dlg.check_radio(IDC_RADIO_FIRST, IDC_RADIO_SECOND, IDC_RADIO_SECOND);
        } else if (protocol == PROTO_KERMIT || protocol == PROTO_KERMIT_GET) {
            // Shows the mode now in force without resetting it, unlike the branches above.
            dlg.check_radio(IDC_RADIO_FIRST, IDC_RADIO_SECOND, kermit_mode() ? IDC_RADIO_SECOND : IDC_RADIO_FIRST);
        }
        // 2. The directory and the name of a download.
        if (!upload_ && protocol != PROTO_BPLUS) {
            const std::string& dir = settings.download_dir;
            dlg.set_text(IDC_DIR, upper(dir.empty() ? dosfile::current_dir() : dir));
            dlg.limit_text(IDC_NAME, DOWNLOAD_NAME_MAX);
            dlg.set_text(IDC_NAME, "");
            // A name from the clipboard is cut to the field's limit, since it did not pass through
            // the keyboard. For Kermit Get the field is what the host is asked for, so it starts
            // empty.
            if (!clipboard_name_.empty() && protocol != PROTO_KERMIT_GET)
                dlg.set_text(IDC_NAME, upper(clipboard_name_.substr(0, DOWNLOAD_NAME_MAX)));
            // With these protocols the names arrive with the files, so the field is only for
            // display.
            if (sender_names_files(protocol)) dlg.enable(IDC_NAME, false);
        } else {
            dlg.limit_text(IDC_NAME, PATH_SIZE - 1);
        }
        // 3. B-Plus: the name the host sent (no directory of its own: a
        // download stays in the download directory, an upload is read from
        // the current one).
        if (protocol == PROTO_BPLUS) {
            // upload_ is true for both B-Plus directions, so the caption and the path follow
            // context.direction.
            const bool download = context.direction == DOWNLOAD;
            dlg.set_caption(download ? "B-Plus Download" : "B-Plus Upload");
            std::string name = line_name(clipboard_name_);
            if (download) {
                const std::string& dir = settings.download_dir;
                name = (dir.empty() ? dosfile::current_dir() : dir) + "/" + name;
            }
            dlg.set_text(IDC_NAME, upper(name));
        }
        // 4. Options and the upload's names.
        if ((protocol == PROTO_KERMIT && upload_) || protocol == PROTO_KERMIT_GET) dlg.check(IDC_OPTION, false);
        if (upload_ && protocol != PROTO_XMODEM && protocol != PROTO_BPLUS) {
            // Forgets the choice of an earlier dialog. Otherwise validate() would accept an empty
            // name because of the old flag, and the old list would be sent.
            context.use_file_list = 0;
            context.file_list_path.clear();
        }
        // Start needs a name, or a list picked through Files, which enables it there.
        if (upload_ && protocol != PROTO_BPLUS) dlg.enable(ui::IDOK, !dlg.text(IDC_NAME).empty());
        // 5. The fields the engine writes.
        dlg.enable(IDC_BYTES, false);
        dlg.set_text(IDC_MESSAGE, "");
        dlg.set_text(IDC_ELAPSED, "");
        dlg.check(IDC_MINIMIZE, false);
        dlg.check(IDC_DISCONNECT, false);
        // 6. The dialog is the transfer's.
        context.active_progress_dialog = &dlg;
        context.abort = ABORT_NONE;
        set_started(false);
        // Also makes this dialog the owner of the bar; paint_bar_of() paints an empty bar for any
        // other dialog.
        clear_percent_bar(dlg);
        if (upload_) {
            dlg.set_focus(IDC_NAME);
            // By the Windows dialog convention, false says that the focus has been set here and
            // must be left alone; true lets the dialog choose.
            return false;
        }
        // Without confirmation the download starts by itself, but from a timer, so that this
        // handler returns before the engine begins to run. Xmodem is left out because the user has
        // to supply the file name.
        if (protocol != PROTO_XMODEM && !session.download_confirm) dlg.set_timer(TIMER_POST_START, 1);
        return true;
    }

    // Also called again from within start(), while the engine yields. started() then sends the
    // buttons to running_command(), so a second Start cannot nest inside the first.
    void on_command(ui::Dialog& dlg, int id, int notify) override {
        // "Shut Down" leaves no countdown to run, whenever it is checked.
        if (id == IDC_SHUTDOWN) {
            // Handled ahead of the started() test, so the box can still be changed during a
            // transfer; start() reads it only after the engine has returned.
            const bool on = dlg.checked(IDC_SHUTDOWN);
            if (on) dlg.check(IDC_DISCONNECT, false);
            dlg.enable(IDC_DISCONNECT, !on);
            return;
        }
        if (started()) {
            running_command(dlg, id);
            return;
        }
        switch (id) {
        case IDC_NAME:
            if (notify == ui::EN_CHANGE) name_changed(dlg);
            break;
        case IDC_FILES:
            if (file_list_pick(dlg.window()) == 1) {
                // Clearing the name may arrive as a change, for which name_changed() would disable
                // Start and enable Files again. The calls that follow therefore have to come after
                // it.
                dlg.set_text(IDC_NAME, "");
                dlg.enable(IDC_NAME, false);
                dlg.enable(IDC_FILES, false);
                dlg.enable(ui::IDOK, true);
                dlg.set_focus(ui::IDOK);
                // Tells the engines that file_list_path, set by the file dialog, names a list and
                // not a file to send.
                context.use_file_list = 1;
            }
            break;
        case IDC_RADIO_FIRST:
        case IDC_RADIO_SECOND:
            radio(dlg, id);
            break;
        case ui::IDOK:
            start(dlg);
            break;
        case ui::IDCANCEL:
            cancel(dlg);
            break;
        default:
            break;
        }
    }

    void on_timer(ui::Dialog& dlg, int id) override {
        if (id == TIMER_ELAPSED) {
            // The text is left alone while the dialog is hidden.
            if (elapsed_tick() && dlg.shown()) dlg.set_text(IDC_ELAPSED, elapsed_text());
        } else if (id == TIMER_POST_START) {
            // Stopped before the start, since start() returns only when the transfer is over and
            // the timer would go on firing meanwhile.
            dlg.kill_timer(TIMER_POST_START);
            // The user may have pressed Start before the timer fired.
            if (!started()) on_command(dlg, ui::IDOK, ui::BN_CLICKED);
        }
    }

    void on_draw(ui::Dialog& dlg, int id, gdi::DC& dc, const ui::Rect& client) override {
        if (id == IDC_BAR) detail::paint_bar_of(dlg, dc, client);
    }

private:
    static bool sender_names_files(int protocol) {
        return protocol == PROTO_KERMIT || protocol == PROTO_YMODEM || protocol == PROTO_ZMODEM;
    }

    // The two directions keep separate flags in the context, and upload_ picks the one used by
    // both this and set_started().
    bool started() const { return upload_ ? context.xmit_started != 0 : context.recv_started != 0; }
    void set_started(bool on) { (upload_ ? context.xmit_started : context.recv_started) = on ? 1 : 0; }

    // For uploads, a typed name and a picked list exclude each other: text in the field enables
    // Start and disables Files, and an empty field does the reverse. Among downloads, only Xmodem
    // ties Start to the name.
    void name_changed(ui::Dialog& dlg) {
        const bool empty = dlg.text(IDC_NAME).empty();
        if (upload_) {
            dlg.enable(ui::IDOK, !empty);
            if (spec_ && spec_->files) dlg.enable(IDC_FILES, empty);
        } else if (context.protocol == PROTO_XMODEM) {
            dlg.enable(ui::IDOK, !empty);
        }
    }

    // Moves the mark and stores the choice in the context at once, where the engine call later
    // reads it.
    void radio(ui::Dialog& dlg, int id) {
        const bool second = id == IDC_RADIO_SECOND;
        dlg.check_radio(IDC_RADIO_FIRST, IDC_RADIO_SECOND, id);
        switch (context.protocol) {
        case PROTO_XMODEM:
            if (upload_)
                context.block_size = second ? 1024 : 128;
            else
                context.xmodem_crc = second ? 1 : 0;
            break;
        // Only the Ymodem upload has a radio pair, so no test of the direction is needed.
        case PROTO_YMODEM: context.block_size = second ? 1024 : 128; break;
        case PROTO_KERMIT:
        case PROTO_KERMIT_GET: context.kermit_mode = second ? 1 : 0; break;
        // The first button is Text, so the flag runs opposite to the Kermit mode, where 1 stands
        // for the second button.
        case PROTO_ZMODEM: context.zmodem_text = second ? 0 : 1; break;
        default: break;
        }
    }

    // While the engine runs (and while the end of the transfer waits), button 1
    // minimizes, or acknowledges the end; button 2 and Esc abort.
    void running_command(ui::Dialog& dlg, int id) {
        if (id == ui::IDOK) {
            // The caption tells the two roles apart: lock() writes "Minimize", xfer_finish()
            // writes "Ok!" or "Error!". A new caption must keep to this first letter, or the
            // button would end the transfer instead of hiding it.
            if (!dlg.text(ui::IDOK).empty() && dlg.text(ui::IDOK)[0] == 'M') {
                dlg.hide();
                if (main_ && !ui::is_iconic(main_)) ui::show_window(main_, ui::SizeKind::Minimized);
            } else {
                // Here it is the signal that ends the waiting loop of xfer_finish(), which runs
                // after the engine is done.
                context.abort = ABORT_USER;
            }
        } else if (id == ui::IDCANCEL) {
            // Nothing is torn down here. The engine learns of it when xfer_yield() returns the
            // value, and start() cleans up after the engine has returned.
            context.abort = ABORT_USER;
        }
    }

    // The flag is essential: without a list, validate() stores the user's own file name in
    // file_list_path, and that file must not be deleted.
    void remove_list_file() {
        if (context.use_file_list && !context.file_list_path.empty()) dosfile::remove(context.file_list_path);
    }

    // Reached only before the transfer has started; afterwards running_command() takes the button.
    // The host may already be waiting, so most protocols send it their own notice first.
    void cancel(ui::Dialog& dlg) {
        const int protocol = context.protocol;
        if (upload_ && protocol != PROTO_XMODEM) remove_list_file();
        switch (protocol) {
        case PROTO_KERMIT: {
            WindowLink link(&dlg);
            kerm_cancel_notice(link, kermit_params());
            break;
        }
        case PROTO_XMODEM:
        case PROTO_YMODEM: port_str(kFourCan); break;
        case PROTO_ZMODEM: port_str(kSixCan); break;
        case PROTO_BPLUS:
            // The host waits for the answer to its request: it is told, or it
            // would ask again and bring the dialog back.
            if (bplus::Pdb* p = bplus::bp_pdb()) bplus::bp_send_failure('A', "Transfer cancelled", p);
            break;
        default: break;
        }
        end(dlg);
    }

    // The common way out for cancel() and start(). The dialog's result is 1 in both cases, so
    // callers cannot tell from it whether a transfer succeeded.
    void end(ui::Dialog& dlg) {
        dlg.kill_timer(TIMER_ELAPSED);
        dlg.kill_timer(TIMER_POST_START);
        // The bar state holds a pointer to this dialog, which must not outlive it.
        detail::forget_bar(dlg);
        dlg.end(1);
        context.abort = ABORT_NONE;
        set_started(false);
        context.active_progress_dialog = nullptr;
    }

    void warn(ui::Dialog& dlg, const char* text, const char* caption) {
        ui::message_box(dlg.window(), text, caption, ui::MB_ICONEXCLAMATION);
    }

    // Step 1 of Start: false (after a box) when the transfer cannot begin.
    bool validate(ui::Dialog& dlg) {
        const int protocol = context.protocol;
        // Kept in a member because run_engine() uses it after the field has been locked.
        name_ = dlg.text(IDC_NAME);
        if (upload_) {
            switch (protocol) {
            case PROTO_KERMIT:
            case PROTO_YMODEM:
            case PROTO_ZMODEM:
                // With a picked list the name field is empty on purpose, so it is not tested.
                if (!context.use_file_list) {
                    if (name_.empty()) {
                        warn(dlg, "No Filespec Present!",
                             protocol == PROTO_KERMIT ? "Kermit" : protocol == PROTO_YMODEM ? "Ymodem" : "Zmodem");
                        return false;
                    }
                    // The engines take the name and the list through the same field; use_file_list
                    // tells them which one it holds.
                    context.file_list_path = name_;
                }
                return true;
            case PROTO_XMODEM:
                if (name_.empty()) {
                    warn(dlg, "No File Name Specified!", "Xmodem");
                    return false;
                }
                return true;
            default: return true;
            }
        }
        // Only downloads get this far, and B-Plus counts as an upload here, so the last case
        // covers Kermit and Kermit Get.
        const char* caption = protocol == PROTO_XMODEM   ? "XMODEM"
                              : protocol == PROTO_YMODEM ? "YMODEM"
                              : protocol == PROTO_ZMODEM ? "ZMODEM"
                                                         : "Kermit";
        dir_ = dlg.text(IDC_DIR);
        // An empty field is allowed: dir_ stays empty and the stored download directory is not
        // changed.
        if (!dir_.empty()) {
            if (!dosfile::is_directory(dir_)) {
                warn(dlg, "Invalid Directory!", caption);
                return false;
            }
            // If the path cannot be resolved, the text as typed is used.
            dir_ = dosfile::resolve(dir_).value_or(dir_);
            // Kept whole: the current directory changes (a file selection does).
            if (dir_[0] != '/') dir_ = dosfile::current_dir() + "/" + dir_;
            // Becomes the directory offered by later dialogs. The Kermit receive also takes it
            // from here and not from dir_, so it has to be stored before the engine runs.
            settings.download_dir = dir_;
        }
        if (protocol == PROTO_KERMIT_GET && name_.empty()) {
            warn(dlg, "Filespec Missing!", "Kermit");
            return false;
        }
        return true;
    }

    // Step 2 of Start: the dialog shows a transfer in progress.
    void lock(ui::Dialog& dlg) {
        // One list serves all the dialogs, though a template may have only some of these controls.
        // Disconnect and Shut Down are left out because they may be changed until the transfer
        // ends.
        for (int id : {IDC_NAME, IDC_DIR, IDC_RADIO_FIRST, IDC_RADIO_SECOND, IDC_OPTION, IDC_FILES, IDC_MINIMIZE})
            dlg.enable(id, false);
        dlg.show(IDC_MINIMIZE, false);
        // running_command() relies on this caption to know that the button minimizes.
        dlg.set_text(ui::IDOK, "Minimize");
        dlg.set_text(ui::IDCANCEL, "Abort");
        dlg.set_default_button(ui::IDCANCEL);
        // Hiding the dialog also changes the ending: if it is still hidden, xfer_finish() reports
        // the result in a message box instead of on the button.
        if (dlg.checked(IDC_MINIMIZE)) {
            dlg.hide();
            if (main_ && !ui::is_iconic(main_)) ui::show_window(main_, ui::SizeKind::Minimized);
        }
    }

    // Which port setup start() has made and must undo after the engine.
    enum class Prep { none, raw, kermit };

    // Runs the whole transfer inside the button's handler: check, port setup, engine, port
    // restore, ending. What is set up before the engine is undone before the user is asked to
    // acknowledge the result.
    void start(ui::Dialog& dlg) {
        const int protocol = context.protocol;
        // Set before the checks because their message boxes run an event loop; a further Start
        // arriving then goes to running_command() and not into a second start().
        set_started(true);
        if (!validate(dlg)) {
            set_started(false);
            // A command handled while a warning was open may have set it, which would abort the
            // next attempt at once.
            context.abort = ABORT_NONE;
            return;
        }
        Prep prep = Prep::none;
        const bool x_or_y = protocol == PROTO_XMODEM || protocol == PROTO_YMODEM;
        if (x_or_y && upload_) {
            // An upload sets up the port before the dialog is locked, so a failure closes the
            // dialog without starting an engine.
            if (!xfer_port_raw(dlg.window())) {
                session.flow = context.saved_flow;
                end(dlg);
                return;
            }
            prep = Prep::raw;
        }
        lock(dlg);
        if (x_or_y && !upload_) {
            xfer_port_raw(dlg.window());
            prep = Prep::raw;
        } else if (protocol == PROTO_KERMIT || protocol == PROTO_KERMIT_GET) {
            // The session's flow control is switched off for the Kermit port setup and put back
            // once the engine is done.
            context.saved_flow = session.flow;
            session.flow = FLOW_NONE;
            xfer_port_kermit(dlg.window());
            prep = Prep::kermit;
        }
        // The carrier is watched only if it is there at the start. A line without one, such as a
        // direct cable, would otherwise be aborted at the first yield.
        context.carrier_watch = carrier_present();
        elapsed_start();
        dlg.set_timer(TIMER_ELAPSED, 1000);

        // Returns only when the transfer is over. Meanwhile its yields lead back into
        // on_command(), on_timer() and on_draw() of this same object.
        const int result = run_engine(dlg);

        dlg.kill_timer(TIMER_ELAPSED);
        // The port goes back before xfer_finish(), which may hang up, close the port or wait a
        // long time for the user.
        if (prep == Prep::raw) {
            xfer_port_raw_restore(dlg.window());
        } else if (prep == Prep::kermit) {
            xfer_port_kermit_restore(dlg.window());
            session.flow = context.saved_flow;
        }
        // The engine has read the list by now, whatever the result, so the temp file can go.
        if (upload_) remove_list_file();
        // An aborted transfer closes the dialog at once, with no countdown and no result shown.
        // The boxes are read only here, so changes made during the transfer count. B-Plus does not
        // pass on Shut Down.
        if (result != XFER_ABORTED)
            xfer_finish(result, dlg, main_, dlg.checked(IDC_DISCONNECT),
                        protocol != PROTO_BPLUS && dlg.checked(IDC_SHUTDOWN));
        end(dlg);
    }

    int run_engine(ui::Dialog& dlg) {
        // The link and the progress sink live only as long as this call, so nothing may keep a
        // pointer to them once it returns.
        WindowLink link(&dlg);
        WindowProgress progress(main_, &dlg);
        const int protocol = context.protocol;
        // Stands for "Finish" with Kermit and "Ymodem-G" with the Ymodem download; protocols
        // without the box do not use it.
        const bool finish = dlg.checked(IDC_OPTION);
        switch (protocol) {
        case PROTO_KERMIT:
            if (upload_)
                return kerm_transaction(link, progress,
                                        (kermit_mode() ? KERM_SEND_BINARY : KERM_SEND_TEXT) |
                                            (finish ? KERM_AND_FINISH : 0),
                                        "", context.file_list_path, context.use_file_list != 0, kermit_params());
            return kerm_transaction(link, progress, kermit_mode() ? KERM_RECEIVE_BINARY : KERM_RECEIVE_TEXT,
                                    settings.download_dir, "", false, kermit_params());
        case PROTO_KERMIT_GET:
            return kerm_transaction(link, progress,
                                    (kermit_mode() ? KERM_GET_BINARY : KERM_GET_TEXT) | (finish ? KERM_AND_FINISH : 0),
                                    dir_, name_, false, kermit_params());
        case PROTO_XMODEM:
            if (upload_) return xmodem_send(link, progress, name_, context.block_size);
            // Without a directory the bare name is used, so that it stays relative to the current
            // directory and does not turn into "/name".
            return xmodem_receive(link, progress, dir_.empty() ? name_ : dir_ + "/" + name_,
                                  context.xmodem_crc ? XMODEM_CRC : 0);
        case PROTO_YMODEM:
            if (upload_)
                return ymodem_send(link, progress, context.file_list_path, context.use_file_list != 0,
                                   context.block_size);
            return ymodem_receive(link, progress, dir_, finish);
        case PROTO_ZMODEM: {
            if (upload_) return zsend_files(link, progress, context.file_list_path, context.use_file_list != 0);
            // What the host sent after the session belongs to the terminal.
            std::string after;
            // Bytes that came in behind the session are collected in `after` and shown only once
            // the engine has returned.
            const int result = zreceive_files(link, progress, dir_, context.zmodem_text, &after);
            if (!after.empty() && main_)
                term_input(main_, reinterpret_cast<std::uint8_t*>(after.data()), static_cast<int>(after.size()));
            return result;
        }
        case PROTO_BPLUS: {
            bplus::BpApp* app = bplus::bp_app();
            if (!app) return XFER_FAILED;
            // The exchange goes on over this dialog's link; whoever opened the
            // dialog puts its own back afterwards.
            bplus::bp_use(&link, nullptr);
            // Taken back after the exchange because `progress` is a local object that ends with
            // this case.
            bplus::bp_set_dialog(&progress);
            const int result = context.direction == DOWNLOAD ? bplus::bp_download(name_, app)
                                                             : bplus::bp_upload(name_, app);
            bplus::bp_set_dialog(nullptr);
            return result;
        }
        default:
            return XFER_FAILED;
        }
    }

    // May be null, so it is tested before each use as a window here.
    ui::Window* main_;
    bool upload_;
    std::string clipboard_name_;
    const DialogSpec* spec_ = nullptr;
    // Filled in by validate() and read by run_engine().
    std::string name_, dir_;
};

int run_dialog(ui::Window* main, int protocol, bool upload, const std::string& clipboard_name) {
    const int id = dialog_id(protocol, upload);
    if (!id) return 0;
    // Set before the dialog opens, because on_init() chooses its fields by the protocol.
    context.protocol = protocol;
    context.direction = upload ? UPLOAD : DOWNLOAD;
    TransferProc proc(main, upload, clipboard_name);
    const int result = ui::dialog_box(main, transfer_template(id), proc);
    // end() has already done this on the usual way out; doing it again covers a dialog that ended
    // without it.
    context.active_progress_dialog = nullptr;
    return result;
}

}  // namespace

// Lists the same protocols for which dialog_id() has a dialog, so a new one has to be added in
// both.
bool protocol_built(int protocol) {
    switch (protocol) {
    case PROTO_KERMIT:
    case PROTO_KERMIT_GET:
    case PROTO_XMODEM:
    case PROTO_YMODEM:
    case PROTO_ZMODEM:
    case PROTO_BPLUS: return true;
    default: return false;
    }
}

// The file selection dialog is not in the table and is asked for first. An unknown id gives a
// default template.
ui::DialogTemplate transfer_template(int id) {
    if (id == IDD_FILSEL) return detail::filsel_template();
    const DialogSpec* s = spec_of(id);
    return s ? build_transfer_template(*s) : ui::DialogTemplate{};
}

int XMITFIL(ui::Window* main, int protocol) { return run_dialog(main, protocol, true, {}); }

// Does not go through run_dialog(), which would set context.direction from `upload`. Here the
// procedure runs as an upload both ways, so it uses the transmit flag and looks for no directory
// field, while context.direction holds the real direction.
int bplus_dialog(ui::Window* main, bool download, const std::string& host_name) {
    context.protocol = PROTO_BPLUS;
    context.direction = download ? DOWNLOAD : UPLOAD;
    TransferProc proc(main, true, host_name);
    const int result = ui::dialog_box(main, transfer_template(IDD_BPLUS), proc);
    context.active_progress_dialog = nullptr;
    return result;
}

int RECVFIL(ui::Window* main, int protocol, const std::string& clipboard_name) {
    return run_dialog(main, protocol, false, clipboard_name);
}

}  // namespace xfer
