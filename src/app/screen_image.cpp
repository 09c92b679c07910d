// Screen images: what the window shows, written as text with line-drawing
// characters in plain ASCII so that any editor or printer shows the frame.
#include "app/screen_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/shell.h"
#include "config/session.h"
#include "platform/dialog.h"
#include "platform/dosfile.h"
#include "platform/ui.h"
#include "term/term.h"

namespace {

constexpr int ID_FILENAME_EDIT = 2303;
constexpr int IMAGE_NAME_MAX = 62;

char image_char(cell c) {
    const unsigned char ch = static_cast<unsigned char>(c & 0xFF);
    if ((c & CELL_GRAPHICS) && ch >= 'j' && ch <= 'x') {
        switch (ch) {
        case 'o': case 'p': case 'q': case 'r': case 's': return '-';   // horizontal scan lines
        case 'x': return '|';                                            // vertical line
        case 'j': case 'k': case 'l': case 'm': case 'n':
        case 't': case 'u': case 'v': case 'w': return '+';              // corners and tees
        default: break;
        }
    }
    return ch <= 0x20 ? ' ' : static_cast<char>(ch);
}

class ScrCapture : public ui::DialogProc {
public:
    bool on_init(ui::Dialog& dlg) override {
        dlg.set_caption("Save Screen Image");
        dlg.set_text(ID_FILENAME_EDIT, make_numbered_name('S'));
        return true;
    }

    void on_command(ui::Dialog& dlg, int id, int) override {
        if (id == ui::IDCANCEL) {
            dlg.end(0);
            return;
        }
        if (id != ui::IDOK) return;
        std::string name = dlg.text(ID_FILENAME_EDIT);
        if (name.empty()) {
            dlg.end(0);
            return;
        }
        // Cut short, the name could be another file's, written over without
        // a question: a longer one is refused and can be changed.
        if (name.size() > static_cast<std::size_t>(IMAGE_NAME_MAX)) {
            ui::message_box(dlg.window(), "File Name Too Long! (62 characters at most)", "NRK", ui::MB_ICONEXCLAMATION);
            dlg.set_focus(ID_FILENAME_EDIT);
            return;
        }
        const bool existed = dosfile::exists(name);
        // A new image replaces an older file of that name whole.
        std::FILE* f = dosfile::open(name, "wb");
        if (!f) {
            ui::message_box(dlg.window(), "File Not Opened", "NRK", ui::MB_ICONEXCLAMATION);
            dlg.end(0);
            return;
        }
        dlg.enable(ui::IDOK, false);
        dlg.enable(ui::IDCANCEL, false);
        const std::string text = screen_image_text();
        errno = 0;
        bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        int err = errno;
        if (std::fclose(f) != 0 && written) {
            written = false;
            err = errno;
        }
        if (!written) {
            // Part of an image is no image: a file made for it goes again.
            if (!existed) dosfile::remove(name);
            ui::message_box(dlg.window(),
                            "Error writing to " + name + (err ? std::string(" (") + std::strerror(err) + ")" : ""),
                            "NRK", ui::MB_ICONEXCLAMATION);
            dlg.end(0);
            return;
        }
        dlg.end(1);
    }
};

}  // namespace

std::string screen_image_text() {
    const int width = term.wide_mode ? 132 : 80;
    std::string out;
    for (int i = 0; i < term.screen_rows; ++i) {
        const int line = term.view_pos + i;
        if (line < 0 || line >= LINE_STORE_LINES) break;
        const cell* cells = term.line_store[line];
        for (int c = 0; c < width; ++c) out.push_back(image_char(cells[c]));
        out += "\r\n";
    }
    return out;
}

int SCRCAPTURE(ui::Window* owner) {
    ScrCapture proc;
    return ui::dialog_box(owner, file_name_dialog_template(), proc);
}

void cmd_screen_image(ui::Window* hwnd) {
    stop_poll_timer(hwnd);
    SCRCAPTURE(hwnd);
    start_poll_timer(hwnd);
}
