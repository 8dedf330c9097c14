#include "core/files/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "core/files/files.h"
#include "core/files/tempfiles.h"
#include "core/text/errors.h"
#include "core/text/handle.h"

namespace tarmelin {

namespace {

// Compares a stream of file bytes with the document's bytes, piece by piece,
// without building the document's bytes in memory.
class DocumentCursor {
 public:
  DocumentCursor(const Document& doc, LineEnds ends, std::string_view tail)
      : doc_(doc), end_(LineTerminator(ends)), tail_(tail) {}

  // True when the next `bytes.size()` bytes of the document (then its tail)
  // are `bytes`.
  bool Match(std::string_view bytes) {
    while (!bytes.empty()) {
      if (line_ >= doc_.size()) {
        if (bytes.size() > tail_.size() - offset_ || bytes != tail_.substr(offset_, bytes.size()))
          return false;
        offset_ += bytes.size();
        return true;
      }
      const std::string_view line = doc_[line_];
      const std::size_t whole = line.size() + end_.size();
      const std::size_t take = std::min(bytes.size(), whole - offset_);
      std::size_t done = 0;
      // The part still in the line, then the part in its terminator.
      if (offset_ < line.size()) {
        const std::size_t n = std::min(take, line.size() - offset_);
        if (std::memcmp(bytes.data(), line.data() + offset_, n) != 0) return false;
        done = n;
      }
      if (done < take) {
        const std::size_t at = offset_ + done - line.size();
        if (std::memcmp(bytes.data() + done, end_.data() + at, take - done) != 0) return false;
      }
      offset_ += take;
      bytes.remove_prefix(take);
      if (offset_ == whole) {
        ++line_;
        offset_ = 0;
      }
    }
    return true;
  }

 private:
  const Document& doc_;
  std::string_view end_;
  std::string_view tail_;
  std::size_t line_ = 0;
  std::size_t offset_ = 0;
};

}  // namespace

bool FileHoldsDocument(const std::string& path, const Document& doc, LineEnds ends,
                       std::string_view tail) noexcept {
  try {
    const FileHandle in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.get() < 0) return false;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::size_t size = SerializedSize(doc, ends) + tail.size();
    if (static_cast<std::size_t>(st.st_size) != size) return false;
    DocumentCursor cursor(doc, ends, tail);
    std::string buffer(std::clamp<std::size_t>(size, 4096, 1 << 20), '\0');
    std::size_t seen = 0;
    for (;;) {
      const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (got == 0) break;
      seen += static_cast<std::size_t>(got);
      if (seen > size) return false;
      if (!cursor.Match(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
        return false;
    }
    return seen == size;
  } catch (...) {
    return false;  // no memory for the buffer: write the page as usual
  }
}

}  // namespace tarmelin
