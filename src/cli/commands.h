#pragma once
// The subcommands of nrk. Each lives in its own file and adds itself to the
// table in commands.cpp.
#include <vector>

namespace cli {

struct Command {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv);  // argv[0] is the command's name
};

const std::vector<Command>& commands();

}  // namespace cli
