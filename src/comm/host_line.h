#pragma once
// The host's end of the line, for tests, the fuzzer and the display showcase:
// while one lives, COM1 is an in-memory line this object is the far end of,
// the port is open on it, and the terminal's output goes to the port.
#include <memory>
#include <string>

class HostLine {
public:
    HostLine();
    ~HostLine();
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;
    // What the port has sent since the last call.
    std::string take();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
