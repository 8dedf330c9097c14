// Reading a page file in stretches, for the streamed scan and the streamed
// clean alike.
//
// The file is cut into stretches of one buffer each (StretchPlan), which
// several workers read at the same time, each through a buffer of its own.
// The lines of stretch k are the ones whose preceding terminator (CR, or LF
// in Lf mode) stands in [k * bytes - 1, (k + 1) * bytes - 1); stretch 0 has
// the first line too. A worker reads on past its stretch's end to finish its
// last line, and hands each line to a LineSink: whole when it fits in the
// buffer, in pieces when it runs on past it, so no line is ever held.
//
// Each walk of a stretch gives a checksum of the bytes it read in order, from
// the byte before the stretch to the end of its last line: the same bytes
// give the same checksum whatever the buffer, so a second reading can tell
// that it read what the first one did.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/page/document.h"
#include "core/text/handle.h"

namespace tarmelin {

/// How a page file is read: the size of each buffer (and of each stretch of
/// a file), and how many workers read at once, each with one buffer.
struct ScanBuffers {
  std::size_t bytes = std::size_t{1} << 20;
  unsigned workers = 0;  ///< 0: one per core, at most 16
};

/// A checksum of bytes taken in order, the same however they are cut into
/// pieces: Add("ab"); Add("c") gives what Add("abc") gives.
class Checksum {
 public:
  void Add(std::string_view bytes) noexcept;
  /// The checksum of every byte added so far.
  std::uint64_t Value() const noexcept;

 private:
  void Mix(std::uint64_t word) noexcept;
  std::uint64_t lanes_[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                             0x27D4EB2F165667C5ull};
  unsigned lane_ = 0;  // the lane of the next whole word
  std::uint64_t length_ = 0;
  std::uint64_t partial_ = 0;  // the bytes of a word not yet whole
  unsigned partialBytes_ = 0;
};

/// A page file read at given places.
class PageFile {
 public:
  /// Opens the page (OpenPage); throws IoError naming it.
  explicit PageFile(const std::string& fileName);
  /// A page the caller opened and closes.
  PageFile(const std::string& fileName, int fd);
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;
  ~PageFile() = default;

  const std::string& name() const noexcept { return name_; }
  /// The size when the file was opened.
  std::uint64_t Size() const noexcept;
  /// Asks the system to read ahead: the file is read from start to end.
  void ReadAhead() const noexcept;
  /// Up to `size` bytes from `at`, fewer only at the end of the file.
  std::size_t Read(char* buffer, std::size_t size, std::uint64_t at) const;
  /// Throws IoError "changed while it was read" unless the file has the
  /// size and times it had when opened and still stands under its name.
  void CheckUnchanged() const;

 private:
  PageFile(const std::string& fileName, int fd, bool owned);
  std::string name_;  // a copy: a reading may outlive the caller's name
  int fd_;
  FileHandle owned_;  // holds fd_ when the file was opened here
  struct stat opened_ {};
};

/// How a file is cut into stretches and how many workers read them.
struct StretchPlan {
  std::size_t bytes = 1;     ///< of each stretch and each buffer
  std::uint64_t chunks = 1;  ///< stretches; the last reaches to the end of the file
  unsigned workers = 1;

  /// The plan for a file of `size` bytes; `mostWorkers` when `buffers` leaves
  /// the number to the cores.
  static StretchPlan For(std::uint64_t size, const ScanBuffers& buffers, unsigned mostWorkers);
  /// The size of each worker's buffer: a stretch and the byte before it.
  std::size_t Capacity() const noexcept { return bytes + 1; }
};

/// Hears the lines of a stretch, cut by the reading rules of reading.h.
class LineSink {
 public:
  /// A line that fits in the buffer, terminator taken away (in Lf mode a CR
  /// before the LF too).
  virtual void Whole(std::string_view line) = 0;
  /// The next piece of a line that runs on past the buffer; `at` is its
  /// place in the file.
  virtual void Piece(std::string_view piece, std::uint64_t at) = 0;
  /// The line given in pieces has ended.
  virtual void EndOfPieces() = 0;

 protected:
  ~LineSink() = default;
};

/// What the walk of one stretch found.
struct StretchWalk {
  bool endOfText = false;     ///< the text ended (at its first 0x1A) in the stretch's lines
  std::uint64_t textEnd = 0;  ///< where: the 0x1A's place in the file
  std::uint64_t checksum = 0;
  bool sawCR = false, sawLF = false;  ///< in the text the walk read
};

/// What a walk takes note of besides the lines.
struct WalkNotes {
  bool checksum = true;   ///< StretchWalk::checksum
  bool lineEnds = false;  ///< StretchWalk::sawCR and sawLF
};

/// Hands the lines of stretch `k` of `plan` to `sink`, reading through
/// `buffer` (plan.Capacity() bytes).
StretchWalk WalkStretch(const PageFile& file, const StretchPlan& plan, LineEnds ends,
                        std::uint64_t k, char* buffer, LineSink& sink, WalkNotes notes = {});

}  // namespace tarmelin
