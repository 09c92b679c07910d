// Repainting from the line store, read back from the window's pixels: colours,
// reverse cells, bold, underline, blinking, double-size lines, history and the
// caret.
#include <gtest/gtest.h>

#include "display/window.h"

namespace display_test {
namespace {

// Checks what the terminal paints by reading pixels back from its window. Tests feed text and
// control sequences, or write cells straight into the line store, and then compare pixels with a
// reference image made by drawn, with colour counts, or with an earlier reading. Many check the
// same cells twice, as feed draws them and as repaint_all rebuilds them from the store, because
// both routes must give the same picture. CellColours builds on the same fixture for characters
// that carry their own colours. The last tests cover what surrounds the text: the drawing context,
// the selection hook, other character sets and the caret.
class Paint : public TerminalWindow {
protected:
    // The pixel figures below rest on this display size: the cell is 11x20 with the normal font,
    // and a double-width one is 22 wide.
    void SetUp() override { open(1024, 768); }

    // The pixels a string leaves when drawn with font f in colour c on white,
    // at the origin of an image of the window's size.
    std::vector<gdi::Colour> drawn(const gdi::FontHandle& f, const std::string& s, const ui::Rect& r, gdi::Colour c = BLACK) {
        const ui::Rect client = ui::client_rect(w);
        // As large as the client area, so that a rectangle of the window can be read at the same
        // place in the image.
        gdi::ImageDC img(client.right, client.bottom);
        img.select_font(f);
        img.set_text_colour(c);
        gdi::text_out(img, 0, 0, reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<int>(s.size()));
        std::vector<gdi::Colour> out;
        // Row by row from the top, the order in which the result is compared with what pixels
        // returns. Since the text starts at the origin, r is a place in the image and not where
        // the text stands in the window.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const std::uint32_t p = img.image().at(x, y);
                // The image has red in the highest of its three bytes, whereas a Colour has it in
                // the lowest, so the value is taken apart and put together again.
                out.push_back(gdi::rgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
            }
        return out;
    }
    // True when a cell shows nothing but colour c.
    bool cell_is(int row, int col, gdi::Colour c) {
        const ui::Rect r = cell_rect(row, col);
        // A normal cell has 11 * 20 = 220 pixels, and a single one in another colour makes this
        // false.
        return count(r, c) == r.width() * r.height();
    }
};

TEST_F(Paint, TheWindowIsSizedForTheScreenInWholeCells) {
    EXPECT_EQ(ui::client_rect(w), (ui::Rect{0, 0, 80 * 11, 24 * 20}));
    EXPECT_EQ(term.view_rows, 24);
    EXPECT_EQ(term.view_cols, 80);
}

TEST_F(Paint, TextDrawnAtOnceAndRepaintedLooksTheSame) {
    // Bold among them: drawn at once in the bold face, as the repaint draws it.
    feed("Hello, \x1b[1mbold\x1b[m \x1b[4munder\x1b[m \x1b[7mreverse\x1b[m \x1b[1;4mBU\x1b[1;7mBR\x1b[m\r\n"
         "\x1b(0lqqk\x1b[1mqq\x1b(B end\x1b[m");
    // 40 columns by 2 rows: the first line takes 30 columns, so the band includes blank cells
    // after it. "BR" is underlined too, as no reset comes between it and "BU".
    const ui::Rect band{0, 0, 40 * 11, 2 * 20};
    const std::vector<gdi::Colour> at_once = pixels(band);
    // Wipes the window but not the line store. Without this, a repaint that drew nothing would
    // leave the old pixels in place and pass.
    fill_window_rect(w, ui::client_rect(w), WHITE);
    repaint_all();
    EXPECT_EQ(pixels(band), at_once);
    // "Hello, " fills columns 0 to 6, so column 7 is the bold b. The reference is read at cell 0,0
    // because drawn puts its text at the origin.
    EXPECT_NE(pixels(cell_rect(0, 7)), drawn(display.fonts.vtascii_normal, "b", cell_rect(0, 0)))
        << "the bold cells are not in the plain face";
}

TEST_F(Paint, AReverseCellIsFilledWithTheForegroundColour) {
    feed("a\x1b[7mX\x1b[m");
    // The first pass sees what feed drew; the repaint at the end of the body prepares the second
    // pass, which repeats the checks on it.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "repainted" : "drawn at once");
        const ui::Rect cell = cell_rect(0, 1);
        // The top-left corner stands for the cell's background, as the letter does not reach it.
        EXPECT_EQ(pixel(cell.left, cell.top), BLACK);
        EXPECT_GT(count(cell, WHITE), 10) << "the letter in the background colour";
        EXPECT_EQ(count(cell_rect(0, 2), BLACK), 0);
        repaint_all();
    }
}

TEST_F(Paint, AReverseBoldCellTakesTheBoldColourWhenOneIsSet) {
    display.bold_colour = RED;
    // The colour counts only while this flag is set; the next test covers bold text without it.
    display.bold_colour_set = 1;
    feed("\x1b[1;7mB\x1b[m\x1b[7mN\x1b[m\x1b[1mb");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "repainted" : "drawn at once");
        // Only the cell that is both bold and reverse is filled with red; the plain reverse N
        // beside it keeps the foreground colour.
        EXPECT_EQ(pixel(cell_rect(0, 0).left, 0), RED);
        EXPECT_EQ(pixel(cell_rect(0, 1).left, 0), BLACK);
        EXPECT_GT(count(cell_rect(0, 2), RED), 10) << "bold text in the bold colour";
        EXPECT_EQ(count(cell_rect(0, 2), BLACK), 0);
        repaint_all();
    }
}

