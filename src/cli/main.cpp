// nrk: the headless tool. Each subcommand is a table entry.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "version.h"

namespace {

void usage(std::FILE* out) {
    std::fprintf(out, "usage: nrk COMMAND [ARGS...]\n       nrk --version | --help\n\ncommands:\n");
    for (const cli::Command& c : cli::commands()) std::fprintf(out, "  %-14s %s\n", c.name, c.summary);
    cli::transfer_help(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    std::string first = argv[1];
    if (first == "--version") {
        std::printf("nrk %s\n", NRK_VERSION);
        return 0;
    }
    if (first == "--help" || first == "-h") {
        usage(stdout);
        return 0;
    }
    for (const cli::Command& c : cli::commands())
        if (first == c.name) return c.run(argc - 1, argv + 1);
    std::fprintf(stderr, "nrk: unknown command '%s' (try nrk --help)\n", first.c_str());
    return 2;
}
