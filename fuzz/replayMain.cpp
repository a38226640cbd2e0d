// Feeds every file of the given folders (or the given files) to LLVMFuzzerTestOneInput once, so
// that a build without libFuzzer still runs each target over its seed corpus.

#include "fuzzCheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace {

// Takes a folder's regular files without descending into its subfolders. A path that is neither a
// folder nor a regular file gives an empty list, which main notices only if nothing else was
// replayed.
std::vector<std::filesystem::path> inputsOf(const std::filesystem::path &path) {
    std::vector<std::filesystem::path> inputs;
    if (std::filesystem::is_directory(path)) {
        for (const auto &entry : std::filesystem::directory_iterator(path)) {
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
        }
        // Directory iteration has no specified order; sorting makes successive runs replay the
        // files in the same order.
        std::sort(inputs.begin(), inputs.end());
    } else if (std::filesystem::is_regular_file(path)) {
        inputs.push_back(path);
    }
    return inputs;
}

} // namespace

int main(int argc, char **argv) {
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const std::filesystem::path &input : inputsOf(argv[i])) {
            std::ifstream file(input, std::ios::binary);
            const std::vector<char> content{std::istreambuf_iterator<char>(file),
                                            std::istreambuf_iterator<char>()};
            // Printed before the call because a broken invariant aborts the process: the last name
            // shown is then the input that caused it.
            std::cerr << "replaying " << input.filename().string() << " (" << content.size() << " bytes)\n";
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(content.data()), content.size());
            ++replayed;
        }
    }
    // Without this, a mistyped or empty corpus folder would count as a successful run.
    if (replayed == 0) {
        std::cerr << "no corpus files found\n";
        return 1;
    }
    std::cerr << replayed << " inputs replayed\n";
    return 0;
}
