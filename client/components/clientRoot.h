#pragma once
#include "clientSettings.h"

// The composition root: hands the process-wide services their collaborators. main() installs the
// settings of the build; a test installs its own.
namespace ClientRoot {
void install(const ClientSettings &settings);
const ClientSettings &settings();
} // namespace ClientRoot
