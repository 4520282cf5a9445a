// Exceptions that end a run. main() prints the message as one line and maps
// each kind to its exit status, after every open output has been flushed.
#pragma once

#include <stdexcept>
#include <string>

namespace korva {

// A documented stop of the run ("error:  iphase =", "invalid input for routine
// qasky", ...): the text is shown exactly as it stands.
class Stop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Input that cannot be used: an unreadable number, the end of the console or
// of a file before it was complete, a value that would break the run. The
// message names the source, the line and the value.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file or folder that cannot be opened, created or written. `missing` when
// the file or folder is not there at all (rather than unreadable or full), for
// callers that tell the two apart (the Python module's FileNotFoundError).
class FileError : public std::runtime_error {
 public:
  explicit FileError(const std::string& what, bool missing = false)
      : std::runtime_error(what), missing_(missing) {}
  bool missing() const { return missing_; }

 private:
  bool missing_;
};

}  // namespace korva
