#pragma once
// A clean session for each test: every setting at its start value, no port,
// no hooks, and a fresh current directory for the files the test makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "comm/dialer.h"
#include "comm/port.h"
#include "config/session.h"
#include "display/display.h"
#include "display/headless.h"
#include "keyboard/keyboard.h"
#include "platform/dosfile.h"
#include "platform/serial.h"
#include "platform/testmode.h"
#include "platform/ui.h"
#include "settings/settings.h"
#include "support/tempdir.h"
#include "term/term.h"

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::reset_program();
        start_headless_terminal(24, false, LEVEL_VT200);
        session_hooks = SessionHooks{};
        line = serial::mem::create("session-com1");
        settings.com[1] = "mem:session-com1";
        old_cwd_ = dosfile::current_dir();
        ASSERT_TRUE(dosfile::change_dir(dir.path()));
    }
    void TearDown() override {
        if (HasFailure())
            for (const auto& b : ui::test::boxes()) std::fprintf(stderr, "box: [%s] %s\n", b.caption.c_str(), b.text.c_str());
        close_port();
        phone_list_free();
        dosfile::change_dir(old_cwd_);
        ui::test::reset();
        session_hooks = SessionHooks{};
        serial::mem::remove("session-com1");
    }

    // Loads `text` as a session file.
    void load(const std::string& text) {
        std::string path = dir.write("load.vt", text);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        load_session(f);
    }

    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // The lines of a session file, without their CR LF.
    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return out;
    }

    static std::vector<std::string> box_texts() {
        std::vector<std::string> out;
        for (const auto& b : ui::test::boxes()) out.push_back(b.text);
        return out;
    }

    testsupport::TempDir dir;
    std::shared_ptr<serial::mem::Line> line;

private:
    std::string old_cwd_;
};
