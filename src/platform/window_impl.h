#pragma once
// The window object behind ui::Window*: a top-level widget (a frame with menu
// bar, client area and scroll bars, or a dialog) plus the state the program
// sees (backing image, invalid area, caret, scroll ranges, timers).
#include <QWidget>

#include <map>
#include <set>

#include "platform/internal.h"

class QMenuBar;
class QScrollBar;
class QAction;
class QTimer;

namespace ui {

namespace detail {
class FrameWidget;
class ClientArea;

// The window's own drawing context: draws into the backing image.
class WindowDC : public gdi::DC {
public:
    explicit WindowDC(Window* w) : w_(w) {}
    gdi::Image& image() override;
    void changed(const Rect& r) override;

private:
    Window* w_;
};
}  // namespace detail

class Window {
public:
    Window() : dc(this) {}

    QPointer<QWidget> top;                 // the frame, or a dialog's widget
    WindowHandler* handler = nullptr;      // null for a dialog
    detail::FrameWidget* frame = nullptr;  // null for a dialog
    QWidget* client = nullptr;              // the client area (null for a dialog)
    QMenuBar* menubar = nullptr;
    QScrollBar* vbar = nullptr;
    QScrollBar* hbar = nullptr;
    std::map<int, QAction*> actions;
    std::vector<Accelerator> accelerators;
    bool double_clicks = false;

    gdi::Image image;  // the client area between paints
    detail::WindowDC dc;
    Rect invalid;
    bool erase = false;
    bool paint_posted = false;

    struct ScrollState {
        int min = 0, max = 100, pos = 0;
        bool tracking = false;
    } vscroll, hscroll;

    std::map<int, QTimer*> timers;
    // Dialog windows send their timers here instead of to a handler.
    std::function<void(int)> on_dialog_timer;

    SizeKind size_kind = SizeKind::Restored;
    // Offscreen, maximising is ours: the state and the size to go back to.
    bool offscreen_maximized = false;
    QRect normal_geometry;
    int last_client_w = -1, last_client_h = -1;
    bool active = false;
    bool activation_pending = false;  // activated, not yet told (waiting for a click)
    QTimer* activation_timer = nullptr;
    bool destroyed = false;
};

namespace detail {

// Every live window; a pointer not in here is not a window.
std::set<Window*>& windows();
Window* window_of(QWidget* top);
// A Window for a dialog's widget (no handler, no client area).
Window* make_dialog_window(QWidget* dialog);
void release_dialog_window(Window* w);

// Layout arithmetic shared by the frame and set_window_pos.
void layout_frame(Window* w);
void resize_backing(Window* w, int cw, int ch);
void deliver_paint(Window* w);

}  // namespace detail
}  // namespace ui
