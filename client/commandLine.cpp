#include "commandLine.h"

#include "buildSettings.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kUsage[] = "Usage: orbisgate [--version | --help]\n"
                          "The Orbisgate VPN client. It takes no other arguments.\n";

} // namespace

std::optional<int> answerCommandLine(int argc, const char *const *argv)
{
    if (argc <= 1) {
        return std::nullopt;
    }
    const char *argument = argv[1];
    if (argc == 2 && (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0)) {
        std::printf("Orbisgate %s\n", BuildSettings::version);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The argument is not echoed: whatever was typed stays off the console and any log that keeps it.
    std::fputs(argc == 2 ? "orbisgate: unknown argument\n" : "orbisgate: too many arguments\n", stderr);
    std::fputs(kUsage, stderr);
    return 2;
}
