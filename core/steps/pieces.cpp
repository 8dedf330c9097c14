#include "core/steps/pieces.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/steps/html_steps.h"
#include "core/text/parallel.h"

namespace tarmelin {

namespace {

template <typename T, typename V>
struct IsAlternativeOf : std::false_type {};
template <typename T, typename... Ts>
struct IsAlternativeOf<T, std::variant<Ts...>>
    : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

std::optional<MarkupStep> AsMarkupStep(const Step& step) {
  return std::visit(
      [](const auto& s) -> std::optional<MarkupStep> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (IsAlternativeOf<T, MarkupStep>::value)
          return MarkupStep(s);
        else
          return std::nullopt;
      },
      step);
}

// Copies of pieces' bytes as read, in buffers of one size mapped once and
// used again until the page is done. A mapping given back on every thread
// stops every other one (the processors' address caches are flushed), and
// the heap would keep what the copies leave in each thread's arena.
class CopyPool {
 public:
  CopyPool() = default;
  CopyPool(const CopyPool&) = delete;
  CopyPool& operator=(const CopyPool&) = delete;
  ~CopyPool() {
    for (char* buffer : all_) ::munmap(buffer, size_);
  }

  /// Every copy holds up to `size` bytes; set before the first Take.
  void SetSize(std::size_t size) noexcept { size_ = size; }

  /// A buffer holding a copy of the `size` bytes at `bytes`.
  char* Take(const char* bytes, std::size_t size) {
    char* buffer = nullptr;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        buffer = free_.back();
        free_.pop_back();
      }
    }
    if (buffer == nullptr) buffer = Map();
    std::memcpy(buffer, bytes, size);
    return buffer;
  }

  void Give(char* buffer) {
    if (buffer == nullptr) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(buffer);
  }

 private:
  char* Map() {
    void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
      all_.push_back(static_cast<char*>(p));
      free_.reserve(all_.size());
    } catch (...) {
      ::munmap(p, size_);
      throw;
    }
    return static_cast<char*>(p);
  }

  std::size_t size_ = 0;
  std::mutex mutex_;
  std::vector<char*> all_;
  std::vector<char*> free_;  // room for every buffer, so giving one back never fails
};

// What one run of the steps over a stretch of pieces left.
struct Outcome {
  Document lines;
  std::vector<std::size_t> counts;
  bool atRest = true;
};

