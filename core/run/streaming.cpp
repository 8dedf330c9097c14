#include "core/run/streaming.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/page/reading.h"
#include "core/page/stretches.h"
#include "core/steps/convert.h"
#include "core/steps/kinds.h"
#include "core/text/errors.h"
#include "core/text/parallel.h"
#include "core/text/text.h"

namespace tarmelin {

namespace {

// The cleaner of each line the steps make, chosen from the page's inventory
// as RunSteps chooses for its first step; with no step, a delete that
// chooses nothing: each line as it is, blank lines dropped.
std::unique_ptr<LineCleaner> CleanerFor(std::span<const Step> steps, bool paragraphToBreak,
                                        const TagInventory& inventory) {
  const Step none = DeleteStep{};
  const Step& step = steps.empty() ? none : steps.front();
  return KindOf(step).lineCleaner(step, inventory, paragraphToBreak);
}

// A conversion that failed on the `line`-th non-blank line (0-based) of
// stretch `k`: the line's number in the page is counted once the run has
// stopped.
struct StretchFault {
  std::uint64_t k;
  std::uint64_t line;
  ConvertError error;
};

// Hears whole lines of a stretch, a line given in pieces joined first, and
// hands each non-blank one to `take`; a line is held whole only while it is
// in pieces.
template <typename Take>
class NonBlankLines final : public LineSink {
 public:
  explicit NonBlankLines(Take take) : take_(std::move(take)) {}
  void Whole(std::string_view line) override {
    if (!IsBlank(line)) take_(line);
  }
  void Piece(std::string_view piece, std::uint64_t) override { long_.append(piece); }
  void EndOfPieces() override {
    Whole(long_);
    std::string().swap(long_);
  }

 private:
  Take take_;
  std::string long_;
};

// Between the two readings, for a cleaner that must see the page first:
// the stretches in order, their lines handed to it until it is settled.
// Gives the stretch that holds the page's first line.
std::uint64_t Learn(LineCleaner& cleaner, const PageFile& file, const StretchPlan& plan,
                    LineEnds ends) {
  std::uint64_t first = 0;
  bool seen = false;
  if (cleaner.Learning()) {
    std::unique_ptr<char[]> buffer(new char[plan.Capacity()]);
    for (std::uint64_t k = 0; k < plan.chunks && cleaner.Learning(); ++k) {
      NonBlankLines lines([&](std::string_view line) {
        if (!seen) first = k;
        seen = true;
        if (cleaner.Learning()) cleaner.Learn(line);
      });
      if (WalkStretch(file, plan, ends, k, buffer.get(), lines).endOfText) break;
    }
  }
  cleaner.Settle();
  return first;
}

// The number of non-blank lines in the stretches before `k`.
std::uint64_t LinesBefore(const PageFile& file, const StretchPlan& plan, LineEnds ends,
                          std::uint64_t k) {
  std::uint64_t count = 0;
  std::unique_ptr<char[]> buffer(new char[plan.Capacity()]);
  for (std::uint64_t j = 0; j < k; ++j) {
    NonBlankLines lines([&count](std::string_view) { ++count; });
    WalkStretch(file, plan, ends, j, buffer.get(), lines);
  }
  return count;
}

IoError Changed(const PageFile& file) { return IoError(file.name(), "changed while it was read"); }

// The turn of the stretches to go out, in their order: a worker may take it
// early, once its stretch's cleaned bytes fill a buffer, and then writes
// them as they come. A stretch cleaned before its turn is kept, a few at a
// time, for the worker whose turn it is to write after its own, so that
// its worker goes on to the next stretch instead of waiting.
class Turns {
 public:
  Turns(const BytesSink& sink, std::size_t mostAhead) : sink_(sink), mostAhead_(mostAhead) {}

