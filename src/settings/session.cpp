// The current session's settings and its phone list.
#include "settings/session.h"

#include <new>

Session session;

namespace {

constexpr int PHONE_BLOCK = 10;  // entries the phone list grows by

// A text cut to a field of `capacity` bytes (NUL included).
std::string fit(const std::string& s, int capacity) {
    return s.size() < static_cast<std::size_t>(capacity) ? s : s.substr(0, capacity - 1);
}

}  // namespace

// -------------------------------------------------------------- phone list --

int phone_list_create() {
    try {
        session.phone_list.assign(PHONE_BLOCK, std::string());
    } catch (const std::bad_alloc&) {
        session.phone_list.clear();
        return 0;
    }
    session.phone_capacity = PHONE_BLOCK;
    return 1;
}

int phone_list_grow() {
    try {
        session.phone_list.resize(session.phone_capacity + PHONE_BLOCK);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    session.phone_capacity += PHONE_BLOCK;
    return 1;
}

void phone_list_free() {
    session.phone_list.clear();
    session.phone_list.shrink_to_fit();
    session.phone_capacity = 0;
}

int phone_list_set(const char* text, int index) {
    if (session.phone_capacity == 0 || index < 0) return 0;
    while (index >= session.phone_capacity)
        if (!phone_list_grow()) return 0;
    session.phone_list[index] = fit(text, Session::PHONE_ENTRY);
    return 1;
}