// The pieces go through the steps on the workers, taken in page order; a
// piece whose every piece before it ended at rest is final at once and its
// lines go to their place. The first one that did not end at rest is run
// again on the calling thread, joined to the pieces after it, while the
// workers have stopped a little way ahead.
//
// A page read whole whose bytes only its document holds is edited where it
// stands: each piece's document holds its part of the bytes as bytes of its
// own, and a piece that may have to run again keeps a copy of its part as
// read until it is final.
class PieceRunner {
 public:
  PieceRunner(Document& doc, std::vector<MarkupStep> steps, std::vector<std::size_t> starts,
              const StepsProgress* progress, unsigned workers, const SettledLines* settled)
      : doc_(doc),
        steps_(std::move(steps)),
        starts_(std::move(starts)),
        pieces_(starts_.size() - 1),
        progress_(progress),
        workers_(workers),
        settled_(settled),
        backups_(pieces_, nullptr),
        outcomes_(pieces_),
        ran_(pieces_, 0),
        rest_(pieces_, 0),
        counts_(steps_.size(), 0) {
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      if (MarkupStepProblem(steps_[i]).empty()) lastReading_ = i;
    }
    for (std::size_t i = 0; i < steps_.size();) {
      const std::size_t n = FusedMarkupSteps(std::span(steps_).subspan(i));
      groups_.emplace_back(i, i + n);
      i += n;
    }
    FindParts();
    if (borrowed_) {
      std::size_t largest = 0;
      for (std::size_t k = 0; k < pieces_; ++k) largest = std::max(largest, at_[k + 1] - at_[k]);
      copies_.SetSize(largest);
    } else {
      fresh_.resize(doc_.size());
      target_ = &fresh_;
    }
  }

  void Run() {
    while (accepted_ < pieces_) {
      const std::size_t k = accepted_;
      if (ran_[k] == 0) {
        RunAhead(k);
        continue;
      }
      RunJoined(k);
      const std::lock_guard<std::mutex> lock(mutex_);
      Settle();
    }
    target_->resize(placed_);
    if (!borrowed_) doc_.swap(fresh_);
    // The parts were for the pieces; later edits rewrite the page in the
    // whole, once this runner lets go of it.
    if (borrowed_) doc_.forget_parts();
  }

  const std::vector<std::size_t>& Counts() const noexcept { return counts_; }

 private:
  // The parts of the page's bytes, when the document's lines stand in them
  // in order and nothing else holds them.
  void FindParts() {
    if (doc_.shared().size() != 1 || !doc_.shared().front().unique()) return;
    const SharedBytes& whole = doc_.shared().front();
    std::vector<std::size_t> at(pieces_ + 1, whole.size());
    std::size_t end = 0;
    for (std::size_t k = 0; k < pieces_; ++k) {
      bool first = true;
      for (std::size_t i = starts_[k]; i < starts_[k + 1]; ++i) {
        const std::string_view line = doc_[i];
        if (line.empty()) continue;
        if (!whole.Holds(line.data())) return;
        const auto offset = static_cast<std::size_t>(line.data() - whole.data());
        if (offset < end) return;
        if (first) at[k] = offset;
        first = false;
        end = offset + line.size();
      }
    }
    // A piece without bytes begins where the next one does.
    for (std::size_t k = pieces_; k-- > 0;) at[k] = std::min(at[k], at[k + 1]);
    at[0] = 0;
    whole_ = whole;
    at_ = std::move(at);
    borrowed_ = true;
  }

  // The document of pieces [first, last]: their lines as read.
  Document Lines(std::size_t first, std::size_t last) const {
    const std::size_t from = starts_[first];
    const std::size_t to = starts_[last + 1];
    Document lines;
    if (!borrowed_) {
      lines.append(doc_, from, to - from);
      return lines;
    }
    lines.adopt(whole_.Part(at_[first], at_[last + 1] - at_[first]));
    lines.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) lines.push_view(doc_[i]);
    return lines;
  }

  Outcome RunSteps(std::size_t first, std::size_t last) const {
    Outcome out;
    out.lines = Lines(first, last);
    out.counts.resize(steps_.size());
    // What the piece holds, while the steps pass over it.
    NeedleMemo memo;
    for (const auto& [from, to] : groups_) {
      // A step with nothing to act on in the piece leaves it as it is: what
      // a later step reads is what it would have, so whether the reading
      // ends at rest is the later step's to tell.
      const auto mayAct = [&](std::size_t i) {
        return i >= lastReading_ || MarkupStepMayAct(out.lines, steps_[i], &memo);
      };
      bool atRest = true;
      if (to - from > 1) {
        bool any = false;
        for (std::size_t i = from; i < to && !any; ++i) any = mayAct(i);
        if (!any) continue;
        memo.Clear();
        if (RunFusedMarkupSteps(out.lines, std::span(steps_).subspan(from, to - from),
                                std::span(out.counts).subspan(from, to - from), &atRest)) {
          out.atRest = out.atRest && atRest;
          continue;
        }
      }
      for (std::size_t i = from; i < to; ++i) {
        if (!mayAct(i)) continue;
        memo.Clear();
        out.counts[i] = RunMarkupStep(out.lines, steps_[i], &atRest);
        out.atRest = out.atRest && atRest;
      }
    }
    // Lines to be written come out of the piece's bytes in long runs.
    if (settled_ != nullptr) out.lines.pack(settled_->end);
    return out;
  }

  void Backup(std::size_t k) {
    if (!borrowed_ || backups_[k] != nullptr || at_[k + 1] == at_[k]) return;
    backups_[k] = copies_.Take(whole_.data() + at_[k], at_[k + 1] - at_[k]);
  }

  void Restore(std::size_t k) {
    if (borrowed_ && backups_[k] != nullptr)
      std::memcpy(whole_.data() + at_[k], backups_[k], at_[k + 1] - at_[k]);
  }

  // Pieces [first, last] are final: their lines go to their place, after
  // those of the pieces before.
  void Accept(std::size_t first, std::size_t last, Outcome&& outcome) {
    if (settled_ != nullptr)
      outcome.lines.ForEachPiece(settled_->end, [this](const char* data, std::size_t size) {
        settled_->write(std::string_view(data, size));
        return true;
      });
    for (std::size_t i = 0; i < counts_.size(); ++i) counts_[i] += outcome.counts[i];
    const std::size_t size = outcome.lines.size();
    // Lines only ever go, so they fit where the pieces' own lines stood.
    if (borrowed_) doc_.clear_lines(starts_[first], starts_[last + 1]);
    target_->move_lines(placed_, std::move(outcome.lines));
    placed_ += size;
    for (std::size_t k = first; k <= last; ++k) copies_.Give(std::exchange(backups_[k], nullptr));
    accepted_ = last + 1;
  }

  // Takes the pieces that are final now: each whose pieces before it all
  // ended at rest, and which did too (or is the last). Under mutex_.
  void Settle() {
    while (accepted_ < pieces_ && ran_[accepted_] != 0 && rest_[accepted_] != 0) {
      const std::size_t k = accepted_;
      Accept(k, k, std::move(outcomes_[k]));
      outcomes_[k] = Outcome();
    }
  }

  // The pieces from `from` on, each on its own, on the workers; they stop
  // taking pieces a little way past one that did not end at rest.
  void RunAhead(std::size_t from) {
    const auto wanted = static_cast<unsigned>(std::min<std::size_t>(pieces_ - from, workers_) - 1);
    const detail::WorkerLease lease(wanted);
    const unsigned count = lease.count() + 1;
    const std::size_t ahead = 2 * std::size_t{count} + 2;
    std::size_t next = from;
    std::exception_ptr error;
    bool failed = false;
    detail::RunJobs(count, [&](unsigned worker) {
      try {
        for (;;) {
          std::size_t k = 0;
          {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (failed || next >= pieces_) return;
            const bool stuck = ran_[accepted_] != 0 && rest_[accepted_] == 0;
            if (stuck && next > accepted_ + ahead) return;
            k = next++;
          }
          Backup(k);
          Outcome outcome = RunSteps(k, k);
          std::size_t done = 0;
          {
            const std::lock_guard<std::mutex> lock(mutex_);
            rest_[k] = outcome.atRest || k + 1 == pieces_ ? 1 : 0;
            outcomes_[k] = std::move(outcome);
            ran_[k] = 1;
            linesDone_ += starts_[k + 1] - starts_[k];
            done = linesDone_;
            Settle();
          }
          if (worker == 0 && progress_ != nullptr && progress_->onItem)
            progress_->onItem(done, doc_.size());
        }
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!failed) error = std::current_exception();
        failed = true;
      }
    });
    if (error) std::rethrow_exception(error);
  }

  // Piece `first` ran on its own and did not end at rest: it runs again
  // joined to the pieces after it, more of them each time, until the joined
  // run ends at rest or takes the rest of the page.
  void RunJoined(std::size_t first) {
    std::size_t last = first;
    for (;;) {
      // As far as the next piece that ended at rest on its own, and at
      // least four times as long as before: a page left open near its top
      // (an unclosed PRE) runs whole after a few tries, which cost a third
      // of it more.
      std::size_t to = last + 1;
      while (to + 1 < pieces_ && (ran_[to] == 0 || rest_[to] == 0)) ++to;
      last = std::min(pieces_ - 1, std::max(to, first + 4 * (last - first + 1) - 1));
      const bool final = last + 1 == pieces_;
      for (std::size_t k = first; k <= last; ++k) {
        if (ran_[k] == 0) continue;
        Restore(k);
        outcomes_[k] = Outcome();
        ran_[k] = 0;
      }
      if (!final)
        for (std::size_t k = first; k <= last; ++k) Backup(k);
      Outcome outcome = RunSteps(first, last);
      if (final || outcome.atRest) {
        const std::lock_guard<std::mutex> lock(mutex_);
        Accept(first, last, std::move(outcome));
        return;
      }
      for (std::size_t k = first; k <= last; ++k) Restore(k);
    }
  }

  Document& doc_;
  const std::vector<MarkupStep> steps_;
  std::size_t lastReading_ = 0;                              // the last step that reads the piece
  std::vector<std::pair<std::size_t, std::size_t>> groups_;  // steps run in one reading
  const std::vector<std::size_t> starts_;  // each piece's first line, then the end
  const std::size_t pieces_;
  const StepsProgress* progress_;
  const unsigned workers_;
  const SettledLines* settled_;

  bool borrowed_ = false;
  SharedBytes whole_;
  std::vector<std::size_t> at_;  // where each piece's part begins, then the end
  CopyPool copies_;
  std::vector<char*> backups_;  // each set by one thread at a time, from copies_

  std::mutex mutex_;  // over what follows, while the workers run
  std::vector<Outcome> outcomes_;
  std::vector<char> ran_;
  std::vector<char> rest_;
  std::size_t accepted_ = 0;  // the pieces before it are in place
  std::size_t linesDone_ = 0;

  Document fresh_;  // where the lines go when the page is not edited in place
  Document* target_ = &doc_;
  std::size_t placed_ = 0;
  std::vector<std::size_t> counts_;
};

