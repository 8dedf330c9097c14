#include "core/page/stretches.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "core/page/reading.h"
#include "core/text/errors.h"
#include "core/text/parallel.h"

namespace tarmelin {

namespace {

constexpr std::uint64_t kNoPlace = UINT64_MAX;

bool Holds(const char* bytes, std::size_t size, char c) noexcept {
  return size > 0 && std::memchr(bytes, c, size) != nullptr;
}

}  // namespace

// --- Checksum ---------------------------------------------------------------

namespace {

// Each step is a bijection of the state for a given word, and of the word
// for a given state.
inline std::uint64_t Mixed(std::uint64_t state, std::uint64_t word) noexcept {
  state = (state ^ word) * 0xFF51AFD7ED558CCDull;
  return (state << 29) | (state >> 35);
}

// The eight bytes at p, the first one lowest.
inline std::uint64_t WordAt(const char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

void Checksum::Mix(std::uint64_t word) noexcept {
  // The words go to the lanes in turn, so that the four chains of
  // multiplications run side by side; two inputs that differ in one word
  // still differ in that word's lane, and so in the checksum.
  lanes_[lane_] = Mixed(lanes_[lane_], word);
  lane_ = (lane_ + 1) & 3;
}

void Checksum::Add(std::string_view bytes) noexcept {
  length_ += bytes.size();
  std::size_t i = 0;
  while (partialBytes_ != 0 && i < bytes.size()) {
    partial_ |= std::uint64_t{static_cast<unsigned char>(bytes[i++])} << (8 * partialBytes_);
    if (++partialBytes_ == 8) {
      Mix(partial_);
      partial_ = 0;
      partialBytes_ = 0;
    }
  }
  for (; lane_ != 0 && i + 8 <= bytes.size(); i += 8) Mix(WordAt(bytes.data() + i));
  std::uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
  for (; i + 32 <= bytes.size(); i += 32) {
    const char* p = bytes.data() + i;
    a = Mixed(a, WordAt(p));
    b = Mixed(b, WordAt(p + 8));
    c = Mixed(c, WordAt(p + 16));
    d = Mixed(d, WordAt(p + 24));
  }
  lanes_[0] = a;
  lanes_[1] = b;
  lanes_[2] = c;
  lanes_[3] = d;
  for (; i + 8 <= bytes.size(); i += 8) Mix(WordAt(bytes.data() + i));
  for (; i < bytes.size(); ++i)
    partial_ |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * partialBytes_++);
}

std::uint64_t Checksum::Value() const noexcept {
  std::uint64_t state = lanes_[0];
  for (unsigned l = 1; l < 4; ++l) state = Mixed(state, lanes_[l]);
  state = Mixed(state, partial_ ^ (std::uint64_t{partialBytes_} << 61));
  return Mixed(state, length_);
}

// --- PageFile ---------------------------------------------------------------

PageFile::PageFile(const std::string& fileName) : PageFile(fileName, OpenPage(fileName), true) {}

PageFile::PageFile(const std::string& fileName, int fd) : PageFile(fileName, fd, false) {}

PageFile::PageFile(const std::string& fileName, int fd, bool owned)
    : name_(fileName), fd_(fd), owned_(owned ? fd : -1) {
  if (::fstat(fd_, &opened_) != 0) throw IoError::FromErrno(fileName, errno);
}

std::uint64_t PageFile::Size() const noexcept {
  return opened_.st_size > 0 ? static_cast<std::uint64_t>(opened_.st_size) : 0;
}

void PageFile::ReadAhead() const noexcept { ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL); }

std::size_t PageFile::Read(char* buffer, std::size_t size, std::uint64_t at) const {
  return ReadAt(fd_, name_, buffer, size, at);
}

void PageFile::CheckUnchanged() const {
  struct stat now {};
  if (::fstat(fd_, &now) != 0) throw IoError::FromErrno(name_, errno);
  struct stat named {};
  const bool same =
      now.st_size == opened_.st_size && now.st_mtim.tv_sec == opened_.st_mtim.tv_sec &&
      now.st_mtim.tv_nsec == opened_.st_mtim.tv_nsec &&
      now.st_ctim.tv_sec == opened_.st_ctim.tv_sec &&
      now.st_ctim.tv_nsec == opened_.st_ctim.tv_nsec && ::stat(name_.c_str(), &named) == 0 &&
      named.st_dev == opened_.st_dev && named.st_ino == opened_.st_ino;
  if (!same) throw IoError(name_, "changed while it was read");
}

// --- StretchPlan ------------------------------------------------------------

StretchPlan StretchPlan::For(std::uint64_t size, const ScanBuffers& buffers, unsigned mostWorkers) {
  StretchPlan plan;
  // A small page needs no megabyte of buffer.
  plan.bytes = static_cast<std::size_t>(std::min<std::uint64_t>(
      std::max<std::size_t>(1, buffers.bytes), std::max<std::uint64_t>(size, 4096)));
  plan.chunks = std::max<std::uint64_t>(1, (size + plan.bytes - 1) / plan.bytes);
  const unsigned most =
      buffers.workers != 0 ? buffers.workers : std::min(detail::Cores(), mostWorkers);
  plan.workers = static_cast<unsigned>(std::min<std::uint64_t>(plan.chunks, most));
  return plan;
}

// --- WalkStretch ------------------------------------------------------------

namespace {

// One walk: the buffer at its place in the file, and what has been summed.
class Walker {
 public:
  Walker(const PageFile& file, const StretchPlan& plan, LineEnds ends, char* buffer, LineSink& sink,
         WalkNotes notes)
      : file_(file),
        plan_(plan),
        cr_(ends != LineEnds::Lf),
        terminator_(LineEndByte(ends)),
        buffer_(buffer),
        sink_(sink),
        notes_(notes) {}

