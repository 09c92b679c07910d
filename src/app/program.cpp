#include "app/program.h"

#include "app/resources.h"
#include "config/settings.h"
#include "platform/ui.h"

namespace app {

namespace {

// The main window until the terminal takes it over: blank, and the program
// ends when it is closed.
class MainWindow : public ui::WindowHandler {
public:
    void on_paint(ui::Window* w, const ui::PaintInfo& p) override { gdi::fill_rect(*ui::dc(w), p.update, gdi::rgb(255, 255, 255)); }
    void on_command(ui::Window* w, int id) override {
        if (id == CMD_EXIT) ui::post_close(w);
    }
    void on_destroy(ui::Window*) override { ui::post_quit(0); }
};

}  // namespace

int program_main(int argc, char** argv) {
    ui::init(argc, argv);
    read_settings();
    static MainWindow handler;
    ui::WindowOptions opt;
    opt.class_name = load_string(IDS_CLASS, 10);
    opt.caption = load_string(IDS_CAPTION, 30);
    opt.menu = load_menu(MENU_MAIN);
    opt.accelerators = load_accelerators(ACCEL_MAIN);
    ui::Window* w = ui::create_window(&handler, opt);
    if (!w) return 0;
    ui::show_window(w, ui::SizeKind::Restored);
    ui::update_window(w);
    return ui::run_message_loop();
}

}  // namespace app
