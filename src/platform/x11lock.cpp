// NumLock through Xkb. Kept apart from the Qt sources: the X11 headers
// define names (None, Bool, KeyPress) that clash with Qt's.
#ifdef NRK_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace ui::detail {

namespace {
unsigned numlock_mask(Display* d) { return XkbKeysymToModifiers(d, XK_Num_Lock); }
}  // namespace

int x11_numlock(void* display) {
    auto* d = static_cast<Display*>(display);
    unsigned mask = numlock_mask(d);
    XkbStateRec st;
    if (!mask || XkbGetState(d, XkbUseCoreKbd, &st) != Success) return -1;
    return (st.locked_mods & mask) ? 1 : 0;
}

bool x11_set_numlock(void* display, bool on) {
    auto* d = static_cast<Display*>(display);
    unsigned mask = numlock_mask(d);
    if (!mask || !XkbLockModifiers(d, XkbUseCoreKbd, mask, on ? mask : 0)) return false;
    XFlush(d);
    return true;
}

}  // namespace ui::detail
#endif