TEST_F(Paint, BoldWithoutABoldColourIsTheForegroundColourInTheBoldFace) {
    feed("\x1b[1mM");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "repainted" : "drawn at once");
        EXPECT_EQ(pixels(cell_rect(0, 0)), drawn(display.fonts.vtascii_bold, "M", cell_rect(0, 0)));
        // Guards the check above: if both faces drew M alike, a match with the bold one would say
        // nothing.
        EXPECT_NE(pixels(cell_rect(0, 0)), drawn(display.fonts.vtascii_normal, "M", cell_rect(0, 0)));
        repaint_all();
    }
}

TEST_F(Paint, ColourSequenceRecoloursTheWholeScreenAtTheNextRepaint) {
    feed("Black text\r\n\x1b[7mreverse\x1b[m");
    const ui::Rect rows{0, 0, 12 * 11, 2 * 20};
    EXPECT_GT(count(rows, BLACK), 50);
    // With no colours per character switched on, this changes the foreground of the whole screen,
    // including text written before it.
    feed("\x1b[31m");
    EXPECT_GT(count(rows, BLACK), 50) << "what is drawn keeps its colour until repainted";
    repaint_all();
    EXPECT_EQ(count(rows, BLACK), 0);
    EXPECT_GT(count({0, 0, 10 * 11, 20}, RED), 50);
    // Pixel 0,20 is the top-left corner of row 1, as a row is 20 pixels high.
    EXPECT_EQ(pixel(0, 20), RED) << "the reverse cell's background";
}

TEST_F(Paint, ReverseScreenExchangesTheColoursOfEveryCell) {
    feed("A\x1b[7mB");
    feed("\x1b[?5h");
    // The switch to a reverse screen is seen only after the pending paint has been carried out.
    ui::update_window(w);
    EXPECT_EQ(pixel(cell_rect(0, 0).left, 0), BLACK);
    EXPECT_GT(count(cell_rect(0, 0), WHITE), 10);
    EXPECT_EQ(pixel(cell_rect(0, 1).left, 0), WHITE) << "a reverse cell on a reverse screen";
    // A cell that was never written to must change as well, not only those with text.
    EXPECT_EQ(pixel(cell_rect(5, 5).left, cell_rect(5, 5).top), BLACK);
}

TEST_F(Paint, SelectiveEraseShowsTheBackgroundInTheErasedCells) {
    // Row 0: A B, a protected P, C D; row 1: E F.
    feed("AB\x1b[1\"qP\x1b[0\"qCD\r\nEF");
    for (int col = 0; col < 5; ++col) ASSERT_FALSE(cell_is(0, col, WHITE)) << "column " << col << " shows its letter";
    // The cursor goes to column 3, counted from 0, so the selective erase takes C and D and must
    // leave A, B and the protected P alone.
    feed("\x1b[1;4H\x1b[?K");
    EXPECT_FALSE(cell_is(0, 1, WHITE));
    EXPECT_FALSE(cell_is(0, 2, WHITE));
    EXPECT_TRUE(cell_is(0, 3, WHITE));
    EXPECT_TRUE(cell_is(0, 4, WHITE));
    EXPECT_FALSE(cell_is(1, 0, WHITE)) << "another row";
    // This one covers the whole screen wherever the cursor is, so A, B, E and F go as well and
    // only the protected cell keeps its letter.
    feed("\x1b[?2J");
    EXPECT_TRUE(cell_is(0, 0, WHITE));
    EXPECT_TRUE(cell_is(0, 1, WHITE));
    EXPECT_FALSE(cell_is(0, 2, WHITE)) << "the protected letter stays";
    EXPECT_TRUE(cell_is(1, 0, WHITE));
    EXPECT_TRUE(cell_is(1, 1, WHITE));
}

