#pragma once
#include "components/clientSettings.h"

// In builds made for the end-to-end tests, environment variables may point the client at the
// test's own backend, host socket, trust anchors, keychain scope and clock:
// ORBISGATE_E2E_BACKEND_HOST, ORBISGATE_E2E_HOST_SOCKET, ORBISGATE_E2E_EXTRA_CA,
// ORBISGATE_E2E_STORE_SCOPE, ORBISGATE_E2E_TIME_SCALE (a number in (0, 1]).
namespace Automation {
// False (with the reason on stderr) when a value is unusable.
bool applyTestOverrides(ClientSettings &settings);
} // namespace Automation
