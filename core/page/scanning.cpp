#include "core/page/scanning.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/page/reading.h"
#include "core/text/errors.h"
#include "core/text/parallel.h"

namespace tarmelin {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::uint64_t kNoChunk = UINT64_MAX;

bool Holds(std::string_view text, char c) noexcept {
  return !text.empty() && std::memchr(text.data(), c, text.size()) != nullptr;
}

// The text of `bytes`: up to their first 0x1A; `ended` tells whether there
// was one.
std::string_view TextOf(std::string_view bytes, bool& ended) noexcept {
  const void* eot = std::memchr(bytes.data(), kEndOfText, bytes.size());
  ended = eot != nullptr;
  if (!ended) return bytes;
  return bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(eot) - bytes.data()));
}

// Fetches `size` bytes of the page from `at` again into `buffer`; gives how
// many it got.
using Reread = std::function<std::size_t(char* buffer, std::size_t size, std::uint64_t at)>;

// A tag cut by the end of a buffer is kept up to this size; past it, a page
// that can be read again is, for the tag's bytes, once its ">" comes. A "<"
// that no ">" follows on a long line then costs no copy of the line.
constexpr std::size_t kKeepAtMost = std::size_t{64} << 10;

// The tags of one line that arrives in pieces, as ForEachTag cuts them from
// the whole line: a tag runs from a "<" to the first ">" after it, and a ">"
// met before the next "<" ends the scan of the line.
class PieceScanner {
 public:
  explicit PieceScanner(const Reread* reread) : reread_(reread) {}

  // Scans the next piece of the line, which starts at `at` in the page.
  void Feed(std::string_view piece, std::uint64_t at, TagInventory& inventory) {
    std::size_t pos = 0;
    while (pos < piece.size()) {
      if (state_ == State::Stopped) return;
      const std::size_t gt = piece.find('>', pos);
      if (state_ == State::InTag) {
        if (gt == std::string_view::npos) {
          Keep(piece.substr(pos));
          return;
        }
        if (kept_) {
          tag_.append(piece.substr(pos, gt - pos + 1));
        } else {
          tag_.resize(static_cast<std::size_t>(at + gt + 1 - tagAt_));
          tag_.resize((*reread_)(tag_.data(), tag_.size(), tagAt_));
        }
        inventory.Add(tag_);
        EndTag();
        state_ = State::Seek;
        pos = gt + 1;
        continue;
      }
      const std::size_t lt = piece.find('<', pos);
      if (gt != std::string_view::npos && (lt == std::string_view::npos || gt < lt)) {
        state_ = State::Stopped;
        return;
      }
      if (lt == std::string_view::npos) return;
      if (gt == std::string_view::npos) {
        state_ = State::InTag;
        tagAt_ = at + lt;
        kept_ = true;
        Keep(piece.substr(lt));
        return;
      }
      inventory.Add(piece.substr(lt, gt - lt + 1));
      pos = gt + 1;
    }
  }

  // The line has ended; a tag without its ">" is no tag.
  void EndLine() {
    state_ = State::Seek;
    EndTag();
  }

 private:
  void Keep(std::string_view bytes) {
    if (!kept_) return;
    if (reread_ != nullptr && tag_.size() + bytes.size() > kKeepAtMost) {
      kept_ = false;
      EndTag();
      return;
    }
    tag_.append(bytes);
  }

  void EndTag() {
    if (tag_.capacity() > kKeepAtMost) std::string().swap(tag_);
    tag_.clear();
  }

  enum class State { Seek, InTag, Stopped };
  const Reread* reread_;
  State state_ = State::Seek;
  std::string tag_;
  std::uint64_t tagAt_ = 0;  // where the open tag starts in the page
  bool kept_ = true;         // whether tag_ holds its bytes so far
};

// Cuts bytes into lines at one terminator and scans each. A CR before an LF
// (Lf) or an LF after a CR (Cr) is a byte of no tag, so for the tags it makes
// no difference whether it counts to a line or to its end.
class LineScanner {
 public:
  LineScanner(char terminator, TagInventory& inventory, const Reread* reread = nullptr)
      : terminator_(terminator), inventory_(&inventory), pieces_(reread) {}

