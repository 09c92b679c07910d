// The main window: client geometry, painting into the backing image,
// scrolling, the caret, keys, scroll bars and the menu.
#include <gtest/gtest.h>

#include "app/program.h"
#include "platform/testmode.h"
#include "platform/ui.h"

namespace {

using namespace ui;

// A 4x6 font whose every glyph is a full block, except ' ' (blank).
gdi::FontHandle block_font() {
    auto f = std::make_shared<gdi::Font>();
    f->face = "test";
    f->width = 4;
    f->height = 6;
    f->ascent = 4;
    for (int c = 33; c < 256; ++c) f->glyphs[c] = std::vector<std::uint64_t>(6, 0xF);
    return f;
}

struct Handler : WindowHandler {
    std::vector<PaintInfo> paints;
    std::vector<std::string> log;
    std::vector<KeyEvent> keys;
    int init_menus = 0;
    bool gray_copy = false;
    void on_paint(Window* w, const PaintInfo& p) override {
        paints.push_back(p);
        gdi::fill_rect(*dc(w), p.update, gdi::rgb(0, 0, 255));
    }
    void on_size(Window*, SizeKind k, int cw, int ch) override {
        log.push_back("size " + std::to_string(static_cast<int>(k)) + " " + std::to_string(cw) + "x" + std::to_string(ch));
    }
    void on_key_down(Window* w, const KeyEvent& k) override {
        keys.push_back(k);
        log.push_back("key " + std::to_string(k.vk));
        translate_message(w, k);
    }
    void on_sys_key_down(Window*, const KeyEvent& k) override { log.push_back("syskey " + std::to_string(k.vk) + (k.alt ? " alt" : "")); }
    void on_char(Window*, int ch, const KeyEvent&) override { log.push_back("char " + std::to_string(ch)); }
    void on_command(Window*, int id) override { log.push_back("command " + std::to_string(id)); }
    void on_init_menu(Window* w) override {
        ++init_menus;
        menu_enable(w, 2000, !gray_copy);
    }
    void on_scroll(Window*, Bar b, int code, int pos) override {
        log.push_back(std::string(b == Bar::Vertical ? "v " : "h ") + std::to_string(code) + " " + std::to_string(pos));
    }
    void on_mouse(Window*, const MouseEvent& m) override {
        log.push_back("mouse " + std::to_string(m.kind) + " " + std::to_string(m.pos.x) + "," + std::to_string(m.pos.y) + " " +
                      std::to_string(m.keys));
    }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::reset_program();
        WindowOptions o;
        o.class_name = "nrk";
        o.caption = "Norlek";
        o.menu = {{0, "&Edit", false, false, {{2000, "&Copy\tCtrl+Ins", false, false, {}}, {2010, "&Paste\tShift+Ins", true, false, {}}}},
                  {0, "&Transfer", false, false, {{5100, "Download &Confirm", false, true, {}}}}};
        o.accelerators = {{VK_INSERT, false, true, false, 2000}, {VK_INSERT, true, false, false, 2010}};
        w = create_window(&h, o);
        ASSERT_NE(w, nullptr);
        set_window_pos(w, 10, 10, 400, 300);
        pump_for(10);
        h.paints.clear();
        h.log.clear();
    }
    void TearDown() override { destroy_window(w); }
    std::uint32_t pixel(int x, int y) { return dc(w)->image().at(x, y); }
    Handler h;
    Window* w = nullptr;
};

TEST_F(WindowTest, ClientAreaIsTheOuterSizeLessTheMetrics) {
    set_window_pos(w, 20, 30, 500, 400);
    int cw = 500 - 2 * system_metric(SM_CXFRAME) - system_metric(SM_CXVSCROLL);
    int ch = 400 - system_metric(SM_CYCAPTION) - system_metric(SM_CYMENU) - system_metric(SM_CYHSCROLL) - 2 * system_metric(SM_CYFRAME);
    EXPECT_EQ(client_rect(w), (Rect{0, 0, cw, ch}));
    EXPECT_EQ(window_rect(w), (Rect{20, 30, 520, 430}));
    EXPECT_EQ(h.log, std::vector<std::string>{"size 0 " + std::to_string(cw) + "x" + std::to_string(ch)});
    EXPECT_EQ(dc(w)->image().width, cw);
    // A bar whose range is empty goes away and the client area grows.
    set_scroll_range(w, Bar::Horizontal, 0, 0);
    EXPECT_EQ(client_rect(w).bottom, ch + system_metric(SM_CYHSCROLL));
}

