#pragma once
// The windowed program's entry: start-up, message loop, shutdown.
#include <string>

#include "platform/ui.h"

namespace app {

// norlek's main(): the whole program run. The arguments after the program's
// name form the command line, one session file name.
int program_main(int argc, char** argv);

// Puts the whole program back to its start values: every subsystem's state,
// the settings, the driver's lines (closed), the test-mode records; and wires
// the layers' hooks, the terminal's view and its output as a run does. Every
// test starts from here.
void reset_program();

// The program run in its three steps (tests run them one by one).
// Start-up: settings, the session file, the main window sized for the
// session, the logo, the port, the polling timer and the automatic first
// command. False when the program cannot start (its exit code is then 0).
bool start_program(const std::string& command_line, ui::SizeKind show = ui::SizeKind::Restored);
// The command start-up posts once the window is up (0: none): dial or
// choose a number or log in for a session named on the command line, else
// choose a session file when `select_on_load` asks for it.
int first_command(ui::Window* w);
// The message loop, until the main window is destroyed; the quit code.
int message_loop();
// Releases what the run acquired: the port, the log, the printer.
void shutdown_program();

}  // namespace app
