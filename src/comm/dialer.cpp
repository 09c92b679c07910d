#include "comm/dialer.h"

Dialer dialer;
