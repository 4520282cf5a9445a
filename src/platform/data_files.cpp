/*
 * Turns a data file's name into a path: one function lists the places to look, the other picks
 * from such a list.
 */
#include "platform/data_files.hpp"

#include <system_error>

#ifndef KORVA_DATA_DIR
#define KORVA_DATA_DIR ""
#endif

namespace korva {

std::filesystem::path find_data_file(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& p : candidates) {
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined count as absent instead of
    // throwing.
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return candidates.empty() ? std::filesystem::path() : candidates.front();
}

std::vector<std::filesystem::path> installed_data_candidates(const std::string& name) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A program at /opt/k/bin/prog gives /opt/k/share/korva/name.
  if (!ec) out.push_back(exe.parent_path().parent_path() / "share" / "korva" / name);
  const std::string built_in = KORVA_DATA_DIR;
  if (!built_in.empty()) out.push_back(std::filesystem::path(built_in) / name);
  return out;
}

}  // namespace korva
