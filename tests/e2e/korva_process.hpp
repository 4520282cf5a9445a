// Running the korva program in a working folder, as a user does.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace korva::test {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string output;  // the console (standard output)
  std::string errors;  // standard error
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs korva in `folder` with `input` typed on the console.
inline Result run_in(const fs::path& folder, const std::string& input = std::string(40, '\n'),
                     const std::string& args = "") {
  const fs::path in = folder / "console_in.txt";
  const fs::path out = folder / "console_out.txt";
  const fs::path err = folder / "console_err.txt";
  std::ofstream(in) << input;
  const std::string cmd = "cd '" + folder.string() + "' && '" + std::string(KORVA_BINARY) + "' " +
                          args + " <console_in.txt >console_out.txt 2>console_err.txt";
  Result r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.output = slurp(out);
  r.errors = slurp(err);
  fs::remove(in);
  fs::remove(out);
  fs::remove(err);
  return r;
}

// A working layout: work/ with the example's defaults file, output/ with its
// three folders.
inline fs::path make_layout(const std::string& name) {
  const fs::path root =
      fs::temp_directory_path() / ("korva_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "work");
  for (const char* sub : {"Printout", "Ray_tracks", "Efiles"})
    fs::create_directories(root / "output" / sub);
  fs::copy_file(fs::path(KORVA_SOURCE_DIR) / "examples" / "wall" / "defaults_wall.txt",
                root / "work" / "defaults_wall.txt");
  return root;
}

}  // namespace korva::test
