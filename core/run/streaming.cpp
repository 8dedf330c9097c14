#include "core/run/streaming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/page/reading.h"
#include "core/steps/kinds.h"
#include "core/steps/rewrite.h"
#include "core/text/errors.h"
#include "core/text/parallel.h"
#include "core/text/text.h"

namespace tarmelin {

namespace {

constexpr std::uint64_t kNoChunk = UINT64_MAX;

// The page as the two passes read it: one descriptor, read at given places.
class Source {
 public:
  explicit Source(const std::string& fileName) : name_(fileName), fd_(OpenPage(fileName)) {
    if (::fstat(fd_, &opened_) != 0) {
      const int err = errno;
      ::close(fd_);
      throw IoError::FromErrno(fileName, err);
    }
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() { ::close(fd_); }

  const std::string& name() const noexcept { return name_; }
  int fd() const noexcept { return fd_; }
  std::uint64_t Size() const noexcept {
    return opened_.st_size > 0 ? static_cast<std::uint64_t>(opened_.st_size) : 0;
  }

  // Up to `size` bytes from `at`, fewer only at the end of the file.
  std::size_t Read(char* buffer, std::size_t size, std::uint64_t at) const {
    return ReadAt(fd_, name_, buffer, size, at);
  }

  // The page must be the one the first pass read: another size, time of
  // change or file means the passes saw different pages.
  void CheckUnchanged() const {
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

 private:
  std::string name_;  // a copy: WriteTo may come after the caller's name is gone
  int fd_;
  struct stat opened_ {};
};

// The deletion the steps make, entries chosen from the page's inventory as
// RunSteps chooses them; one that deletes nothing when there is no step.
std::unique_ptr<LineDeletion> DeletionFor(std::span<const Step> steps, bool paragraphToBreak,
                                          const TagInventory& inventory) {
  const std::vector<std::string> entries = inventory.Items();
  bool toBreak = paragraphToBreak;
  const std::vector<bool> selected = steps.empty()
                                         ? std::vector<bool>(entries.size(), false)
                                         : DeleteSelection(steps.front(), inventory, toBreak);
  return std::make_unique<LineDeletion>(entries, selected, toBreak);
}

// How the second pass cuts the file: stretch k covers [k * bytes,
// (k + 1) * bytes), the last one reaches to the end of the file. The lines
// of stretch k are the ones whose preceding terminator byte (CR, or LF in
// Lf mode) stands in [k * bytes - 1, (k + 1) * bytes - 1); stretch 0 has
// the first line too.
struct Plan {
  std::size_t bytes = 0;
  std::uint64_t chunks = 0;
  unsigned workers = 1;
  bool cr = true;  // Cr: cut at CR, an LF right after it belongs to it
  char terminator = kCR;
  std::string_view lineEnd;
};

// One worker's buffers, used again for every stretch it cleans.
struct Worker {
  Worker(std::size_t capacity, const LineDeletion& deletion)
      : capacity(capacity), buffer(new char[capacity]), work(deletion) {}
  std::size_t capacity;
  std::unique_ptr<char[]> buffer;
  LineDeletion::Work work;
  std::string line;  // a line that runs on past the buffer
  std::string out;   // the stretch's cleaned bytes
};

// Where the text ended (at its first 0x1A), when it ended in a stretch.
struct Ending {
  bool ended = false;
  std::uint64_t at = 0;
};

// The turn of the stretches to go out, in their order: a worker may take it
// early for a long line, which then goes out without another copy.
class Turns {
 public:
  explicit Turns(const BytesSink& sink) : sink_(sink) {}

  // Waits until stretch k may go out; false once the run has stopped.
  bool Wait(std::uint64_t k) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || turn_ == k; });
    return !stopped_;
  }

  // The stretch whose turn it is is out: the next one's turn.
  void Next() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++turn_;
    changed_.notify_all();
  }