  StretchWalk Walk(std::uint64_t k) {
    const bool last = k + 1 == plan_.chunks;
    const std::uint64_t begin = k * plan_.bytes;
    // A terminator at this place or later ends the stretch's last line.
    const std::uint64_t stopAt = last ? kNoPlace : begin + plan_.bytes - 1;
    at_ = summed_ = k == 0 ? 0 : begin - 1;
    Fill();
    std::size_t pos = 0;
    bool skipLF = false;  // an LF here would belong to the CR before it
    if (k > 0) {
      for (;;) {
        // Terminators past the stretch start the next one's lines.
        const std::size_t window = last ? got_ : std::min<std::size_t>(got_, plan_.bytes);
        if (const void* end = std::memchr(buffer_, terminator_, window)) {
          pos = static_cast<std::size_t>(static_cast<const char*>(end) - buffer_) + 1;
          skipLF = cr_;
          break;
        }
        if (!last || got_ < plan_.Capacity()) {  // no line starts here
          SumTo(at_ + window);
          return Done();
        }
        Next();
      }
    }
    bool inLine = false;  // some of the current line has gone to the sink
    bool heldCR = false;  // Lf mode: a CR that ended the last piece, kept back
    std::uint64_t heldAt = 0;
    for (;;) {
      std::size_t textEnd = got_;
      bool ended = false;
      if (pos < got_) {
        if (const void* eot = std::memchr(buffer_ + pos, kEndOfText, got_ - pos)) {
          textEnd = static_cast<std::size_t>(static_cast<const char*>(eot) - buffer_);
          ended = true;
        }
      }
      if (skipLF && pos < textEnd) {
        skipLF = false;
        if (buffer_[pos] == kLF) ++pos;
      }
      if (heldCR && pos < textEnd && buffer_[pos] != kLF) {
        sink_.Piece("\r", heldAt);  // no LF after it: a byte of the line
        heldCR = false;
      }
      while (pos < textEnd) {
        const void* hit = std::memchr(buffer_ + pos, terminator_, textEnd - pos);
        if (hit == nullptr) break;
        const auto cut = static_cast<std::size_t>(static_cast<const char*>(hit) - buffer_);
        std::string_view line(buffer_ + pos, cut - pos);
        // In Lf mode a CR right before the LF belongs to the terminator.
        if (!cr_ && !line.empty() && line.back() == kCR) line.remove_suffix(1);
        if (inLine) {
          if (!line.empty()) sink_.Piece(line, at_ + pos);
          sink_.EndOfPieces();
        } else {
          sink_.Whole(line);
        }
        inLine = heldCR = false;
        pos = cut + 1;
        if (cr_ && pos < textEnd && buffer_[pos] == kLF) {
          ++pos;
        } else {
          skipLF = cr_ && pos == got_;
        }
        if (stopAt != kNoPlace && at_ + cut >= stopAt) {
          SumTo(at_ + cut + 1);
          return Done();
        }
      }
      if (ended || got_ < plan_.Capacity()) {
        // The text or the file ends in the buffer: so does its last line,
        // which needs no terminator.
        const std::string_view rest(buffer_ + pos, textEnd - pos);
        if (inLine || heldCR) {
          if (heldCR) sink_.Piece("\r", heldAt);
          if (!rest.empty()) sink_.Piece(rest, at_ + pos);
          sink_.EndOfPieces();
        } else if (!rest.empty()) {
          sink_.Whole(rest);
        }
        SumTo(at_ + textEnd);
        StretchWalk walk = Done();
        if (ended) {
          walk.endOfText = true;
          walk.textEnd = at_ + textEnd;
        }
        return walk;
      }
      if (pos < got_) {
        // The line runs on past the buffer.
        std::string_view piece(buffer_ + pos, got_ - pos);
        if (!cr_ && piece.back() == kCR) {
          heldCR = true;
          heldAt = at_ + got_ - 1;
          piece.remove_suffix(1);
        }
        if (!piece.empty()) sink_.Piece(piece, at_ + pos);
        inLine = true;
      }
      Next();
      pos = 0;
    }
  }

