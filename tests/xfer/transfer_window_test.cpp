// The transfer framework in the window: the percentage bar, the elapsed time,
// the port's preparation, the file selection, and the transfer dialogs driven
// as a user drives them, against a line held by the test or a real peer.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/program.h"
#include "comm/drain.h"
#include "comm/port.h"
#include "display/display.h"
#include "platform/dosfile.h"
#include "platform/serial.h"
#include "platform/testmode.h"
#include "platform/ui.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "support/tempdir.h"
#include "window_support.h"
#include "xfer/names.h"
#include "xfer/window/xferdlg.h"

namespace {

using namespace xfer;
using xfertest::Steps;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// ------------------------------------------------------------------ bar --

// How a colour stands in an image.
std::uint32_t pixel_of(gdi::Colour c) {
    gdi::ImageDC dc(1, 1);
    gdi::fill_rect(dc, {0, 0, 1, 1}, c);
    return dc.image().at(0, 0);
}

TEST(TransferBar, FillsItsShareOfTheControlAtAnyWidth) {
    const gdi::Colour blue = gdi::rgb(0, 0, 200), white = gdi::rgb(255, 255, 255);
    const struct Case {
        int width, percent, filled;
    } cases[] = {
        {200, 0, 0},     {200, -1, 0},    {200, 1, 2},     {200, 50, 100},  {200, 100, 200},
        // Wider than 327 pixels: the share must not wrap round in 16 bits.
        {400, 100, 400}, {400, 90, 360},  {640, 55, 352},  {3, 50, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " px at " << c.percent << "%");
        gdi::ImageDC dc(c.width, 12, gdi::rgb(1, 2, 3));
        paint_percent_bar(dc, {0, 0, c.width, 12}, c.percent, blue, nullptr);
        int filled = 0, blank = 0;
        for (int x = 0; x < c.width; ++x) {
            const std::uint32_t p = dc.image().at(x, 0);
            if (p == pixel_of(blue)) ++filled;
            if (p == pixel_of(white)) ++blank;
        }
        EXPECT_EQ(filled, c.filled);
        EXPECT_EQ(blank, c.width - c.filled);
    }
}

TEST(TransferBar, ThePercentageIsWrittenInTheMiddle) {
    ASSERT_GT(load_terminal_faces(), 0);
    gdi::FontHandle font = make_terminal_font("Terminal", SYSTEM_FONT_WIDTH, OEM_FONT_HEIGHT, FONT_CHARSET_OEM, 400);
    ASSERT_TRUE(font);
    const gdi::Colour blue = gdi::rgb(0, 0, 200);
    gdi::ImageDC dc(300, 20);
    paint_percent_bar(dc, {0, 0, 300, 20}, 42, blue, font);
    int left = 300, right = -1;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 300; ++x)
            if (dc.image().at(x, y) == pixel_of(gdi::rgb(0, 0, 0))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, left) << "no text drawn";
    // "42%" is three cells wide, centred.
    EXPECT_NEAR((left + right) / 2, 150, font->width);
    EXPECT_LE(right - left + 1, 3 * font->width);
}

// ------------------------------------------------------------- elapsed --

