// norlek_icon FILE.png: writes the program's icon for the desktop's menus.
#include <cstdio>

#include "app/resources.h"
#include "platform/gdi.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: norlek_icon FILE.png\n");
        return 2;
    }
    if (!gdi::save_image(app::load_icon("nrk"), argv[1])) {
        std::fprintf(stderr, "norlek_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