  // Nothing more goes out: an error (the first is kept) or the text ended.
  void Stop(std::exception_ptr error = nullptr) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (error && !error_) error_ = error;
    stopped_ = true;
    changed_.notify_all();
  }

  bool stopped() const noexcept { return stopped_; }
  std::exception_ptr error() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }
  // Only the worker whose turn it is calls this.
  void Write(std::string_view bytes) const {
    if (!bytes.empty()) sink_(bytes);
  }

 private:
  const BytesSink& sink_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t turn_ = 0;
  std::atomic<bool> stopped_{false};
  std::exception_ptr error_;
};

class StretchCleaner {
 public:
  StretchCleaner(const Source& source, const Plan& plan, const LineDeletion& deletion)
      : source_(source), plan_(plan), deletion_(deletion) {}

  // Cleans the lines of stretch k into w.out; a line longer than a buffer
  // goes out at once, with what came before it, once it is the stretch's
  // turn. `stopped` is set when the run stopped meanwhile.
  Ending Clean(std::uint64_t k, Worker& w, Turns& turns, bool& stopped) const {
    w.out.clear();
    char* const buffer = w.buffer.get();
    const bool last = k + 1 == plan_.chunks;
    const std::uint64_t begin = k * plan_.bytes;
    // A terminator at this place or later ends the stretch's last line.
    const std::uint64_t stopAt = last ? kNoChunk : begin + plan_.bytes - 1;
    std::uint64_t at = k == 0 ? 0 : begin - 1;
    std::size_t got = source_.Read(buffer, w.capacity, at);
    std::size_t pos = 0;
    bool skipLF = false;  // an LF here would belong to the CR before it
    if (k > 0) {
      for (;;) {
        // Terminators past the stretch start the next one's lines.
        const std::size_t window = last ? got : std::min<std::size_t>(got, plan_.bytes);
        if (const void* end = std::memchr(buffer, plan_.terminator, window)) {
          pos = static_cast<std::size_t>(static_cast<const char*>(end) - buffer) + 1;
          skipLF = plan_.cr;
          break;
        }
        if (!last || got < w.capacity) return {};  // no line starts here
        at += got;
        got = source_.Read(buffer, w.capacity, at);
      }
    }
    for (;;) {
      std::size_t textEnd = got;
      bool ended = false;
      if (pos < got) {
        if (const void* eot = std::memchr(buffer + pos, kEndOfText, got - pos)) {
          textEnd = static_cast<std::size_t>(static_cast<const char*>(eot) - buffer);
          ended = true;
        }
      }
      if (skipLF && pos < textEnd) {
        skipLF = false;
        if (buffer[pos] == kLF) ++pos;
      }
      while (pos < textEnd) {
        const void* hit = std::memchr(buffer + pos, plan_.terminator, textEnd - pos);
        if (hit == nullptr) break;
        const auto cut = static_cast<std::size_t>(static_cast<const char*>(hit) - buffer);
        if (!Keep(Line(std::string_view(buffer + pos, cut - pos), true), k, w, turns, stopped))
          return {};
        pos = cut + 1;
        if (pos < textEnd && plan_.cr && buffer[pos] == kLF) {
          ++pos;
        } else {
          skipLF = plan_.cr && pos == got;
        }
        if (stopAt != kNoChunk && at + cut >= stopAt) return {};
      }
      if (ended || got < w.capacity) {
        // The text or the file ends in the buffer: so does its last line,
        // which needs no terminator.
        if (pos < textEnd)
          Keep(std::string_view(buffer + pos, textEnd - pos), k, w, turns, stopped);
        return ended ? Ending{true, at + textEnd} : Ending{};
      }
      if (pos == got) {
        at += got;
        pos = 0;
        got = source_.Read(buffer, w.capacity, at);
        continue;
      }
      // A line that runs on past the buffer: found to its end, then read
      // whole, once, into a buffer of its size.
      const std::uint64_t lineAt = at + pos;
      const Found found = FindEnd(at + got, buffer, w.capacity);
      w.line.resize(static_cast<std::size_t>(found.at - lineAt));
      w.line.resize(source_.Read(w.line.data(), w.line.size(), lineAt));
      const std::string_view line = Line(w.line, found.what == Found::Terminator);
      if (!Keep(line, k, w, turns, stopped)) return {};
      if (w.line.capacity() > 4 * plan_.bytes) std::string().swap(w.line);
      if (found.what == Found::EndOfText) return {true, found.at};
      if (found.what == Found::EndOfFile) return {};
      if (stopAt != kNoChunk && found.at >= stopAt) return {};
      // Go on from the terminator.
      at = found.at;
      got = source_.Read(buffer, w.capacity, at);
      pos = 1;
      if (pos < got && plan_.cr && buffer[pos] == kLF) {
        ++pos;
      } else {
        skipLF = plan_.cr && pos == got;
      }
    }
  }

