#pragma once
// File transfer in the window: the transfer dialogs (uploads, downloads, the
// file selection), the services an engine uses while a dialog shows its
// progress, and the link and progress sink the engines run on there.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dialog.h"
#include "platform/gdi.h"
#include "xfer/serial_link.h"
#include "xfer/transfer.h"

namespace xfer {

// Dialog ids: one per protocol and direction.
enum TransferDialogId : int {
    IDD_FILSEL = 200,
    IDD_KERMIT_UPLOAD = 210,
    IDD_KERMIT_DOWNLOAD = 211,
    IDD_KERMIT_GET = 212,
    IDD_XMODEM_UPLOAD = 220,
    IDD_XMODEM_DOWNLOAD = 221,
    IDD_YMODEM_UPLOAD = 230,
    IDD_YMODEM_DOWNLOAD = 231,
    IDD_ZMODEM_UPLOAD = 240,
    IDD_ZMODEM_DOWNLOAD = 241,
    IDD_BPLUS = 250,
};

// Controls of the transfer dialogs ("&Start" is 1, "Cancel" 2).
enum TransferControl : int {
    IDC_DIR_LABEL = 2101,
    IDC_DIR = 2102,
    IDC_NAME_LABEL = 2103,
    IDC_NAME = 2104,
    IDC_BYTES_LABEL = 2105,
    IDC_BYTES = 2106,
    IDC_PERCENT_LABEL = 2107,
    IDC_BAR = 2108,
    IDC_MESSAGE_LABEL = 2109,
    IDC_MESSAGE = 2110,
    IDC_RADIO_GROUP = 2111,
    IDC_RADIO_FIRST = 2112,
    IDC_RADIO_SECOND = 2113,
    IDC_OPTIONS = 2114,
    IDC_MINIMIZE = 2115,
    IDC_OPTION = 2116,  // "&Finish" or "Ymodem-&G"
    IDC_DISCONNECT = 2117,
    IDC_SHUTDOWN = 2118,
    IDC_ELAPSED_LABEL = 2119,
    IDC_ELAPSED = 2120,
    IDC_FILES = 2121,
};

// Controls of the file selection dialog ("&Go" is 1, "Cancel" 2).
enum FilselControl : int {
    IDC_FS_DIR = 2001,
    IDC_FS_MASK_LABEL = 2002,
    IDC_FS_MASK = 2003,
    IDC_FS_LIST = 2004,
    IDC_FS_ADD = 2005,
    IDC_FS_VIEW = 2006,
    IDC_FS_CHOSEN = 2007,
};

// The dialog timers: the elapsed time (every second) and the Start a
// download dialog gives itself when Download Confirm is off.
constexpr int TIMER_ELAPSED = 2;
constexpr int TIMER_POST_START = 3;

// What the transfer services ask of the program around them. Set by the
// application; one left unset does nothing.
struct XferHooks {
    // Hangs up the line (Disconnect, Shut Down) as the program's settings say.
    void (*hang_up)(ui::Window* main) = nullptr;
    // The font of the percentage in the bar.
    gdi::FontHandle (*bar_font)() = nullptr;
};
extern XferHooks xfer_hooks;

// Whether this build has the engine of a protocol (PROTO_*).
bool protocol_built(int protocol);

// The template of a transfer dialog (210..250) or of the file selection (200).
ui::DialogTemplate transfer_template(int id);

// The dialogs. `main` is the main window (minimized with the dialog, closed
// by Shut Down). Each returns the dialog's result (1 when it ran or was
// cancelled). `clipboard_name`, when not empty, fills the file-name field of
// a download dialog opened by the download command.
int XMITFIL(ui::Window* main, int protocol);
int RECVFIL(ui::Window* main, int protocol, const std::string& clipboard_name = {});
// The "B-Plus" dialog (250) for the transfer the host asked for: a download
// (into the download directory) or an upload of `host_name`; Start runs it
// on B-Plus as bp_activate() set it up.
int bplus_dialog(ui::Window* main, bool download, const std::string& host_name);
// Runs the file selection (dialog 200) with the current directory kept; 1
// when a list file was written (context.file_list_path).
int file_list_pick(ui::Window* owner);

// `xfer_yield`: delivers what is waiting (painting, Abort, Esc, the elapsed
// time), then, with the carrier watch on, notes a lost carrier. Returns
// `xfer_abort`.
int xfer_yield(ui::Dialog* dialog);

// The percentage bar (control 2108): white, or `percent` of it in `colour`
// with the percentage written over it.
void clear_percent_bar(ui::Dialog& dialog);
void draw_percent_bar(ui::Dialog& dialog, int percent, gdi::Colour colour);
// What the bar looks like, drawn into `dc` over `area`; percent below 0 is a
// white bar.
void paint_percent_bar(gdi::DC& dc, const ui::Rect& area, int percent, gdi::Colour colour,
                       const gdi::FontHandle& font);
// The colour the bar is drawn in.
gdi::Colour percent_bar_colour();

// `xfer_finish`: the end of a transfer with its result (1 success, 0
// failure): beeps, then Shut Down, or the Disconnect countdown, then the
// "Ok!"/"Error!" button (or a box when the dialog is hidden).
void xfer_finish(int result, ui::Dialog& dialog, ui::Window* main, bool disconnect, bool shut_down);

// The link of an engine in the window: the session's port, kept alive by
// `xfer_yield` on the dialog (which may be null: a transfer without one),
// with `xfer_abort` as its abort state. Its waits are short slices between
// which the window goes on painting.
class WindowLink : public SerialLink {
public:
    explicit WindowLink(ui::Dialog* dialog);
    // The line's bytes come after those held in context.held_input.
    int pending() override;
    int read(std::uint8_t* buf, int max) override;
    void purge_input() override;
    int yield() override;
    int abort_state() override { return context.abort; }
    void set_abort_state(int state) override { context.abort = state; }

protected:
    void sleep(int ms) override;

private:
    ui::Dialog* dialog_;
};

// The progress sink of an engine in the window: the dialog's fields, or with
// no dialog (the Kermit Finish command, a script) only boxes over `main`.
class WindowProgress : public Progress {
public:
    WindowProgress(ui::Window* main, ui::Dialog* dialog) : main_(main), dialog_(dialog) {}
    bool has_dialog() override { return dialog_ != nullptr; }
    bool dialog_visible() override { return dialog_ && dialog_->shown(); }
    void file(std::string_view name, std::int64_t size) override;
    void bytes(std::int64_t count) override;
    void percent(int value) override;
    void message(std::string_view text) override;
    int box(std::string_view text, std::string_view caption, int flags) override;
    void beep() override;
    void file_mode(bool binary) override;

private:
    ui::Window* main_;
    ui::Dialog* dialog_;
};

// The Kermit Finish command: tells the host's Kermit server to finish, with
// no dialog. Returns the transaction's result.
int kermit_finish(ui::Window* main);

}  // namespace xfer
