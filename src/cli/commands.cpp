#include "cli/commands.h"

namespace cli {

int screen_main(int argc, char** argv);
int script_main(int argc, char** argv);

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"screen", "replay host output through the terminal and print the screen", screen_main},
        {"script", "run a login script on a port: nrk script --port PORT FILE", script_main},
    };
    return table;
}

}  // namespace cli
