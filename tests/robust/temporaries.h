// The temporary files a run may leave, as the robustness tests look for them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace starburst::testing {

// The names of temporary files (their names begin with a dot) left anywhere
// under `dir`.
inline std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().rfind('.', 0) == 0) found.push_back(entry.path());
  }
  return found;
}

}  // namespace starburst::testing
