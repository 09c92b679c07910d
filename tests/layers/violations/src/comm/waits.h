// The port waiting through the application, and seeing Qt.
#include <QTimer>
#include <cstdio>
#include "app/shell.h"
#include "settings/session.h"
