// The one exception type of the core.
//
// Every failure to open, read, write, rename or create a file reaches the
// caller as IoError, carrying the file's name and the system's reason. A
// recipe that cannot be used is a RecipeError (recipe.h), a page that cannot
// move between code pages a ConvertError (convert.h). Nothing else in
// the core throws (bar std::bad_alloc); the windows turn these into a message
// box, the command line into a line on stderr.
#pragma once

#include <stdexcept>
#include <string>

namespace tarmelin {

class IoError : public std::runtime_error {
 public:
  /// An error about `file`, with the system's `reason` ("No such file or
  /// directory"); what() gives "file: reason".
  IoError(std::string file, std::string reason);

  /// The same, with the reason taken from an errno value.
  static IoError FromErrno(std::string file, int err);

  const std::string& file() const noexcept { return file_; }
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string file_;
  std::string reason_;
};

/// Throws IoError for a file name holding a NUL byte: the system would cut
/// it there and act on another file.
void CheckFileName(const std::string& fileName);

}  // namespace tarmelin
