#pragma once
#include "clientSettings.h"

class TunnelController;

// The composition root: hands the process-wide services their collaborators. main() installs the
// settings of the build; a test installs its own.
namespace ClientRoot {
void install(const ClientSettings &settings);
const ClientSettings &settings();
// The tunnel controller made by install(): one for the process.
TunnelController &tunnel();
} // namespace ClientRoot
