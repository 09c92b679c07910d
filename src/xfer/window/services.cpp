// What an engine uses while a transfer dialog shows its progress: the yield,
// the percentage bar, the end of the transfer, the link and the progress sink.
#include <algorithm>
#include <cstdio>

#include "comm/port.h"
#include "comm/yield.h"
#include "platform/events.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "xfer/kermit/kermit.h"
#include "xfer/window/internal.h"
#include "xfer/window/xferdlg.h"

namespace xfer {

XferHooks xfer_hooks;

namespace {

// The bar of the open transfer dialog: what its control shows when painted.
struct BarState {
    ui::Dialog* dialog = nullptr;
    int percent = -1;  // below 0: white
    gdi::Colour colour = 0;
} g_bar;

// Longest a wait of the window's link keeps the event loop from running.
constexpr int LINK_SLICE_MS = 20;

}  // namespace

namespace detail {

void paint_bar_of(ui::Dialog& dialog, gdi::DC& dc, const ui::Rect& area) {
    const bool ours = g_bar.dialog == &dialog;
    gdi::FontHandle font = xfer_hooks.bar_font ? xfer_hooks.bar_font() : nullptr;
    paint_percent_bar(dc, area, ours ? g_bar.percent : -1, ours ? g_bar.colour : 0, font);
}

void forget_bar(ui::Dialog& dialog) {
    if (g_bar.dialog == &dialog) g_bar = BarState{};
}

}  // namespace detail

// ------------------------------------------------------------- the yield --

int xfer_yield(ui::Dialog*) {
    // The dialog's own messages (Abort, Esc, Minimize, the elapsed time) and
    // the window's painting arrive here.
    ui::pump_once();
    // What arrived before the carrier went is the engine's to read first: a
    // host that hangs up (or a program that ends) right after its last
    // acknowledgement has not cut the transfer short.
    if (context.carrier_watch && !carrier_present()) {
        serial::wait(port.comm_id, 0);  // the bytes the line still holds come in first
        if (port_pending() <= 0) context.abort = ABORT_CARRIER;
    }
    return context.abort;
}

// ------------------------------------------------------------------ bar --

gdi::Colour percent_bar_colour() { return gdi::rgb(160, 180, 214); }

void paint_percent_bar(gdi::DC& dc, const ui::Rect& area, int percent, gdi::Colour colour,
                       const gdi::FontHandle& font) {
    const gdi::Colour white = gdi::rgb(255, 255, 255);
    // Computed wide: a bar several hundred pixels across at 100 percent is
    // still full.
    const long width = percent > 0 ? static_cast<long>(percent) * area.width() / 100 : 0;
    if (width <= 0) {
        gdi::fill_rect(dc, area, white);
        return;
    }
    const int fill = static_cast<int>(std::min<long>(width, area.width()));
    gdi::fill_rect(dc, {area.left, area.top, area.left + fill, area.bottom}, colour);
    if (fill < area.width()) gdi::fill_rect(dc, {area.left + fill, area.top, area.right, area.bottom}, white);
    if (!font) return;
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d%c", percent, '%');
    dc.select_font(font);
    dc.set_text_colour(gdi::rgb(0, 0, 0));
    const int x = area.left + (area.width() - n * font->width) / 2;
    const int y = area.top + (area.height() - font->height) / 2;
    gdi::text_out(dc, x, y, reinterpret_cast<const std::uint8_t*>(text), n);
}

void clear_percent_bar(ui::Dialog& dialog) {
    g_bar.dialog = &dialog;
    g_bar.percent = -1;
    dialog.redraw(IDC_BAR);
}

void draw_percent_bar(ui::Dialog& dialog, int percent, gdi::Colour colour) {
    g_bar.dialog = &dialog;
    g_bar.percent = percent;
    g_bar.colour = colour;
    dialog.redraw(IDC_BAR);
}

// ---------------------------------------------------------- the finish --

void xfer_finish(int result, ui::Dialog& dlg, ui::Window* main, bool disconnect, bool shut_down) {
    ui::beep();
    yield_messages(2);
    ui::beep();
    dlg.enable(IDC_DISCONNECT, false);
    dlg.enable(IDC_SHUTDOWN, false);

    if (shut_down) {
        dlg.enable(ui::IDOK, false);
        dlg.enable(ui::IDCANCEL, false);
        dlg.set_text(IDC_MESSAGE, "Norlek is shutting down...");
        yield_messages(4);
        if (xfer_hooks.hang_up) xfer_hooks.hang_up(main);
        close_port();
        if (ui::is_window(main)) ui::post_close(main);
        return;
    }

    if (disconnect) {
        dlg.set_focus(ui::IDCANCEL);
        dlg.enable(ui::IDOK, false);
        dlg.set_text(ui::IDCANCEL, "Cancel");
        context.abort = ABORT_NONE;
        bool cancelled = false;
        for (int step = 0; step < 40; ++step) {
            if (step % 4 == 0) {
                char text[64];
                std::snprintf(text, sizeof text, "%d Second(s) till Disconnect...", 10 - step / 4);
                dlg.set_text(IDC_MESSAGE, text);
            }
            yield_messages(1);
            if (context.abort != ABORT_NONE) {
                cancelled = true;
                break;
            }
        }
        dlg.set_text(IDC_MESSAGE, "");
        if (!cancelled) {
            if (xfer_hooks.hang_up) xfer_hooks.hang_up(main);
            if (dlg.shown()) {
                dlg.set_text(IDC_MESSAGE, "Disconnected!");
                yield_messages(12);
                return;
            }
        }
    }

    if (dlg.shown()) {
        dlg.set_default_button(ui::IDOK);
        dlg.set_text(ui::IDOK, result ? "Ok!" : "Error!");
        // The countdown left it disabled.
        dlg.enable(ui::IDOK, true);
        dlg.set_focus(ui::IDOK);
        dlg.enable(ui::IDCANCEL, false);
        context.abort = ABORT_NONE;
        // The button (or Enter, which presses it) ends the wait.
        while (context.abort == ABORT_NONE && (!main || ui::is_window(main)) && !ui::quit_posted()) ui::pump_for(20);
        return;
    }
    if (result == 1)
        ui::message_box(main, "File Transfer Complete", "Norlek", ui::MB_ICONINFORMATION);
    else
        ui::message_box(main, "File Transfer Failed!", "Norlek", ui::MB_ICONEXCLAMATION);
}

// ------------------------------------------------------------ the link --

WindowLink::WindowLink(ui::Dialog* dialog) : SerialLink(port.comm_id), dialog_(dialog) {}

int WindowLink::pending() { return static_cast<int>(context.held_input.size()) + SerialLink::pending(); }

int WindowLink::read(std::uint8_t* buf, int max) {
    std::string& held = context.held_input;
    if (held.empty()) return SerialLink::read(buf, max);
    const int n = std::min(max, static_cast<int>(held.size()));
    std::copy_n(held.begin(), n, buf);
    held.erase(0, static_cast<std::size_t>(n));
    return n;
}

void WindowLink::purge_input() {
    context.held_input.clear();
    SerialLink::purge_input();
}

int WindowLink::yield() { return xfer_yield(dialog_); }

void WindowLink::sleep(int ms) {
    // The event loop moves the line's bytes too: what it brought in ends the
    // wait at once (a full receive queue would give the line nothing to wake
    // a wait for).
    ui::pump_once();
    if (pending() > 0) return;
    serial::wait(id_, std::clamp(ms, 0, LINK_SLICE_MS));
}

// ---------------------------------------------------------- the progress --

void WindowProgress::file(std::string_view name, std::int64_t size) {
    if (!dialog_) return;
    dialog_->set_text(IDC_NAME, name);
    // The ZMODEM receiver shows the bar only for a file whose size it knows.
    if (dialog_->template_id() == IDD_ZMODEM_DOWNLOAD) {
        dialog_->show(IDC_PERCENT_LABEL, size > 0);
        dialog_->show(IDC_BAR, size > 0);
        if (size > 0) clear_percent_bar(*dialog_);
    }
}

void WindowProgress::bytes(std::int64_t count) {
    if (dialog_) dialog_->set_text(IDC_BYTES, std::to_string(count));
}

void WindowProgress::percent(int value) {
    if (dialog_) draw_percent_bar(*dialog_, value, percent_bar_colour());
}

void WindowProgress::message(std::string_view text) {
    if (dialog_) dialog_->set_text(IDC_MESSAGE, text);
}

int WindowProgress::box(std::string_view text, std::string_view caption, int flags) {
    ui::Window* owner = dialog_visible() ? dialog_->window() : main_;
    return ui::message_box(owner, text, caption, flags);
}

void WindowProgress::beep() { ui::beep(); }

void WindowProgress::file_mode(bool binary) {
    if (!dialog_) return;
    switch (dialog_->template_id()) {
    case IDD_KERMIT_UPLOAD:
    case IDD_KERMIT_DOWNLOAD:
    case IDD_KERMIT_GET:
    case IDD_ZMODEM_DOWNLOAD:
        dialog_->check_radio(IDC_RADIO_FIRST, IDC_RADIO_SECOND, binary ? IDC_RADIO_SECOND : IDC_RADIO_FIRST);
        break;
    default:
        break;
    }
}

// ------------------------------------------------------- Kermit Finish --

int kermit_finish(ui::Window* main) {
    context.abort = ABORT_NONE;
    context.carrier_watch = 0;
    WindowLink link(nullptr);
    WindowProgress progress(main, nullptr);
    return kerm_transaction(link, progress, KERM_FINISH, "", "", false, kermit_params());
}

}  // namespace xfer
