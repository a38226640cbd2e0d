#pragma once

// The tests read the host's configs with the host's own reader.
#include "drivers/openvpnConfigDirectives.h"
