// norlek: the windowed terminal.
#include "app/program.h"

int main(int argc, char** argv) { return app::program_main(argc, argv); }