  // Scans the lines of `text`, which starts at `at` in the page and goes on
  // from the bytes scanned before. Stops right after the first terminator at
  // index `stop` or later and gives the index after it; gives kNone when the
  // text runs out first (its last line may go on in the next bytes).
  std::size_t Scan(std::string_view text, std::uint64_t at, std::size_t stop = kNone) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      const void* end = std::memchr(text.data() + pos, terminator_, text.size() - pos);
      if (end == nullptr) {
        pieces_.Feed(text.substr(pos), at + pos, *inventory_);
        midLine_ = true;
        return kNone;
      }
      const auto cut = static_cast<std::size_t>(static_cast<const char*>(end) - text.data());
      const std::string_view line = text.substr(pos, cut - pos);
      if (midLine_) {
        pieces_.Feed(line, at + pos, *inventory_);
        EndLine();
      } else {
        ScanLine(line, *inventory_);
      }
      pos = cut + 1;
      if (cut >= stop) return pos;
    }
    return kNone;
  }

  // The end of the text or of the file: the last line needs no terminator.
  void EndLine() {
    pieces_.EndLine();
    midLine_ = false;
  }

 private:
  char terminator_;
  TagInventory* inventory_;
  PieceScanner pieces_;
  bool midLine_ = false;
};

// The lines of a stretch into an inventory: whole lines through the tag
// scanner at once, the pieces of a long one as they come.
class ScanSink final : public LineSink {
 public:
  ScanSink(TagInventory& inventory, const Reread* reread)
      : inventory_(inventory), pieces_(reread) {}
  void Whole(std::string_view line) override { ScanLine(line, inventory_); }
  void Piece(std::string_view piece, std::uint64_t at) override {
    if (!inventory_.TakesNone()) pieces_.Feed(piece, at, inventory_);
  }
  void EndOfPieces() override { pieces_.EndLine(); }

 private:
  TagInventory& inventory_;
  PieceScanner pieces_;
};

// How the scan goes over a file's stretches.
struct ScanPlan {
  StretchPlan stretches;
  LineEnds ends = LineEnds::Cr;  // Cr or Lf
  // Whether to note CR and LF in the text, to settle Auto by; with
  // `stopAtCr`, a stretch whose lines hold a CR ends the scan (the guess
  // was LF, and the page is scanned again).
  bool note = false;
  bool stopAtCr = false;
};

// What the scan of one stretch found.
struct Chunk {
  TagInventory inventory{InventoryOrder::Insertion};
  std::exception_ptr error;
  bool done = false;
  StretchWalk walk;
};

// Scans the whole file by the plan into `into`; rethrows the first error of
// the stretches the text reaches. `reading`, when given, gets the checksums
// of the stretches joined.
StretchWalk ScanChunks(const PageFile& file, const ScanPlan& plan, TagInventory& into,
                       ScanReading* reading) {
  std::vector<Chunk> chunks(plan.stretches.chunks);
  std::atomic<std::uint64_t> next{0};
  // No stretch past this one is needed: the text ended in it, reading it
  // failed, or it holds a CR when the guess was LF.
  std::atomic<std::uint64_t> limit{kNoChunk};
  auto lower = [&limit](std::uint64_t k) {
    std::uint64_t now = limit.load();
    while (k < now && !limit.compare_exchange_weak(now, k)) {
    }
  };
  std::mutex joining;
  std::uint64_t joined = 0;
  bool finished = false;  // nothing more is joined
  std::exception_ptr error;
  StretchWalk outcome;  // what the stretches joined saw, together
  if (reading != nullptr) reading->checksums.clear();
  // Joins the stretches done, in their order, each as soon as all before it
  // are in; called with `joining` held.
  auto join = [&] {
    while (!finished && joined < chunks.size() && chunks[joined].done) {
      Chunk& c = chunks[joined++];
      if (c.error) {
        error = c.error;
        finished = true;
        break;
      }
      into.Merge(c.inventory);
      c.inventory.Clear();
      if (reading != nullptr) reading->checksums.push_back(c.walk.checksum);
      outcome.sawCR = outcome.sawCR || c.walk.sawCR;
      outcome.sawLF = outcome.sawLF || c.walk.sawLF;
      if (c.walk.endOfText) {
        outcome.endOfText = true;
        outcome.textEnd = c.walk.textEnd;
        finished = true;
      }
    }
  };
  detail::RunJobs(plan.stretches.workers, [&](unsigned) {
    try {
      std::unique_ptr<char[]> buffer(new char[plan.stretches.Capacity()]);
      const Reread reread = [&file](char* to, std::size_t size, std::uint64_t from) {
        return file.Read(to, size, from);
      };
      TagInventory scanned(InventoryOrder::Insertion);
      scanned.TakeOnly(into.takesOnly());
      for (;;) {
        const std::uint64_t k = next.fetch_add(1);
        if (k >= chunks.size() || k > limit.load()) break;
        Chunk& c = chunks[k];
        try {
          ScanSink sink(scanned, &reread);
          c.walk = WalkStretch(file, plan.stretches, plan.ends, k, buffer.get(), sink,
                               {reading != nullptr, plan.note});
          c.inventory.Merge(scanned);  // takes over the items, no copy
        } catch (...) {
          c.error = std::current_exception();
        }
        scanned.Clear();
        if (c.error || c.walk.endOfText || (plan.stopAtCr && c.walk.sawCR)) lower(k);
        const std::lock_guard<std::mutex> lock(joining);
        c.done = true;
        join();
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(joining);
      if (!error) error = std::current_exception();
      finished = true;
      lower(0);
    }
  });
  if (error) std::rethrow_exception(error);
  return outcome;
}

}  // namespace

