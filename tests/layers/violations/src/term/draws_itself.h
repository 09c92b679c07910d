// The terminal reaching up into the window and the application.
#include "app/program.h"
#include "display/display.h"
#include "platform/msgbox.h"
#include "term/term.h"