 private:
  void Fill() { got_ = file_.Read(buffer_, plan_.Capacity(), at_); }

  // The buffer is used up: on to the next one.
  void Next() {
    SumTo(at_ + got_);
    at_ += got_;
    Fill();
  }

  // Takes the bytes up to `end` (a place in the buffer's range) into the
  // checksum.
  void SumTo(std::uint64_t end) {
    if (end <= summed_) return;
    const char* from = buffer_ + (summed_ - at_);
    const auto size = static_cast<std::size_t>(end - summed_);
    if (notes_.checksum) sum_.Add(std::string_view(from, size));
    if (notes_.lineEnds) {
      sawCR_ = sawCR_ || Holds(from, size, kCR);
      sawLF_ = sawLF_ || Holds(from, size, kLF);
    }
    summed_ = end;
  }

  StretchWalk Done() const {
    StretchWalk walk;
    walk.checksum = sum_.Value();
    walk.sawCR = sawCR_;
    walk.sawLF = sawLF_;
    return walk;
  }

  const PageFile& file_;
  const StretchPlan& plan_;
  bool cr_;
  char terminator_;
  char* buffer_;
  LineSink& sink_;
  WalkNotes notes_;
  std::uint64_t at_ = 0;      // the buffer's place in the file
  std::size_t got_ = 0;       // bytes in the buffer
  std::uint64_t summed_ = 0;  // the checksum has the bytes up to here
  Checksum sum_;
  bool sawCR_ = false, sawLF_ = false;
};

}  // namespace

StretchWalk WalkStretch(const PageFile& file, const StretchPlan& plan, LineEnds ends,
                        std::uint64_t k, char* buffer, LineSink& sink, WalkNotes notes) {
  Walker walker(file, plan, ends, buffer, sink, notes);
  return walker.Walk(k);
}

}  // namespace tarmelin
