#pragma once
// The subcommands of nrk. Each lives in its own file and adds itself to the
// table in commands.cpp.
#include <cstdio>
#include <vector>

namespace cli {

struct Command {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv);  // argv[0] is the command's name
};

const std::vector<Command>& commands();

// The forms and options of the transfer commands, for nrk --help.
void transfer_help(std::FILE* out);

}  // namespace cli
