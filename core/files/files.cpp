#include "core/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "core/files/files_testing.h"
#include "core/files/tempfiles.h"
#include "core/text/errors.h"
#include "core/text/text.h"

namespace tarmelin {

namespace testing {

namespace {
std::atomic<WriteFn> writeFn{nullptr};
std::atomic<SaveStepFn> saveStep{nullptr};
}  // namespace

void SetWriteFunction(WriteFn fn) noexcept { writeFn.store(fn); }
void SetSaveStepHook(SaveStepFn fn) noexcept { saveStep.store(fn); }

}  // namespace testing

namespace {

ssize_t WriteSome(int fd, const char* data, std::size_t size) {
  if (testing::WriteFn fn = testing::writeFn.load()) return fn(fd, data, size);
  return ::write(fd, data, size);
}

void SaveStep(const char* step) {
  if (testing::SaveStepFn fn = testing::saveStep.load()) fn(step);
}

// Writes the whole buffer, going on after interrupted or partial writes.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = WriteSome(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

namespace {

// Writes gathered pieces with writev, going on after interrupted or partial
// writes; through the test seam, piece by piece.
bool WriteVectorAll(int fd, iovec* iov, int count) {
  if (testing::writeFn.load() != nullptr) {
    for (int i = 0; i < count; ++i)
      if (!WriteAll(fd, static_cast<const char*>(iov[i].iov_base), iov[i].iov_len)) return false;
    return true;
  }
  while (count > 0) {
    const ssize_t done = ::writev(fd, iov, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto left = static_cast<std::size_t>(done);
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

// The document's pieces on their way out: large ones are written from where
// they stand, small ones (a changed line, a terminator) are copied together
// into a block of their own first, so that a write takes many at once.
class GatheredWrite {
 public:
  explicit GatheredWrite(int fd) : fd_(fd), staging_(new char[kStaging]) {}

  bool Add(const char* data, std::size_t size) {
    if (size >= kSmall) {
      iov_[count_++] = {const_cast<char*>(data), size};
      lastStaged_ = false;
    } else {
      if (staged_ + size > kStaging && !Flush()) return false;
      char* at = staging_.get() + staged_;
      std::memcpy(at, data, size);
      staged_ += size;
      if (lastStaged_) {
        iov_[count_ - 1].iov_len += size;
      } else {
        iov_[count_++] = {at, size};
        lastStaged_ = true;
      }
    }
    return count_ < kPieces || Flush();
  }

  bool Flush() {
    const bool ok = WriteVectorAll(fd_, iov_, count_);
    count_ = 0;
    staged_ = 0;
    lastStaged_ = false;
    return ok;
  }

 private:
  static constexpr int kPieces = 1024;  // IOV_MAX on Linux
  static constexpr std::size_t kSmall = 4096;
  static constexpr std::size_t kStaging = std::size_t{1} << 20;

  int fd_;
  std::unique_ptr<char[]> staging_;
  iovec iov_[kPieces];
  int count_ = 0;
  std::size_t staged_ = 0;
  bool lastStaged_ = false;
};

}  // namespace

bool WriteDocumentTo(int fd, const Document& doc, LineEnds ends) {
  // Runs of lines that stand in the page's bytes with their terminator go
  // out straight from there.
  GatheredWrite out(fd);
  return doc.ForEachPiece(LineTerminator(ends), [&](const char* data, std::size_t size) {
    return out.Add(data, size);
  }) && out.Flush();
}

namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A name beside `target` that nobody uses: the rename onto the page must not
// cross file systems.
std::string TemporaryNameFor(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1));
  const std::string dir = DirectoryOf(target);
  // Stay well inside the file system's limit on a name's length.
  const std::string base(FileNamePart(target).substr(0, 200));
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tarmelin-%08llx",
                static_cast<unsigned long long>(rng() & 0xffffffffull));
  return (dir == "/" ? std::string("/") : dir + "/") + "." + base + suffix;
}

// The mode a plain create gives a new file: 0666 without the umask. The
// umask is read from the kernel's status of this process, as setting it to
// read it would change it for the other threads meanwhile.
mode_t NewFileMode() {
  mode_t mask = 022;
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value) & 0777;
        break;
      }
    }
    std::fclose(status);
  }
  return 0666 & ~mask;
}

