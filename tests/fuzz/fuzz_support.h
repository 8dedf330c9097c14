// What the fuzz targets share: cutting the fuzzer's bytes into the pieces of
// a command, a page file that lives only in memory, and the one way a target
// reports a difference between the core and the straight reference.
//
// A difference is a crash on purpose: the input and the two results are
// printed escaped on stderr, then the process traps, so libFuzzer keeps the
// input as a crash file and the replay driver fails.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/document.h"
#include "support/files.h"

namespace tarmelin::fuzz {

using tarmelin::testing::Escape;

inline std::string Escape(const std::vector<std::string>& lines) {
  std::string out = "[";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += ", ";
    out += Escape(lines[i]);
  }
  return out + "]";
}

inline std::string Escape(const std::vector<std::size_t>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(values[i]);
  }
  return out + "]";
}

inline std::string Escape(const Document& lines) {
  return Escape(std::vector<std::string>(lines.begin(), lines.end()));
}
inline std::string Escape(std::size_t value) { return std::to_string(value); }
inline std::string Escape(bool value) { return value ? "true" : "false"; }

/// The input of the current run, kept so that a report can print it.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  std::string_view bytes() const noexcept { return bytes_; }

  /// Reports a difference and stops the process.
  [[noreturn]] void Fail(std::string_view what, const std::string& core,
                         const std::string& reference) const {
    std::fprintf(stderr,
                 "\n=== core and reference differ: %.*s\ninput (%zu bytes): %s\ncore:      "
                 "%s\nreference: %s\n",
                 static_cast<int>(what.size()), what.data(), bytes_.size(), Escape(bytes_).c_str(),
                 core.c_str(), reference.c_str());
    std::fflush(stderr);
    __builtin_trap();
  }

  /// Fails unless the core's value equals the reference's.
  template <typename T, typename U>
  void Same(std::string_view what, const T& core, const U& reference) const {
    if (!(core == reference)) Fail(what, Escape(core), Escape(reference));
  }

  /// Fails unless the condition holds.
  void Holds(std::string_view what, bool condition) const {
    if (!condition) Fail(what, "false", "true");
  }

 private:
  std::string_view bytes_;
};

/// Takes the pieces of a command from the fuzzer's bytes: small numbers and
/// flags from the end, texts from the front, the page from what is left.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}

  /// One byte from the end (0 once the bytes are used up).
  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.back());
    rest_.remove_suffix(1);
    return b;
  }

  bool Flag() { return (Byte() & 1) != 0; }

  /// A number in [0, limit] from up to eight bytes at the end.
  std::uint64_t Number(std::uint64_t limit) {
    std::uint64_t v = 0;
    for (std::uint64_t range = limit; range > 0 && !rest_.empty(); range >>= 8)
      v = (v << 8) | Byte();
    return limit == UINT64_MAX ? v : v % (limit + 1);
  }

  /// A text from the front that ends before the first "\xFF\xFE" (the pair
  /// is consumed) or at the end of the bytes, at most `maxLen` long; a lone
  /// 0xFF is an ordinary byte, so any byte can stand in a text.
  std::string Text(std::size_t maxLen = 64) {
    std::string out;
    std::size_t i = 0;
    for (; i < rest_.size() && out.size() < maxLen; ++i) {
      if (rest_[i] == '\xFF' && i + 1 < rest_.size() && rest_[i + 1] == '\xFE') {
        i += 2;
        rest_.remove_prefix(i);
        return out;
      }
      out += rest_[i];
    }
    rest_.remove_prefix(i);
    return out;
  }

  /// Whatever is left.
  std::string Rest() {
    std::string out(rest_);
    rest_ = {};
    return out;
  }

 private:
  std::string_view rest_;
};

/// A file that lives in memory only, reachable by a path like any page.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("tarmelin-fuzz-page", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() { ::close(fd_); }

  /// Replaces the content with `bytes`.
  void Set(std::string_view bytes) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }

  /// The content as it is now.
  std::string Get() const {
    std::string out;
    char buf[1 << 16];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
      if (n < 0) std::abort();
      if (n == 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
    return out;
  }

  const std::string& path() const noexcept { return path_; }

 private:
  int fd_;
  std::string path_;
};

/// Records the indexes a progress callback receives.
struct ProgressLog {
  std::vector<std::size_t> seen;
  std::function<void(std::size_t)> Callback() {
    return [this](std::size_t i) { seen.push_back(i); };
  }
};

}  // namespace tarmelin::fuzz
