#include "cli/commands.h"

namespace cli {

int screen_main(int argc, char** argv);
int send_main(int argc, char** argv);
int recv_main(int argc, char** argv);
int kermit_get_main(int argc, char** argv);
int kermit_finish_main(int argc, char** argv);
int script_main(int argc, char** argv);

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"screen", "replay host output through the terminal and print the screen", screen_main},
        {"send", "send files over a port (XMODEM, YMODEM, ZMODEM, Kermit)", send_main},
        {"recv", "receive files from a port", recv_main},
        {"kermit-get", "get files from a Kermit server", kermit_get_main},
        {"kermit-finish", "tell a Kermit server to finish", kermit_finish_main},
        {"script", "run a login script: nrk script --port PORT FILE (nrk script --help)", script_main},
    };
    return table;
}

}  // namespace cli