TEST_F(WindowTest, InvalidAreasArePaintedAfterOtherMessagesAndUpdateNowPaintsAtOnce) {
    Rect r{10, 10, 20, 20};
    invalidate(w, &r, false);
    Rect r2{30, 5, 40, 12};
    invalidate(w, &r2, true);
    post_command(w, 1);
    EXPECT_TRUE(h.paints.empty());
    pump_once();
    ASSERT_EQ(h.paints.size(), 1u);
    EXPECT_EQ(h.log.front(), "command 1");  // posted before, delivered before the paint
    EXPECT_EQ(h.paints[0].update, (Rect{10, 5, 40, 20}));
    EXPECT_TRUE(h.paints[0].erase);
    EXPECT_EQ(pixel(15, 15), 0x0000FFu);  // blue, as 0x00RRGGBB

    invalidate(w, nullptr, false);
    validate(w, client_rect(w));
    update_window(w);
    pump_once();
    EXPECT_EQ(h.paints.size(), 1u);  // nothing left to paint
    invalidate(w, &r, false);
    update_window(w);
    EXPECT_EQ(h.paints.size(), 2u);
    EXPECT_FALSE(h.paints[1].erase);
}

TEST_F(WindowTest, TextFillInvertAndScrollChangeTheBackingImage) {
    gdi::DC& d = *dc(w);
    gdi::fill_rect(d, client_rect(w), gdi::rgb(255, 255, 255));
    d.select_font(block_font());
    d.set_text_colour(gdi::rgb(255, 0, 0));
    const std::uint8_t text[] = {'A', ' ', 'B'};
    gdi::text_out(d, 8, 12, text, 3);
    EXPECT_EQ(pixel(8, 12), 0xFF0000u);
    EXPECT_EQ(pixel(11, 17), 0xFF0000u);
    EXPECT_EQ(pixel(12, 12), 0xFFFFFFu);  // the blank cell
    EXPECT_EQ(pixel(16, 12), 0xFF0000u);
    EXPECT_EQ(pixel(8, 18), 0xFFFFFFu);   // below the cell

    // Clipped to the rectangle given.
    Rect clip{0, 30, 10, 40};
    gdi::draw_text(d, clip, text, 3, true);
    EXPECT_EQ(pixel(0, 34), 0xFF0000u);   // bottom-aligned: rows 34..39
    EXPECT_EQ(pixel(0, 33), 0xFFFFFFu);
    EXPECT_EQ(pixel(9, 34), 0xFF0000u);   // the third cell, cut at the clip's edge
    EXPECT_EQ(pixel(10, 34), 0xFFFFFFu);

    // An underlined copy of the font draws a line in the blank cell too.
    d.select_font(gdi::with_underline(d.font(), true));
    gdi::text_out(d, 40, 12, text, 3);
    EXPECT_EQ(pixel(44, 12 + 5), 0xFF0000u);
    EXPECT_EQ(pixel(44, 12), 0xFFFFFFu);

    gdi::invert_rect(d, {8, 12, 9, 13});
    EXPECT_EQ(pixel(8, 12), 0x00FFFFu);

    // Scrolling up by one cell row moves the pixels and invalidates the band uncovered.
    h.paints.clear();
    Rect band{0, 6, 100, 60};
    scroll_window(w, 0, -6, &band);
    EXPECT_EQ(pixel(9, 6), 0xFF0000u);    // was at (9, 12)
    EXPECT_EQ(pixel(8, 6), 0x00FFFFu);
    EXPECT_EQ(pixel(9, 0), 0xFFFFFFu);    // outside the band: untouched
    pump_once();
    ASSERT_EQ(h.paints.size(), 1u);
    EXPECT_EQ(h.paints[0].update, (Rect{0, 54, 100, 60}));
}

TEST_F(WindowTest, CaretHasAHideCountAndIsNotDrawnIntoTheImage) {
    gdi::fill_rect(*dc(w), client_rect(w), gdi::rgb(255, 255, 255));
    create_caret(w, 8, 2);
    EXPECT_FALSE(caret_visible());  // created hidden
    set_caret_pos(16, 30);
    show_caret(w);
    EXPECT_TRUE(caret_visible());
    hide_caret(w);
    hide_caret(w);
    show_caret(w);
    EXPECT_FALSE(caret_visible());  // one hide still outstanding
    show_caret(w);
    EXPECT_TRUE(caret_visible());
    EXPECT_EQ(caret_pos(), (Point{16, 30}));
    pump_for(20);
    EXPECT_EQ(pixel(16, 30), 0xFFFFFFu);
    gdi::Image shown = test::grab_client(w);
    EXPECT_EQ(shown.at(16, 30), 0x000000u);  // inverted on screen only
    EXPECT_EQ(shown.at(16, 32), 0xFFFFFFu);
    destroy_caret();
    EXPECT_FALSE(caret_visible());
}

