// Screen images: what the window shows, written as text with line-drawing
// characters in plain ASCII so that any editor or printer shows the frame.
#include "app/screen_image.h"

#include <cstdio>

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
        std::string name = dlg.text(ID_FILENAME_EDIT).substr(0, IMAGE_NAME_MAX);
        if (name.empty()) {
            dlg.end(0);
            return;
        }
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
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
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
