// Splitting test output into lines, and reading it back from files.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace korva::test {

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A file's whole content, byte for byte.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A printout without its wall-clock times, which differ from run to run.
inline std::string untimed(const std::string& text) {
  std::string out;
  for (const std::string& line : lines_of(text)) {
    if (line.find("time") == std::string::npos && line.find(" hr ") == std::string::npos)
      out += line + '\n';
  }
  return out;
}

}  // namespace korva::test
