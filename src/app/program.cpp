#include "app/program.h"

#include "platform/ui.h"

namespace app {

int program_main(int argc, char** argv) {
    ui::init(argc, argv);
    return 0;
}

}  // namespace app
