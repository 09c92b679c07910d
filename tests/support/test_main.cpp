// Test programs start here: the application offscreen, every modal
// interaction answered by the tests (test mode).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/testmode.h"
#include "platform/ui.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    ui::init(argc, argv);
    ui::test::enable(true);
    return RUN_ALL_TESTS();
}
