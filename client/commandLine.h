#pragma once
#include <optional>

// What the command line asks of the client. It takes --hidden (start in the tray, without the
// window), and answers --version and --help on the console; anything else is refused, before any
// window system is touched.
struct CommandLineAnswer {
    // Set when the process should end here, with this status.
    std::optional<int> exitCode;
    bool startHidden = false;
};

CommandLineAnswer answerCommandLine(int argc, const char *const *argv);
