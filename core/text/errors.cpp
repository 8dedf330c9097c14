/*
 * Builds file errors from a reason or errno value, and refuses unusable file names.
 */
#include "core/text/errors.h"

#include <cstring>

namespace tarmelin {

// The base is initialised first, so the message copies both strings before the members move them
// away.
IoError::IoError(std::string file, std::string reason)
    : std::runtime_error(file + ": " + reason),
      file_(std::move(file)),
      reason_(std::move(reason)) {}

IoError IoError::FromErrno(std::string file, int err) {
  // The string parameter copies strerror's text before a later call can overwrite it.
  return IoError(std::move(file), std::strerror(err));
}

void CheckFileName(const std::string& fileName) {
  if (fileName.find('\0') != std::string::npos)
    throw IoError(fileName, "the file name holds a NUL byte");
}

}  // namespace tarmelin
