// The key map: user definitions by virtual-key code, the key-map file, and
// the keyboard-picture dialogs that edit it.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "keyboard/keyboard.h"
#include "platform/dialog.h"
#include "platform/dosfile.h"
#include "platform/msgbox.h"
#include "settings/session.h"

namespace {

// Takes out spaces, tabs and every other control character, so a key written as "7 0" or indented
// with a tab still reads as 70.
bool ignored_in_key(unsigned char c) { return c <= ' '; }
// Unlike ignored_in_key this lets the space through, because a definition may contain spaces. It
// also removes the '\r' that load_keymap leaves at the end of a line when the file has CR LF line
// ends.
bool control(unsigned char c) { return c < ' ' || c == 0x7F; }

// Gives -1 for anything but a hexadecimal digit; both callers test for a negative result before
// using the value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One line of a key-map file, without its newline. Lines that do not parse
// are passed over.
void read_line(const std::string& line) {
    // The first "=" divides the line, so a definition may hold more of them: "bb==" gives the key
    // bb the definition "=".
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    std::string key;
    for (std::size_t i = 0; i < eq; ++i)
        if (!ignored_in_key(static_cast<unsigned char>(line[i]))) key += line[i];
    // Tested after the blanks are gone, so an indented comment is recognised too. A comment
    // without "=" has already been passed over above; this catches one that contains it.
    if (key.empty() || key[0] == ';' || key[0] == '/') return;
    int code = 0, digits = 0;
    // Two digits at most keep code within 0..255, the range of key_defs. "7b" gives 7 * 16 + 11 =
    // 123, the entry for F12; "123" stops after 12 and gives 18. A character that is not a digit
    // ends the number, so "7x" gives 7.
    for (std::size_t i = 0; i < key.size() && i < 2; ++i) {
        int v = hex_value(key[i]);
        if (v < 0) break;
        code = code * 16 + v;
        ++digits;
    }
    // The digits are counted because code alone cannot tell a key without any from the valid key
    // 0.
    if (digits == 0) return;
    std::size_t p = eq + 1;
    while (p < line.size() && line[p] == ' ') ++p;
    std::string def;
    for (; p < line.size() && static_cast<int>(def.size()) < KEY_DEF_READ_MAX; ++p)
        if (!control(static_cast<unsigned char>(line[p]))) def += line[p];
    // Clearing the whole entry supplies the closing NUL, since the copy brings none: def has at
    // most 20 characters and the entry holds 31. A later line for the same key replaces an earlier
    // one, and a line with nothing after "=" empties the key.
    std::memset(keyboard.key_defs[code], 0, KEY_DEF_SIZE);
    std::memcpy(keyboard.key_defs[code], def.data(), def.size());
}

// The key-map name a session file implies: the name's extension (everything
// after its first ".") becomes "KM", in upper case. Only the name is changed:
// the folder it is in stays as it is.
std::string keymap_name_for(const std::string& session_file) {
    if (session_file.empty()) return "DEFAULT.KM";
    // The folder is split off first so that a dot in its name is not taken for the start of the
    // extension: "a.b/host.ses" becomes "a.b/HOST.KM".
    std::size_t slash = session_file.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : session_file.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? session_file : session_file.substr(slash + 1);
    // Searched from the left, so a name with several dots is cut at the first: "my.host.ses"
    // becomes "MY.KM".
    std::size_t dot = name.find('.');
    if (dot == std::string::npos)
        name += ".KM";
    else
        name = name.substr(0, dot + 1) + "KM";
    // The folder is left out of this because changing its case could name another folder where
    // file names are case-sensitive.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return dir + name;
}

// Longer than any key map: 256 definitions and as many comments.
constexpr long KEYMAP_FILE_MAX = 64 * 1024;

// A plain file of key-map lines only: definitions (a key in hexadecimal, "="),
// comments and blank lines, as this program writes them or a person edits
// them. Anything else (a letter, a session file, a program) is not one.
bool reads_as_keymap(const std::string& path) {
    if (!dosfile::is_regular_file(path)) return false;
    std::FILE* f = dosfile::open(path, "rb");
    if (!f) return false;
    // Room for one byte more than the limit: a file that fills it is too long, and this shows
    // without reading the rest.
    std::string text(KEYMAP_FILE_MAX + 1, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    if (text.size() > static_cast<std::size_t>(KEYMAP_FILE_MAX) || text.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its newline; start then moves past the end of the text and the
        // loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';' || line[first] == '/') continue;
        std::size_t eq = line.find('=');
        // An "=" that is the first character after the blanks has no key before it, so the line is
        // refused.
        if (eq == std::string::npos || eq <= first) return false;
        // Stricter than read_line, which stops at the first character that is not a digit: here
        // one such character before the "=" refuses the whole file.
        for (std::size_t i = first; i < eq; ++i)
            if (!ignored_in_key(static_cast<unsigned char>(line[i])) && hex_value(line[i]) < 0) return false;
    }
    // An empty file, or one of comments alone, gets here and so may be written over.
    return true;
}

}  // namespace

void clear_key_defs() { std::memset(keyboard.key_defs, 0, sizeof keyboard.key_defs); }

int load_keymap() {
    if (session.keymap_file.empty()) return 0;
    std::FILE* f = dosfile::open(session.keymap_file, "rb");
    if (!f) return 0;
    // Keys the file does not mention end up empty; save_keymap relies on this when it leaves out
    // keys without a definition.
    clear_key_defs();
    std::string line;
    // An int, so that the byte 0xFF in the file stays distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            read_line(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    // The last line counts even when no newline ends it.
    if (!line.empty()) read_line(line);
    std::fclose(f);
    return 1;
}

int save_keymap() {
    if (session.keymap_file.empty()) return 0;
    // The name may come from a session file made elsewhere: what it names is
    // written over only when it is a key map already.
    if (dosfile::exists(session.keymap_file) && !reads_as_keymap(session.keymap_file)) {
        ui::message_box(nullptr, "Key map not saved: " + session.keymap_file + " is not a key map file.", "Norlek",
                        ui::MB_ICONEXCLAMATION);
        return 0;
    }
    // Opening with "w" empties an existing file at once, so the check above has to come first.
    std::FILE* f = dosfile::open(session.keymap_file, "w");
    if (!f) return 0;
    // The index is written in hexadecimal, as read_line expects it: entry 208 is written as "d0=",
    // which reads back as 13 * 16 + 0 = 208.
    for (int i = 0; i < KEY_DEFS; ++i)
        if (keyboard.key_defs[i][0]) std::fprintf(f, "%x=%s\n", i, keyboard.key_defs[i]);
    std::fclose(f);
    return 1;
}

// ---------------------------------------------------------------- dialogs --

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogTemplate;

// vk serves both as the button's control id and as the index into key_defs. It must therefore be
// unique within one picture, lie below KEY_DEFS, and differ from IDOK and IDCANCEL, which
// KeymapProc tests first.
struct KeyButton {
    int vk;
    const char* caption;
    int x, y, w;  // dialog units; every key is 14 high
};

// Rows of the numeric keypad are 16 units apart, which leaves a gap of 2. A key two rows high is
// thus 2 * 14 + 2 = 30: the "+" starts at 20 and ends at 50, level with the bottom of the row 4,
// 5, 6 at 36.
constexpr int KEY_H = 14;

// The main keyboard as it lies under the hands.
const KeyButton kMainKeys[] = {
    {27, "Esc", 4, 4, 18},
    {112, "F1", 30, 4, 16}, {113, "F2", 48, 4, 16}, {114, "F3", 66, 4, 16}, {115, "F4", 84, 4, 16},
    {116, "F5", 108, 4, 16}, {117, "F6", 126, 4, 16}, {118, "F7", 144, 4, 16}, {119, "F8", 162, 4, 16},
    {120, "F9", 186, 4, 16}, {121, "F10", 204, 4, 16}, {122, "F11", 222, 4, 16}, {123, "F12", 240, 4, 16},
    {192, "`", 4, 26, 16}, {49, "1", 22, 26, 16}, {50, "2", 40, 26, 16}, {51, "3", 58, 26, 16},
    {52, "4", 76, 26, 16}, {53, "5", 94, 26, 16}, {54, "6", 112, 26, 16}, {55, "7", 130, 26, 16},
    {56, "8", 148, 26, 16}, {57, "9", 166, 26, 16}, {48, "0", 184, 26, 16}, {189, "-", 202, 26, 16},
    {187, "=", 220, 26, 16}, {8, "<--", 238, 26, 26},
    {9, "Tab", 4, 42, 24}, {81, "Q", 30, 42, 16}, {87, "W", 48, 42, 16}, {69, "E", 66, 42, 16},
    {82, "R", 84, 42, 16}, {84, "T", 102, 42, 16}, {89, "Y", 120, 42, 16}, {85, "U", 138, 42, 16},
    {73, "I", 156, 42, 16}, {79, "O", 174, 42, 16}, {80, "P", 192, 42, 16}, {219, "[", 210, 42, 16},
    {221, "]", 228, 42, 16}, {220, "\\", 246, 42, 18},
    {65, "A", 34, 58, 16}, {83, "S", 52, 58, 16}, {68, "D", 70, 58, 16}, {70, "F", 88, 58, 16},
    {71, "G", 106, 58, 16}, {72, "H", 124, 58, 16}, {74, "J", 142, 58, 16}, {75, "K", 160, 58, 16},
    {76, "L", 178, 58, 16}, {186, ";", 196, 58, 16}, {222, "'", 214, 58, 16}, {13, "Enter", 232, 58, 32},
    {90, "Z", 42, 74, 16}, {88, "X", 60, 74, 16}, {67, "C", 78, 74, 16}, {86, "V", 96, 74, 16},
    {66, "B", 114, 74, 16}, {78, "N", 132, 74, 16}, {77, "M", 150, 74, 16}, {188, ",", 168, 74, 16},
    {190, ".", 186, 74, 16}, {191, "/", 204, 74, 16},
};

// The editing block, the arrows and the numeric keypad.
const KeyButton kKeypadKeys[] = {
    {45, "Ins", 4, 4, 20}, {36, "Home", 26, 4, 20}, {33, "PgUp", 48, 4, 20},
    {46, "Del", 4, 20, 20}, {35, "End", 26, 20, 20}, {34, "PgDn", 48, 20, 20},
    {38, "Up", 26, 52, 20}, {37, "Left", 4, 68, 20}, {40, "Down", 26, 68, 20}, {39, "Right", 48, 68, 20},
    {144, "Num", 80, 4, 16}, {111, "/", 98, 4, 16}, {106, "*", 116, 4, 16}, {109, "-", 134, 4, 20},
    {103, "7", 80, 20, 16}, {104, "8", 98, 20, 16}, {105, "9", 116, 20, 16},
    {100, "4", 80, 36, 16}, {101, "5", 98, 36, 16}, {102, "6", 116, 36, 16},
    {97, "1", 80, 52, 16}, {98, "2", 98, 52, 16}, {99, "3", 116, 52, 16},
    {96, "0", 80, 68, 34}, {110, ".", 116, 68, 16},
    {107, "+", 134, 20, 20}, {208, "Enter", 134, 52, 20},
};

// Taking the array by reference lets the compiler supply its length, so a key added to a table
// gets its button without a count to change. OK and Cancel are placed from w and h; h must leave
// room for them below the last row of keys.
template <std::size_t N>
DialogTemplate picture(int id, const char* caption, const KeyButton (&keys)[N], int w, int h) {
    DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.x = 20;
    t.y = 20;
    t.w = w;
    t.h = h;
    for (const KeyButton& k : keys) {
        // The keypad's + and Enter are two keys high.
        int kh = (id == DLG_KEYPAD_MAP && (k.vk == 107 || k.vk == 208)) ? 2 * KEY_H + 2 : KEY_H;
        t.controls.push_back({k.vk, ControlKind::PushButton, k.caption, k.x, k.y, k.w, kh, ui::CS_TABSTOP});
    }
    t.controls.push_back({ui::IDOK, ControlKind::PushButton, "OK", w / 2 - 50, h - 20, 40, 14, ui::CS_TABSTOP});
    t.controls.push_back({ui::IDCANCEL, ControlKind::PushButton, "Cancel", w / 2 + 10, h - 20, 40, 14, ui::CS_TABSTOP});
    return t;
}

DialogTemplate definition_template() {
    DialogTemplate t;
    t.id = DLG_KEY_DEFINITION;
    t.caption = "Key Definition";
    t.x = 40;
    t.y = 40;
    t.w = 180;
    t.h = 62;
    t.controls = {
        {IDC_KEYDEF_LABEL, ControlKind::Static, "", 8, 8, 164, 10, ui::CS_NONE},
        {IDC_KEYDEF_EDIT, ControlKind::Edit, "", 8, 20, 164, 12, ui::CS_TABSTOP | ui::CS_AUTOHSCROLL},
        {ui::IDOK, ControlKind::PushButton, "OK", 40, 40, 40, 14, ui::CS_DEFAULT | ui::CS_TABSTOP},
        {ui::IDCANCEL, ControlKind::PushButton, "Cancel", 100, 40, 40, 14, ui::CS_TABSTOP},
    };
    return t;
}

// Edits one entry of key_defs. It uses vk_ as an index without checking it, which KEYREDEF has
// done before, and keeps the caption as a pointer, so the string must outlive the dialog.
class KeyRedefProc : public ui::DialogProc {
public:
    KeyRedefProc(int vk, const char* caption) : vk_(vk), caption_(caption) {}
    bool on_init(ui::Dialog& d) override {
        char label[64];
        std::snprintf(label, sizeof label, "Definition for '%s' key:", caption_);
        d.set_text(IDC_KEYDEF_LABEL, label);
        d.limit_text(IDC_KEYDEF_EDIT, KEY_DEF_SIZE);
        d.set_text(IDC_KEYDEF_EDIT, keyboard.key_defs[vk_]);
        return true;
    }
    void on_command(ui::Dialog& d, int id, int) override {
        if (id == ui::IDOK) {
            // The cut to 30 characters makes the copy fit and leaves the last byte of the entry at
            // the NUL set by memset, whatever length the edit control lets through. An empty text
            // removes the definition.
            std::string text = d.text(IDC_KEYDEF_EDIT).substr(0, KEY_DEF_SIZE - 1);
            std::memset(keyboard.key_defs[vk_], 0, KEY_DEF_SIZE);
            std::memcpy(keyboard.key_defs[vk_], text.data(), text.size());
            d.end(1);
        } else if (id == ui::IDCANCEL) {
            d.end(0);
        }
    }

private:
    int vk_;
    const char* caption_;
};

// Runs either keyboard picture. Each definition accepted in KEYREDEF goes straight into key_defs
// and is in force before this dialog ends. OK therefore just has to write the file, and Cancel
// undoes the edits by reading the file again.
class KeymapProc : public ui::DialogProc {
public:
    KeymapProc(const KeyButton* keys, std::size_t count) : keys_(keys), count_(count) {}
    bool on_init(ui::Dialog& d) override {
        changed_ = false;
        d.set_focus(keys_[0].vk);
        return false;
    }
    void on_command(ui::Dialog& d, int id, int notify) override {
        if (id == ui::IDOK) {
            if (changed_) {
                // A name is made up when there is something to save, and it stays in the session,
                // so later loads and saves use the same file.
                if (session.keymap_file.empty()) session.keymap_file = keymap_name_for(session.session_file);
                save_keymap();
            }
            d.end(1);
            return;
        }
        if (id == ui::IDCANCEL) {
            // Without a file the edits stay in memory: there is nothing to go back to.
            if (changed_ && !session.keymap_file.empty()) load_keymap();
            d.end(0);
            return;
        }
        // Other notifications from a button must not open the definition dialog.
        if (notify != ui::BN_CLICKED) return;
        // Finds the caption for the clicked id; an id that is not in the table does nothing.
        // changed_ stays set once one definition has been accepted, even if a later one is
        // cancelled.
        for (std::size_t i = 0; i < count_; ++i)
            if (keys_[i].vk == id && KEYREDEF(d.window(), id, keys_[i].caption)) changed_ = true;
    }

private:
    const KeyButton* keys_;
    std::size_t count_;
    bool changed_ = false;
};

}  // namespace

