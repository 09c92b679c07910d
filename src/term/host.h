#pragma once
// Where the terminal's own output goes: the replies to the host's requests
// and the answerback. The application points it at the port; the headless
// tool collects it. An operation left unset sends nothing.
#include <cstdint>

struct HostOutput {
    // One byte, at once.
    void (*put)(std::uint8_t byte) = nullptr;
    // A reply: the text (which holds no NUL) at once, in one write.
    void (*send)(const char* text) = nullptr;
    // The answerback: text in caret notation, decoded and sent one byte at a
    // time with a pause after each.
    void (*send_paced)(const char* caret_text) = nullptr;
};

extern HostOutput host_output;
