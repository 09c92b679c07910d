// The log and the screen image on a disk that fills up: the write that fails
// is reported, the log stops at the last byte it could keep, and no screen
// image is left behind as if it had been written.
#include <filesystem>

#include "app/log.h"
#include "app/resources.h"
#include "app/screen_image.h"
#include "config/session_fixture.h"
#include "platform/events.h"
#include "support/full_disk.h"

namespace {

constexpr int FILE_NAME = 2303;

class FullDisk : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        logfile.reset();
        ui::WindowOptions o;
        o.menu = app::load_menu(app::MENU_MAIN);
        w = ui::create_window(&handler, o);
        ASSERT_NE(w, nullptr);
        ui::menu_enable(w, app::CMD_LOG_FILE, true);
    }
    void TearDown() override {
        log_close();
        ui::destroy_window(w);
        SessionTest::TearDown();
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const auto& b : ui::test::boxes()) out.push_back(b.text);
        return out;
    }

    ui::WindowHandler handler;
    ui::Window* w = nullptr;
};

TEST_F(FullDisk, TheLogStopsAtTheLastByteItKeptAndSaysWhy) {
    testsupport::FullDisk full(dir.path(), 20000);
    ASSERT_TRUE(full.ready()) << full.kind();
    ASSERT_TRUE(dosfile::change_dir(full.dir()));
    cmd_log_file(w);
    ASSERT_EQ(logfile.log_open, 1) << full.kind();

    // Far more than fits, a receive tick's worth at a time.
    std::string sent;
    for (int i = 0; sent.size() < 200000; ++i) sent += "line " + std::to_string(i) + "\r\n";
    for (std::size_t at = 0; at < sent.size(); at += 1024)
        log_append(reinterpret_cast<const std::uint8_t*>(sent.data() + at),
                   static_cast<int>(std::min<std::size_t>(1024, sent.size() - at)));
    EXPECT_EQ(logfile.log_open, 0) << "the log goes on after a failed write";
    EXPECT_FALSE(ui::menu_checked(w, app::CMD_LOG_FILE));
    // Said once, from the event loop (not inside the terminal's input).
    ui::pump_for(50);
    ASSERT_EQ(ui::test::boxes().size(), 1u) << full.kind();
    EXPECT_EQ(ui::test::boxes()[0].text.rfind("Error writing to NORLEK.L00", 0), 0u) << ui::test::boxes()[0].text;
    EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONEXCLAMATION);

    full.release();
    const std::string kept = read_file(full.dir() + "/NORLEK.L00");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), sent.size());
    EXPECT_TRUE(sent.compare(0, kept.size(), kept) == 0) << "the log holds something else than what arrived first";
    dosfile::remove(full.dir() + "/NORLEK.L00");
}

TEST_F(FullDisk, AScreenImageThatCannotBeWrittenIsReportedAndNotLeftBehind) {
    std::uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    term_input(nullptr, hello, 5);
    testsupport::FullDisk full(dir.path(), 1000);  // an image is 24 x 82 bytes
    ASSERT_TRUE(full.ready()) << full.kind();
    ASSERT_TRUE(dosfile::change_dir(full.dir()));
    ui::test::drive_dialog(110, [](ui::Dialog& d) {
        d.user_type(FILE_NAME, "shot.txt");
        d.user_click(ui::IDOK);
    });
    EXPECT_EQ(SCRCAPTURE(nullptr), 0);
    full.release();
    ASSERT_EQ(ui::test::boxes().size(), 1u) << full.kind();
    EXPECT_EQ(ui::test::boxes()[0].text.rfind("Error writing to shot.txt", 0), 0u) << ui::test::boxes()[0].text;
    EXPECT_EQ(ui::test::boxes()[0].caption, "NRK");
    EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONEXCLAMATION);
    EXPECT_FALSE(std::filesystem::exists(full.dir() + "/shot.txt"));
}

}  // namespace
