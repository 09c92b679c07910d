#include "config/session.h"

Session session;
