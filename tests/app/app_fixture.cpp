#include "app_fixture.h"

#include "display/display.h"

namespace apptest {

ui::Point AppTest::cell_point(int row, int col) {
    const int w = col_width(), h = row_height();
    return {col * w + w / 2, row * h + h / 2};
}

void AppTest::drag(ui::Point from, ui::Point to, int button, int extra_keys) {
    const bool left = button == ui::MK_LBUTTON;
    int step = 0;
    int id = 0;
    id = ui::set_timer_proc(5, [&] {
        const ui::Point half{(from.x + to.x) / 2, (from.y + to.y) / 2};
        if (step == 0)
            ui::test::user_mouse(w, ui::MouseEvent::Move, half, button | extra_keys);
        else if (step == 1)
            ui::test::user_mouse(w, ui::MouseEvent::Move, to, button | extra_keys);
        else if (step == 2) {
            ui::test::user_mouse(w, left ? ui::MouseEvent::LButtonUp : ui::MouseEvent::RButtonUp, to, extra_keys);
            ui::kill_timer_proc(id);
        }
        ++step;
    });
    ui::test::user_mouse(w, left ? ui::MouseEvent::LButtonDown : ui::MouseEvent::RButtonDown, from, extra_keys);
    // A press that starts no loop of its own: the timer still ends the gesture.
    wait_for([&] { return step > 2; });
}

}  // namespace apptest