ui::DialogTemplate keymap_dialog_template(int id) {
    switch (id) {
    case DLG_KEYBOARD_MAP: return picture(DLG_KEYBOARD_MAP, "Keyboard Map", kMainKeys, 268, 112);
    case DLG_KEYPAD_MAP: return picture(DLG_KEYPAD_MAP, "Keypad Map", kKeypadKeys, 156, 108);
    case DLG_KEY_DEFINITION: return definition_template();
    default: return {};
    }
}

// The range check protects key_defs, which the dialog procedure both reads and writes at vk.
int KEYREDEF(ui::Window* owner, int vk, const char* caption) {
    if (vk < 0 || vk >= KEY_DEFS) return 0;
    KeyRedefProc proc(vk, caption);
    // Any result but the 1 that OK gives counts as no change, so the caller does not mark the map
    // as edited.
    return ui::dialog_box(owner, definition_template(), proc) == 1 ? 1 : 0;
}

int REMAPMAINKB(ui::Window* owner) {
    KeymapProc proc(kMainKeys, std::size(kMainKeys));
    return ui::dialog_box(owner, keymap_dialog_template(DLG_KEYBOARD_MAP), proc);
}

// The keypad's Enter has entry 208 here while the main keyboard's uses 13, so the two can be
// defined separately.
int REMAPKEYPADS(ui::Window* owner) {
    KeymapProc proc(kKeypadKeys, std::size(kKeypadKeys));
    return ui::dialog_box(owner, keymap_dialog_template(DLG_KEYPAD_MAP), proc);
}
