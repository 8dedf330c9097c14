#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "core/errors.h"
#include "core/files_testing.h"
#include "core/tempfiles.h"
#include "core/text.h"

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

bool WriteDocumentTo(int fd, const Document& doc, LineEnds ends) {
  const std::string_view end = LineTerminator(ends);
  constexpr std::size_t kBatch = 1 << 20;
  std::string batch;
  batch.reserve(kBatch + 2);
  for (const std::string& line : doc) {
    if (line.size() >= kBatch) {
      if (!WriteAll(fd, batch.data(), batch.size())) return false;
      batch.clear();
      if (!WriteAll(fd, line.data(), line.size())) return false;
    } else {
      batch.append(line);
    }
    batch.append(end);
    if (batch.size() >= kBatch) {
      if (!WriteAll(fd, batch.data(), batch.size())) return false;
      batch.clear();
    }
  }
  return WriteAll(fd, batch.data(), batch.size());
}

namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A name in the page's own folder that nobody uses: the rename onto the page
// must not cross file systems.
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

// Copies the file `from` to the new file `to`, which must not exist yet.
// Gives 0 or the errno of the failure; a partial copy is removed.
int CopyToNewFile(const std::string& from, const std::string& to, mode_t mode) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return err;
  }
  int err = 0;
  std::string buffer(1 << 20, '\0');
  for (;;) {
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
    const std::string dir = TempFolder(workDir);
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    ::mkdir(dir.c_str(), 0777);
  } catch (...) {
    // Reports nothing: previews then fail with their own error.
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

void WriteDocument(const Document& doc, const std::string& path, LineEnds ends) {
  CheckFileName(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw IoError::FromErrno(path, errno);
  if (!WriteDocumentTo(fd, doc, ends)) {
    const int err = errno;
    ::close(fd);
    throw IoError::FromErrno(path, err);
  }
  if (::close(fd) != 0) throw IoError::FromErrno(path, errno);
}

void SaveWithBackup(const Document& doc, const std::string& fileName, LineEnds ends) {
  if (fileName.empty()) throw IoError::FromErrno(fileName, ENOENT);
  CheckFileName(fileName);

  // Find the file really written: through a link, the page it points to, so
  // the link stays a link.
  std::string target = fileName;
  struct stat st {};
  bool exists = false;
  if (::lstat(fileName.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      char* resolved = ::realpath(fileName.c_str(), nullptr);
      if (resolved == nullptr) throw IoError(fileName, "the page is a link to a missing file");
      target = resolved;
      std::free(resolved);
      if (::stat(target.c_str(), &st) != 0) throw IoError::FromErrno(fileName, errno);
    }
    if (S_ISDIR(st.st_mode)) throw IoError::FromErrno(fileName, EISDIR);
    if (!S_ISREG(st.st_mode)) throw IoError(fileName, "not a regular file");
    // Replacing the page through its folder would get past a page its owner
    // made read-only: keep to the page's own permission, as writing would.
    if (::access(target.c_str(), W_OK) != 0) throw IoError::FromErrno(fileName, errno);
    exists = true;
  } else if (errno != ENOENT) {
    throw IoError::FromErrno(fileName, errno);
  }

  // 1. The new bytes, whole and on disk, under a temporary name. Whatever
  // stops the save from here on (an error, or an exception from below),
  // the guards take back what it made.
  PendingFile temp;
  for (int attempt = 0; attempt < 100 && temp.fd < 0; ++attempt) {
    temp.path = TemporaryNameFor(target);
    const SignalsHeld held;  // a signal now finds the file already marked
    temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temp.fd >= 0) temp.mark = TemporaryFileMark(temp.path);
    if (temp.fd < 0 && errno != EEXIST) {
      const int err = errno;
      temp.path.clear();  // nothing of ours to remove
      throw IoError::FromErrno(fileName, err);
    }
  }
  if (temp.fd < 0) {
    temp.path.clear();
    throw IoError::FromErrno(fileName, EEXIST);
  }
  SaveStep("temp-created");
  if (!WriteDocumentTo(temp.fd, doc, ends)) throw IoError::FromErrno(fileName, errno);
  SaveStep("written");
  if (exists) {
    ::fchmod(temp.fd, st.st_mode & 07777);
    if (::fchown(temp.fd, st.st_uid, st.st_gid) != 0) {
      // Another owner cannot be kept unless we are root; the bytes matter more.
    }
  }
  if (::fsync(temp.fd) != 0) throw IoError::FromErrno(fileName, errno);
  const int closed = ::close(temp.fd);
  temp.fd = -1;
  if (closed != 0) throw IoError::FromErrno(fileName, errno);
  SaveStep("synced");

  // 2. Keep the page as it was before its first save: a later save must not
  // replace that backup, nor may anything else of that name be replaced.
  NewBackup backup;
  const std::string backupName = BackupName(fileName);
  if (exists) {
    struct stat bst {};
    if (::lstat(backupName.c_str(), &bst) != 0) {
      if (errno != ENOENT) throw IoError::FromErrno(backupName, errno);
      if (::link(target.c_str(), backupName.c_str()) == 0) {
        backup.path = backupName;
      } else if (errno != EEXIST) {
        // No hard links here (another file system, or not supported): copy.
        const int err = CopyToNewFile(target, backupName, st.st_mode);
        if (err == 0) {
          backup.path = backupName;
        } else if (err != EEXIST) {
          throw IoError::FromErrno(backupName, err);
        }
      }
    }
  }

  SaveStep("backup-kept");

  // 3. Replace the page in one step.
  if (::rename(temp.path.c_str(), target.c_str()) != 0) throw IoError::FromErrno(fileName, errno);
  temp.done = true;
  backup.keep = true;
  SaveStep("replaced");
  SyncDirectory(DirectoryOf(target));
  if (!backup.path.empty()) SyncDirectory(DirectoryOf(backupName));
}

std::string WritePreview(const Document& doc, const std::string& workDir,
                         std::string_view fileNameText) {
  std::string path = PreviewPath(workDir, fileNameText);
  WriteDocument(doc, path);
  return path;
}

}  // namespace tarmelin
