#pragma once
// Windows, menus, timers, the caret, scroll bars, message boxes, the clipboard
// and the message pump: the windowing services the program is written against.
//
// One thread. Messages for a window arrive at its WindowHandler, one at a time,
// from the event loop; a handler may run a nested loop (a modal dialog,
// pump_for, a transfer) and other messages are then delivered inside it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events.h"
#include "platform/gdi.h"
#include "platform/geometry.h"
#include "platform/msgbox.h"

namespace ui {

class Window;  // a window handle; nullptr means "no window"

// ---------------------------------------------------------------- messages --

// Windows virtual-key codes for the keys the program names.
enum VK : int {
    VK_BACK = 8, VK_TAB = 9, VK_CLEAR = 12, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17,
    VK_MENU = 18, VK_PAUSE = 19, VK_CAPITAL = 20, VK_ESCAPE = 27, VK_SPACE = 32,
    VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36, VK_LEFT = 37, VK_UP = 38,
    VK_RIGHT = 39, VK_DOWN = 40, VK_SELECT = 41, VK_PRINT = 42, VK_EXECUTE = 43,
    VK_SNAPSHOT = 44, VK_INSERT = 45, VK_DELETE = 46, VK_HELP = 47,
    VK_NUMPAD0 = 96, VK_MULTIPLY = 106, VK_ADD = 107, VK_SEPARATOR = 108,
    VK_SUBTRACT = 109, VK_DECIMAL = 110, VK_DIVIDE = 111, VK_F1 = 112, VK_F10 = 121,
    VK_F12 = 123, VK_F24 = 135, VK_NUMLOCK = 144, VK_SCROLL = 145, VK_CANCEL = 3,
};

// A key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_CHAR, WM_SYSCHAR).
struct KeyEvent {
    int vk = 0;                 // virtual-key code
    int scan = 0;               // PC scan code, set 1, without the E0 prefix
    bool extended = false;      // the key sends an E0 prefix (bit 24)
    int repeat = 1;             // repeat count (bits 0..15)
    bool previous_down = false; // the key was already down (bit 30)
    bool alt = false;           // Alt held (context code, bit 29)
    std::string text;           // characters the key produces (bytes, Latin-1)
    // The key data word as Windows packs it.
    std::uint32_t key_data() const {
        return static_cast<std::uint32_t>(repeat & 0xFFFF) | static_cast<std::uint32_t>(scan & 0xFF) << 16 |
               (extended ? 1u << 24 : 0u) | (alt ? 1u << 29 : 0u) | (previous_down ? 1u << 30 : 0u);
    }
};

// Mouse key-state bits (MK_*).
enum MouseKeys : int { MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8, MK_MBUTTON = 16 };

struct MouseEvent {
    enum Kind { LButtonDown, LButtonUp, LButtonDblClk, RButtonDown, RButtonUp, MButtonDown, Move } kind = Move;
    Point pos;     // client coordinates
    int keys = 0;  // MK_* bits
};

enum class Bar { Horizontal, Vertical };

// Scroll bar action codes (SB_*), with their Windows values.
enum ScrollCode : int {
    SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2, SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6,
    SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8,
};

enum class SizeKind { Restored = 0, Minimized = 1, Maximized = 2 };

struct PaintInfo {
    Rect update;         // the area to repaint (validated when the handler is called)
    bool erase = false;  // some invalidation asked for erasing (fErase)
};

// Receives the messages of one window. Defaults do what DefWindowProc would.
class WindowHandler {
public:
    virtual ~WindowHandler() = default;
    virtual void on_create(Window*) {}
    virtual void on_paint(Window*, const PaintInfo&) {}
    virtual void on_timer(Window*, int /*id*/) {}
    virtual void on_command(Window*, int /*id*/) {}
    virtual void on_init_menu(Window*) {}
    virtual void on_key_down(Window*, const KeyEvent&) {}
    virtual void on_key_up(Window*, const KeyEvent&) {}
    virtual void on_sys_key_down(Window*, const KeyEvent&) {}
    virtual void on_char(Window*, int /*ch*/, const KeyEvent&) {}
    virtual void on_sys_char(Window*, int /*ch*/, const KeyEvent&) {}
    virtual void on_mouse(Window*, const MouseEvent&) {}
    // A click that activates an inactive window arrives here first (and then as
    // an ordinary mouse message).
    virtual void on_activate(Window*, bool /*active*/, bool /*by_click*/) {}
    virtual void on_focus(Window*, bool /*gained*/) {}
    virtual void on_scroll(Window*, Bar, int /*code*/, int /*pos*/) {}
    virtual void on_size(Window*, SizeKind, int /*client_w*/, int /*client_h*/) {}
    virtual void on_user(Window*, int /*code*/, std::intptr_t /*param*/) {}
    virtual void on_clipboard_changed(Window*) {}
    // WM_CLOSE. The default destroys the window.
    virtual void on_close(Window* w);
    virtual void on_destroy(Window*) {}
    // WM_QUERYENDSESSION: return false to keep the session running.
    virtual bool on_query_end_session(Window*) { return true; }
};

// ------------------------------------------------------------------ windows --

struct MenuItem {
    int id = 0;                      // command id; 0 for a popup or separator
    std::string text;                // with '&' marking the mnemonic; empty = separator
    bool grayed = false;
    bool checked = false;
    std::vector<MenuItem> items;     // non-empty: a popup
};

struct Accelerator {
    int vk = 0;
    bool shift = false, ctrl = false, alt = false;
    int command = 0;
};

struct WindowOptions {
    std::string class_name;          // "nrk"
    std::string caption;
    std::vector<MenuItem> menu;      // the menu bar; empty = none
    std::vector<Accelerator> accelerators;
    bool scroll_bars = true;         // vertical and horizontal scroll bars
    int x = 10, y = 10;              // outer position
    int width = 0, height = 0;       // outer size; 0 = a default size
    gdi::Image icon;                 // drawn when minimised
    bool double_clicks = false;      // CS_DBLCLKS: a second click arrives as LButtonDblClk
};

Window* create_window(WindowHandler* handler, const WindowOptions& opt);
void destroy_window(Window* w);
bool is_window(Window* w);
WindowHandler* handler_of(Window* w);

void show_window(Window* w, SizeKind how);  // restore, minimise or maximise (also shows it)
bool is_iconic(Window* w);
bool is_zoomed(Window* w);
bool has_focus(Window* w);
void set_focus(Window* w);
Window* active_window();

void set_title(Window* w, std::string_view text);
std::string title(Window* w);

// Outer rectangle in display coordinates, and the client area (origin 0,0).
Rect window_rect(Window* w);
Rect client_rect(Window* w);
// Moves and sizes by the outer size, as SetWindowPos does: the client area is
// the outer size less the frame, caption, menu and scroll bars (system_metric).
void set_window_pos(Window* w, int x, int y, int width, int height);

// --- painting (the window's own drawing context is dc(w)) ---
gdi::DC* dc(Window* w);
void invalidate(Window* w, const Rect* r, bool erase);  // r = nullptr: whole client area
void validate(Window* w, const Rect& r);
// Paints the invalid area now through on_paint (UpdateWindow).
void update_window(Window* w);
// Moves the pixels of `area` (or the whole client area) by dx, dy; what the
// move uncovers is invalidated, as ScrollWindow does.
void scroll_window(Window* w, int dx, int dy, const Rect* area);

// --- caret (one per program, shown in the window that has the focus) ---
void create_caret(Window* w, int width, int height);  // created hidden
void destroy_caret();
void set_caret_pos(int x, int y);
Point caret_pos();
Point caret_size();  // x: width, y: height of the caret last created
void show_caret(Window* w);  // undoes one hide; shown when the hide count reaches 0
void hide_caret(Window* w);
bool caret_visible();

// --- scroll bars ---
void set_scroll_range(Window* w, Bar bar, int min, int max);
void scroll_range(Window* w, Bar bar, int& min, int& max);
void set_scroll_pos(Window* w, Bar bar, int pos);
int scroll_pos(Window* w, Bar bar);

// --- menu ---
void menu_enable(Window* w, int id, bool enabled);
void menu_check(Window* w, int id, bool checked);
bool menu_enabled(Window* w, int id);
bool menu_checked(Window* w, int id);
// Opens the menu as a user would (tests): runs on_init_menu.
void open_menu(Window* w);

// --- posted messages (PostMessage) ---
void post_command(Window* w, int id);
void post_scroll(Window* w, Bar bar, int code);
void post_user(Window* w, int code, std::intptr_t param = 0);
void post_close(Window* w);
void post_quit(int code);
// TranslateMessage: posts the characters of a key-down to its window
// (on_char, or on_sys_char when Alt is held). A key-down the handler does not
// pass here produces no characters.
void translate_message(Window* w, const KeyEvent& k);

// ---------------------------------------------------------- timers, pumping --

// (Ticks, timer procedures and waits: platform/events.h.)
bool set_timer(Window* w, int id, int ms);  // window timer: on_timer(id) every ms
void kill_timer(Window* w, int id);

// Runs the message loop until post_quit; returns the quit code.
int run_message_loop();
bool quit_posted();
// While a KeyWatch lives, key-downs addressed to its window (or any window
// when nullptr) are taken out of the stream and kept here instead of delivered.
class KeyWatch {
public:
    explicit KeyWatch(Window* w);
    ~KeyWatch();
    KeyWatch(const KeyWatch&) = delete;
    KeyWatch& operator=(const KeyWatch&) = delete;
    std::optional<KeyEvent> take();  // the oldest key taken, if any
    bool escape();                   // takes keys; true when one was Esc
    bool any_key();                  // takes keys; true when there was one
    Window* window() const { return w_; }

private:
    Window* w_;
};

// (Message boxes, beeps and flashes: platform/msgbox.h.)

// ----------------------------------------------------------------- display --

// System metrics the window geometry rules use (GetSystemMetrics).
enum SystemMetric : int {
    SM_CXSCREEN, SM_CYSCREEN, SM_CXVSCROLL, SM_CYHSCROLL, SM_CYCAPTION, SM_CXFRAME, SM_CYFRAME,
    SM_CYMENU, SM_CXFULLSCREEN, SM_CYFULLSCREEN,
};
int system_metric(SystemMetric m);

struct DisplayInfo {
    int width = 0;    // HORZRES
    int height = 0;   // VERTRES
    int colours = 0;  // NUMCOLORS (large for a true-colour display)
};
DisplayInfo display();
// Where the screens lie on the desktop, in window coordinates (with a virtual
// display: that display alone, at the origin).
std::vector<Rect> screen_rects();
// Offscreen: the size the program should believe the display has. Also taken
// from the environment variable NRK_DISPLAY ("1024x768").
void set_virtual_display(int width, int height);

// --------------------------------------------------------------- clipboard --

bool clipboard_has_text();
std::string clipboard_text();  // bytes, Latin-1
void set_clipboard_text(std::string_view text);
void empty_clipboard();
// The X primary selection: what was last selected with the mouse, in this
// program or another. Empty where the window system has none.
std::string primary_text();  // bytes, Latin-1, lines ending in CR LF
void set_primary_text(std::string_view text);

// -------------------------------------------------------------- keyboard --

bool key_down(int vk);   // GetKeyState's high bit for VK_SHIFT, VK_CONTROL, VK_MENU
bool numlock_on();
// Sets the NumLock state where the window system allows it; false otherwise.
bool set_numlock(bool on);

// -------------------------------------------------------------- mouse --

enum class CursorShape { IBeam, Arrow, Drag, NoDrop, Wait };
void set_cursor_shape(Window* w, CursorShape c);
void capture_mouse(Window* w);
void release_mouse();

// Starts the application (QApplication) once; every program and test calls it first.
void init(int& argc, char** argv);

}  // namespace ui
