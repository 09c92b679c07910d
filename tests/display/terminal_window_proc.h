#pragma once
// A main window's message handling as far as the display takes part: painting,
// sizing, the deferred snap and focus changes go to the display as the
// program's window procedure passes them. Used by the display tests and the
// screenshot program.
#include <cstdint>

#include "display/display.h"
#include "platform/ui.h"
#include "term/term.h"

struct TerminalWindowProc : ui::WindowHandler {
    bool resize_busy = false;
    int paints = 0;
    void on_paint(ui::Window* w, const ui::PaintInfo& ps) override {
        ++paints;
        ui::hide_caret(w);
        paint(w, ps);
        if (ui::has_focus(w) && !ui::is_iconic(w) && term.cursor_visible) ui::show_caret(w);
    }
    void on_size(ui::Window* w, ui::SizeKind kind, int cw, int ch) override {
        if (resize_busy) return;
        resize_busy = true;
        ::on_size(w, static_cast<int>(kind), cw, ch);
        resize_busy = false;
    }
    void on_user(ui::Window* w, int code, std::intptr_t) override {
        if (code != SNAP_WINDOW || resize_busy) return;
        resize_busy = true;
        snap_window(w);
        resize_busy = false;
    }
    void on_focus(ui::Window* w, bool gained) override { focus_changed(w, gained); }
};
