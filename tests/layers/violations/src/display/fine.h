// Only what the display may use.
#include <vector>
#include "platform/gdi.h"
#include "term/term.h"
#include "version.h"
