// Owning what the system hands out: an open descriptor, an open folder
// listing. Each is closed exactly once, when its owner goes, whichever way
// it leaves (a return, an exception).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <utility>

namespace tarmelin {

/// An open file descriptor, closed when the handle goes; -1 holds nothing.
/// Moving hands the descriptor over, so it is never closed twice.
class FileHandle {
 public:
  FileHandle() noexcept = default;
  explicit FileHandle(int fd) noexcept : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }

  /// The descriptor, still owned by the handle; -1 when it holds none.
  int get() const noexcept { return fd_; }

  /// The descriptor, now the caller's to close (to see what close() says);
  /// the handle holds none afterwards.
  int release() noexcept { return std::exchange(fd_, -1); }

  /// Closes what the handle holds and takes `fd` instead.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

/// An open folder listing (opendir), closed when the handle goes; null holds
/// nothing.
class FolderHandle {
 public:
  explicit FolderHandle(DIR* dir) noexcept : dir_(dir) {}
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle() { reset(); }

  /// The listing, still owned by the handle; null when it holds none.
  DIR* get() const noexcept { return dir_; }

  /// Closes the listing now (before going down into a subfolder, so a deep
  /// tree does not hold a descriptor per level).
  void reset() noexcept {
    if (dir_ != nullptr) ::closedir(dir_);
    dir_ = nullptr;
  }

 private:
  DIR* dir_ = nullptr;
};

}  // namespace tarmelin