  // Stretch k is cleaned (its bytes in `out`, what its walk found in
  // `walk`, or the error that stopped it): it goes out now when its turn
  // has come, after it those kept for the turns that follow; otherwise it
  // is kept, and `out` given another buffer. False once nothing more is to
  // be cleaned: the run stopped, failed or the text ended.
  bool Hand(std::uint64_t k, std::string& out, const StretchWalk& walk, std::exception_ptr failed) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_) return false;
    if (turn_ != k && ahead_.size() < mostAhead_) {
      Ahead& kept = ahead_[k];
      kept.out.swap(out);
      kept.walk = walk;
      kept.failed = failed;
      out.clear();
      if (!spare_.empty()) {
        out.swap(spare_.back());
        spare_.pop_back();
      }
      return true;
    }
    changed_.wait(lock, [&] { return stopped_ || turn_ == k; });
    if (stopped_) return false;
    lock.unlock();
    if (!GoOut(out, walk, failed)) return false;
    for (;;) {
      lock.lock();
      ++turn_;
      const auto next = ahead_.find(turn_);
      if (next == ahead_.end()) {
        changed_.notify_all();
        return true;
      }
      Ahead kept = std::move(next->second);
      ahead_.erase(next);
      lock.unlock();
      const bool more = GoOut(kept.out, kept.walk, kept.failed);
      kept.out.clear();
      lock.lock();
      spare_.push_back(std::move(kept.out));
      lock.unlock();
      if (!more) return false;
    }
  }

  // What the stretch the text ended in found, once it is out.
  const StretchWalk& ending() const noexcept { return ending_; }

  // Waits until stretch k may go out; false once the run has stopped.
  bool Wait(std::uint64_t k) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || turn_ == k; });
    return !stopped_;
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
  struct Ahead {
    std::string out;
    StretchWalk walk;
    std::exception_ptr failed;
  };

  // The stretch whose turn it is goes out; false when it ends the run.
  bool GoOut(const std::string& out, const StretchWalk& walk, std::exception_ptr failed) {
    if (failed) {
      Stop(failed);
      return false;
    }
    Write(out);
    if (walk.endOfText) {
      ending_ = walk;
      Stop();
      return false;
    }
    return true;
  }

  const BytesSink& sink_;
  const std::size_t mostAhead_;
  std::map<std::uint64_t, Ahead> ahead_;  // stretches cleaned before their turn
  std::vector<std::string> spare_;        // their buffers, once out
  StretchWalk ending_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t turn_ = 0;
  std::atomic<bool> stopped_{false};
  std::exception_ptr error_;
};

// The run stopped while a worker waited for its turn.
struct Stopped {};

// One worker's buffers, used again for every stretch it cleans.
struct Worker {
  Worker(std::size_t capacity, const LineCleaner& cleaner)
      : buffer(new char[capacity]), work(cleaner.MakeWork()) {}
  std::unique_ptr<char[]> buffer;
  std::unique_ptr<LineCleaner::Work> work;
  std::string out;    // the stretch's cleaned bytes not yet out
  std::string blank;  // the start of a long line, blank so far
};

// The lines of one stretch, as the analysis keeps them and the step leaves
// them: blank lines go, before and after the cleaning, and each other line
// goes out with the mode's terminator.
class CleanSink final : public LineSink {
 public:
  CleanSink(const LineCleaner& cleaner, Worker& w, Turns& turns, std::uint64_t k,
            std::uint64_t firstStretch, std::string_view lineEnd, std::size_t bytes)
      : cleaner_(cleaner),
        w_(w),
        turns_(turns),
        k_(k),
        firstStretch_(firstStretch),
        lineEnd_(lineEnd),
        bytes_(bytes) {
    w_.out.clear();
  }

  void Whole(std::string_view line) override {
    if (IsBlank(line)) return;
    StartLine();
    std::string_view cleaned;
    try {
      cleaned = cleaner_.Apply(line, *w_.work);
    } catch (const ConvertError& e) {
      throw StretchFault{k_, lines_, e};
    }
    ++lines_;
    if (IsBlank(cleaned)) return;
    Emit(cleaned);
    Emit(lineEnd_);
  }

  void Piece(std::string_view piece, std::uint64_t) override {
    // A long line is the page's first only once a byte shows it is not
    // blank.
    if (!longNonBlank_ && !IsBlank(piece)) {
      StartLine();
      longNonBlank_ = true;
    } else if (!longNonBlank_) {
      w_.work->firstLine = false;
    }
    cleaner_.Feed(piece, *w_.work, cleaned_);
  }