 private:
  struct Found {
    enum What { Terminator, EndOfText, EndOfFile } what;
    std::uint64_t at;  // where: the byte itself, or the end of the file
  };

  // The first terminator or 0x1A from `from` on, read through `buffer` in
  // growing pieces: most lines that reach past a buffer end soon after it.
  Found FindEnd(std::uint64_t from, char* buffer, std::size_t capacity) const {
    std::size_t piece = std::min<std::size_t>(capacity, 4096);
    for (std::uint64_t at = from;;) {
      const std::size_t got = source_.Read(buffer, piece, at);
      const void* cut = std::memchr(buffer, plan_.terminator, got);
      const std::size_t end =
          cut ? static_cast<std::size_t>(static_cast<const char*>(cut) - buffer) : got;
      if (const void* eot = std::memchr(buffer, kEndOfText, end))
        return {Found::EndOfText,
                at + static_cast<std::size_t>(static_cast<const char*>(eot) - buffer)};
      if (cut != nullptr) return {Found::Terminator, at + end};
      if (got < piece) return {Found::EndOfFile, at + got};
      at += got;
      piece = std::min(capacity, piece * 2);
    }
  }

  // A line cut at its terminator: in Lf mode a CR right before the LF
  // belongs to the terminator.
  std::string_view Line(std::string_view line, bool cut) const {
    if (cut && !plan_.cr && !line.empty() && line.back() == kCR) line.remove_suffix(1);
    return line;
  }

  // A line as the analysis keeps it and the delete step leaves it: blank
  // lines go, before and after the deletion. A long one goes out at once;
  // false when the run stopped before its turn came.
  bool Keep(std::string_view line, std::uint64_t k, Worker& w, Turns& turns, bool& stopped) const {
    if (IsBlank(line)) return true;
    const std::string_view cleaned = deletion_.Apply(line, w.work);
    if (IsBlank(cleaned)) return true;
    if (cleaned.size() < plan_.bytes) {
      w.out.append(cleaned);
      w.out.append(plan_.lineEnd);
      return true;
    }
    if (!turns.Wait(k)) {
      stopped = true;
      return false;
    }
    turns.Write(w.out);
    w.out.clear();
    turns.Write(cleaned);
    turns.Write(plan_.lineEnd);
    return true;
  }

  const Source& source_;
  const Plan& plan_;
  const LineDeletion& deletion_;
};

// Cleans every stretch and hands them to the sink in their order; gives
// where the text ended. Each worker waits, its stretch cleaned, for the
// stretches before to go out, so no more than one stretch a worker is held.
Ending CleanStretches(const Source& source, const Plan& plan, const LineDeletion& deletion,
                      const BytesSink& sink) {
  const StretchCleaner cleaner(source, plan, deletion);
  Turns turns(sink);
  std::atomic<std::uint64_t> next{0};
  Ending ending;  // set by the worker whose stretch ended the text
  detail::RunJobs(plan.workers, [&](unsigned) {
    try {
      Worker w(plan.bytes + 1, deletion);
      for (;;) {
        const std::uint64_t k = next.fetch_add(1);
        if (k >= plan.chunks || turns.stopped()) break;
        Ending mine;
        bool stopped = false;
        std::exception_ptr failed;
        try {
          mine = cleaner.Clean(k, w, turns, stopped);
        } catch (...) {
          failed = std::current_exception();
        }
        if (stopped || !turns.Wait(k)) break;
        if (failed) {
          turns.Stop(failed);
          break;
        }
        // Only the stretch whose turn it is goes out: the others wait.
        turns.Write(w.out);
        if (mine.ended) {
          ending = mine;
          turns.Stop();
          break;
        }
        turns.Next();
      }
    } catch (...) {
      turns.Stop(std::current_exception());
    }
  });
  if (const std::exception_ptr error = turns.error()) std::rethrow_exception(error);
  return ending;
}

}  // namespace

