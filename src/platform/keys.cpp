// Keys: Qt key events as the program sees them (virtual-key codes, PC scan
// codes set 1, the key data bits), the key watch, and the text conversions.
#include <QGuiApplication>
#include <QKeyEvent>

#include <deque>

#include "platform/internal.h"
#include "platform/testmode.h"
#include "platform/window_impl.h"

namespace ui {

namespace detail {

QString from_bytes(std::string_view s) {
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out += QChar(c);
    }
    return out;
}

std::string to_bytes(const QString& s) {
    std::string out;
    out.reserve(static_cast<std::size_t>(s.size()));
    for (QChar c : s) out += c.unicode() < 256 ? static_cast<char>(c.unicode()) : '?';
    return out;
}

namespace {

// ---- scan codes: the one place that knows them ----

struct ScanCode {
    int scan;
    bool extended;
};

// Linux evdev key codes (X keycode - 8) to PC set 1. Codes 1..88 are set 1
// already; the rest are the keys that send an E0 prefix.
ScanCode scan_of_evdev(int ev) {
    if (ev >= 1 && ev <= 88 && ev != 84 && ev != 85) return {ev, ev == 69};  // NumLock counts as extended
    switch (ev) {
    case 96: return {0x1C, true};   // keypad Enter
    case 97: return {0x1D, true};   // right Ctrl
    case 98: return {0x35, true};   // keypad /
    case 99: return {0x37, true};   // Print Screen
    case 100: return {0x38, true};  // right Alt
    case 102: return {0x47, true};  // Home
    case 103: return {0x48, true};  // Up
    case 104: return {0x49, true};  // PgUp
    case 105: return {0x4B, true};  // Left
    case 106: return {0x4D, true};  // Right
    case 107: return {0x4F, true};  // End
    case 108: return {0x50, true};  // Down
    case 109: return {0x51, true};  // PgDn
    case 110: return {0x52, true};  // Insert
    case 111: return {0x53, true};  // Delete
    case 119: return {0x45, false}; // Pause
    case 125: return {0x5B, true};  // left Windows
    case 126: return {0x5C, true};  // right Windows
    case 127: return {0x5D, true};  // Menu
    default: return {0, false};
    }
}

// The US-layout key of a virtual-key code, for events that carry no scan
// code (offscreen, tests). Keypad digits and operators are the keypad's keys.
ScanCode scan_of_vk(int vk, bool keypad) {
    static const char* row1 = "1234567890";
    if (vk >= '0' && vk <= '9') return {static_cast<int>(std::string_view(row1).find(static_cast<char>(vk))) + 2, false};
    if (vk >= 'A' && vk <= 'Z') {
        static const int letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return {letters[vk - 'A'], false};
    }
    if (vk >= VK_F1 && vk <= VK_F10) return {0x3B + vk - VK_F1, false};
    static const int numpad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return {numpad[vk - VK_NUMPAD0], false};
    switch (vk) {
    case VK_ESCAPE: return {0x01, false};
    case VK_BACK: return {0x0E, false};
    case VK_TAB: return {0x0F, false};
    case VK_RETURN: return {0x1C, keypad};
    case VK_CONTROL: return {0x1D, false};
    case VK_SHIFT: return {0x2A, false};
    case VK_MENU: return {0x38, false};
    case VK_SPACE: return {0x39, false};
    case VK_CAPITAL: return {0x3A, false};
    case VK_NUMLOCK: return {0x45, true};
    case VK_SCROLL: return {0x46, false};
    case VK_PAUSE: return {0x45, false};
    case VK_MULTIPLY: return {0x37, false};
    case VK_SUBTRACT: return {0x4A, false};
    case VK_ADD: return {0x4E, false};
    case VK_DECIMAL: return {0x53, false};
    case VK_DIVIDE: return {0x35, true};
    case VK_CLEAR: return {0x4C, false};
    case 122: return {0x57, false};  // F11
    case 123: return {0x58, false};  // F12
    case VK_HOME: return {0x47, !keypad};
    case VK_UP: return {0x48, !keypad};
    case VK_PRIOR: return {0x49, !keypad};
    case VK_LEFT: return {0x4B, !keypad};
    case VK_RIGHT: return {0x4D, !keypad};
    case VK_END: return {0x4F, !keypad};
    case VK_DOWN: return {0x50, !keypad};
    case VK_NEXT: return {0x51, !keypad};
    case VK_INSERT: return {0x52, !keypad};
    case VK_DELETE: return {0x53, !keypad};
    case VK_SNAPSHOT: return {0x37, true};
    case 0xBA: return {0x27, false};  // ;
    case 0xBB: return {0x0D, false};  // =
    case 0xBC: return {0x33, false};  // ,
    case 0xBD: return {0x0C, false};  // -
    case 0xBE: return {0x34, false};  // .
    case 0xBF: return {0x35, false};  // /
    case 0xC0: return {0x29, false};  // `
    case 0xDB: return {0x1A, false};  // [
    case 0xDC: return {0x2B, false};  // backslash
    case 0xDD: return {0x1B, false};  // ]
    case 0xDE: return {0x28, false};  // '
    default: return {0, false};
    }
}

struct KeyMap {
    int qt;
    int vk;
};

// Qt keys that are not letters, digits or function keys.
const KeyMap kKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB}, {Qt::Key_Backtab, VK_TAB}, {Qt::Key_Clear, VK_CLEAR},
    {Qt::Key_Return, VK_RETURN}, {Qt::Key_Enter, VK_RETURN}, {Qt::Key_Shift, VK_SHIFT}, {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU}, {Qt::Key_AltGr, VK_MENU}, {Qt::Key_Pause, VK_PAUSE}, {Qt::Key_CapsLock, VK_CAPITAL},
    {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE}, {Qt::Key_PageUp, VK_PRIOR}, {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END}, {Qt::Key_Home, VK_HOME}, {Qt::Key_Left, VK_LEFT}, {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT}, {Qt::Key_Down, VK_DOWN}, {Qt::Key_Select, VK_SELECT}, {Qt::Key_Print, VK_SNAPSHOT},
    {Qt::Key_Execute, VK_EXECUTE}, {Qt::Key_Insert, VK_INSERT}, {Qt::Key_Delete, VK_DELETE}, {Qt::Key_Help, VK_HELP},
    {Qt::Key_NumLock, VK_NUMLOCK}, {Qt::Key_ScrollLock, VK_SCROLL}, {Qt::Key_Cancel, VK_CANCEL},
    {Qt::Key_Menu, 0x5D}, {Qt::Key_Meta, 0x5B}, {Qt::Key_SysReq, VK_SNAPSHOT},
    // US-layout punctuation, shifted or not, by the key that carries it.
    {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Colon, 0xBA}, {Qt::Key_Equal, 0xBB}, {Qt::Key_Plus, 0xBB},
    {Qt::Key_Comma, 0xBC}, {Qt::Key_Less, 0xBC}, {Qt::Key_Minus, 0xBD}, {Qt::Key_Underscore, 0xBD},
    {Qt::Key_Period, 0xBE}, {Qt::Key_Greater, 0xBE}, {Qt::Key_Slash, 0xBF}, {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BraceLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC}, {Qt::Key_Bar, 0xDC}, {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE}, {Qt::Key_QuoteDbl, 0xDE},
    {Qt::Key_Exclam, '1'}, {Qt::Key_At, '2'}, {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'}, {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'}, {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'}, {Qt::Key_ParenRight, '0'},
};

int vk_of_qt(int key, bool keypad) {
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return VK_NUMPAD0 + (key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Asterisk: return VK_MULTIPLY;
        case Qt::Key_Plus: return VK_ADD;
        case Qt::Key_Minus: return VK_SUBTRACT;
        case Qt::Key_Slash: return VK_DIVIDE;
        case Qt::Key_Period: case Qt::Key_Comma: return VK_DECIMAL;
        default: break;
        }
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    for (const KeyMap& m : kKeys)
        if (m.qt == key) return m.vk;
    return 0;
}

}  // namespace

