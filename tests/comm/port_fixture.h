#pragma once
// A clean port for each test: the program at its start values (settings,
// session, no line open, no message boxes recorded), the transmit wait short.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "comm/dialer.h"
#include "comm/port.h"
#include "config/session.h"
#include "platform/serial.h"
#include "platform/testmode.h"
#include "platform/ui.h"
#include "settings/settings.h"

class PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::reset_program();
        serial::set_transmit_wait_ms(300);
    }
    void TearDown() override {
        if (HasFailure())
            for (const auto& b : ui::test::boxes()) std::fprintf(stderr, "box: [%s] %s\n", b.caption.c_str(), b.text.c_str());
        close_port();
        serial::set_transmit_wait_ms(10000);
    }

    // The texts of the message boxes shown so far.
    static std::vector<std::string> box_texts() {
        std::vector<std::string> out;
        for (const auto& b : ui::test::boxes()) out.push_back(b.text);
        return out;
    }

    // Reads n bytes at the far end of a device line while the driver keeps
    // moving bytes (as the event loop would).
    template <class Far>
    static std::string far_read(Far& far, std::size_t n, int ms = 2000) {
        std::string got;
        std::uint32_t start = ui::tick_ms();
        while (got.size() < n && ui::tick_ms() - start < static_cast<std::uint32_t>(ms)) {
            serial::wait(port.comm_id, 1);
            got += far.read(n - got.size(), 2);
        }
        return got;
    }

    // Reads what has arrived, waiting up to ms for at least `want` bytes.
    static std::string read_port(std::size_t want, int ms = 2000) {
        std::string got;
        std::uint32_t start = ui::tick_ms();
        while (got.size() < want && ui::tick_ms() - start < static_cast<std::uint32_t>(ms)) {
            std::uint8_t buf[1024];
            int n = port_pending() ? port_read(buf, sizeof buf) : 0;
            got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
            if (n == 0) serial::wait(port.comm_id, 5);
        }
        return got;
    }
};