// Extended attributes a copy of a page carries: the user's own ones and the
// access list. Security labels and trusted attributes belong to the system.
bool CarriedAttribute(std::string_view name) noexcept {
  return name.starts_with("user.") || name == "system.posix_acl_access";
}

// Copies the carried extended attributes of `from` (not a link) to `fd`;
// 0 or the errno of the failure, `what` naming the attribute.
int CopyAttributes(const std::string& from, int fd, std::string& what) {
  ssize_t size = ::llistxattr(from.c_str(), nullptr, 0);
  if (size < 0) return errno == ENOTSUP || errno == ENOENT ? 0 : errno;
  std::string names;
  for (int attempt = 0; attempt < 5; ++attempt) {
    names.resize(static_cast<std::size_t>(size));
    size = ::llistxattr(from.c_str(), names.data(), names.size());
    if (size >= 0 || errno != ERANGE) break;
    size = ::llistxattr(from.c_str(), nullptr, 0);
    if (size < 0) break;
  }
  if (size < 0) return errno;
  names.resize(static_cast<std::size_t>(size));
  std::string value;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (!CarriedAttribute(name)) continue;
    ssize_t length = ::lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<std::size_t>(length));
      length = ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
    }
    if (length < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      what = name;
      return errno;
    }
    if (::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(length), 0) != 0) {
      // A file system that keeps no such attribute (a backup beside a link
      // to another disk) cannot be given it; anything else is a failure.
      if (errno == ENOTSUP) continue;
      what = name;
      return errno;
    }
  }
  return 0;
}

// Gives the new file `fd` what the page `from` (described by `st`) has
// beside its bytes, before any byte goes in: its owner and group (the group
// alone when another owner is not allowed), its carried extended
// attributes, then its mode (last: a change of owner clears set-id bits).
// Gives 0 or the errno of an attribute that cannot be kept, named in `what`.
int TakeOverAttributes(int fd, const std::string& from, const struct stat& st, std::string& what) {
  if (::fchown(fd, st.st_uid, st.st_gid) != 0 && (errno == EPERM || errno == EINVAL)) {
    if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // Not in the page's group either: the file keeps this user's group.
    }
  }
  if (const int err = CopyAttributes(from, fd, what); err != 0) return err;
  ::fchmod(fd, st.st_mode & 07777);
  return 0;
}

// The same, throwing IoError about `file` when an attribute cannot be kept:
// the page must not lose its access list or its notes to a save.
void TakeOverAttributesOrThrow(int fd, const std::string& from, const struct stat& st,
                               const std::string& file) {
  std::string what;
  if (const int err = TakeOverAttributes(fd, from, st, what); err != 0)
    throw IoError(file, "cannot keep the extended attribute " + what + ": " + std::strerror(err));
}

// Writes the whole tail; false with errno set on failure.
bool WriteTail(int fd, std::string_view tail) { return WriteAll(fd, tail.data(), tail.size()); }

// The temporary file of a save: closed, and removed unless it became the page
// (also by a SIGINT or SIGTERM on the way, see tempfiles.h).
struct PendingFile {
  std::string path;
  int fd = -1;
  bool done = false;
  TemporaryFileMark mark;
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (fd >= 0) ::close(fd);
    if (!done && !path.empty()) ::unlink(path.c_str());
  }
};

// Creates a new file of mode 0600 beside `target`, no one else able to open
// it; IoError about `file` when it cannot.
void CreateBeside(PendingFile& temp, const std::string& target, const std::string& file) {
  for (int attempt = 0; attempt < 100 && temp.fd < 0; ++attempt) {
    temp.path = TemporaryNameFor(target);
    const SignalsHeld held;  // a signal now finds the file already marked
    temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (temp.fd >= 0) temp.mark = TemporaryFileMark(temp.path);
    if (temp.fd < 0 && errno != EEXIST) {
      const int err = errno;
      temp.path.clear();  // nothing of ours to remove
      throw IoError::FromErrno(file, err);
    }
  }
  if (temp.fd < 0) {
    temp.path.clear();
    throw IoError::FromErrno(file, EEXIST);
  }
}

// Copies the file `from` (described by `st`) to the new file `to`, which
// must not exist yet, with its owner, attributes and mode. Gives 0 or the
// errno of the failure; a partial copy is removed.
int CopyToNewFile(const std::string& from, const std::string& to, const struct stat& st) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return err;
  }
  std::string what;
  int err = TakeOverAttributes(out, from, st, what);
  std::string buffer(1 << 20, '\0');
  while (err == 0) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (got == 0) break;
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(got))) {
      err = errno;
      break;
    }
  }
  if (err == 0 && ::fsync(out) != 0) err = errno;
  if (::close(out) != 0 && err == 0) err = errno;
  ::close(in);
  if (err != 0) ::unlink(to.c_str());
  return err;
}

