// The bell in a window: a beep, or (bell off) a flash of the window that ends
// by itself. A host that rings without pause neither holds the window nor
// rings once per byte: a burst of bells is one bell.
#include <gtest/gtest.h>

#include "display/window.h"
#include "platform/events.h"

namespace display_test {
namespace {

class Bell : public TerminalWindow {
protected:
    void SetUp() override { open(1024, 768); }
    int rings() const { return term.bell_audible ? ui::test::beeps() : ui::test::flashes(); }
};

TEST_F(Bell, ABurstRingsOnceWithoutHoldingTheWindowAndTheNextBurstRingsAgain) {
    for (int audible : {1, 0}) {
        SCOPED_TRACE(audible ? "bell on: beeps" : "bell off: flashes");
        ui::pump_for(300);  // a flash of the previous case is over
        ui::test::reset_boxes();
        term.bell_audible = audible;
        const std::uint32_t t0 = ui::tick_ms();
        feed(std::string(100, '\a'));
        EXPECT_LT(ui::tick_ms() - t0, 50u) << "ms 100 bells took";
        EXPECT_EQ(rings(), 1);
        feed("\a\a\a");
        EXPECT_EQ(rings(), 1);  // still the same burst
        // A flash is undone by the event loop, not by waiting in the terminal.
        ui::pump_for(300);
        EXPECT_EQ(ui::test::flashes(), audible ? 0 : 2);
        feed("\a");
        EXPECT_EQ(rings(), audible ? 2 : 3);
    }
}

}  // namespace
}  // namespace display_test
