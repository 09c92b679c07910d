#pragma once
// The serial-port operations: the only code that talks to the line.
// One port at a time; none of the operations takes a port argument.
#include <cstdint>
#include <cstdio>
#include <string>

namespace ui {
class Window;
}

// Results: 1 done, 0 failed (after the message box the operation shows).
void read_com_bases();
int open_port(ui::Window* owner);
void close_port();
void port_set_baud(int baud);
int config_port(int bits, int parity, int stop);
int carrier_present();
void set_dtr(int on);
void set_rts(int on);
void port_clear_error();
void port_flush();
int port_pending();
int port_read(std::uint8_t* buf, int max);
int put_port(std::uint8_t byte);
int port_str(const char* text);
int port_write(const std::uint8_t* buf, int count);
int send_paced(const char* text);
int send_paced_drain(const char* text);
void send_break();
// Decodes caret notation into out (which must hold at least strlen(text)
// bytes); returns the number of bytes written. No terminator is written.
int caret_decode(std::uint8_t* out, const char* text);
int probe_session_port(std::FILE* session_file);

// The number of the open port (1..4), 0 when none is open.
extern int port_open;
