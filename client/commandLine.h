#pragma once
#include <optional>

// The client is started without arguments; it answers --version and --help on the console and
// refuses anything else, before any window system is touched. Gives the exit code when the
// process should end there, nothing when the client is to start.
std::optional<int> answerCommandLine(int argc, const char *const *argv);
