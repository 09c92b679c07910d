// Screen images: the bytes of the file, and the dialog that names it.
#include <filesystem>

#include "app/screen_image.h"
#include "config/session_fixture.h"

namespace {

// Checks the text made from the terminal rows in view, and the dialog that asks for a file name
// and writes that text. Tests fill the screen through term_input or by storing cells directly,
// then compare screen_image_text with rows built by pad, or drive the dialog and read the file
// back. The dialog's driver has to be registered before the command runs, because the dialog has
// opened and closed again by the time the command returns.
constexpr int FILE_NAME = 2303;

class ImageTest : public SessionTest {
protected:
    // Takes the string by value because term_input wants a writable buffer and may change the
    // bytes in place.
    void feed(std::string s) { term_input(nullptr, reinterpret_cast<std::uint8_t*>(s.data()), static_cast<int>(s.size())); }

    // Runs the dialog: looks at it, then types `name` (unless null) and presses Ok.
    void save(const char* name) {
        ui::test::drive_dialog(110, [this, name](ui::Dialog& d) {
            // Read before anything is typed, so `shown` is the name the dialog offered by itself.
            shown = d.text(FILE_NAME);
            caption = ui::title(d.window());
            if (name) d.user_type(FILE_NAME, name);
            d.user_click(ui::IDOK);
        });
        SCRCAPTURE(nullptr);
    }
    // Gives one row as the image has it: pad("hello", 80) is 82 characters, 75 of them blanks and
    // the last two CR LF.
    static std::string pad(std::string s, int width) {
        s.resize(static_cast<std::size_t>(width), ' ');
        return s + "\r\n";
    }

    std::string shown, caption;
};

TEST_F(ImageTest, EveryRowOfTheScreenWithLineDrawingInPlainText) {
    // ESC ( 0 turns line drawing on and ESC ( B turns it off, so the letters of the fourth row
    // must stay letters.
    feed("\x1b(0lqqqk\r\nx ` x\r\nmqwqj\x1b(B\r\nlqqk x\r\n");
    // Cells the host cannot write directly: controls and bytes from 0x80.
    cell* r4 = term.row(4);
    // Codes 0x00 and 0x01 come out as blanks, attributes are dropped, and bytes from 0x7F up are
    // kept as they are.
    r4[0] = 0x01;
    r4[1] = 0x00;
    r4[2] = 'A' | CELL_BOLD | CELL_REVERSE;
    r4[3] = 0xE9;
    r4[4] = 0xFF;
    r4[5] = 0x7F;
    r4[79] = '!';
    // Every special-graphics letter from j to x, and the ones around them.
    const std::string letters = "ijklmnopqrstuvwxy";
    for (std::size_t i = 0; i < letters.size(); ++i) term.row(5)[i] = static_cast<cell>(letters[i]) | CELL_GRAPHICS;

    std::string want;
    want += pad("+---+", 80);
    want += pad("| ` |", 80);
    want += pad("+-+-+", 80);
    want += pad("lqqk x", 80) ;
    // pad adds CR LF after column 78; substr cuts it off again so that the "!" lands in the last
    // column.
    want += pad(std::string("  A\xe9\xff\x7f"), 79).substr(0, 79) + "!\r\n";
    // j to n and t to w become "+", o to s become "-", x becomes "|"; i and y keep their letters
    // though they carry the graphics flag.
    want += pad("i+++++-----++++|y", 80);
    for (int r = 6; r < 24; ++r) want += pad("", 80);
    EXPECT_EQ(screen_image_text(), want);
}

TEST_F(ImageTest, WideModeWritesOneHundredThirtyTwoColumns) {
    start_headless_terminal(24, true, LEVEL_VT200);
    term.row(0)[131] = 'Z';
    term.row(0)[132] = 'Q';  // beyond the screen: not written
    std::string text = screen_image_text();
    // 134 is 132 columns plus CR LF.
    ASSERT_EQ(text.size(), 24u * 134u);
    EXPECT_EQ(text.substr(0, 134), std::string(131, ' ') + "Z\r\n");
    EXPECT_EQ(text.substr(134, 134), std::string(132, ' ') + "\r\n") << "trailing blanks are written";
}

TEST_F(ImageTest, TheViewInTheHistoryIsWhatIsWritten) {
    for (int i = 0; i < 40; ++i) feed("line " + std::to_string(i) + "\r\n");
    // Lines 0..16 went into the history (the cursor sits on screen row 23).
    term.view_pos = 50 - 3;
    std::string text = screen_image_text();
    ASSERT_EQ(text.size(), 24u * 82u);
    EXPECT_EQ(text.substr(0, 82), pad("line 14", 80));
    EXPECT_EQ(text.substr(3 * 82, 82), pad("line 17", 80));
}

TEST_F(ImageTest, LinesPastTheEndOfTheStoreAreNotWritten) {
    start_headless_terminal(60, false, LEVEL_VT200);
    term.view_pos = 70;  // a window shorter than the screen, scrolled to its bottom
    // The store has 50 history lines and 60 screen rows, 110 in all; a view starting at 70 leaves
    // 40 to write.
    EXPECT_EQ(screen_image_text().size(), 40u * 82u);
}

TEST_F(ImageTest, DialogOffersTheNextFreeNameAndWritesTheImage) {
    session.session_file = "WORK.VT";
    dir.write("WORK.S00", "");
    feed("hello");
    save(nullptr);
    EXPECT_EQ(caption, "Save Screen Image");
    EXPECT_EQ(shown, "WORK.S01");
    ASSERT_TRUE(std::filesystem::exists(dir / "WORK.S01"));
    EXPECT_EQ(read_file(dir / "WORK.S01"), screen_image_text());
    EXPECT_EQ(read_file(dir / "WORK.S01").substr(0, 82), pad("hello", 80));
    EXPECT_TRUE(ui::test::boxes().empty());
}

TEST_F(ImageTest, AnOlderLongerFileIsReplacedWhole) {
    // The old content is longer than the 24 * 82 = 1968 bytes of the image, so a file written over
    // without truncation would keep a tail of x's.
    dir.write("shot.txt", std::string(10000, 'x'));
    save("shot.txt");
    EXPECT_EQ(read_file(dir / "shot.txt"), screen_image_text());
}

TEST_F(ImageTest, WithAllNamesTakenTheNameIsEmptyAndOkWritesNothing) {
    for (int i = 0; i < 100; ++i) dir.write("NORLEK.S" + std::string(i < 10 ? "0" : "") + std::to_string(i), "");
    // Counting directory entries catches a file created under any name at all.
    const auto before = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    save(nullptr);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), before);
    EXPECT_TRUE(ui::test::boxes().empty());
}

