#include "server/can/can_services.h"
