// Host-started transfers on the in-memory cable: what the dispatcher makes of
// the host's requests, where files land, what the user is told, and that a
// transfer that lost bytes is never reported complete.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <set>
#include <string>

#include "rig.h"

namespace {

using namespace bptest;

std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(BplusDispatch, HostStartedDownloadShownInTheDialog) {
    MemRig rig;
    Session s(rig);
    ASSERT_TRUE(s.activated);
    const std::string text = "Line one\r\nLine two\r\n\x1A\x03\x10\x13 control bytes stay\r\n" + pattern(3000, 2);
    bphost::Outcome out = s.run(host_config(1, 2), [&](bphost::Host& h) {
        h.put_raw("Welcome to the host\r\n");
        return sends("REPORT.TXT", text, 'A')(h);
    });
    EXPECT_TRUE(out.ok) << out.error;
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.side.last_dispatch, 1);
    ASSERT_EQ(s.requests.size(), 1u);
    EXPECT_TRUE(s.requests[0].download);
    EXPECT_EQ(s.requests[0].data_type, 'A');
    EXPECT_EQ(s.requests[0].name, "REPORT.TXT");
    EXPECT_TRUE(read_file(s.dir / "REPORT.TXT") == text) << "text is stored as it came";
    EXPECT_EQ(s.dialog.file_name, s.dir / "REPORT.TXT");
    EXPECT_EQ(s.dialog.last_bytes, static_cast<std::int64_t>(text.size()));
    ASSERT_FALSE(s.dialog.percents.empty());
    EXPECT_EQ(s.dialog.percents.back(), 100) << "the size came in the file information packet";
    EXPECT_TRUE(s.owner.boxes.empty());
    EXPECT_NE(s.side.shown.find("Welcome to the host"), std::string::npos);
}

TEST(BplusDispatch, HostStartedUpload) {
    MemRig rig;
    Session s(rig);
    ASSERT_TRUE(s.activated);
    const std::string data = pattern(2000, 4);
    write_file(s.dir / "DATA.BIN", data);
    bphost::Outcome out = s.run(host_config(0, 0), receives("data.bin"));
    EXPECT_TRUE(out.ok) << out.error;
    EXPECT_TRUE(out.data == data);
    EXPECT_EQ(s.result, 1);
    ASSERT_EQ(s.requests.size(), 1u);
    EXPECT_FALSE(s.requests[0].download);
    EXPECT_EQ(s.requests[0].name, "data.bin");
}

TEST(BplusDispatch, NamesFromTheHostStayInTheDownloadDirectory) {
    struct Row {
        const char* sent;
        const char* stored;
    } rows[] = {
        {"../../tmp/EVIL.TXT", "EVIL.TXT"},
        {"C:\\DOS\\AUTOEXEC.BAT", "AUTOEXEC.BAT"},
        {"/etc/passwd", "PASSWD"},
        {"sub/dir/notes.txt", "NOTES.TXT"},
    };
    for (const Row& r : rows) {
        MemRig rig;
        Session s(rig);
        ASSERT_TRUE(s.activated);
        bphost::Outcome out = s.run(host_config(1, 2), sends(r.sent, "payload"));
        EXPECT_TRUE(out.ok) << r.sent;
        EXPECT_EQ(listing(s.dir.path), std::set<std::string>{r.stored}) << r.sent;
        EXPECT_EQ(read_file(s.dir / r.stored), "payload") << r.sent;
    }
    // An upload the host asks for is looked for in the upload directory only.
    MemRig rig;
    Session s(rig);
    ASSERT_TRUE(s.activated);
    write_file(s.dir / "SECRET", "not for the host");
    mkdir((s.dir / "up").c_str(), 0700);
    s.side.run = [&](const bplus::TransferRequest& req) {
        bplus::bp_direct_runner(s.dir / "dl", s.dir / "up", &s.dialog, &s.result)(req);
    };
    bphost::Outcome out = s.run(host_config(1, 2), receives("../SECRET"));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.remote_reason, 'M');
    EXPECT_TRUE(out.data.empty());
}

