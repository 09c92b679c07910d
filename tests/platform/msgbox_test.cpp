// Message boxes in test mode: recorded, answered by script or by their first button.
#include <gtest/gtest.h>

#include "platform/testmode.h"
#include "platform/ui.h"

namespace {

TEST(MessageBox, ScriptedAnswersAreTakenInOrderAndEveryBoxIsRecorded) {
    ui::test::reset();
    ui::test::answer_boxes({ui::IDNO, ui::IDCANCEL});
    EXPECT_EQ(ui::message_box(nullptr, "You have a live phone connection!\r\nDo you still want to exit?", "Exit Norlek",
                              ui::MB_YESNO | ui::MB_ICONQUESTION),
              ui::IDNO);
    EXPECT_EQ(ui::message_box(nullptr, "Save?", "Norlek", ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION), ui::IDCANCEL);
    // The queue is empty: the first button answers.
    EXPECT_EQ(ui::message_box(nullptr, "OK to End Session?", "Norlek", ui::MB_YESNO | ui::MB_ICONQUESTION), ui::IDYES);
    EXPECT_EQ(ui::message_box(nullptr, "Unable to Load Fonts!", "Norlek", ui::MB_ICONSTOP), ui::IDOK);

    const auto& b = ui::test::boxes();
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].text, "You have a live phone connection!\r\nDo you still want to exit?");
    EXPECT_EQ(b[0].caption, "Exit Norlek");
    EXPECT_EQ(b[0].flags, ui::MB_YESNO | ui::MB_ICONQUESTION);
    EXPECT_EQ(b[0].answer, ui::IDNO);
    EXPECT_EQ(b[1].answer, ui::IDCANCEL);
    EXPECT_EQ(b[2].answer, ui::IDYES);
    EXPECT_EQ(b[3].flags, ui::MB_ICONSTOP);
    EXPECT_EQ(b[3].caption, "Norlek");
    ui::test::clear_boxes();
    EXPECT_TRUE(ui::test::boxes().empty());
}

TEST(MessageBox, BeepsAndFlashesAreCounted) {
    ui::test::reset();
    ui::beep();
    ui::beep();
    ui::flash(nullptr);
    EXPECT_EQ(ui::test::beeps(), 2);
    EXPECT_EQ(ui::test::flashes(), 1);
    ui::test::reset();
    EXPECT_EQ(ui::test::beeps(), 0);
}

}  // namespace
