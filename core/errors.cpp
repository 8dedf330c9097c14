/*
 * Builds errors reading "file: reason"; the base class composes its message before both strings
 * are moved into members.
 */
#include "core/errors.h"

#include <cstring>

namespace tarmelin {

IoError::IoError(std::string file, std::string reason)
    : std::runtime_error(file + ": " + reason), file_(std::move(file)), reason_(std::move(reason)) {}

IoError IoError::FromErrno(std::string file, int err) {
  return IoError(std::move(file), std::strerror(err));
}

}  // namespace tarmelin