int qt_key_of_vk(int vk, bool keypad) {
    if (keypad || (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE)) {
        if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return Qt::Key_0 + (vk - VK_NUMPAD0);
        switch (vk) {
        case VK_MULTIPLY: return Qt::Key_Asterisk;
        case VK_ADD: return Qt::Key_Plus;
        case VK_SUBTRACT: return Qt::Key_Minus;
        case VK_DIVIDE: return Qt::Key_Slash;
        case VK_DECIMAL: return Qt::Key_Period;
        case VK_RETURN: return Qt::Key_Enter;
        default: break;
        }
    }
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
    if (vk >= VK_F1 && vk <= VK_F24) return Qt::Key_F1 + (vk - VK_F1);
    for (const KeyMap& m : kKeys)
        if (m.vk == vk) return m.qt;
    return 0;
}

KeyEvent key_event_of(const QKeyEvent* e) {
    KeyEvent k;
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool keypad = mods & Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier, alt = mods & Qt::AltModifier;
    k.vk = vk_of_qt(e->key(), keypad);
    ScanCode sc{0, false};
    if (e->nativeScanCode() > 8 && QGuiApplication::platformName() == QLatin1String("xcb")) {
        const int evdev = static_cast<int>(e->nativeScanCode()) - 8;
        sc = scan_of_evdev(evdev);
        // X names Ctrl+Pause "Break", a key Qt does not know.
        if (k.vk == 0 && evdev == 119) k.vk = VK_PAUSE;
    }
    if (!sc.scan) sc = scan_of_vk(k.vk, keypad);
    // Ctrl turns Pause into Break, which the PC keyboard sends as an
    // extended Scroll Lock.
    if (ctrl && (k.vk == VK_PAUSE || e->key() == Qt::Key_Cancel)) {
        k.vk = VK_CANCEL;
        sc = {0x46, true};
    }
    k.scan = sc.scan;
    k.extended = sc.extended;
    k.repeat = 1;
    k.previous_down = e->isAutoRepeat();
    k.alt = alt;
    // The characters TranslateMessage makes of the key on a US keyboard.
    switch (k.vk) {
    case VK_ESCAPE: k.text = "\x1b"; break;
    case VK_BACK: k.text = ctrl ? "\x7f" : "\b"; break;
    case VK_TAB: k.text = "\t"; break;
    case VK_RETURN: k.text = ctrl ? "\n" : "\r"; break;
    case VK_DELETE: case VK_CANCEL: break;  // no character
    default: k.text = to_bytes(e->text()); break;
    }
    // Ctrl makes control characters of the keys that have one, and none of
    // the others.
    if (ctrl && !alt && k.vk == VK_SPACE) k.text = " ";
    if (ctrl && !alt && k.vk != VK_BACK && k.vk != VK_RETURN && k.vk != VK_SPACE) {
        if (k.vk >= 'A' && k.vk <= 'Z') k.text = std::string(1, static_cast<char>(k.vk - 'A' + 1));
        else if (k.vk == 0xDB) k.text = "\x1b";
        else if (k.vk == 0xDC) k.text = "\x1c";
        else if (k.vk == 0xDD) k.text = "\x1d";
        else if (k.vk == '2' && shift) k.text = std::string(1, '\0');
        else if (k.vk == '6' && shift) k.text = "\x1e";
        else if (k.vk == 0xBD && shift) k.text = "\x1f";
        else k.text.clear();
    }
    return k;
}