  void EndOfPieces() override {
    // A line of blanks alone (or of no piece at all) is no page's first.
    if (!longNonBlank_) w_.work->firstLine = false;
    try {
      cleaner_.End(*w_.work, cleaned_);
    } catch (const ConvertError& e) {
      throw StretchFault{k_, lines_, e};
    }
    if (longNonBlank_) ++lines_;
    longNonBlank_ = false;
    if (nonBlank_) Emit(lineEnd_);
    nonBlank_ = false;
    w_.blank.clear();
    if (w_.blank.capacity() > 4 * bytes_) std::string().swap(w_.blank);
  }

  // The rest of the stretch's cleaned bytes; the turn must be the stretch's.
  void Finish() {
    turns_.Write(w_.out);
    w_.out.clear();
  }

 private:
  // A non-blank line begins: the cleaner is told whether it is the page's
  // first.
  void StartLine() noexcept { w_.work->firstLine = k_ == firstStretch_ && lines_ == 0; }

  // Cleaned bytes of a long line: held while the line is blank so far.
  void Cleaned(std::string_view bytes) {
    if (!nonBlank_) {
      if (IsBlank(bytes)) {
        w_.blank.append(bytes);
        return;
      }
      nonBlank_ = true;
      Emit(w_.blank);
    }
    Emit(bytes);
  }

  // Bytes for the output: gathered, and once they fill a buffer, out as
  // soon as the stretch's turn comes, so a worker holds no more than that.
  void Emit(std::string_view bytes) {
    w_.out.append(bytes);
    if (w_.out.size() < bytes_) return;
    if (!hasTurn_) {
      if (!turns_.Wait(k_)) throw Stopped{};
      hasTurn_ = true;
    }
    Finish();
  }

  const LineCleaner& cleaner_;
  Worker& w_;
  Turns& turns_;
  std::uint64_t k_;
  std::uint64_t firstStretch_;
  std::string_view lineEnd_;
  std::size_t bytes_;
  bool hasTurn_ = false;
  std::uint64_t lines_ = 0;    // the stretch's non-blank lines cleaned so far
  bool longNonBlank_ = false;  // the long line as read has a byte that is not blank
  bool nonBlank_ = false;      // the long line as cleaned has a byte that is not blank
  const LineCleaner::Out cleaned_ = [this](std::string_view b) { Cleaned(b); };
};

// Cleans every stretch and hands them to the sink in their order; gives
// what the stretch the text ended in found. Each stretch must read what
// the first reading read (`checksums`), or the page fails.
StretchWalk CleanStretches(const PageFile& file, const StretchPlan& plan, LineEnds ends,
                           LineEnds writeEnds, const LineCleaner& cleaner,
                           std::uint64_t firstStretch, const std::vector<std::uint64_t>& checksums,
                           const BytesSink& sink) {
  Turns turns(sink, plan.workers);
  std::atomic<std::uint64_t> next{0};
  const std::string_view lineEnd = LineTerminator(writeEnds);
  detail::RunJobs(plan.workers, [&](unsigned) {
    try {
      Worker w(plan.Capacity(), cleaner);
      for (;;) {
        const std::uint64_t k = next.fetch_add(1);
        if (k >= plan.chunks || turns.stopped()) break;
        StretchWalk mine;
        std::exception_ptr failed;
        CleanSink lines(cleaner, w, turns, k, firstStretch, lineEnd, plan.bytes);
        try {
          mine = WalkStretch(file, plan, ends, k, w.buffer.get(), lines);
          if (k >= checksums.size() || mine.checksum != checksums[k]) throw Changed(file);
        } catch (const Stopped&) {
          break;
        } catch (...) {
          failed = std::current_exception();
        }
        if (!turns.Hand(k, w.out, mine, failed)) break;
      }
    } catch (...) {
      turns.Stop(std::current_exception());
    }
  });
  if (const std::exception_ptr error = turns.error()) std::rethrow_exception(error);
  return turns.ending();
}