LineEnds ScanPageStretches(const PageFile& file, TagInventory& inventory, LineEnds ends,
                           const ScanBuffers& buffers, ScanReading* reading) {
  file.ReadAhead();
  ScanPlan plan;
  plan.stretches = StretchPlan::For(file.Size(), buffers, 16);

  if (ends == LineEnds::Auto) {
    // The first bytes settle it when their text holds a CR or is the whole
    // text; otherwise they give a guess, which the scan checks.
    const std::size_t look =
        std::min<std::size_t>(std::size_t{64} << 10, plan.stretches.Capacity());
    std::string first(look, '\0');
    first.resize(file.Read(first.data(), look, 0));
    bool ended = false;
    const std::string_view text = TextOf(first, ended);
    if (Holds(text, kCR) || ended || first.size() < look) {
      ends = ResolveLineEnds(LineEnds::Auto, text);
    } else {
      plan.note = true;
      ends = Holds(text, kLF) ? LineEnds::Lf : LineEnds::Cr;
      plan.stopAtCr = ends == LineEnds::Lf;
    }
  }
  plan.ends = ends;
  TagInventory scanned(inventory.order());
  scanned.TakeOnly(inventory.takesOnly());
  StretchWalk outcome = ScanChunks(file, plan, scanned, reading);
  if (plan.note) {
    const LineEnds settled = outcome.sawLF && !outcome.sawCR ? LineEnds::Lf : LineEnds::Cr;
    if (settled != ends) {
      plan.ends = ends = settled;
      plan.note = plan.stopAtCr = false;
      scanned.Clear();
      outcome = ScanChunks(file, plan, scanned, reading);
    }
  }
  if (reading != nullptr) {
    reading->plan = plan.stretches;
    reading->endOfText = outcome.endOfText;
    reading->textEnd = outcome.textEnd;
  }
  inventory.Merge(scanned);
  return ends;
}

LineEnds ScanPageFile(const std::string& fileName, TagInventory& inventory, LineEnds ends,
                      const ScanBuffers& buffers) {
  const PageFile file(fileName);
  return ScanPageStretches(file, inventory, ends, buffers);
}

LineEnds ScanStream(const ReadSome& read, TagInventory& inventory, LineEnds ends,
                    const ScanBuffers& buffers) {
  const std::size_t capacity = std::max<std::size_t>(1, buffers.bytes);
  std::unique_ptr<char[]> buffer(new char[capacity]);
  // Auto cuts by both rules until the first CR of the text settles it.
  TagInventory byCr(inventory.order()), byLf(inventory.order());
  LineScanner crLines(kCR, byCr), lfLines(kLF, byLf);
  bool useCr = ends != LineEnds::Lf, useLf = ends != LineEnds::Cr, sawLF = false;
  std::uint64_t at = 0;
  for (bool ended = false; !ended;) {
    const std::size_t got = read(buffer.get(), capacity);
    if (got == 0) break;
    const std::string_view text = TextOf(std::string_view(buffer.get(), got), ended);
    if (useCr && useLf && Holds(text, kCR)) {
      useLf = false;
      byLf.Clear();
    }
    sawLF = sawLF || Holds(text, kLF);
    if (useCr) crLines.Scan(text, at);
    if (useLf) lfLines.Scan(text, at);
    at += got;
  }
  crLines.EndLine();
  lfLines.EndLine();
  if (ends == LineEnds::Auto) ends = useLf && sawLF ? LineEnds::Lf : LineEnds::Cr;
  inventory.Merge(ends == LineEnds::Lf ? byLf : byCr);
  return ends;
}

}  // namespace tarmelin