TEST_F(Paint, SelectiveEraseKeepsTheFillOfAReverseCell) {
    // The erase takes the letters but not the cells' attributes: both cells stay filled with
    // black, while the cell after them shows the normal background.
    feed("\x1b[7mAB\x1b[m\x1b[?2J");
    EXPECT_TRUE(cell_is(0, 0, BLACK));
    EXPECT_TRUE(cell_is(0, 1, BLACK));
    EXPECT_TRUE(cell_is(0, 2, WHITE));
}

TEST_F(Paint, SmoothScrollingRightAfterAColumnSwitchLeavesEveryRowInPlace) {
    // Switches to 132 columns and back, turns on smooth scrolling and puts the cursor on row 22,
    // counted from 0, so that the scrolling starts right after the window has changed size twice.
    feed("\x1b[2J\x1b[?3h\x1b[?3l\x1b[?4h\x1b[23;1H");
    // Five lines, each starting with a reverse cell; the last three scroll.
    for (int i = 0; i < 5; ++i) feed("\x1b[7mX\x1b[m line\r\n");
    for (int row = 16; row <= 23; ++row) {
        const ui::Rect cell = cell_rect(row, 0);
        // The first line is written on row 22 and the others on row 23; the line feeds of the last
        // four scroll. The first therefore ends at row 22 - 4 = 18 and the fifth at row 22, with
        // row 23 empty.
        const gdi::Colour want = row >= 18 && row <= 22 ? BLACK : WHITE;
        EXPECT_EQ(pixel(cell.left, cell.top), want) << "top of row " << row;
        // Both the first and the last pixel row of the cell are read, so a row that stopped a few
        // pixels off its place is noticed.
        EXPECT_EQ(pixel(cell.left, cell.bottom - 1), want) << "bottom of row " << row;
    }
}

TEST_F(Paint, UnderliningStaysWithTheCellsNotTheModeInForce) {
    // Underlining is off when the repaint comes, so the line under a and b can only come from what
    // is stored with the cells.
    feed("\x1b[4mab\x1b[24mcd");
    repaint_all();
    // The underline row of the 10x20 face: one below the baseline.
    const int y = display.fonts.vtascii_normal->ascent + 1;
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(count({c * 11, y, (c + 1) * 11, y + 1}, BLACK), 11) << "underlined cell " << c;
    // A letter may leave some ink in this pixel row, so the check is only that the row is not
    // solid across the cell.
    for (int c = 2; c < 4; ++c) EXPECT_LT(count({c * 11, y, (c + 1) * 11, y + 1}, BLACK), 11) << "plain cell " << c;
}

TEST_F(Paint, APartialRepaintTouchesOnlyItsArea) {
    feed("\x1b[7mXXXX");
    // Paint over one cell by hand, then repaint only the cell next to it.
    fill_window_rect(w, cell_rect(0, 0), BLUE);
    fill_window_rect(w, cell_rect(0, 1), BLUE);
    ui::Rect r = cell_rect(0, 1);
    ui::invalidate(w, &r, true);
    ui::update_window(w);
    EXPECT_EQ(pixel(0, 0), BLUE);
    EXPECT_EQ(pixel(r.left, r.top), BLACK);
}