// True when the line ends outside what it opens, as far as the line shows:
// its last "<" has a ">" after it, its last "<!--" a "-->".
bool EndsOutsideMarkup(std::string_view line) noexcept {
  const std::size_t lt = line.rfind('<');
  if (lt != std::string_view::npos && line.find('>', lt) == std::string_view::npos) return false;
  const std::size_t comment = line.rfind("<!--");
  return comment == std::string_view::npos ||
         line.find("-->", comment + 4) != std::string_view::npos;
}

}  // namespace

bool AllMarkupSteps(std::span<const Step> steps) noexcept {
  if (steps.empty()) return false;
  for (const Step& step : steps)
    if (!std::visit(
            [](const auto& s) {
              return IsAlternativeOf<std::decay_t<decltype(s)>, MarkupStep>::value;
            },
            step))
      return false;
  return true;
}

bool RunStepsInPieces(Document& doc, std::span<const Step> steps, const StepsProgress* progress,
                      std::size_t pieceBytes, unsigned workers, std::size_t lookahead,
                      const SettledLines* settled) {
  if (!AllMarkupSteps(steps)) return false;
  std::vector<std::size_t> starts{0};
  std::size_t bytes = 0;
  std::size_t moved = 0;  // lines the cut has moved on by
  for (std::size_t i = 0; i + 1 < doc.size(); ++i) {
    bytes += doc[i].size() + 1;
    if (bytes < pieceBytes) continue;
    if (moved < lookahead && !EndsOutsideMarkup(doc[i])) {
      ++moved;
      continue;
    }
    starts.push_back(i + 1);
    bytes = 0;
    moved = 0;
  }
  if (starts.size() < 2) return false;
  starts.push_back(doc.size());
  std::vector<MarkupStep> markup;
  markup.reserve(steps.size());
  for (const Step& step : steps) markup.push_back(*AsMarkupStep(step));
  if (progress != nullptr && progress->onStep) progress->onStep(0, steps.size(), steps.front());
  PieceRunner runner(doc, std::move(markup), std::move(starts), progress,
                     workers != 0 ? workers : detail::Cores(), settled);
  runner.Run();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0 && progress != nullptr && progress->onStep)
      progress->onStep(i, steps.size(), steps[i]);
    if (progress != nullptr && progress->onDone) progress->onDone(steps[i], runner.Counts()[i]);
  }
  return true;
}

}  // namespace tarmelin