TEST(BplusDispatch, RequestsThisSideCannotServe) {
    struct Row {
        std::string body;
        std::string told;   // text of the failure packet
        std::string shown;  // box on the window
    } rows[] = {
        {"TXBNAME.TXT", "Not implemented", "B-Plus|Invalid transfer direction"},
        {"TCBNAME.TXT", "Not implemented", "B-Plus|Invalid transfer direction"},
        {"TDZNAME.TXT", "Not implemented", "B-Plus|Invalid transfer type"},
        {"QUERY", "Unexpected packet type", "B-Plus|Unexpected packet type"},
    };
    for (const Row& r : rows) {
        MemRig rig;
        Session s(rig);
        ASSERT_TRUE(s.activated);
        bphost::Outcome out = s.run(host_config(1, 2), [&](bphost::Host& h) {
            if (!h.enquire(5000) || !h.negotiate()) return failed("no session");
            return h.send_transfer(r.body);
        });
        EXPECT_EQ(out.remote_reason, 'N') << r.body;
        EXPECT_EQ(out.remote_text, r.told) << r.body;
        EXPECT_EQ(s.owner.boxes, std::vector<std::string>{r.shown}) << r.body;
        EXPECT_EQ(s.side.last_dispatch, 0) << r.body;
        EXPECT_TRUE(s.requests.empty()) << r.body;
    }
}

TEST(BplusDispatch, HostFailurePacketIsShown) {
    const std::string data = pattern(20000, 6);
    struct Row {
        const char* what;
        bool download;
        bool resume;
        std::string shown;
    } rows[] = {
        {"download", true, false, "B protocol Failure: Host gave up"},
        {"resumed download", true, true, "Can not resume transfer: Host gave up"},
        {"upload", false, false, "E Host gave up"},
    };
    for (const Row& r : rows) {
        MemRig rig;
        Session s(rig);
        ASSERT_TRUE(s.activated);
        bphost::Config cfg = host_config(1, 2);
        cfg.fail_after = 3;
        if (r.download) {
            if (r.resume) {
                write_file(s.dir / "FILE.BIN", data.substr(0, 1000));
                s.dialog.answers = {ui::IDYES};
            }
            s.run(cfg, sends("FILE.BIN", data));
        } else {
            write_file(s.dir / "FILE.BIN", data);
            s.run(cfg, receives("FILE.BIN"));
        }
        EXPECT_EQ(s.result, 0) << r.what;
        EXPECT_TRUE(s.dialog.said(r.shown)) << r.what << ": " << (s.dialog.messages.empty() ? "" : s.dialog.messages.back());
    }
}

TEST(BplusDispatch, FilesThatCannotBeMade) {
    {
        MemRig rig;
        Session s(rig);
        ASSERT_TRUE(s.activated);
        s.download_dir = s.dir / "no-such-directory";
        bphost::Outcome out = s.run(host_config(1, 2), sends("A.TXT", "abc"));
        EXPECT_EQ(out.remote_reason, 'C');
        EXPECT_EQ(out.remote_text, "Cannot create file ");
        EXPECT_TRUE(s.dialog.said("Cannot create file " + (s.dir / "no-such-directory/A.TXT")));
        EXPECT_EQ(s.result, 0);
    }
    {
        MemRig rig;
        Session s(rig);
        ASSERT_TRUE(s.activated);
        bphost::Outcome out = s.run(host_config(1, 2), receives("NOPE.BIN"));
        EXPECT_EQ(out.remote_reason, 'M');
        EXPECT_EQ(out.remote_text, "Cannot access file ");
        EXPECT_TRUE(s.dialog.said("Cannot access file " + (s.dir / "NOPE.BIN")));
        EXPECT_EQ(s.result, 0);
    }
}