TEST_F(Paint, BlinkingHidesAndShowsOnlyMarkedCells) {
    feed("a\x1b[5mB\x1b[7mR\x1b[m");
    // The mark on the row counts as well as the bit in the cell. The Z written directly into row 2
    // below has the bit, but its row has no mark.
    ASSERT_TRUE(term.line_attr[0] & LINE_HAS_BLINK);
    // A blinking cell in a row never marked does not blink.
    term.row(2)[0] = 'Z' | CELL_BLINK;
    // Writing to the store draws nothing, so the Z appears only with this repaint. The pictures
    // taken next are the reference for the later steps.
    repaint_all();
    const std::vector<gdi::Colour> shown = pixels({0, 0, 3 * 11, 3 * 20});
    const std::vector<gdi::Colour> z = pixels(cell_rect(2, 0));
    ASSERT_GT(count(cell_rect(2, 0), BLACK), 0);

    blink_step(w);  // the first step hides
    EXPECT_GT(count(cell_rect(0, 0), BLACK), 10) << "not blinking";
    EXPECT_EQ(count(cell_rect(0, 1), BLACK), 0) << "hidden";
    // All 11 * 20 = 220 pixels are black: the letter is hidden by leaving it out, not by painting
    // the cell in the screen's background.
    EXPECT_EQ(count(cell_rect(0, 2), BLACK), 11 * 20) << "a hidden reverse cell keeps its fill";
    EXPECT_EQ(pixels(cell_rect(2, 0)), z);

    blink_step(w);  // and the next shows again, painted at once
    EXPECT_EQ(pixels({0, 0, 3 * 11, 3 * 20}), shown);
    blink_step(w);
    EXPECT_EQ(count(cell_rect(0, 1), BLACK), 0);
}

TEST_F(Paint, NothingBlinkingMeansTheNextStepShows) {
    feed("plain");
    blink_step(w);
    // blink_hiding tells what the next step will do. With no blinking cell it is 0, so text that
    // starts to blink later is shown for one step before it is first hidden.
    EXPECT_EQ(display.blink_hiding, 0);
    feed("\x1b[5mX");
    blink_step(w);  // shows (nothing is hidden) and arms the hiding step
    EXPECT_EQ(display.blink_hiding, 1);
    blink_step(w);
    EXPECT_EQ(count(cell_rect(0, 5), BLACK), 0);
}

TEST_F(Paint, ADoubleHeightPairRepaintsAsOneTallLine) {
    feed("\x1b#3AB\r\n\x1b#4AB");
    const ui::Rect two_rows{0, 0, 4 * 11, 2 * 20};
    // Both halves are compared with one drawing in the 22x40 font: two letters take 4 * 11 = 44
    // pixels across and two rows down.
    const std::vector<gdi::Colour> tall = drawn(display.fonts.vtascii_dblhiwide, "AB", two_rows);
    EXPECT_EQ(pixels(two_rows), tall) << "drawn at once";
    fill_window_rect(w, ui::client_rect(w), WHITE);
    repaint_all();
    EXPECT_EQ(pixels(two_rows), tall) << "repainted";
}

TEST_F(Paint, ASingleTopHalfShowsOnlyTheUpperHalves) {
    feed("\x1b#3AB");
    repaint_all();
    // Only the top 20 of the tall font's 40 pixel rows are compared; the lower halves must not
    // spill into row 1.
    const std::vector<gdi::Colour> tall = drawn(display.fonts.vtascii_dblhiwide, "AB", {0, 0, 4 * 11, 20});
    EXPECT_EQ(pixels({0, 0, 4 * 11, 20}), tall);
    EXPECT_EQ(count({0, 20, 4 * 11, 40}, BLACK), 0);
}

TEST_F(Paint, DoubleWidthTextIsTheNormalGlyphsScaledByTwo) {
    feed("\x1b#6Wx");
    repaint_all();
    // Two letters at double width take the room of four normal cells, 44 pixels, with the height
    // unchanged.
    EXPECT_EQ(pixels({0, 0, 4 * 11, 20}), drawn(display.fonts.vtascii_dblwide, "Wx", {0, 0, 4 * 11, 20}));
    const gdi::Font& normal = *display.fonts.vtascii_normal;
    const gdi::Font& wide = *display.fonts.vtascii_dblwide;
    for (int y = 0; y < normal.height; ++y)
        for (int x = 0; x < normal.width; ++x) {
            // Bit 0 is the leftmost pixel, so pixel x of the normal glyph becomes pixels 2x and 2x
            // + 1 of the wide one: pixel 3 gives 6 and 7.
            const bool on = normal.glyphs['W'][y] >> x & 1;
            EXPECT_EQ(on, static_cast<bool>(wide.glyphs['W'][y] >> (2 * x) & 1));
            EXPECT_EQ(on, static_cast<bool>(wide.glyphs['W'][y] >> (2 * x + 1) & 1));
        }
}