// A backup made by this save: removed again unless the save went through, so
// a failed save leaves the folder as it was.
struct NewBackup {
  std::string path;
  bool keep = false;
  NewBackup() = default;
  NewBackup(const NewBackup&) = delete;
  NewBackup& operator=(const NewBackup&) = delete;
  ~NewBackup() {
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

void SyncDirectory(const std::string& dir) noexcept {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::string_view KindOf(mode_t mode) noexcept {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// Why what stands under the backup name cannot be a backup; empty when it
// is a regular file or a link to one (an earlier backup, which stays).
std::string NoBackupReason(const std::string& backupName, const struct stat& lst) {
  if (S_ISREG(lst.st_mode)) return {};
  struct stat st = lst;
  std::string link;
  if (S_ISLNK(lst.st_mode)) {
    if (::stat(backupName.c_str(), &st) != 0) return backupName + " is a link to a missing file";
    if (S_ISREG(st.st_mode)) return {};
    link = "a link to ";
  }
  return backupName + " is " + link + std::string(KindOf(st.st_mode)) + ", not a regular file";
}

// Checks every symbolic link a name leads through: each must belong to this
// user or to the owner of the folder it stands in (the kernel's rule for
// links in sticky folders, applied in every folder), else IoError about
// `fileName` naming the link. Folders named on the way are taken as given.
// The walk ends where a link leads to no name it can look at (a pipe behind
// /dev/stdout).
void CheckLinksOnTheWay(const std::string& fileName) {
  std::string path = fileName;
  for (int hops = 0;; ++hops) {
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return;
    if (hops >= 40) throw IoError::FromErrno(fileName, ELOOP);
    struct stat dir {};
    const std::string folder = DirectoryOf(path);
    if (::stat(folder.c_str(), &dir) != 0) throw IoError::FromErrno(fileName, errno);
    if (lst.st_uid != ::geteuid() && lst.st_uid != dir.st_uid) {
      throw IoError(
          fileName,
          (path == fileName ? std::string("a symbolic link") : "the symbolic link " + path) +
              " of another user (uid " + std::to_string(lst.st_uid) + "), not followed");
    }
    std::string to(static_cast<std::size_t>(lst.st_size > 0 ? lst.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n <= 0) return;
    to.resize(static_cast<std::size_t>(n));
    path = to.front() == '/' ? to : (folder == "/" ? "/" : folder + "/") + to;
  }
}

// Where a save or replacing write goes.
struct Destination {
  std::string path;  // the file really written: a link's end, so the link stays a link
  bool exists = false;
  struct stat st {};
};

Destination FindDestination(const std::string& fileName) {
  Destination dest;
  dest.path = fileName;
  struct stat lst {};
  if (::lstat(fileName.c_str(), &lst) != 0) {
    if (errno != ENOENT) throw IoError::FromErrno(fileName, errno);
    return dest;
  }
  dest.st = lst;
  if (S_ISLNK(lst.st_mode)) {
    CheckLinksOnTheWay(fileName);
    if (::stat(fileName.c_str(), &dest.st) != 0) {
      if (errno == ENOENT) throw IoError(fileName, "a link to a missing file");
      throw IoError::FromErrno(fileName, errno);
    }
    // A page is replaced where it really stands, so the link stays a link;
    // a pipe or a terminal is written through the name itself.
    if (S_ISREG(dest.st.st_mode)) {
      char* resolved = ::realpath(fileName.c_str(), nullptr);
      if (resolved == nullptr) throw IoError::FromErrno(fileName, errno);
      dest.path = resolved;
      std::free(resolved);
    }
  }
  dest.exists = true;
  return dest;
}

// The save and the replacing write: a new file beside the destination,
// renamed over it once whole and on disk; `result` asks for a backup.
// Writes a file's new bytes to `fd`; false with errno set on failure.
using WriteContent = std::function<bool(int fd)>;

// Writes the content over `path` in place (a pipe, a terminal).
void WriteInPlace(const WriteContent& content, const std::string& path) {
  CheckFileName(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw IoError::FromErrno(path, errno);
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  if (!content(fd)) throw IoError::FromErrno(path, errno);
  closer.fd = -1;
  if (::close(fd) != 0) throw IoError::FromErrno(path, errno);
}

void Replace(const WriteContent& content, const std::string& fileName, SaveResult* result,
             bool sync = true) {
  if (fileName.empty()) throw IoError::FromErrno(fileName, ENOENT);
  CheckFileName(fileName);

  const Destination dest = FindDestination(fileName);
  const std::string& target = dest.path;
  const struct stat& st = dest.st;
  if (dest.exists) {
    if (S_ISDIR(st.st_mode)) throw IoError::FromErrno(fileName, EISDIR);
    if (result == nullptr && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
      // A pipe or a terminal takes the bytes as they come; there is nothing
      // to replace.
      WriteInPlace(content, target);
      return;
    }
    if (!S_ISREG(st.st_mode)) throw IoError(fileName, "not a regular file");
    // Replacing the page through its folder would get past a page its owner
    // made read-only: keep to the page's own permission, as writing would.
    // The mode bits decide for the superuser too, whom access() lets by.
    if (::access(target.c_str(), W_OK) != 0) throw IoError::FromErrno(fileName, errno);
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
      throw IoError::FromErrno(fileName, EACCES);
  }

  // 1. The new bytes, whole and on disk, under a temporary name that only
  // this user can open, with the page's owner, attributes and mode before the
  // first byte. Whatever stops the save from here on (an error, or an
  // exception from below), the guards take back what it made.
  PendingFile temp;
  CreateBeside(temp, target, fileName);
  if (dest.exists) {
    TakeOverAttributesOrThrow(temp.fd, target, st, fileName);
  } else {
    ::fchmod(temp.fd, NewFileMode());
  }
  SaveStep("temp-created");
  if (!content(temp.fd)) throw IoError::FromErrno(fileName, errno);
  SaveStep("written");
  if (sync && ::fsync(temp.fd) != 0) throw IoError::FromErrno(fileName, errno);
  const int closed = ::close(temp.fd);
  temp.fd = -1;
  if (closed != 0) throw IoError::FromErrno(fileName, errno);
  SaveStep("synced");

  // 2. Keep the page as it was before its first save: a later save must not
  // replace that backup, nor may anything else of that name be replaced.
  NewBackup backup;
  const std::string backupName = BackupName(fileName);
  if (dest.exists && result != nullptr) {
    // A page with other names gets a copy: an edit through one of them must
    // not reach into the backup.
    bool copy = st.st_nlink > 1;
    for (int attempt = 0; attempt < 3 && backup.path.empty(); ++attempt) {
      struct stat bst {};
      if (::lstat(backupName.c_str(), &bst) == 0) {
        result->noBackupReason = NoBackupReason(backupName, bst);
        break;
      }
      if (errno != ENOENT) throw IoError::FromErrno(backupName, errno);
      if (!copy) {
        if (::link(target.c_str(), backupName.c_str()) == 0) {
          backup.path = backupName;
          break;
        }
        if (errno == EEXIST) continue;  // made meanwhile: look at it again
        // No hard links here (another file system, not supported, or not
        // allowed for another user's page): copy.
        copy = true;
      }
      const int err = CopyToNewFile(target, backupName, st);
      if (err == 0) {
        backup.path = backupName;
      } else if (err != EEXIST) {
        throw IoError::FromErrno(backupName, err);
      }
    }
  }

  SaveStep("backup-kept");

  // 3. Replace the page in one step.
  if (::rename(temp.path.c_str(), target.c_str()) != 0) throw IoError::FromErrno(fileName, errno);
  temp.done = true;
  backup.keep = true;
  if (result != nullptr) result->backupMade = !backup.path.empty();
  SaveStep("replaced");
  SyncDirectory(DirectoryOf(target));
  if (!backup.path.empty()) SyncDirectory(DirectoryOf(backupName));
}

// The root of the file system, however it is spelled ("", "/", "//"): its
// "temp" would be a folder of the whole system.
bool IsRoot(std::string_view dir) noexcept {
  return dir.find_first_not_of('/') == std::string_view::npos;
}

// A folder of this user's that no one else may enter: made when missing;
// one of this user's with a wider mode is narrowed.
bool UsablePrivateFolder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

std::string WorkingFolder() {
  if (char* cwd = ::getcwd(nullptr, 0)) {  // any length: glibc sizes the buffer
    std::string dir(cwd);
    std::free(cwd);
    return dir;
  }
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : tmp.string();
}

std::string TempFolder(const std::string& workDir) { return workDir + "/temp"; }

void EnsureTempFolder(const std::string& workDir) noexcept {
  try {
    if (IsRoot(workDir)) return;
    const std::string dir = TempFolder(workDir);
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    ::mkdir(dir.c_str(), 0777);
  } catch (...) {
    // Reports nothing: previews then go to the private folder.
  }
}

std::string BackupName(const std::string& fileName) { return fileName + "_bak"; }

std::string_view FileNamePart(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string PreviewPath(const std::string& workDir, std::string_view fileNameText) {
  return TempFolder(workDir) + "/~" + std::string(FileNamePart(Trim(fileNameText)));
}

std::string PrivatePreviewFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    struct stat st {};
    if (::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0) {
      std::string dir = std::string(runtime) + "/tarmelin-preview";
      if (UsablePrivateFolder(dir)) return dir;
    }
  }
  std::error_code ec;
  std::string tmp = std::filesystem::temp_directory_path(ec).string();
  if (ec || tmp.empty()) tmp = "/tmp";
  if (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
  std::string dir = tmp + "/tarmelin-preview-" + std::to_string(::geteuid());
  if (!UsablePrivateFolder(dir))
    throw IoError(dir, "not a folder of this user's own; previews cannot be written there");
  return dir;
}

std::string PreviewFolder(const std::string& workDir) {
  if (IsRoot(workDir)) return PrivatePreviewFolder();
  const std::string dir = TempFolder(workDir);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) return dir;
    return PrivatePreviewFolder();  // a link, a file, a neighbour's folder
  }
  // Missing: never made, as the working folder cannot be written; or
  // removed since start-up, which fails the preview with its own error.
  if (errno == ENOENT && ::access(workDir.c_str(), W_OK | X_OK) == 0) return dir;
  return PrivatePreviewFolder();
}

namespace {

WriteContent DocumentContent(const Document& doc, std::string_view tail, LineEnds ends) {
  return
      [&doc, tail, ends](int fd) { return WriteDocumentTo(fd, doc, ends) && WriteTail(fd, tail); };
}

}  // namespace

void WriteDocument(const Document& doc, const std::string& path, std::string_view tail,
                   LineEnds ends) {
  WriteInPlace(DocumentContent(doc, tail, ends), path);
}

SaveResult SaveWithBackup(const Document& doc, const std::string& fileName, std::string_view tail,
                          LineEnds ends) {
  SaveResult result;
  Replace(DocumentContent(doc, tail, ends), fileName, &result);
  return result;
}

void WriteReplacing(const Document& doc, const std::string& path, std::string_view tail,
                    LineEnds ends, bool sync) {
  Replace(DocumentContent(doc, tail, ends), path, nullptr, sync);
}

void WriteReplacingAsMade(const ProduceBytes& produce, const std::string& path, bool sync) {
  Replace(
      [&produce, &path](int fd) {
        produce([fd, &path](std::string_view bytes) {
          if (!WriteAll(fd, bytes.data(), bytes.size())) throw IoError::FromErrno(path, errno);
        });
        return true;
      },
      path, nullptr, sync);
}

std::string WritePreview(const Document& doc, const std::string& workDir,
                         std::string_view fileNameText) {
  std::string name(1, '~');
  name += FileNamePart(Trim(fileNameText));
  std::string path;
  try {
    path = PreviewFolder(workDir) + "/" + name;
  } catch (const IoError& e) {
    throw IoError(e.file() + "/" + name, e.reason());
  }
  CheckFileName(path);
  PendingFile temp;
  CreateBeside(temp, path, path);
  ::fchmod(temp.fd, NewFileMode());
  if (!WriteDocumentTo(temp.fd, doc, LineEnds::Cr)) throw IoError::FromErrno(path, errno);
  const int closed = ::close(temp.fd);
  temp.fd = -1;
  if (closed != 0) throw IoError::FromErrno(path, errno);
  // The rename replaces whatever stands under the copy's name, a link or a
  // FIFO too, without opening it.
  if (::rename(temp.path.c_str(), path.c_str()) != 0) throw IoError::FromErrno(path, errno);
  temp.done = true;
  return path;
}

}  // namespace tarmelin