// The checksum of the page's tail, from `at` to the end of the file, each
// piece handed to `sink` when there is one.
std::uint64_t TailChecksum(const PageFile& file, std::uint64_t at, std::size_t capacity,
                           const BytesSink* sink) {
  std::unique_ptr<char[]> buffer(new char[capacity]);
  Checksum sum;
  for (;;) {
    const std::size_t got = file.Read(buffer.get(), capacity, at);
    const std::string_view piece(buffer.get(), got);
    sum.Add(piece);
    if (sink != nullptr && got > 0) (*sink)(piece);
    if (got < capacity) break;
    at += got;
  }
  return sum.Value();
}

}  // namespace

bool StreamableSteps(std::span<const Step> steps) noexcept {
  // A second step would choose from the tags the first left, which only the
  // document knows.
  if (steps.empty()) return true;
  const StepKind& kind = KindOf(steps.front());
  return steps.size() == 1 && kind.work == StepWork::LineByLine && kind.lineCleaner != nullptr;
}

struct StreamedPage::Impl {
  explicit Impl(const std::string& fileName) : file(fileName) {}
  PageFile file;
  ScanReading reading;
  StretchPlan plan;
  LineEnds ends = LineEnds::Cr;
  std::unique_ptr<LineCleaner> cleaner;
  std::uint64_t firstStretch = 0;  // holds the page's first line, for a cleaner that learns
  std::uint64_t tailChecksum = 0;
};

StreamedPage::StreamedPage(const std::string& fileName, std::span<const Step> steps,
                           bool paragraphToBreak, LineEnds ends, const ScanBuffers& buffers)
    : impl_(std::make_unique<Impl>(fileName)) {
  Impl& page = *impl_;
  // The first reading lists only the tags the step can choose from: a
  // delete of "<FONT*" need not count every "<B>", and with no step at all
  // no tag is listed.
  TagInventory inventory(InventoryOrder::Sorted);
  inventory.TakeOnly(steps.empty() ? std::vector<std::string>() : DeletePrefixes(steps.front()));
  page.ends = ScanPageStretches(page.file, inventory, ends, buffers, &page.reading);
  page.cleaner = CleanerFor(steps, paragraphToBreak, inventory);
  // The stretches of the scan; they go out one after the other, so a few
  // workers keep the writing busy, and each more would only hold buffers of
  // its own.
  page.plan = page.reading.plan;
  page.plan.workers = StretchPlan::For(page.file.Size(), buffers, 8).workers;
  page.firstStretch = Learn(*page.cleaner, page.file, page.plan, page.ends);
  // The tail is copied as it is by the second reading, which must find the
  // bytes this one did.
  if (page.reading.endOfText)
    page.tailChecksum =
        TailChecksum(page.file, page.reading.textEnd, page.plan.Capacity(), nullptr);
}

StreamedPage::~StreamedPage() = default;

LineEnds StreamedPage::ends() const noexcept { return impl_->ends; }

void StreamedPage::WriteTo(const BytesSink& sink, std::optional<LineEnds> writeEnds) const {
  const Impl& page = *impl_;
  page.file.ReadAhead();
  StretchWalk ending;
  try {
    ending = CleanStretches(page.file, page.plan, page.ends, writeEnds.value_or(page.ends),
                            *page.cleaner, page.firstStretch, page.reading.checksums, sink);
  } catch (const StretchFault& fault) {
    const std::uint64_t before = LinesBefore(page.file, page.plan, page.ends, fault.k);
    throw fault.error.AtLine(static_cast<std::size_t>(before + fault.line + 1));
  }
  if (ending.endOfText != page.reading.endOfText ||
      (ending.endOfText && ending.textEnd != page.reading.textEnd))
    throw Changed(page.file);
  if (ending.endOfText &&
      TailChecksum(page.file, ending.textEnd, page.plan.Capacity(), &sink) != page.tailChecksum)
    throw Changed(page.file);
  page.file.CheckUnchanged();
}

LineEnds CleanPageStreamed(const std::string& fileName, std::span<const Step> steps,
                           bool paragraphToBreak, const BytesSink& sink, LineEnds ends,
                           const ScanBuffers& buffers) {
  const StreamedPage page(fileName, steps, paragraphToBreak, ends, buffers);
  page.WriteTo(sink, std::nullopt);
  return page.ends();
}

}  // namespace tarmelin