TEST(ElapsedTime, ShowsHoursMinutesAndSeconds) {
    const struct Case {
        std::uint32_t ms;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},           {999, "00:00:00"},         {59'999, "00:00:59"},
        {60'000, "00:01:00"},      {3'600'000, "01:00:00"},   {3'661'000, "01:01:01"},
        {86'399'000, "23:59:59"},  {90'000'000, "25:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_elapsed(c.ms), c.text) << c.ms << " ms";
}

// ----------------------------------------------------- the port and line --

class TransferLine : public ::testing::Test {
protected:
    void SetUp() override {
        app::reset_program();
        old_dir_ = dosfile::current_dir();
        dosfile::change_dir(dir_.path());
        line_ = serial::mem::create("xfer");
        settings.com[1] = "mem:xfer";
        session.port = 1;
        ASSERT_EQ(open_port(nullptr), 1);
        line_->take();
    }
    void TearDown() override {
        ui::test::clear_drivers();
        close_port();
        serial::mem::remove("xfer");
        dosfile::change_dir(old_dir_);
        ui::test::reset();
    }
    // Opens COM1 on a program run by the shell in the test's directory.
    void open_exec(const std::string& command) {
        close_port();
        settings.com[1] = "exec:cd '" + dir_.path() + "' && " + command;
        ASSERT_EQ(open_port(nullptr), 1);
    }

    testsupport::TempDir dir_;
    std::string old_dir_;
    std::shared_ptr<serial::mem::Line> line_;
};

using PortPreparation = TransferLine;

TEST_F(PortPreparation, RawLineForTheTransferAndTheSessionsLineAfterIt) {
    const struct Case {
        const char* what;
        int protocol;
        int bits_during, parity_during;
    } cases[] = {
        {"XMODEM: 8N1", PROTO_XMODEM, 8, serial::NOPARITY},
        {"YMODEM: 8N1", PROTO_YMODEM, 8, serial::NOPARITY},
        {"B-Plus keeps the framing", PROTO_BPLUS, 7, serial::EVENPARITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.bits = 7;
        session.parity = serial::EVENPARITY;
        session.flow = FLOW_XONXOFF;
        ASSERT_EQ(open_port(nullptr), 1);
        context.protocol = c.protocol;
        ASSERT_EQ(xfer_port_raw(nullptr), 1);
        serial::Dcb d = line_->settings();
        EXPECT_EQ(session.flow, FLOW_NONE);
        EXPECT_FALSE(d.out_x);
        EXPECT_FALSE(d.in_x);
        EXPECT_FALSE(d.null_discard) << "NUL bytes are data in a transfer";
        EXPECT_EQ(d.byte_size, c.bits_during);
        EXPECT_EQ(d.parity, c.parity_during);
        ASSERT_EQ(xfer_port_raw_restore(nullptr), 1);
        d = line_->settings();
        EXPECT_EQ(session.flow, FLOW_XONXOFF);
        EXPECT_TRUE(d.out_x);
        EXPECT_TRUE(d.in_x);
        EXPECT_TRUE(d.null_discard);
        EXPECT_EQ(d.byte_size, 7);
        EXPECT_EQ(d.parity, serial::EVENPARITY);
    }
    EXPECT_TRUE(ui::test::boxes().empty());
}

TEST_F(PortPreparation, KermitLineSettingsOnlyWhereTheSessionGivesThem) {
    const struct Case {
        const char* what;
        int kbits, kparity, kstop;
        int bits_during, parity_during, stop_during;
    } cases[] = {
        {"none given: the port's", -1, -1, -1, 8, serial::NOPARITY, serial::ONESTOPBIT},
        {"7 even", 7, serial::EVENPARITY, -1, 7, serial::EVENPARITY, serial::ONESTOPBIT},
        {"two stop bits only", -1, -1, serial::TWOSTOPBITS, 8, serial::NOPARITY, serial::TWOSTOPBITS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.bits = 8;
        session.parity = serial::NOPARITY;
        session.stop = serial::ONESTOPBIT;
        session.kerm_data_bits = c.kbits;
        session.kerm_parity = c.kparity;
        session.kerm_stop_bits = c.kstop;
        ASSERT_EQ(open_port(nullptr), 1);
        ASSERT_EQ(xfer_port_kermit(nullptr), 1);
        serial::Dcb d = line_->settings();
        EXPECT_EQ(d.byte_size, c.bits_during);
        EXPECT_EQ(d.parity, c.parity_during);
        EXPECT_EQ(d.stop_bits, c.stop_during);
        EXPECT_EQ(kermit_params().parity, c.parity_during) << "the engine frames for the line it runs on";
        ASSERT_EQ(xfer_port_kermit_restore(nullptr), 1);
        d = line_->settings();
        EXPECT_EQ(d.byte_size, 8);
        EXPECT_EQ(d.parity, serial::NOPARITY);
        EXPECT_EQ(d.stop_bits, serial::ONESTOPBIT);
    }
}

// ------------------------------------------------------- file selection --

using FileSelection = TransferLine;

TEST_F(FileSelection, PicksFilesFromTwoDirectoriesIntoTheListFile) {
    dir_.write("alpha.txt", "a");
    dir_.write("beta.bin", "b");
    dir_.write("sub/gamma.txt", "c");
    std::vector<std::string> first_listing, masked, sub_listing;
    bool add_enabled_for_file = false, view_enabled_for_dir = false;
    ui::test::drive_dialog(IDD_FILSEL, [&](ui::Dialog& d) {
        EXPECT_EQ(d.text(IDC_FS_MASK), "*.*");
        EXPECT_FALSE(d.enabled(ui::IDOK)) << "nothing chosen yet";
        for (int i = 0; i < d.count(IDC_FS_LIST); ++i) first_listing.push_back(d.item_text(IDC_FS_LIST, i));
        // A directory offers View, a file Add.
        d.user_select(IDC_FS_LIST, d.find_string(IDC_FS_LIST, "[sub]"));
        view_enabled_for_dir = d.enabled(IDC_FS_VIEW) && !d.enabled(IDC_FS_ADD);
        d.user_select(IDC_FS_LIST, d.find_string(IDC_FS_LIST, "alpha.txt"));
        add_enabled_for_file = d.enabled(IDC_FS_ADD) && !d.enabled(IDC_FS_VIEW);
        d.user_click(IDC_FS_ADD);
        // The mask, with Enter in its field.
        d.user_type(IDC_FS_MASK, "*.TXT");
        d.user_enter();
        for (int i = 0; i < d.count(IDC_FS_LIST); ++i) masked.push_back(d.item_text(IDC_FS_LIST, i));
        // Into the subdirectory by a double click, and a file added the same way.
        d.user_double_click(IDC_FS_LIST, d.find_string(IDC_FS_LIST, "[sub]"));
        for (int i = 0; i < d.count(IDC_FS_LIST); ++i) sub_listing.push_back(d.item_text(IDC_FS_LIST, i));
        d.user_double_click(IDC_FS_LIST, d.find_string(IDC_FS_LIST, "gamma.txt"));
        // Back up, one more chosen by mistake, and taken out again by a double click.
        d.user_double_click(IDC_FS_LIST, d.find_string(IDC_FS_LIST, "[..]"));
        d.user_type(IDC_FS_MASK, "*.*");
        d.user_enter();
        d.user_double_click(IDC_FS_LIST, d.find_string(IDC_FS_LIST, "beta.bin"));
        EXPECT_EQ(d.count(IDC_FS_CHOSEN), 3);
        d.user_double_click(IDC_FS_CHOSEN, 2);
        d.user_click(ui::IDOK);
    });
    ASSERT_EQ(file_list_pick(nullptr), 1);
    EXPECT_EQ(dosfile::current_dir(), dir_.path()) << "the directory is given back";
    EXPECT_EQ(first_listing, (std::vector<std::string>{"alpha.txt", "beta.bin", "[..]", "[sub]"}));
    EXPECT_EQ(masked, (std::vector<std::string>{"alpha.txt", "[..]", "[sub]"}));
    EXPECT_EQ(sub_listing, (std::vector<std::string>{"gamma.txt", "[..]"}));
    EXPECT_TRUE(view_enabled_for_dir);
    EXPECT_TRUE(add_enabled_for_file);
    ASSERT_FALSE(context.file_list_path.empty());
    EXPECT_EQ(xfertest::read_file(context.file_list_path), dir_ / "alpha.txt\n" + dir_ / "sub/gamma.txt\n");
    // The engines read it back as the list.
    EXPECT_EQ(fl_getfirst(nullptr, context.file_list_path), upper(dir_ / "alpha.txt"));
    dosfile::remove(context.file_list_path);
}

TEST_F(FileSelection, CancelWritesNothing) {
    ui::test::drive_dialog(IDD_FILSEL, [](ui::Dialog& d) {
        d.user_select(IDC_FS_LIST, 0);
        d.user_click(IDC_FS_ADD);
        d.user_click(ui::IDCANCEL);
    });
    dir_.write("one.txt", "1");
    EXPECT_EQ(file_list_pick(nullptr), 0);
    EXPECT_TRUE(context.file_list_path.empty());
}

}  // namespace

// -------------------------------------------------- the transfer dialogs --

using TransferDialog = TransferLine;

// Opens the dialog of `protocol` in the direction given, as the menu does.
int open_dialog(int protocol, bool upload) {
    return upload ? XMITFIL(nullptr, protocol) : RECVFIL(nullptr, protocol);
}

TEST_F(TransferDialog, CancelBeforeStartTellsTheFarEnd) {
    const std::string kermit_cancel = xfertest::kermit_packet('E', 0, "Cancelled by user");
    struct Case {
        const char* what;
        int protocol;
        bool upload;
        std::string sent;
    };
    std::vector<Case> cases = {
        {"Kermit upload", PROTO_KERMIT, true, kermit_cancel},
        {"Kermit download", PROTO_KERMIT, false, kermit_cancel},
        {"Kermit Get: nothing was asked yet", PROTO_KERMIT_GET, false, ""},
        {"ZMODEM upload", PROTO_ZMODEM, true, std::string(6, '\x18')},
        {"ZMODEM download", PROTO_ZMODEM, false, std::string(6, '\x18')},
    };
    if (protocol_built(PROTO_XMODEM)) {
        cases.push_back({"XMODEM upload", PROTO_XMODEM, true, std::string(4, '\x18')});
        cases.push_back({"XMODEM download", PROTO_XMODEM, false, std::string(4, '\x18')});
        cases.push_back({"YMODEM upload", PROTO_YMODEM, true, std::string(4, '\x18')});
        cases.push_back({"YMODEM download", PROTO_YMODEM, false, std::string(4, '\x18')});
    }
    session.download_confirm = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool idle = false;
        for (int id = IDD_KERMIT_UPLOAD; id <= IDD_ZMODEM_DOWNLOAD; ++id)
            ui::test::drive_dialog(id, [&](ui::Dialog& d) {
                idle = d.text(ui::IDOK) == "&Start" && d.text(ui::IDCANCEL) == "Cancel";
                d.user_click(ui::IDCANCEL);
            });
        line_->take();
        EXPECT_EQ(open_dialog(c.protocol, c.upload), 1);
        EXPECT_TRUE(idle);
        const std::string sent = line_->take();
        // A Kermit engine's cancel carries the line's own packet framing.
        if (c.protocol == PROTO_KERMIT) {
            ASSERT_GE(sent.size(), 4u);
            EXPECT_EQ(sent[0], '\x01');
            EXPECT_EQ(sent[3], 'E');
            EXPECT_NE(sent.find("Cancelled by user"), std::string::npos);
        } else {
            EXPECT_EQ(sent, c.sent);
        }
        EXPECT_EQ(context.active_progress_dialog, nullptr);
        ui::test::clear_drivers();
    }
}

TEST_F(TransferDialog, CancellingAnUploadAfterFilesDeletesTheListAndCancels) {
    dir_.write("one.txt", "1");
    std::vector<int> protocols = {PROTO_ZMODEM, PROTO_KERMIT};
    if (protocol_built(PROTO_YMODEM)) protocols.push_back(PROTO_YMODEM);
    for (int protocol : protocols) {
        SCOPED_TRACE(protocol);
        std::string list;
        bool name_disabled = false, start_enabled = false, files_disabled = false;
        ui::test::drive_dialog(IDD_FILSEL, [&](ui::Dialog& d) {
            d.user_select(IDC_FS_LIST, d.find_string(IDC_FS_LIST, "one.txt"));
            d.user_click(IDC_FS_ADD);
            d.user_click(ui::IDOK);
        });
        auto upload = [&](ui::Dialog& d) {
            EXPECT_FALSE(d.enabled(ui::IDOK)) << "no name yet";
            d.user_click(IDC_FILES);
            list = context.file_list_path;
            name_disabled = !d.enabled(IDC_NAME);
            files_disabled = !d.enabled(IDC_FILES);
            start_enabled = d.enabled(ui::IDOK);
            d.user_click(ui::IDCANCEL);
        };
        for (int id : {IDD_ZMODEM_UPLOAD, IDD_KERMIT_UPLOAD, IDD_YMODEM_UPLOAD}) ui::test::drive_dialog(id, upload);
        line_->take();
        XMITFIL(nullptr, protocol);
        EXPECT_TRUE(name_disabled);
        EXPECT_TRUE(files_disabled);
        EXPECT_TRUE(start_enabled);
        ASSERT_FALSE(list.empty());
        EXPECT_FALSE(std::filesystem::exists(list)) << "the list file is deleted";
        const std::string sent = line_->take();
        if (protocol == PROTO_KERMIT)
            EXPECT_NE(sent.find("Cancelled by user"), std::string::npos);
        else
            EXPECT_EQ(sent, std::string(protocol == PROTO_ZMODEM ? 6 : 4, '\x18'));
        ui::test::clear_drivers();
    }
}

TEST_F(TransferDialog, EachDialogOpensWithTheSessionsChoices) {
    std::filesystem::create_directory(dir_ / "Incoming");
    settings.download_dir = dir_ / "Incoming";
    session.download_confirm = 1;
    const struct Case {
        const char* what;
        int protocol;
        bool upload;
        int blocksize, kerm_mode;
        int checked;  // the radio button checked, 0 for none
        bool name_enabled, start_enabled;
    } cases[] = {
        {"XMODEM upload, large blocks", PROTO_XMODEM, true, 1024, 1, IDC_RADIO_SECOND, true, false},
        {"YMODEM upload, small blocks", PROTO_YMODEM, true, 0, 1, IDC_RADIO_FIRST, true, false},
        {"XMODEM download: checksum", PROTO_XMODEM, false, 1024, 1, IDC_RADIO_FIRST, true, true},
        {"ZMODEM download: binary", PROTO_ZMODEM, false, 0, 0, IDC_RADIO_SECOND, false, true},
        {"Kermit upload in text mode", PROTO_KERMIT, true, 0, 0, IDC_RADIO_FIRST, true, false},
        {"Kermit download in binary", PROTO_KERMIT, false, 0, 1, IDC_RADIO_SECOND, false, true},
        {"Kermit Get", PROTO_KERMIT_GET, false, 0, 1, IDC_RADIO_SECOND, true, true},
        {"YMODEM download", PROTO_YMODEM, false, 0, 1, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context.reset();
        session.blocksize = c.blocksize;
        session.kerm_mode = c.kerm_mode;
        int checked = 0;
        bool name_enabled = false, start_enabled = false, clear = false;
        std::string dir;
        for (int id = IDD_KERMIT_UPLOAD; id <= IDD_ZMODEM_DOWNLOAD; ++id)
            ui::test::drive_dialog(id, [&](ui::Dialog& d) {
                checked = d.checked(IDC_RADIO_FIRST) ? IDC_RADIO_FIRST : d.checked(IDC_RADIO_SECOND) ? IDC_RADIO_SECOND : 0;
                name_enabled = d.enabled(IDC_NAME);
                start_enabled = d.enabled(ui::IDOK);
                dir = d.text(IDC_DIR);
                clear = !d.checked(IDC_MINIMIZE) && !d.checked(IDC_DISCONNECT) && !d.enabled(IDC_BYTES) &&
                        d.text(IDC_MESSAGE).empty() && d.text(IDC_ELAPSED).empty();
                d.user_click(ui::IDCANCEL);
            });
        open_dialog(c.protocol, c.upload);
        EXPECT_EQ(checked, c.checked);
        EXPECT_EQ(name_enabled, c.name_enabled);
        EXPECT_EQ(start_enabled, c.start_enabled) << "an upload starts once it has a name";
        EXPECT_TRUE(clear);
        if (!c.upload) EXPECT_EQ(dir, upper(dir_ / "Incoming"));
        ui::test::clear_drivers();
    }
}

TEST_F(TransferDialog, ADownloadChecksItsDirectoryAndKermitGetItsName) {
    std::filesystem::create_directory(dir_ / "sub");
    const struct Case {
        const char* what;
        int protocol;
        const char* dir;
        const char* name;
        const char* text;
        const char* caption;
    } cases[] = {
        {"Kermit download", PROTO_KERMIT, "nosuch", "", "Invalid Directory!", "Kermit"},
        {"ZMODEM download", PROTO_ZMODEM, "nosuch", "", "Invalid Directory!", "ZMODEM"},
        {"Kermit Get, no directory", PROTO_KERMIT_GET, "nosuch", "x", "Invalid Directory!", "Kermit"},
        {"Kermit Get, no name", PROTO_KERMIT_GET, "SUB", "", "Filespec Missing!", "Kermit"},
    };
    session.download_confirm = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::test::clear_boxes();
        bool still_idle = false;
        for (int id : {IDD_KERMIT_DOWNLOAD, IDD_KERMIT_GET, IDD_ZMODEM_DOWNLOAD})
            ui::test::drive_dialog(id, [&](ui::Dialog& d) {
                d.user_type(IDC_DIR, c.dir);
                if (d.enabled(IDC_NAME)) d.user_type(IDC_NAME, c.name);
                d.user_click(ui::IDOK);
                still_idle = d.text(ui::IDOK) == "&Start" && d.enabled(IDC_DIR) && context.recv_started == 0;
                d.user_click(ui::IDCANCEL);
            });
        RECVFIL(nullptr, c.protocol);
        ASSERT_EQ(ui::test::boxes().size(), 1u);
        EXPECT_EQ(ui::test::boxes()[0].text, c.text);
        EXPECT_EQ(ui::test::boxes()[0].caption, c.caption);
        EXPECT_TRUE(still_idle);
        ui::test::clear_drivers();
    }
    // A directory that exists, in any letter case, becomes the download directory.
    EXPECT_EQ(settings.download_dir, dir_ / "sub");
}

TEST_F(TransferDialog, WithoutDownloadConfirmADownloadStartsAsItOpens) {
    const struct Case {
        const char* what;
        int protocol, confirm;
        bool started;
    } cases[] = {
        {"ZMODEM", PROTO_ZMODEM, 0, true},
        {"ZMODEM, confirmed", PROTO_ZMODEM, 1, false},
        {"Kermit", PROTO_KERMIT, 0, true},
        {"YMODEM", PROTO_YMODEM, 0, true},
        {"XMODEM waits for its name", PROTO_XMODEM, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.download_confirm = c.confirm;
        std::string sent;
        bool running = false;
        Steps steps;
        steps.when([&] { return true; }, [] { ui::pump_for(300); })
            .when([&] { return true; }, [&] {
                sent = line_->take();
                ui::Dialog* d = context.active_progress_dialog;
                running = d && d->text(ui::IDCANCEL) == "Abort";
                if (d) d->user_click(ui::IDCANCEL);
            });
        for (int id : {IDD_KERMIT_DOWNLOAD, IDD_XMODEM_DOWNLOAD, IDD_YMODEM_DOWNLOAD, IDD_ZMODEM_DOWNLOAD})
            ui::test::drive_dialog(id, [&](ui::Dialog&) { steps.start(); });
        RECVFIL(nullptr, c.protocol);
        EXPECT_TRUE(steps.done());
        EXPECT_EQ(running, c.started);
        // The ZMODEM receiver opens the session with its ZRINIT header.
        if (c.protocol == PROTO_ZMODEM) EXPECT_EQ(sent.find("**\x18" "B01") != std::string::npos, c.started) << sent;
        ui::test::clear_drivers();
    }
}

TEST_F(TransferDialog, AbortAndEscStopARunningTransferWithNothingToReport) {
    const struct Case {
        const char* what;
        bool escape;
    } cases[] = {{"the Abort button", false}, {"Esc", true}};
    session.download_confirm = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int beeps = ui::test::beeps();
        bool end_button = false;
        Steps steps;
        steps.when([] { return context.active_progress_dialog != nullptr; }, [] { ui::pump_for(200); })
            .when([] { return true; }, [&] {
                ui::Dialog* d = context.active_progress_dialog;
                if (c.escape)
                    d->user_escape();
                else
                    d->user_click(ui::IDCANCEL);
            })
            .when([&] {
                      ui::Dialog* d = context.active_progress_dialog;
                      if (d && (d->text(ui::IDOK) == "Ok!" || d->text(ui::IDOK) == "Error!")) {
                          end_button = true;
                          d->user_click(ui::IDOK);
                      }
                      return false;
                  },
                  [] {});
        ui::test::drive_dialog(IDD_KERMIT_DOWNLOAD, [&](ui::Dialog& d) {
            steps.start();
            d.user_click(ui::IDOK);
        });
        line_->take();
        RECVFIL(nullptr, PROTO_KERMIT);
        EXPECT_EQ(steps.reached(), 2u);
        EXPECT_FALSE(end_button);
        EXPECT_EQ(ui::test::beeps(), beeps) << "no end-of-transfer beeps";
        // The host's Kermit is told.
        EXPECT_NE(line_->take().find("Aborted by User"), std::string::npos);
        EXPECT_EQ(context.active_progress_dialog, nullptr);
        ui::test::clear_drivers();
    }
}

TEST_F(TransferDialog, AFailedDownloadShowsErrorAndWaitsForTheButton) {
    session.download_confirm = 1;
    ui::test::reset_boxes();
    const int beeps_before = ui::test::beeps();
    std::string message, elapsed;
    bool others_disabled = false, error_shown = false;
    Steps steps;
    steps.when([] { return true; }, [] { ui::pump_for(1100); })
        .when([] { return true; }, [&] { line_->send(xfertest::kermit_packet('E', 0, "No such file")); })
        .when([] { return context.active_progress_dialog && context.active_progress_dialog->text(ui::IDOK) == "Error!"; },
              [&] {
                  ui::Dialog& d = *context.active_progress_dialog;
                  error_shown = true;
                  message = d.text(IDC_MESSAGE);
                  elapsed = d.text(IDC_ELAPSED);
                  others_disabled = !d.enabled(ui::IDCANCEL) && !d.enabled(IDC_DISCONNECT) && !d.enabled(IDC_SHUTDOWN);
                  // It stays until the button is pressed.
                  ui::pump_for(200);
                  EXPECT_EQ(context.active_progress_dialog, &d);
                  d.user_click(ui::IDOK);
              });
    ui::test::drive_dialog(IDD_KERMIT_DOWNLOAD, [&](ui::Dialog& d) {
        steps.start();
        d.user_click(ui::IDOK);
    });
    RECVFIL(nullptr, PROTO_KERMIT);
    EXPECT_TRUE(steps.done());
    EXPECT_TRUE(error_shown);
    EXPECT_TRUE(others_disabled);
    // The peer's text, then the engine's own word for the end.
    EXPECT_EQ(message, "Aborted");
    EXPECT_EQ(elapsed, "00:00:01");
    EXPECT_EQ(ui::test::beeps() - beeps_before, 2);
    EXPECT_EQ(context.active_progress_dialog, nullptr);
}

// ------------------------------------------------- real peers on the line --

// Some bytes every file transfer must carry unchanged: every byte value, NULs
// and XON/XOFF among them.
std::string test_bytes(std::size_t n, std::uint32_t seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(i % 7 == 0 ? 0 : seed >> 16);
    }
    return s;
}

// Watches a running transfer dialog: the largest byte count and the names it
// showed; presses the end button when it comes up.
struct Watch {
    std::int64_t most_bytes = -1;
    std::vector<std::string> names, messages;
    std::string end_label;
    bool binary_checked = false;
    Steps steps;

    void start() {
        steps.when([this] {
                   ui::Dialog* d = context.active_progress_dialog;
                   if (!d) return false;
                   const std::string label = d->text(ui::IDOK);
                   if (label == "Ok!" || label == "Error!") return true;
                   if (label == "Minimize") {
                       if (!d->text(IDC_MESSAGE).empty() && (messages.empty() || messages.back() != d->text(IDC_MESSAGE)))
                           messages.push_back(d->text(IDC_MESSAGE));
                       const std::string n = d->text(IDC_NAME);
                       if (!n.empty() && (names.empty() || names.back() != n)) names.push_back(n);
                       const std::string b = d->text(IDC_BYTES);
                       if (!b.empty()) most_bytes = std::max<std::int64_t>(most_bytes, std::stoll(b));
                       binary_checked = d->checked(IDC_RADIO_SECOND);
                   }
                   return false;
               },
               [this] {
                   ui::Dialog* d = context.active_progress_dialog;
                   end_label = d->text(ui::IDOK);
                   d->user_click(ui::IDOK);
               });
        steps.start();
    }
};

TEST_F(TransferDialog, ZmodemDownloadFromSzShowsItsProgressAndEndsWithOk) {
    if (!xfertest::on_path("sz")) GTEST_SKIP() << "sz (lrzsz) is not installed";
    const std::string data = test_bytes(300'000, 7);
    dir_.write("host/long.name.data", data);
    std::filesystem::create_directory(dir_ / "down");
    settings.download_dir = dir_ / "down";
    session.download_confirm = 0;
    // lrzsz empties its terminal's queues when it ends (its closing "OO"
    // could go with them): it talks over a socket behind socat.
    open_exec("cd host && exec socat -,raw,echo=0 SYSTEM:'sz -q long.name.data'");
    Watch watch;
    ui::test::drive_dialog(IDD_ZMODEM_DOWNLOAD, [&](ui::Dialog&) { watch.start(); });
    RECVFIL(nullptr, PROTO_ZMODEM);
    EXPECT_EQ(watch.end_label, "Ok!");
    EXPECT_EQ(watch.names, std::vector<std::string>{"LONG_NAM.DAT"});
    EXPECT_EQ(watch.most_bytes, static_cast<std::int64_t>(data.size()));
    EXPECT_TRUE(watch.binary_checked);
    EXPECT_EQ(xfertest::read_file(dir_ / "down/LONG_NAM.DAT"), data);
}

TEST_F(TransferDialog, ZmodemUploadOfAPickedListToRz) {
    if (!xfertest::on_path("rz")) GTEST_SKIP() << "rz (lrzsz) is not installed";
    const std::string a = test_bytes(70'000, 1), b = test_bytes(1, 2);
    dir_.write("a.bin", a);
    dir_.write("b.bin", b);
    std::filesystem::create_directory(dir_ / "host");
    open_exec("cd host && exec rz -q");
    ui::test::drive_dialog(IDD_FILSEL, [&](ui::Dialog& d) {
        for (const char* n : {"a.bin", "b.bin"}) {
            d.user_select(IDC_FS_LIST, d.find_string(IDC_FS_LIST, n));
            d.user_click(IDC_FS_ADD);
        }
        d.user_click(ui::IDOK);
    });
    Watch watch;
    std::string list;
    ui::test::drive_dialog(IDD_ZMODEM_UPLOAD, [&](ui::Dialog& d) {
        watch.start();
        d.user_click(IDC_FILES);
        list = context.file_list_path;
        d.user_click(ui::IDOK);
    });
    XMITFIL(nullptr, PROTO_ZMODEM);
    EXPECT_EQ(watch.end_label, "Ok!");
    EXPECT_EQ(watch.names.size(), 2u);
    EXPECT_FALSE(list.empty());
    EXPECT_FALSE(std::filesystem::exists(list)) << "the list is deleted after the transfer";
    // The list holds upper-case paths; rz stores an all-capitals name in
    // lower case.
    EXPECT_TRUE(xfertest::read_file(dir_ / "host/a.bin") == a);
    EXPECT_TRUE(xfertest::read_file(dir_ / "host/b.bin") == b);
}

TEST_F(TransferDialog, KermitBothWaysWithGkermit) {
    if (!xfertest::on_path("gkermit")) GTEST_SKIP() << "gkermit is not installed";
    const std::string up = test_bytes(20'000, 3), down = test_bytes(9'000, 4);
    dir_.write("upload.dat", up);
    dir_.write("host/fromhost.dat", down);
    std::filesystem::create_directory(dir_ / "down");
    session.download_confirm = 1;
    {
        SCOPED_TRACE("upload");
        open_exec("cd host && exec gkermit -q -P -r");
        Watch watch;
        ui::test::drive_dialog(IDD_KERMIT_UPLOAD, [&](ui::Dialog& d) {
            watch.start();
            d.user_type(IDC_NAME, dir_ / "upload.dat");
            d.user_click(ui::IDOK);
        });
        XMITFIL(nullptr, PROTO_KERMIT);
        EXPECT_EQ(watch.end_label, "Ok!");
        EXPECT_EQ(watch.most_bytes, static_cast<std::int64_t>(up.size()));
        EXPECT_EQ(xfertest::read_file(dir_ / "host/UPLOAD.DAT"), up);
    }
    {
        SCOPED_TRACE("download");
        open_exec("cd host && exec gkermit -q -P -s fromhost.dat");
        Watch watch;
        ui::test::drive_dialog(IDD_KERMIT_DOWNLOAD, [&](ui::Dialog& d) {
            watch.start();
            d.user_type(IDC_DIR, dir_ / "down");
            d.user_click(ui::IDOK);
        });
        RECVFIL(nullptr, PROTO_KERMIT);
        EXPECT_EQ(watch.end_label, "Ok!");
        EXPECT_EQ(xfertest::read_file(dir_ / "down/FROMHOST.DAT"), down);
    }
}

TEST_F(TransferDialog, AbortStopsTheSenderAndShowsNoEnd) {
    if (!xfertest::on_path("sz")) GTEST_SKIP() << "sz (lrzsz) is not installed";
    const std::string data = test_bytes(8'000'000, 9);
    dir_.write("host/big.bin", data);
    session.download_confirm = 0;
    open_exec("cd host && exec sz -q big.bin");
    const int beeps = ui::test::beeps();
    std::int64_t at_abort = -1;
    bool end_button = false;
    Steps steps;
    steps.when([] {
                   ui::Dialog* d = context.active_progress_dialog;
                   return d && !d->text(IDC_BYTES).empty() && std::stoll(d->text(IDC_BYTES)) > 10'000;
               },
               [&] {
                   at_abort = std::stoll(context.active_progress_dialog->text(IDC_BYTES));
                   context.active_progress_dialog->user_click(ui::IDCANCEL);
               })
        .when([] { return true; }, [] {})
        .when([&] {
                  ui::Dialog* d = context.active_progress_dialog;
                  if (d && (d->text(ui::IDOK) == "Ok!" || d->text(ui::IDOK) == "Error!")) {
                      end_button = true;
                      d->user_click(ui::IDOK);
                  }
                  return false;
              },
              [] {});
    ui::test::drive_dialog(IDD_ZMODEM_DOWNLOAD, [&](ui::Dialog&) { steps.start(); });
    RECVFIL(nullptr, PROTO_ZMODEM);
    EXPECT_GT(at_abort, 0);
    EXPECT_FALSE(end_button) << "an aborted transfer has nothing to report";
    EXPECT_EQ(ui::test::beeps(), beeps);
    // sz was told: it ends long before it could have sent the whole file.
    const std::uint32_t start = ui::tick_ms();
    while (carrier_present() && ui::tick_ms() - start < 15'000) ui::pump_for(50);
    EXPECT_FALSE(carrier_present()) << "sz still runs";
    EXPECT_LT(std::filesystem::file_size(dir_ / "BIG.BIN"), data.size());
}

TEST_F(TransferLine, DrainInputWaitsForAQuarterSecondOfQuiet) {
    int late = ui::set_timer_proc(150, [&] {
        line_->send("more");
        ui::kill_timer_proc(late);
    });
    const std::uint32_t start = ui::tick_ms();
    drain_input();
    const std::uint32_t took = ui::tick_ms() - start;
    // Quiet at once would be 250 ms: the bytes that came meanwhile started it again.
    EXPECT_GE(took, 400u);
    EXPECT_LT(took, 1000u);
    EXPECT_EQ(port_pending(), 0);
    line_->send("x");
    ui::pump_for(20);
    EXPECT_EQ(port_pending(), 1) << "what comes afterwards is left alone";
}

TEST_F(TransferDialog, XmodemDownloadFromSxIntoTheNamedFile) {
    if (!xfertest::on_path("sx")) GTEST_SKIP() << "sx (lrzsz) is not installed";
    const std::string data = test_bytes(5'000, 11);
    dir_.write("host/x.bin", data);
    std::filesystem::create_directory(dir_ / "down");
    // Download Confirm off does not start an XMODEM download: it needs its name.
    session.download_confirm = 0;
    open_exec("cd host && exec sx -q x.bin");
    Watch watch;
    bool start_follows_name = false;
    ui::test::drive_dialog(IDD_XMODEM_DOWNLOAD, [&](ui::Dialog& d) {
        d.user_type(IDC_DIR, dir_ / "down");
        d.user_type(IDC_NAME, "got.bin");
        d.user_type(IDC_NAME, "");
        const bool off = !d.enabled(ui::IDOK);
        d.user_type(IDC_NAME, "got.bin");
        start_follows_name = off && d.enabled(ui::IDOK);
        d.user_click(IDC_RADIO_SECOND);  // CRC
        watch.start();
        d.user_click(ui::IDOK);
    });
    RECVFIL(nullptr, PROTO_XMODEM);
    EXPECT_TRUE(start_follows_name);
    EXPECT_EQ(watch.end_label, "Ok!");
    const std::string got = xfertest::read_file(dir_ / "down/got.bin");
    // A whole number of blocks, the file first.
    EXPECT_EQ(got.size() % 128, 0u);
    EXPECT_TRUE(got.compare(0, data.size(), data) == 0);
}

TEST_F(TransferDialog, YmodemUploadToRbAndDownloadFromSb) {
    if (!xfertest::on_path("sb") || !xfertest::on_path("rb")) GTEST_SKIP() << "sb/rb (lrzsz) are not installed";
    const std::string up = test_bytes(3'000, 12), down = test_bytes(40'000, 13);
    dir_.write("up.dat", up);
    dir_.write("host/down.dat", down);
    std::filesystem::create_directory(dir_ / "in");
    session.download_confirm = 1;
    {
        SCOPED_TRACE("upload");
        // lrzsz empties its terminal's queues as it goes: it talks over a
        // socket behind socat, as on a host's login line.
        open_exec("cd host && exec socat -,raw,echo=0 SYSTEM:'rb -q'");
        Watch watch;
        ui::test::drive_dialog(IDD_YMODEM_UPLOAD, [&](ui::Dialog& d) {
            watch.start();
            d.user_type(IDC_NAME, dir_ / "up.dat");
            d.user_click(ui::IDOK);
        });
        XMITFIL(nullptr, PROTO_YMODEM);
        EXPECT_EQ(watch.end_label, "Ok!");
        // We send the name upper case; rb sometimes stores it in lower case.
        const std::string got = dosfile::resolve(dir_ / "host/UP.DAT").value_or("");
        EXPECT_TRUE(xfertest::read_file(got) == up) << got;
    }
    {
        SCOPED_TRACE("download");
        open_exec("cd host && exec sb -q down.dat");
        Watch watch;
        ui::test::drive_dialog(IDD_YMODEM_DOWNLOAD, [&](ui::Dialog& d) {
            watch.start();
            d.user_type(IDC_DIR, dir_ / "in");
            d.user_click(ui::IDOK);
        });
        RECVFIL(nullptr, PROTO_YMODEM);
        EXPECT_EQ(watch.end_label, "Ok!");
        EXPECT_EQ(watch.names, std::vector<std::string>{"DOWN.DAT"});
        EXPECT_TRUE(xfertest::read_file(dir_ / "in/DOWN.DAT") == down);
    }
}

TEST_F(TransferLine, CarrierLossAbortsOnlyWhenWatchedAndOnceWhatCameBeforeIsRead) {
    const struct Case {
        const char* what;
        int watch;
        bool bytes_waiting;
        int abort_now, abort_after_read;
    } cases[] = {
        {"not watched", 0, false, ABORT_NONE, ABORT_NONE},
        {"watched, nothing waiting", 1, false, ABORT_CARRIER, ABORT_CARRIER},
        {"watched, the last answer still waiting", 1, true, ABORT_NONE, ABORT_CARRIER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context.abort = ABORT_NONE;
        context.carrier_watch = c.watch;
        line_->set_carrier(true);
        ui::pump_for(10);
        EXPECT_EQ(xfer_yield(nullptr), ABORT_NONE);
        if (c.bytes_waiting) line_->send("\x06");
        line_->set_carrier(false);
        ui::pump_for(10);
        EXPECT_EQ(xfer_yield(nullptr), c.abort_now);
        std::uint8_t b[8];
        port_read(b, sizeof b);
        EXPECT_EQ(xfer_yield(nullptr), c.abort_after_read);
    }
    context.reset();
}
