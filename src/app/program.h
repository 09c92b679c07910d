#pragma once
// The windowed program's entry: start-up, message loop, shutdown.

namespace app {

int program_main(int argc, char** argv);

}  // namespace app
