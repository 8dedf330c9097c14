#include "core/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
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
#include <utility>
#include <vector>

#include "core/files/files_testing.h"
#include "core/files/tempfiles.h"
#include "core/text/errors.h"
#include "core/text/handle.h"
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

// Folders are opened one name at a time and never through a link: a link is
// looked at, judged and then read by hand, so one swapped in meanwhile is
// not followed either.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kMaxLinks = 40;  // the kernel's own limit

// `name` after `folder`, as the user would write the path.
std::string JoinShown(const std::string& folder, std::string_view name) {
  if (folder.empty() || folder == ".") return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

// Where the link shown as `link` leads to, as a path the user can read.
std::string ShownTarget(const std::string& link, const std::string& to) {
  if (!to.empty() && to.front() == '/') return to;
  return link.find('/') == std::string::npos ? to : JoinShown(DirectoryOf(link), to);
}

std::vector<std::string> NamesOf(std::string_view path) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > at) names.emplace_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return names;
}

// A symbolic link must belong to this user or to the owner of the folder it
// stands in (the kernel's rule for links in sticky folders, applied in every
// folder): a link planted by a neighbour is never followed.
void CheckLinkOwner(int folder, const struct stat& link, const std::string& shown,
                    const std::string& fileName) {
  struct stat dir {};
  if (::fstat(folder, &dir) != 0) throw IoError::FromErrno(fileName, errno);
  if (link.st_uid == ::geteuid() || link.st_uid == dir.st_uid) return;
  throw IoError(
      fileName,
      (shown == fileName ? std::string("a symbolic link") : "the symbolic link " + shown) +
          " of another user (uid " + std::to_string(link.st_uid) + "), not followed");
}

std::string ReadLinkAt(int folder, const std::string& name, const struct stat& lst,
                       const std::string& fileName) {
  std::string to(static_cast<std::size_t>(lst.st_size > 0 ? lst.st_size : PATH_MAX) + 1, '\0');
  const ssize_t n = ::readlinkat(folder, name.c_str(), to.data(), to.size());
  if (n < 0) throw IoError::FromErrno(fileName, errno);
  to.resize(static_cast<std::size_t>(n));
  return to;
}

// Opens the folder `path` (from the open folder `start`, or the process's
// own with AT_FDCWD) name by name, each link on the way checked before it
// is followed; with `make`, a missing folder is made on the way. `shown` is
// where `start` stands, for the messages. IoError about `fileName`, or about
// the folder that could not be made.
FileHandle OpenFolder(int start, std::string_view path, std::string shown,
                      const std::string& fileName, bool make, int& links) {
  const bool absolute = !path.empty() && path.front() == '/';
  FileHandle folder(::openat(start, absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) throw IoError::FromErrno(fileName, errno);
  if (absolute) shown = "/";
  std::vector<std::string> names = NamesOf(path);
  std::reverse(names.begin(), names.end());  // the next name at the back
  int tries = 0;  // at one name: a folder made or removed meanwhile, again and again
  while (!names.empty()) {
    const std::string name = std::move(names.back());
    names.pop_back();
    if (name == ".") continue;
    const std::string here = JoinShown(shown, name);
    FileHandle next(::openat(folder.get(), name.c_str(), kFolderFlags));
    if (next.get() >= 0) {
      folder = std::move(next);
      shown = here;
      tries = 0;
      continue;
    }
    const int err = errno;
    struct stat lst {};
    if (::fstatat(folder.get(), name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !make) throw IoError::FromErrno(fileName, errno);
      if (::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
        throw IoError::FromErrno(here, errno);
      if (++tries > kMaxLinks) throw IoError::FromErrno(here, ELOOP);
      names.push_back(name);  // open what stands there now
      continue;
    }
    if (S_ISDIR(lst.st_mode) && err == ENOENT) {
      // Made meanwhile (another worker of the run making the same folder).
      if (++tries > kMaxLinks) throw IoError::FromErrno(here, ELOOP);
      names.push_back(name);
      continue;
    }
    if (!S_ISLNK(lst.st_mode)) throw IoError::FromErrno(make ? here : fileName, err);
    CheckLinkOwner(folder.get(), lst, here, fileName);
    if (++links > kMaxLinks) throw IoError::FromErrno(fileName, ELOOP);
    const std::string to = ReadLinkAt(folder.get(), name, lst, fileName);
    std::vector<std::string> more = NamesOf(to);
    names.insert(names.end(), more.rbegin(), more.rend());
    if (!to.empty() && to.front() == '/') {
      folder = FileHandle(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (folder.get() < 0) throw IoError::FromErrno(fileName, errno);
      shown = "/";
    }
  }
  return folder;
}

// A name reached through folder handles: the open folder it stands in and
// its last part.
struct Place {
  FileHandle folder;
  std::string name;
  std::string shown;  // the whole path, for messages
};

Place PlaceOf(int start, const std::string& path, const std::string& shownStart,
              const std::string& fileName, bool make, int& links) {
  Place place;
  const std::size_t slash = path.rfind('/');
  place.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (place.name.empty() || place.name == "." || place.name == "..")
    throw IoError::FromErrno(fileName, EISDIR);
  const std::string_view dir = slash == std::string::npos
                                   ? std::string_view(".")
                                   : std::string_view(path).substr(0, slash == 0 ? 1 : slash);
  place.folder = OpenFolder(start, dir, shownStart, fileName, make, links);
  place.shown = path;
  return place;
}

// The path of an open file as the kernel shows it, for the calls that take
// no descriptor of an O_PATH kind (extended attributes).
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A name beside `target` in its folder that nobody uses and that fits the
// folder's limit on a name's length: the rename onto the page must not
// cross file systems.
std::string TemporaryNameFor(int folder, std::string_view target) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1));
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tarmelin-%08llx",
                static_cast<unsigned long long>(rng() & 0xffffffffull));
  long limit = ::fpathconf(folder, _PC_NAME_MAX);
  if (limit <= 0) limit = 255;
  const std::size_t room =
      static_cast<std::size_t>(limit) > std::strlen(suffix) + 1
          ? std::min<std::size_t>(static_cast<std::size_t>(limit) - std::strlen(suffix) - 1, 200)
          : 0;
  std::string name(1, '.');
  name.append(target.data(), std::min(room, target.size()));
  name.append(suffix);
  return name;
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

