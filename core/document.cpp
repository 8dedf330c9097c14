/*
 * Reads pages from disk into lines, collects their tags and turns a document back into bytes.
 * Every page read takes one path: the file is opened and checked, its bytes come in blocks, the
 * splitter cuts them into lines, and the reader's callback decides what to keep. The page readers
 * skip blank lines, while SplitLines, which works on bytes in memory, keeps them.
 */
#include "core/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/text.h"

namespace tarmelin {

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kEndOfText = '\x1A';

// Cuts a byte stream into lines by the reading rules, chunk by chunk, so a
// page is never held twice in memory. `emit` receives each line as a view
// that is valid only during the call.
template <typename Emit>
class LineSplitter {
 public:
  explicit LineSplitter(Emit& emit) : emit_(emit) {}

  // Feeds the next bytes; gives false once the text has ended (0x1A).
  bool Feed(std::string_view chunk) {
    if (ended_) return false;
    // The end mark and all that follows it are dropped, but the bytes before it are still split:
    // "ab", 0x1A, "cd" gives the line "ab".
    if (const void* eot = std::memchr(chunk.data(), kEndOfText, chunk.size())) {
      chunk = chunk.substr(0, static_cast<std::size_t>(static_cast<const char*>(eot) - chunk.data()));
      ended_ = true;
    }
    std::size_t pos = 0;
    // With the chunks "a" CR and LF "b", the first call emits "a" and sets the flag; without it
    // the LF would become the start of the next line.
    if (afterCR_ && !chunk.empty()) {
      if (chunk[0] == kLF) pos = 1;  // the LF of a CR LF split between chunks
      afterCR_ = false;
    }
    // Only a CR ends a line, and an LF right after it is swallowed; an LF on its own stays inside
    // the line.
    while (pos < chunk.size()) {
      const void* cr = std::memchr(chunk.data() + pos, kCR, chunk.size() - pos);
      if (cr == nullptr) {
        pending_.append(chunk.data() + pos, chunk.size() - pos);
        break;
      }
      const auto at = static_cast<std::size_t>(static_cast<const char*>(cr) - chunk.data());
      if (pending_.empty()) {
        emit_(chunk.substr(pos, at - pos));
      } else {
        pending_.append(chunk.data() + pos, at - pos);
        emit_(std::string_view(pending_));
        pending_.clear();
      }
      pos = at + 1;
      if (pos == chunk.size()) {
        afterCR_ = true;
      } else if (chunk[pos] == kLF) {
        ++pos;
      }
    }
    return !ended_;
  }

  // The end of the file: the last line needs no terminator.
  void Finish() {
    // Nothing is pending after a final CR, so "a" CR gives one line and no extra empty one.
    if (!pending_.empty()) {
      emit_(std::string_view(pending_));
      pending_.clear();
    }
  }

 private:
  Emit& emit_;
  std::string pending_;
  bool afterCR_ = false;
  bool ended_ = false;
};

// Opens a page for reading. A FIFO or a device would block or never end, so
// only regular files are read.
int OpenPage(const std::string& fileName) {
  // Without O_NONBLOCK the open itself would wait on a FIFO that has no writer, before fstat could
  // reject it.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw IoError::FromErrno(fileName, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Kept first, as close may overwrite errno.
    const int err = errno;
    ::close(fd);
    throw IoError::FromErrno(fileName, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) throw IoError::FromErrno(fileName, EISDIR);
    throw IoError(fileName, "not a regular file");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

template <typename Emit>
void ReadLines(const std::string& fileName, Emit&& emit) {
  const int fd = OpenPage(fileName);
  // Closes the file also when a read fails or the callback throws.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  LineSplitter<std::remove_reference_t<Emit>> splitter(emit);
  std::string buffer(1 << 20, '\0');
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw IoError::FromErrno(fileName, errno);
    }
    if (got == 0) break;
    if (!splitter.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) break;
  }
  splitter.Finish();
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  auto emit = [&](std::string_view line) { lines.emplace_back(line); };
  LineSplitter<decltype(emit)> splitter(emit);
  splitter.Feed(bytes);
  splitter.Finish();
  return lines;
}

Document ReadPage(const std::string& fileName) {
  Document doc;
  ReadLines(fileName, [&](std::string_view line) {
    if (!IsBlank(line)) doc.emplace_back(line);
  });
  return doc;
}

void AnalysePage(const std::string& fileName, Document& doc, TagInventory& inventory,
                 const AnalyseProgress& progress) {
  // Both are emptied before the file is opened, so a failed open leaves no old content behind.
  inventory.Clear();
  doc.clear();
  ReadLines(fileName, [&](std::string_view line) {
    if (IsBlank(line)) return;
    doc.emplace_back(line);
    if (progress.onLine) progress.onLine(doc.size());
    if (progress.onTag) {
      ForEachTag(doc.back(), [&](std::string_view tag) {
        if (inventory.Add(tag)) progress.onTag(inventory.Count());
      });
    } else {
      ScanLine(doc.back(), inventory);
    }
  });
}

// Adds to the inventory without clearing it, so several pages can be gathered into one.
void ScanPage(const std::string& fileName, TagInventory& inventory) {
  ReadLines(fileName, [&](std::string_view line) {
    if (!IsBlank(line)) ScanLine(line, inventory);
  });
}

void BuildInventory(const Document& doc, TagInventory& inventory) {
  inventory.Clear();
  for (const std::string& line : doc) ScanLine(line, inventory);
}

void RemoveBlankLines(Document& doc) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (IsBlank(doc[i])) continue;
    // The check avoids moving a string onto itself, which may lose its content. For "a", "", "b"
    // only "b" moves, to index 1, and two lines are kept.
    if (kept != i) doc[kept] = std::move(doc[i]);
    ++kept;
  }
  doc.resize(kept);
}

std::size_t SerializedSize(const Document& doc) noexcept {
  std::size_t n = 0;
  // The 2 is for CR LF: the lines "ab" and "" give 4 + 2 = 6 bytes.
  for (const std::string& line : doc) n += line.size() + 2;
  return n;
}

std::string SerializeDocument(const Document& doc) {
  std::string out;
  out.reserve(SerializedSize(doc));
  for (const std::string& line : doc) {
    out.append(line);
    out.append("\r\n", 2);
  }
  return out;
}

}  // namespace tarmelin
