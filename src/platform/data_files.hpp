// Where the program's data files are: the copy installed beside the program
// (<prefix>/share/korva) and the one in the source tree a build-tree program
// was made from.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korva {

// The first of `candidates` that exists, else the first candidate (so that the
// error names where it was looked for first).
std::filesystem::path find_data_file(const std::vector<std::filesystem::path>& candidates);

// The installed and the source tree's copies of the data file `name`, in that
// order (the places a program run from any folder falls back to).
std::vector<std::filesystem::path> installed_data_candidates(const std::string& name);

}  // namespace korva