// Copies the carried extended attributes of `from` (a path that ends at the
// file, ProcPath) to `fd`; 0 or the errno of the failure, `what` naming the
// attribute.
int CopyAttributes(const std::string& from, int fd, std::string& what) {
  ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
  if (size < 0) return errno == ENOTSUP || errno == ENOENT ? 0 : errno;
  std::string names;
  for (int attempt = 0; attempt < 5; ++attempt) {
    names.resize(static_cast<std::size_t>(size));
    size = ::listxattr(from.c_str(), names.data(), names.size());
    if (size >= 0 || errno != ERANGE) break;
    size = ::listxattr(from.c_str(), nullptr, 0);
    if (size < 0) break;
  }
  if (size < 0) return errno;
  names.resize(static_cast<std::size_t>(size));
  std::string value;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (!CarriedAttribute(name)) continue;
    ssize_t length = ::getxattr(from.c_str(), name.c_str(), nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<std::size_t>(length));
      length = ::getxattr(from.c_str(), name.c_str(), value.data(), value.size());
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

// A temporary file in an open folder (which outlives it): closed, and
// removed unless it became the file it was made for (also by a SIGINT or
// SIGTERM on the way, see tempfiles.h).
struct PendingFile {
  int folder = -1;
  std::string name;
  FileHandle fd;
  bool done = false;
  TemporaryFileMark mark;
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    fd.reset();
    if (!done && !name.empty()) ::unlinkat(folder, name.c_str(), 0);
  }
};