// Colours per character: a line in three colours, drawn at once, repainted,
// scrolled into the history and back into view, and kept through a resize.
class CellColours : public Paint {
protected:
    // The colour a cell's glyph is drawn in: the one colour in it that is not
    // the colour of its top-left corner (the cell's background).
    gdi::Colour ink(int row, int col) {
        const ui::Rect r = cell_rect(row, col);
        const gdi::Colour paper = pixel(r.left, r.top);
        // Returning the first differing pixel is enough as long as a glyph is drawn in one flat
        // colour.
        for (gdi::Colour p : pixels(r))
            if (p != paper) return p;
        // A cell without ink gives its background, so the colour checks on a blank white cell fail
        // instead of passing by accident.
        return paper;
    }
    gdi::Colour paper(int row, int col) { return pixel(cell_rect(row, col).left, cell_rect(row, col).top); }
    // Red is the lowest byte of a Colour, then green, then blue: 0x0000FF is pure red.
    static int red(gdi::Colour c) { return c & 0xFF; }
    static int green(gdi::Colour c) { return (c >> 8) & 0xFF; }
    static int blue(gdi::Colour c) { return (c >> 16) & 0xFF; }
    // The factor of two rules out greys, black and white: white gives 255 > 510, which is false,
    // and black gives 0 > 0.
    static bool reddish(gdi::Colour c) { return red(c) > 2 * green(c) && red(c) > 2 * blue(c); }
    static bool greenish(gdi::Colour c) { return green(c) > 2 * red(c) && green(c) > 2 * blue(c); }
    // A fixed margin instead of a factor lets a light blue pass: with red and green at 150 and
    // blue at 255 the margin holds, while 255 > 2 * 150 would not.
    static bool bluish(gdi::Colour c) { return blue(c) > red(c) + 60 && blue(c) > green(c) + 60; }

    // Row `row` shows RED in red on the screen, GREEN in green on blue and
    // BLUE in bold blue, then plain text in the screen's colours.
    void expect_three_colours(int row) {
        // The columns follow the lengths of the words: RED is 0 to 2, GREEN 3 to 7, BLUE 8 to 11,
        // and the plain text starts at 12.
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(reddish(ink(row, c))) << "column " << c;
            EXPECT_EQ(paper(row, c), WHITE) << "column " << c;
        }
        for (int c = 3; c < 8; ++c) {
            EXPECT_TRUE(greenish(ink(row, c))) << "column " << c;
            EXPECT_TRUE(bluish(paper(row, c))) << "column " << c;
        }
        for (int c = 8; c < 12; ++c) {
            EXPECT_TRUE(bluish(ink(row, c))) << "column " << c;
            EXPECT_EQ(paper(row, c), WHITE);
        }
        EXPECT_EQ(ink(row, 12), BLACK) << "after SGR 0, the screen's foreground";
    }
};

TEST_F(CellColours, ALineInThreeColoursAtOnceRepaintedScrolledBackAndResized) {
    // From here on a colour sequence belongs to the characters written after it; without this it
    // would recolour the whole screen.
    term_set_cell_colours(1);
    feed("\x1b[31mRED\x1b[32;44mGREEN\x1b[0;1;34mBLUE\x1b[mplain");
    // 20 columns: the text takes 3 + 5 + 4 + 5 = 17, and three blank cells follow it.
    const ui::Rect line{0, 0, 20 * 11, 20};
    const std::vector<gdi::Colour> at_once = pixels(line);
    expect_three_colours(0);
    EXPECT_NE(ink(0, 8), ink(0, 0)) << "bold blue is not red";

    fill_window_rect(w, ui::client_rect(w), WHITE);
    repaint_all();
    EXPECT_EQ(pixels(line), at_once) << "repainted";

    // Into the history, and shown again from there.
    feed("\x1b[24H\n");
    // Confirms that the line feed on the last row pushed the coloured line off the screen. The
    // mask leaves the character and drops the attribute bits.
    ASSERT_EQ(term.row(0)[0] & 0xFF, ' ');
    // HISTORY_LINES is the position of the live screen, so one less puts the newest history line
    // at the top of the window.
    term_scroll_view(HISTORY_LINES - 1);
    repaint_all();
    EXPECT_EQ(pixels(line), at_once) << "from the history";
    term_scroll_view(HISTORY_LINES);
    repaint_all();
    EXPECT_EQ(count(line, WHITE), line.width() * line.height()) << "the live screen's first row is empty";

    // On the screen while the window grows and shrinks.
    feed("\x1b[H\x1b[31mRED\x1b[32;44mGREEN\x1b[0;1;34mBLUE\x1b[mplain");
    // The stored colours have to move with the text when the number of rows changes, on the way up
    // and on the way down.
    resize_to_rows(w, 30);
    settle();
    repaint_all();
    EXPECT_EQ(pixels(line), at_once) << "30 rows";
    resize_to_rows(w, 24);
    settle();
    repaint_all();
    EXPECT_EQ(pixels(line), at_once) << "24 rows again";
}

