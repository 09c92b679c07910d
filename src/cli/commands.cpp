#include "cli/commands.h"

namespace cli {

int screen_main(int argc, char** argv);

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"screen", "replay host output through the terminal and print the screen", screen_main},
    };
    return table;
}

}  // namespace cli
