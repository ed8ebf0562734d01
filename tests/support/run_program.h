#pragma once
// Running the tools that make test archives (arj, lha, gcab ...).

#include <filesystem>
#include <string>
#include <vector>

namespace navul::test {

// Runs argv (looked up on PATH) in folder with nothing on its input and its output discarded; true when it
// exited with 0.
bool RunQuietly(const std::filesystem::path& folder, std::vector<std::string> argv);

}  // namespace navul::test