TEST_F(CellColours, ReverseSwapsACellsOwnColoursAndSgr0ComesBackToTheScreens) {
    term_set_cell_colours(1);
    // R and N have the same red on green, and only R is reversed, so the two cells must show the
    // colours exchanged. P follows a full reset.
    feed("\x1b[31;42;7mR\x1b[27mN\x1b[0mP");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "repainted" : "drawn at once");
        EXPECT_TRUE(reddish(paper(0, 0))) << "the reverse cell is filled with its foreground";
        EXPECT_TRUE(greenish(ink(0, 0)));
        EXPECT_TRUE(greenish(paper(0, 1)));
        EXPECT_TRUE(reddish(ink(0, 1)));
        EXPECT_EQ(paper(0, 2), WHITE);
        EXPECT_EQ(ink(0, 2), BLACK);
        repaint_all();
    }
    // The colours given to single characters must leave the screen's own pair untouched.
    EXPECT_EQ(display.fg_name, "BLACK");
    EXPECT_EQ(display.bg_name, "WHITE");
}

TEST_F(Paint, HistoryLinesAreSingleWidthWhenScrolledBack) {
    feed("\x1b#6wide\x1b[24H\n");
    // The line feed moved the double-width line into the history, and row 0 no longer has its
    // attribute.
    ASSERT_EQ(term.line_attr[0], 0);
    // Set directly, so the repaint below is what brings the history line into view. It must use
    // the normal font, four cells for four letters.
    term.view_pos = HISTORY_LINES - 1;  // the newest history line at the top
    term.view_top = 0;
    repaint_all();
    EXPECT_EQ(pixels({0, 0, 4 * 11, 20}), drawn(display.fonts.vtascii_normal, "wide", {0, 0, 4 * 11, 20}));
}

TEST_F(Paint, SpecialGraphicsCellsDrawTheirGlyphs) {
    // The same byte q is written twice, as a horizontal line at column 1 and as a letter at column
    // 3, so each cell has to remember its character set.
    feed("\x1b(0lqk\x1b(Bq");
    repaint_all();
    EXPECT_EQ(pixels({0, 0, 3 * 11, 20}), drawn(display.fonts.vtspecl_normal, "lqk", {0, 0, 3 * 11, 20}));
    EXPECT_EQ(pixels(cell_rect(0, 3)), drawn(display.fonts.vtascii_normal, "q", cell_rect(0, 0)));
}

TEST_F(Paint, HorizontalScrollingShiftsTheRepaint) {
    feed("\x1b[7mA");
    // With the view moved by one column, the window's first cell shows column 1, which is blank,
    // and the reverse A lies outside.
    term.view_left = 1;
    repaint_all();
    EXPECT_EQ(count(cell_rect(0, 0), BLACK), 0) << "column 0 is left of the window";
}

TEST_F(Paint, TheDrawingContextIsLeftAsTheEmulatorSetIt) {
    feed("\x1b[7m\x1b(0");
    const gdi::FontHandle before = ui::dc(w)->font();
    // A bold underlined cell makes the repaint select another font than the one in force, so there
    // is something to put back.
    term.row(3)[0] = 'x' | CELL_BOLD | CELL_UNDERLINE;
    repaint_all();
    // Text from the host is drawn with whatever is selected here. If the repaint left its own font
    // or colour behind, the next characters would come out wrong.
    EXPECT_EQ(ui::dc(w)->font(), before);
    EXPECT_EQ(display.selected_font, before);
    EXPECT_EQ(ui::dc(w)->text_colour(), WHITE) << "reverse text colour";
    EXPECT_EQ(display.cur_char_width, 11);
}