// Whatever goes wrong, a download is reported complete only with every byte.
TEST(BplusDownload, NeverCompleteWithoutEveryByte) {
    const std::string data = pattern(64 * 1024, 8);
    const bool have_full = access("/dev/full", W_OK) == 0;
    struct Row {
        const char* what;
        std::size_t size;
        std::function<void(MemRig&, Session&, bphost::Config&)> setup;
        std::string shown;       // message expected in the dialog ("" none)
        char host_told;          // failure packet the host got (0 none)
        bool needs_dev_full;
    };
    const Row rows[] = {
        {"the line is cut", data.size(),
         [](MemRig& rig, Session& s, bphost::Config& c) {
             c.ack_timeout_ms = 300;
             c.max_retries = 2;
             s.dialog.on_bytes = [&rig](std::int64_t n) {
                 if (n >= 16384) rig.cable.cut();
             };
         },
         "Transfer abort acknowledged", 0, false},
        // Ten damaged sendings of one packet use up the receiver's recoveries;
        // the host gives up at the same time.
        {"one packet damaged every time it is sent", data.size(),
         [](MemRig&, Session&, bphost::Config& c) {
             c.offer.ws = c.offer.wr = 0;
             for (int i = 3; i < 13; ++i) c.flip_out_packets.insert(i);
             c.max_retries = 9;
         },
         "", 0, false},
        {"the disk is full, a small file", 300,
         [](MemRig&, Session& s, bphost::Config& c) {
             c.offer.dr = 0;
             symlink("/dev/full", (s.dir / "FILE.BIN").c_str());
             s.dialog.answers = {ui::IDYES};
         },
         "Disk write error", 0, true},
        {"the disk is full, a large file", data.size(),
         [](MemRig&, Session& s, bphost::Config& c) {
             c.offer.dr = 0;
             symlink("/dev/full", (s.dir / "FILE.BIN").c_str());
             s.dialog.answers = {ui::IDYES};
         },
         "Disk write error", 'I', true},
    };
    for (const Row& r : rows) {
        if (r.needs_dev_full && !have_full) {
            ADD_FAILURE() << r.what << ": no /dev/full to stand for a full disk";
            continue;
        }
        MemRig rig;
        Session s(rig);
        ASSERT_TRUE(s.activated);
        bphost::Config cfg = host_config(1, 2);
        r.setup(rig, s, cfg);
        const std::string sent = data.substr(0, r.size);
        bphost::Outcome out = s.run(cfg, sends("FILE.BIN", sent));
        EXPECT_EQ(s.result, 0) << r.what;
        if (!r.needs_dev_full) {
            EXPECT_FALSE(read_file(s.dir / "FILE.BIN") == sent) << r.what;
        }
        if (!r.shown.empty()) {
            EXPECT_TRUE(s.dialog.said(r.shown)) << r.what;
        }
        if (r.host_told) {
            EXPECT_EQ(out.remote_reason, r.host_told) << r.what;
            EXPECT_EQ(out.remote_text, "Disk write error") << r.what;
        }
    }
}

TEST(BplusDownload, DuplicatedStretchOfTheLineIsRecovered) {
    MemRig rig;
    rig.cable.tamper(xfer::MemCable::B_TO_A).duplicate_range(20000, 1500);
    Session s(rig);
    ASSERT_TRUE(s.activated);
    const std::string data = pattern(64 * 1024, 10);
    bphost::Outcome out = s.run(host_config(0, 2), sends("TWICE.BIN", data));
    EXPECT_GT(s.stats.resends, 0) << "the stretch came twice";
    EXPECT_TRUE(out.ok) << out.error;
    EXPECT_EQ(s.result, 1);
    EXPECT_TRUE(read_file(s.dir / "TWICE.BIN") == data);
}

TEST(BplusSession, ActivationAndRelease) {
    xfer::MemCable cable;
    Recorder owner;
    ASSERT_EQ(bplus::bp_activate(cable.a(), owner, 2400), 1);
    ASSERT_TRUE(bplus::bp_active());
    bplus::Pdb* p = bplus::bp_pdb();
    EXPECT_EQ(p->notify_count, 160);
    EXPECT_EQ(p->buffer_size, bplus::FIRST_BUFFER_SIZE);
    EXPECT_EQ(p->bplus, 1);
    bplus::bp_release();
    EXPECT_FALSE(bplus::bp_active());
    EXPECT_EQ(bplus::bp_pdb(), nullptr);
    // Nothing is answered once the mode is off.
    bplus::bp_identify();
    EXPECT_EQ(cable.b().pending(), 0);
}

}  // namespace
