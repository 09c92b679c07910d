// A folder the layer table does not know.
#include "platform/ui.h"