TEST_F(WindowTest, KeysCarryVirtualKeyScanCodeAndCharacters) {
    test::user_key(w, 'A');
    test::user_key(w, 'A', test::SHIFT);
    test::user_key(w, VK_UP);
    test::user_key(w, 'X', test::ALT);
    test::user_key(w, VK_F10);
    pump_once();
    EXPECT_EQ(h.log, (std::vector<std::string>{"key 65", "key 65", "key 38", "syskey 88 alt", "syskey 121", "char 97",
                                                 "char 65"}));
    ASSERT_EQ(h.keys.size(), 3u);
    EXPECT_EQ(h.keys[0].scan, 0x1E);
    EXPECT_FALSE(h.keys[0].extended);
    EXPECT_EQ(h.keys[2].scan, 0x48);
    EXPECT_TRUE(h.keys[2].extended);
    EXPECT_EQ(h.keys[2].key_data() >> 16 & 0x1FF, 0x148u);
    h.keys.clear();
    test::user_key_down(w, VK_NUMPAD0 + 5);
    test::user_key_down(w, VK_NUMPAD0 + 5, 0, true);
    ASSERT_EQ(h.keys.size(), 2u);
    EXPECT_EQ(h.keys[0].scan, 0x4C);
    EXPECT_FALSE(h.keys[0].previous_down);
    EXPECT_TRUE(h.keys[1].previous_down);
    test::user_key_down(w, VK_SHIFT, test::SHIFT);
    EXPECT_TRUE(key_down(VK_SHIFT));
    test::user_key_up(w, VK_SHIFT);
    EXPECT_FALSE(key_down(VK_SHIFT));
}

TEST_F(WindowTest, AcceleratorsGoThroughTheMenuSetUp) {
    test::user_key(w, VK_INSERT, test::CTRL);
    EXPECT_EQ(h.init_menus, 1);
    EXPECT_EQ(h.log, std::vector<std::string>{"command 2000"});
    h.gray_copy = true;
    test::user_key(w, VK_INSERT, test::CTRL);  // grayed by the set-up: swallowed
    test::user_key(w, VK_INSERT, test::SHIFT); // grayed in the menu: swallowed
    EXPECT_EQ(h.log, std::vector<std::string>{"command 2000"});
    menu_enable(w, 2010, true);
    test::user_key(w, VK_INSERT, test::SHIFT);
    EXPECT_EQ(h.log.back(), "command 2010");
}

TEST_F(WindowTest, MenuItemsAreEnabledCheckedAndChosen) {
    EXPECT_TRUE(menu_checked(w, 5100));
    EXPECT_FALSE(menu_enabled(w, 2010));
    menu_check(w, 5100, false);
    EXPECT_FALSE(menu_checked(w, 5100));
    EXPECT_TRUE(test::user_menu(w, 5100));
    EXPECT_FALSE(menu_checked(w, 5100));  // choosing does not set the mark; the program does
    EXPECT_FALSE(test::user_menu(w, 2010));
    EXPECT_EQ(h.log, std::vector<std::string>{"command 5100"});
}

TEST_F(WindowTest, ScrollBarsReportActionsAndMoveOnlyWhenSet) {
    set_scroll_range(w, Bar::Vertical, 0, 50);
    set_scroll_pos(w, Bar::Vertical, 50);
    test::user_scroll(w, Bar::Vertical, SB_LINEUP);
    test::user_scroll(w, Bar::Vertical, SB_PAGEUP);
    EXPECT_EQ(scroll_pos(w, Bar::Vertical), 50);
    test::user_scroll(w, Bar::Vertical, SB_THUMBPOSITION, 20);
    test::user_scroll(w, Bar::Horizontal, SB_BOTTOM);
    EXPECT_EQ(h.log, (std::vector<std::string>{"v 0 50", "v 8 50", "v 2 50", "v 8 50", "v 5 20", "v 4 20", "v 8 50",
                                               "h 7 0", "h 8 0"}));
    set_scroll_pos(w, Bar::Vertical, 70);
    EXPECT_EQ(scroll_pos(w, Bar::Vertical), 50);  // within the range
    int lo = -1, hi = -1;
    scroll_range(w, Bar::Vertical, lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 50);
}