// Creates a new file of mode 0600 beside `target` in `folder`, no one else
// able to open it; 0 or the errno of the failure.
int TryCreateBeside(PendingFile& temp, int folder, std::string_view target) {
  temp.folder = folder;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryNameFor(folder, target);
    temp.fd.reset(CreateMarkedFile(folder, name, temp.mark));
    if (temp.fd.get() >= 0) {
      temp.name = std::move(name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

void CreateBeside(PendingFile& temp, int folder, std::string_view target, const std::string& file) {
  if (const int err = TryCreateBeside(temp, folder, target); err != 0)
    throw IoError::FromErrno(file, err);
}

// Puts the whole file `temp` under `name` in its folder, unless something
// of that name exists already (EEXIST); 0 or the errno of the failure.
int PlaceWithoutReplacing(PendingFile& temp, const std::string& name) {
  if (::renameat2(temp.folder, temp.name.c_str(), temp.folder, name.c_str(), RENAME_NOREPLACE) ==
      0) {
    temp.done = true;
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without that kind of rename: a second name, then the
  // temporary one goes.
  if (::linkat(temp.folder, temp.name.c_str(), temp.folder, name.c_str(), 0) != 0) return errno;
  return 0;
}

// Copies the page `page` (open for reading, described by `st`) to a new
// file `name` in `folder`, with its owner, attributes and mode. The copy is
// made under a temporary name and put in place whole: an interrupted copy
// never stands under `name`. Gives 0 or the errno of the failure (EEXIST:
// something came under `name` meanwhile, which stays).
int CopyToNewFile(int page, const struct stat& st, int folder, const std::string& name) {
  PendingFile temp;
  if (const int err = TryCreateBeside(temp, folder, name); err != 0) return err;
  std::string what;
  int err = TakeOverAttributes(temp.fd.get(), ProcPath(page), st, what);
  std::string buffer(1 << 20, '\0');
  for (std::uint64_t at = 0; err == 0;) {
    const ssize_t got = ::pread(page, buffer.data(), buffer.size(), static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (got == 0) break;
    at += static_cast<std::uint64_t>(got);
    if (!WriteAll(temp.fd.get(), buffer.data(), static_cast<std::size_t>(got))) err = errno;
  }
  if (err == 0 && ::fsync(temp.fd.get()) != 0) err = errno;
  if (::close(temp.fd.release()) != 0 && err == 0) err = errno;
  if (err == 0) err = PlaceWithoutReplacing(temp, name);
  return err;
}

// A backup made by this save: removed again unless the save went through, so
// a failed save leaves the folder as it was.
struct NewBackup {
  int folder = -1;
  std::string name;
  bool keep = false;
  NewBackup() = default;
  NewBackup(const NewBackup&) = delete;
  NewBackup& operator=(const NewBackup&) = delete;
  ~NewBackup() {
    if (!keep && !name.empty()) ::unlinkat(folder, name.c_str(), 0);
  }
};

void SyncFolder(int folder) noexcept {
  const FileHandle opened(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (opened.get() >= 0) ::fsync(opened.get());
}

std::string_view KindOf(mode_t mode) noexcept {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// Why what stands under the backup name cannot be a backup; empty when it
// is a regular file (an earlier backup, which stays). A link is never taken
// for a backup: whoever made it chose where it leads.
std::string NoBackupReason(const std::string& backupName, const struct stat& lst) {
  if (S_ISREG(lst.st_mode)) return {};
  if (S_ISLNK(lst.st_mode)) return backupName + " is a symbolic link, not followed";
  return backupName + " is " + std::string(KindOf(lst.st_mode)) + ", not a regular file";
}

// Where a save or replacing write goes.
struct Destination {
  Place named;    // the name as given: the backup goes beside it
  Place written;  // the file really written: a link's end, so the link stays a link
  bool exists = false;
  struct stat st {};
};

Destination FindDestination(const std::string& fileName, bool makeFolders) {
  Destination dest;
  int links = 0;
  dest.named = PlaceOf(AT_FDCWD, fileName, "", fileName, makeFolders, links);
  dest.named.shown = fileName;
  dest.written.folder = FileHandle(::fcntl(dest.named.folder.get(), F_DUPFD_CLOEXEC, 0));
  if (dest.written.folder.get() < 0) throw IoError::FromErrno(fileName, errno);
  dest.written.name = dest.named.name;
  dest.written.shown = fileName;
  for (;;) {
    Place& at = dest.written;
    struct stat lst {};
    if (::fstatat(at.folder.get(), at.name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) throw IoError::FromErrno(fileName, errno);
      if (links > 0 && at.shown != fileName) throw IoError(fileName, "a link to a missing file");
      return dest;
    }
    if (!S_ISLNK(lst.st_mode)) {
      dest.st = lst;
      dest.exists = true;
      return dest;
    }
    CheckLinkOwner(at.folder.get(), lst, at.shown, fileName);
    if (++links > kMaxLinks) throw IoError::FromErrno(fileName, ELOOP);
    struct stat st {};
    if (::fstatat(at.folder.get(), at.name.c_str(), &st, 0) != 0) {
      if (errno == ENOENT) throw IoError(fileName, "a link to a missing file");
      throw IoError::FromErrno(fileName, errno);
    }
    if (!S_ISREG(st.st_mode)) {
      // A pipe or a terminal (/dev/stdout) is written through the name.
      dest.st = st;
      dest.exists = true;
      return dest;
    }
    const std::string to = ReadLinkAt(at.folder.get(), at.name, lst, fileName);
    const std::string linkFolder =
        at.shown.find('/') == std::string::npos ? "" : DirectoryOf(at.shown);
    Place next = PlaceOf(at.folder.get(), to, linkFolder, fileName, false, links);
    next.shown = ShownTarget(at.shown, to);
    dest.written = std::move(next);
  }
}

// Writes a file's new bytes to `fd`; false with errno set on failure.
using WriteContent = std::function<bool(int fd)>;

// Writes the content into what the open `fd` is (a pipe, a terminal).
void WriteInto(const WriteContent& content, int fd, const std::string& path) {
  if (fd < 0) throw IoError::FromErrno(path, errno);
  FileHandle file(fd);
  if (!content(fd)) throw IoError::FromErrno(path, errno);
  if (::close(file.release()) != 0) throw IoError::FromErrno(path, errno);
}

// Writes the content over `path` in place, creating it or truncating it.
void WriteInPlace(const WriteContent& content, const std::string& path) {
  CheckFileName(path);
  WriteInto(content, ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666), path);
}

// IoError unless the file `name` in `folder` is still the one `expected`
// describes; the change time only with `changed` (a backup made as a
// second name changes it).
void CheckUnchanged(const Place& at, const FileIdentity& expected, bool changed,
                    const std::string& fileName) {
  struct stat now {};
  const bool same = ::fstatat(at.folder.get(), at.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                    SameState(IdentityOfStatus(now), expected, changed);
  if (!same) throw IoError(fileName, "the page changed meanwhile; it was not replaced");
}

// The one commit: a new file beside the destination, whole and (with
// `sync`) on disk, then the backup, then the rename over the destination.
SaveResult Commit(const WriteContent& content, const std::string& fileName,
                  const CommitOptions& options) {
  SaveResult result;
  if (fileName.empty()) throw IoError::FromErrno(fileName, ENOENT);
  CheckFileName(fileName);

  const Destination dest = FindDestination(fileName, options.makeFolders);
  const Place& target = dest.written;
  const struct stat& st = dest.st;
  if (dest.exists) {
    if (S_ISDIR(st.st_mode)) throw IoError::FromErrno(fileName, EISDIR);
    if (!options.backup && !options.unchangedSince &&
        (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
      // A pipe or a terminal takes the bytes as they come; there is nothing
      // to replace.
      WriteInto(content,
                ::openat(target.folder.get(), target.name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC),
                fileName);
      return result;
    }
    if (!S_ISREG(st.st_mode)) throw IoError(fileName, "not a regular file");
    // Replacing the page through its folder would get past a page its owner
    // made read-only: keep to the page's own permission, as writing would.
    // The mode bits decide for the superuser too, whom access() lets by.
    if (::faccessat(target.folder.get(), target.name.c_str(), W_OK, 0) != 0)
      throw IoError::FromErrno(fileName, errno);
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
      throw IoError::FromErrno(fileName, EACCES);
  } else if (options.unchangedSince) {
    throw IoError(fileName, "the page changed meanwhile; it was not replaced");
  }

  // The page itself, held open: its attributes and, for a copied backup,
  // its bytes are taken from the very file looked at.
  FileHandle page;
  if (dest.exists) {
    page = FileHandle(
        ::openat(target.folder.get(), target.name.c_str(),
                 (options.backup ? O_RDONLY : O_PATH) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (page.get() < 0 && options.backup && errno == EACCES)
      page = FileHandle(
          ::openat(target.folder.get(), target.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (page.get() < 0) throw IoError::FromErrno(fileName, errno);
  }

  // 1. The new bytes, whole and on disk, under a temporary name that only
  // this user can open, with the page's owner, attributes and mode before the
  // first byte. Whatever stops the save from here on (an error, or an
  // exception from below), the guards take back what it made.
  PendingFile temp;
  CreateBeside(temp, target.folder.get(), target.name, fileName);
  if (dest.exists) {
    TakeOverAttributesOrThrow(temp.fd.get(), ProcPath(page.get()), st, fileName);
  } else {
    ::fchmod(temp.fd.get(), NewFileMode());
  }
  SaveStep("temp-created");
  if (!content(temp.fd.get())) throw IoError::FromErrno(fileName, errno);
  SaveStep("written");
  if (options.sync && ::fsync(temp.fd.get()) != 0) throw IoError::FromErrno(fileName, errno);
  const int closed = ::close(temp.fd.release());
  if (closed != 0) throw IoError::FromErrno(fileName, errno);
  SaveStep("synced");
  if (options.unchangedSince) CheckUnchanged(target, *options.unchangedSince, true, fileName);

  // 2. Keep the page as it was before its first save: a later save must not
  // replace that backup, nor may anything else of that name be replaced.
  NewBackup backup;
  const std::string backupName = dest.named.name + "_bak";
  const std::string backupShown = BackupName(fileName);
  const int backupFolder = dest.named.folder.get();
  if (dest.exists && options.backup) {
    // A page with other names gets a copy: an edit through one of them must
    // not reach into the backup.
    bool copy = st.st_nlink > 1;
    for (int attempt = 0; attempt < 3 && backup.name.empty(); ++attempt) {
      struct stat bst {};
      if (::fstatat(backupFolder, backupName.c_str(), &bst, AT_SYMLINK_NOFOLLOW) == 0) {
        result.noBackupReason = NoBackupReason(backupShown, bst);
        break;
      }
      if (errno == ENAMETOOLONG) {
        result.noBackupReason = backupShown + " is longer than a name may be there";
        break;
      }
      if (errno != ENOENT) throw IoError::FromErrno(backupShown, errno);
      if (!copy) {
        if (::linkat(target.folder.get(), target.name.c_str(), backupFolder, backupName.c_str(),
                     0) == 0) {
          backup.folder = backupFolder;
          backup.name = backupName;
          break;
        }
        if (errno == EEXIST) continue;  // made meanwhile: look at it again
        // No hard links here (another file system, not supported, or not
        // allowed for another user's page): copy.
        copy = true;
      }
      const int err = CopyToNewFile(page.get(), st, backupFolder, backupName);
      if (err == 0) {
        backup.folder = backupFolder;
        backup.name = backupName;
      } else if (err != EEXIST) {
        throw IoError::FromErrno(backupShown, err);
      }
    }
  }

  SaveStep("backup-kept");
  if (options.unchangedSince) CheckUnchanged(target, *options.unchangedSince, false, fileName);

  // 3. Replace the page in one step.
  if (::renameat(temp.folder, temp.name.c_str(), target.folder.get(), target.name.c_str()) != 0)
    throw IoError::FromErrno(fileName, errno);
  temp.done = true;
  backup.keep = true;
  result.backupMade = !backup.name.empty();
  SaveStep("replaced");
  SyncFolder(target.folder.get());
  if (!backup.name.empty()) SyncFolder(backupFolder);
  return result;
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

WriteContent ContentAsMade(const ProduceBytes& produce, const std::string& path) {
  return [&produce, &path](int fd) {
    produce([fd, &path](std::string_view bytes) {
      if (!WriteAll(fd, bytes.data(), bytes.size())) throw IoError::FromErrno(path, errno);
    });
    return true;
  };
}

}  // namespace

void WriteDocument(const Document& doc, const std::string& path, std::string_view tail,
                   LineEnds ends) {
  WriteInPlace(DocumentContent(doc, tail, ends), path);
}

SaveResult CommitDocument(const Document& doc, std::string_view tail, LineEnds ends,
                          const std::string& path, const CommitOptions& options) {
  return Commit(DocumentContent(doc, tail, ends), path, options);
}

SaveResult CommitAsMade(const ProduceBytes& produce, const std::string& path,
                        const CommitOptions& options) {
  return Commit(ContentAsMade(produce, path), path, options);
}

SaveResult SaveWithBackup(const Document& doc, const std::string& fileName, std::string_view tail,
                          LineEnds ends) {
  CommitOptions options;
  options.backup = true;
  options.sync = true;
  return CommitDocument(doc, tail, ends, fileName, options);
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
  int links = 0;
  const Place place = PlaceOf(AT_FDCWD, path, "", path, false, links);
  PendingFile temp;
  CreateBeside(temp, place.folder.get(), place.name, path);
  ::fchmod(temp.fd.get(), NewFileMode());
  if (!WriteDocumentTo(temp.fd.get(), doc, LineEnds::Cr)) throw IoError::FromErrno(path, errno);
  const int closed = ::close(temp.fd.release());
  if (closed != 0) throw IoError::FromErrno(path, errno);
  // The rename replaces whatever stands under the copy's name, a link or a
  // FIFO too, without opening it.
  if (::renameat(temp.folder, temp.name.c_str(), place.folder.get(), place.name.c_str()) != 0)
    throw IoError::FromErrno(path, errno);
  temp.done = true;
  return path;
}

}  // namespace tarmelin
