// The one QApplication of the process.
#include <QApplication>

#include "platform/ui.h"

namespace ui {

void init(int& argc, char** argv) {
    if (QApplication::instance()) return;
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

}  // namespace ui