TEST_F(WindowTest, MouseMessagesCarryPositionAndKeys) {
    test::user_mouse(w, MouseEvent::LButtonDown, {12, 34}, MK_CONTROL);
    test::user_mouse(w, MouseEvent::LButtonUp, {12, 34});
    test::user_mouse(w, MouseEvent::LButtonDblClk, {12, 34});
    ASSERT_GE(h.log.size(), 3u);
    EXPECT_EQ(h.log[0], "mouse 0 12,34 9");
    EXPECT_EQ(h.log[1], "mouse 1 12,34 0");
    EXPECT_EQ(h.log[2], "mouse 0 12,34 1");  // no double clicks for this class
}

TEST(Activation, TheActivatingClickIsToldBeforeTheClickItself) {
    struct H : WindowHandler {
        std::vector<std::string> log;
        void on_activate(Window*, bool active, bool by_click) override {
            log.push_back(std::string(active ? "active" : "inactive") + (by_click ? " by click" : ""));
        }
        void on_mouse(Window*, const MouseEvent& m) override { log.push_back("mouse " + std::to_string(m.kind)); }
    } h;
    Window* w = create_window(&h, {});
    test::user_mouse(w, MouseEvent::LButtonDown, {5, 5});
    test::user_mouse(w, MouseEvent::LButtonDown, {5, 5});
    EXPECT_EQ(h.log, (std::vector<std::string>{"active by click", "mouse 0", "mouse 0"}));
    destroy_window(w);

    // Shown and activated without a click.
    H h2;
    Window* w2 = create_window(&h2, {});
    show_window(w2, SizeKind::Restored);
    pump_for(100);
    EXPECT_EQ(h2.log, std::vector<std::string>{"active"});
    EXPECT_EQ(active_window(), w2);
    destroy_window(w2);
}

TEST(Display, VirtualDisplayAndClipboard) {
    set_virtual_display(640, 480);
    EXPECT_EQ(display().width, 640);
    EXPECT_EQ(system_metric(SM_CYSCREEN), 480);
    set_virtual_display(1024, 768);
    EXPECT_EQ(system_metric(SM_CXSCREEN), 1024);
    struct H : WindowHandler {
        int changes = 0;
        void on_clipboard_changed(Window*) override { ++changes; }
    } h;
    Window* w = create_window(&h, {});
    set_clipboard_text("one\r\ntwo");
    pump_once();
    EXPECT_GE(h.changes, 1);
    destroy_window(w);
    EXPECT_TRUE(clipboard_has_text());
    EXPECT_EQ(clipboard_text(), "one\r\ntwo");
    empty_clipboard();
    EXPECT_FALSE(clipboard_has_text());
}

TEST(Keyboard, NumLockIsSetWhereTheWindowSystemAllows) {
    bool was = numlock_on();
    for (bool on : {true, false, true}) {
        if (!set_numlock(on)) GTEST_SKIP() << "this window system keeps NumLock to itself";
        pump_for(20);
        EXPECT_EQ(numlock_on(), on);
    }
    set_numlock(was);
}

}  // namespace

namespace {

using namespace ui;

TEST(Gdi, ImagesRoundTripThroughPngAndDrawClipped) {
    gdi::Image img;
    img.width = 3;
    img.height = 2;
    img.pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000};
    std::string path = testing::TempDir() + "/nrk-image-test.png";
    ASSERT_TRUE(gdi::save_image(img, path));
    gdi::Image back = gdi::load_image(path);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.pixels, img.pixels);
    EXPECT_EQ(gdi::load_image(path + ".missing").width, 0);
    std::remove(path.c_str());

    gdi::ImageDC dc(4, 4, 0xFFFFFF);
    dc.set_clip({1, 1, 3, 3});
    gdi::draw_image(dc, 0, 0, img, {0, 0, 3, 2});
    EXPECT_EQ(dc.image().at(0, 0), 0xFFFFFFu);  // outside the clip
    EXPECT_EQ(dc.image().at(1, 1), 0xFFFFFFu);  // img (1, 1)
    EXPECT_EQ(dc.image().at(2, 1), 0x000000u);
    EXPECT_EQ(dc.image().at(1, 0), 0xFFFFFFu);
}

}  // namespace