TEST_F(ImageTest, AFileThatCannotBeCreatedIsReported) {
    save("nodir/shot.txt");
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "File Not Opened");
    EXPECT_EQ(ui::test::boxes()[0].caption, "NRK");
    EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONEXCLAMATION);
}

TEST_F(ImageTest, ANameLongerThanTheFieldIsRefusedNotCutIntoAnotherFilesName) {
    const std::string kept = std::string(62, 'k');
    dir.write(kept, "someone else's file");
    // Cut to 62 characters, this name would be exactly `kept`, and the image would overwrite that
    // file.
    const std::string longer = kept + ".S00";
    ui::test::drive_dialog(110, [&](ui::Dialog& d) {
        d.user_type(FILE_NAME, longer);
        d.user_click(ui::IDOK);
        // The dialog stays for a shorter name.
        d.user_click(ui::IDCANCEL);
    });
    EXPECT_EQ(SCRCAPTURE(nullptr), 0);
    EXPECT_EQ(read_file(dir / kept), "someone else's file");
    EXPECT_FALSE(std::filesystem::exists(dir / longer));
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "File Name Too Long! (62 characters at most)");
    EXPECT_EQ(ui::test::boxes()[0].caption, "NRK");

    // Sixty-two characters are a name like any other.
    ui::test::clear_boxes();
    save(kept.c_str());
    EXPECT_EQ(read_file(dir / kept), screen_image_text());
    EXPECT_TRUE(ui::test::boxes().empty());
}

TEST_F(ImageTest, CancelWritesNothing) {
    ui::test::drive_dialog(110, [](ui::Dialog& d) { d.user_click(ui::IDCANCEL); });
    cmd_screen_image(nullptr);
    // Shows that the dialog did open, once; otherwise the absent file would prove nothing.
    EXPECT_EQ(ui::test::dialogs_opened(), std::vector<int>{110});
    EXPECT_FALSE(std::filesystem::exists(dir / "NORLEK.S00"));
}

}  // namespace
