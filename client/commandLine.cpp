#include "commandLine.h"

#include "buildSettings.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kUsage[] =
    "Usage: orbisgate [--hidden | --version | --help]\n"
    "The Orbisgate VPN client. --hidden starts it in the system tray without its window.\n";

bool is(const char *argument, const char *longName, const char *shortName = nullptr) {
    return std::strcmp(argument, longName) == 0 || (shortName && std::strcmp(argument, shortName) == 0);
}

} // namespace

CommandLineAnswer answerCommandLine(int argc, const char *const *argv) {
    if (argc <= 1) {
        return {};
    }
    const char *argument = argv[1];
    if (argc == 2 && is(argument, "--hidden")) {
        return {.exitCode = std::nullopt, .startHidden = true};
    }
    if (argc == 2 && is(argument, "--version", "-v")) {
        std::printf("Orbisgate %s\n", BuildSettings::version);
        return {.exitCode = 0};
    }
    if (argc == 2 && is(argument, "--help", "-h")) {
        std::fputs(kUsage, stdout);
        return {.exitCode = 0};
    }
    // The argument is not echoed: whatever was typed stays off the console and any log that keeps it.
    std::fputs(argc == 2 ? "orbisgate: unknown argument\n" : "orbisgate: too many arguments\n", stderr);
    std::fputs(kUsage, stderr);
    return {.exitCode = 2};
}
