// The one QApplication of the process.
#include <QApplication>

#include "platform/ui.h"

namespace ui {

void init(int& argc, char** argv) {
    if (QApplication::instance()) return;
    static QApplication* app = new QApplication(argc, argv);
    // The program decides when it ends (its main window's WM_DESTROY); Qt
    // must not end every loop when the last window goes, e.g. while a
    // message box is open over a hidden dialog.
    app->setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("norlek"));
}

}  // namespace ui
