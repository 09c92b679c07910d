#pragma once
// A script run in the test's own process: COM1 on an in-memory line whose far
// end is a scripted host (it answers what the port sends, step by step, from
// the program's idle passes), the script's file in a fresh directory, and
// what the script shows collected.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "comm/port.h"
#include "platform/dosfile.h"
#include "platform/events.h"
#include "platform/serial.h"
#include "platform/testmode.h"
#include "script/script.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "support/tempdir.h"

namespace scripttest {

// The far end: each step waits until the port has sent `after` (since the
// step before; empty: at once), then waits `delay_ms` and sends `reply`.
struct Step {
    std::string after;
    std::string reply;
    int delay_ms = 0;
};

class Host {
public:
    explicit Host(std::shared_ptr<serial::mem::Line> line) : line_(std::move(line)) {
        hook_ = ui::add_idle_hook([this] { step(); });
    }
    ~Host() { ui::remove_idle_hook(hook_); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void expect(std::vector<Step> steps) {
        steps_ = std::move(steps);
        next_ = 0;
        armed_ = 0;
    }
    // Everything the port has sent.
    const std::string& heard() {
        step();
        return heard_;
    }
    bool done() const { return next_ >= steps_.size(); }
    void send(const std::string& bytes) { line_->send(bytes); }

private:
    void step() {
        const std::string got = line_->take();
        heard_ += got;
        pending_ += got;
        while (next_ < steps_.size()) {
            const Step& s = steps_[next_];
            const std::size_t at = s.after.empty() ? 0 : pending_.find(s.after);
            if (at == std::string::npos) return;
            if (!armed_) armed_ = ui::tick_ms();
            if (ui::tick_ms() - armed_ < static_cast<std::uint32_t>(s.delay_ms)) return;
            pending_.erase(0, at + s.after.size());
            if (!s.reply.empty()) line_->send(s.reply);
            armed_ = 0;
            ++next_;
        }
    }

    std::shared_ptr<serial::mem::Line> line_;
    int hook_ = 0;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::uint32_t armed_ = 0;
    std::string heard_, pending_;
};

class ScriptRig : public ::testing::Test {
protected:
    void SetUp() override {
        app::reset_program();
        script.reset();
        script_hooks = ScriptHooks{};
        shown_.clear();
        script_hooks.received = [](ui::Window*, std::uint8_t* data, int len) {
            shown_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
        };
        old_dir_ = dosfile::current_dir();
        dosfile::change_dir(dir_.path());
        line_ = serial::mem::create("script");
        settings.com[1] = "mem:script";
        session.port = 1;
        session.flow = FLOW_NONE;
        ASSERT_EQ(open_port(nullptr), 1);
        host_ = std::make_unique<Host>(line_);
    }

    void TearDown() override {
        host_.reset();
        close_port();
        serial::mem::remove("script");
        dosfile::change_dir(old_dir_);
        script_hooks = ScriptHooks{};
    }

    // Writes the script and runs it.
    ScriptEnd run(const std::string& text, const std::string& name = "TEST.SCR") {
        dir_.write(name, text);
        return run_script(nullptr, name);
    }

    // The texts of the message boxes shown so far.
    static std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const auto& b : ui::test::boxes()) out.push_back(b.text);
        return out;
    }

    static std::string shown() { return shown_; }

    testsupport::TempDir dir_;
    std::string old_dir_;
    std::shared_ptr<serial::mem::Line> line_;
    std::unique_ptr<Host> host_;
    static inline std::string shown_;
};

// Milliseconds a call takes.
inline std::uint32_t timed(const std::function<void()>& fn) {
    const std::uint32_t start = ui::tick_ms();
    fn();
    return ui::tick_ms() - start;
}

}  // namespace scripttest