bool StreamableSteps(std::span<const Step> steps) noexcept {
  // A second step would choose from the tags the first left, which only the
  // document knows.
  return steps.empty() || (steps.size() == 1 && KindOf(steps.front()).work == StepWork::LineByLine);
}

struct StreamedPage::Impl {
  Impl(const std::string& fileName) : source(fileName) {}
  Source source;
  Plan plan;
  LineEnds ends = LineEnds::Cr;
  std::unique_ptr<LineDeletion> deletion;
};

StreamedPage::StreamedPage(const std::string& fileName, std::span<const Step> steps,
                           bool paragraphToBreak, LineEnds ends, const ScanBuffers& buffers)
    : impl_(std::make_unique<Impl>(fileName)) {
  const Source& source = impl_->source;
  ::posix_fadvise(source.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  TagInventory inventory(InventoryOrder::Sorted);
  impl_->ends = ends = ScanOpenPage(fileName, source.fd(), inventory, ends, buffers);
  impl_->deletion = DeletionFor(steps, paragraphToBreak, inventory);

  const std::uint64_t size = source.Size();
  Plan& plan = impl_->plan;
  // A small page needs no megabyte of buffer.
  plan.bytes = static_cast<std::size_t>(std::min<std::uint64_t>(
      std::max<std::size_t>(1, buffers.bytes), std::max<std::uint64_t>(size, 4096)));
  plan.chunks = std::max<std::uint64_t>(1, (size + plan.bytes - 1) / plan.bytes);
  // The stretches go out one after the other: a few workers keep the writing
  // busy, and each more would only hold buffers of its own.
  const unsigned most = buffers.workers != 0 ? buffers.workers : std::min(detail::Cores(), 8u);
  plan.workers = static_cast<unsigned>(std::min<std::uint64_t>(plan.chunks, most));
  plan.cr = ends != LineEnds::Lf;
  plan.terminator = plan.cr ? kCR : kLF;
  plan.lineEnd = LineTerminator(ends);
}

StreamedPage::~StreamedPage() = default;

LineEnds StreamedPage::ends() const noexcept { return impl_->ends; }

void StreamedPage::WriteTo(const BytesSink& sink) const {
  const Source& source = impl_->source;
  const Plan& plan = impl_->plan;
  const Ending ending = CleanStretches(source, plan, *impl_->deletion, sink);
  if (ending.ended) {
    // The tail, from the first 0x1A to the end of the file, as it is.
    const std::size_t capacity = std::max<std::size_t>(plan.bytes, 4096);
    std::unique_ptr<char[]> buffer(new char[capacity]);
    for (std::uint64_t at = ending.at;;) {
      const std::size_t got = source.Read(buffer.get(), capacity, at);
      if (got > 0) sink(std::string_view(buffer.get(), got));
      if (got < capacity) break;
      at += got;
    }
  }
  source.CheckUnchanged();
}

LineEnds CleanPageStreamed(const std::string& fileName, std::span<const Step> steps,
                           bool paragraphToBreak, const BytesSink& sink, LineEnds ends,
                           const ScanBuffers& buffers) {
  const StreamedPage page(fileName, steps, paragraphToBreak, ends, buffers);
  page.WriteTo(sink);
  return page.ends();
}

}  // namespace tarmelin