// ------------------------------------------------------------ key watch --

namespace {
struct Watch {
    KeyWatch* owner;
    Window* w;
    std::deque<KeyEvent> keys;
};
std::vector<Watch>& watches() {
    static std::vector<Watch> v;
    return v;
}
Watch* find_watch(KeyWatch* kw) {
    for (Watch& x : watches())
        if (x.owner == kw) return &x;
    return nullptr;
}

// Keys reach dialogs' controls directly, so the watch looks at every key
// press before any widget does.
class WatchFilter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || watches().empty() || !obj->isWidgetType()) return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        Window* w = window_of(static_cast<QWidget*>(obj)->window());
        note_modifiers(ke->modifiers());
        return key_watch_take(w, key_event_of(ke));
    }
};

void install_watch_filter() {
    static WatchFilter* f = nullptr;
    if (!f && qApp) {
        f = new WatchFilter;
        qApp->installEventFilter(f);
    }
}

}  // namespace

bool key_watch_take(Window* w, const KeyEvent& k) {
    // The innermost watch that covers the window takes the key.
    for (auto it = watches().rbegin(); it != watches().rend(); ++it) {
        if (it->w == nullptr || it->w == w) {
            it->keys.push_back(k);
            return true;
        }
    }
    return false;
}

}  // namespace detail

KeyWatch::KeyWatch(Window* w) : w_(w) {
    detail::install_watch_filter();
    detail::watches().push_back({this, w, {}});
}

KeyWatch::~KeyWatch() {
    auto& v = detail::watches();
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i].owner == this) {
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
}

std::optional<KeyEvent> KeyWatch::take() {
    detail::Watch* x = detail::find_watch(this);
    if (!x) return std::nullopt;
    // Keys already queued by the window system are looked at first.
    if (x->keys.empty()) pump_once();
    x = detail::find_watch(this);
    if (!x || x->keys.empty()) return std::nullopt;
    KeyEvent k = x->keys.front();
    x->keys.pop_front();
    return k;
}

bool KeyWatch::escape() {
    bool esc = false;
    while (auto k = take())
        if (k->vk == VK_ESCAPE) esc = true;
    return esc;
}

bool KeyWatch::any_key() {
    bool any = false;
    while (take()) any = true;
    return any;
}

namespace test {

void set_key_state(unsigned mods) {
    Qt::KeyboardModifiers m;
    if (mods & SHIFT) m |= Qt::ShiftModifier;
    if (mods & CTRL) m |= Qt::ControlModifier;
    if (mods & ALT) m |= Qt::AltModifier;
    detail::note_modifiers(m);
}

}  // namespace test

}  // namespace ui