TEST_F(Paint, TheSelectionIsShownAgainAfterARepaint) {
    // Static because a lambda without captures can still reach it. It is set to 0 separately since
    // a static keeps its value when the test is run again in the same process.
    static int shown = 0;
    shown = 0;
    display_hooks.show_selection = [](ui::Window*) { ++shown; };
    repaint_all();
    // The hook is shared by the whole process, so it is removed before the check to keep later
    // tests from calling it.
    display_hooks.show_selection = nullptr;
    EXPECT_EQ(shown, 1);
}

TEST_F(Paint, IbmAndAnsiDrawTheirCodePages) {
    term.charset_mode = CHARSET_IBM;
    apply_charset_fonts(w, 1);
    settle();
    feed("\xc9\xcd\xbb\x80");
    repaint_all();
    const int cw = display.cur_char_width, ch = display.cur_line_height;
    EXPECT_EQ(cw, 8);
    EXPECT_EQ(pixels({0, 0, 4 * cw, ch}), drawn(display.fonts.oem_fixed, "\xc9\xcd\xbb\x80", {0, 0, 4 * cw, ch}));
    // The double line runs across the cells without a gap.
    int joined = 0;
    // Counts the pixel rows in which the last column of cell 0 and the first column of cell 1 are
    // both black; the two strokes of the double line give 2.
    for (int y = 0; y < ch; ++y) joined += pixel(cw - 1, y) == BLACK && pixel(cw, y) == BLACK;
    EXPECT_EQ(joined, 2);

    term.charset_mode = CHARSET_ANSI;
    apply_charset_fonts(w, 1);
    settle();
    // The carriage return puts the new bytes at column 0, over the earlier ones, where the first
    // two 8x13 cells are compared.
    feed("\r\x80\xe9");
    repaint_all();
    EXPECT_EQ(pixels({0, 0, 2 * 8, 13}), drawn(display.fonts.ansi_fixed, "\x80\xe9", {0, 0, 2 * 8, 13}));
    EXPECT_GT(count({0, 0, 8, 13}, BLACK), 5) << "the euro sign of Windows-1252";
}

// The caret: size and place follow the cursor's line and the column mode.
TEST_F(Paint, TheCaretFollowsTheCursorsLine) {
    if (!focus()) GTEST_SKIP() << "the window system gives no focus";
    struct Case {
        const char* input;
        ui::Point size, pos;
    } cases[] = {
        {"\x1b[3;5H", {5, 20}, {4 * 11, 2 * 20}},
        {"\x1b[5;3H\x1b#6", {11, 20}, {2 * 22, 4 * 20}},  // double width: half the wide cell
        {"\x1b[7;2H\x1b#3", {11, 20}, {1 * 22, 6 * 20}},  // double height: half the tall cell each way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        feed(c.input);
        // Losing and regaining the focus makes the caret anew, so its size and place are worked
        // out for the line the cursor is on now.
        focus_changed(w, false);
        focus_changed(w, true);
        EXPECT_EQ(ui::caret_size(), c.size);
        EXPECT_EQ(ui::caret_pos(), c.pos);
        EXPECT_TRUE(ui::caret_visible());
    }
    feed("\x1b[?25l");
    focus_changed(w, false);
    focus_changed(w, true);
    EXPECT_FALSE(ui::caret_visible()) << "an invisible cursor shows no caret";
}

TEST_F(Paint, TheCaretIsFullWidthIn132ColumnsAndWithTheSmallFont) {
    if (!focus()) GTEST_SKIP() << "the window system gives no focus";
    feed("\x1b[?3h\x1b[2;3H");
    focus_changed(w, true);
    // The narrow cells are not halved: the caret is the full 7 pixels wide, with the height of the
    // row, 20 here and 11 with the small font.
    EXPECT_EQ(ui::caret_size(), (ui::Point{7, 20}));
    EXPECT_EQ(ui::caret_pos(), (ui::Point{2 * 7, 20}));
    // Back to 80 columns first, so that the second half tests the small font alone and not the
    // wide mode.
    feed("\x1b[?3l");
    set_font_size(w, 1, 1);
    settle();
    feed("\x1b[2;3H");
    focus_changed(w, true);
    EXPECT_EQ(ui::caret_size(), (ui::Point{7, 11}));
    EXPECT_EQ(ui::caret_pos(), (ui::Point{2 * 7, 11}));
}

}  // namespace
}  // namespace display_test
