// The host's end of an in-memory line on COM1.
#include "comm/host_line.h"

#include "comm/port.h"
#include "platform/serial.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "term/host.h"

struct HostLine::Impl {
    std::shared_ptr<serial::mem::Line> line;
    int old_port = 1;
    int old_flow = FLOW_XONXOFF;
    std::string old_com1;
    HostOutput old_output;
};

HostLine::HostLine() : impl_(std::make_unique<Impl>()) {
    static int lines = 0;
    const std::string name = "nrk-host-" + std::to_string(++lines);
    impl_->line = serial::mem::create(name);
    impl_->old_port = session.port;
    impl_->old_flow = session.flow;
    impl_->old_com1 = settings.com[1];
    impl_->old_output = host_output;
    close_port();
    settings.com[1] = "mem:" + name;
    session.port = 1;
    // No flow control: nothing but the terminal's own replies goes out.
    session.flow = FLOW_NONE;
    open_port(nullptr);
    host_output = port_host_output();
}

HostLine::~HostLine() {
    close_port();
    host_output = impl_->old_output;
    settings.com[1] = impl_->old_com1;
    session.port = impl_->old_port;
    session.flow = impl_->old_flow;
}

std::string HostLine::take() { return impl_->line->take(); }
