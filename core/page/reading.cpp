#include "core/page/reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "core/text/errors.h"
#include "core/text/handle.h"
#include "core/text/parallel.h"
#include "core/text/text.h"

namespace tarmelin {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Cuts a byte stream into lines by the reading rules of a line-end mode,
// chunk by chunk, so a page is never held twice in memory. `emit` receives
// each line as a view that is valid only during the call.
//
// Auto is read as Cr until the end: a page with no CR in its text is then
// still one pending line, which is cut at its LFs if it holds any.
template <typename Emit>
class LineSplitter {
 public:
  explicit LineSplitter(Emit& emit, LineEnds ends) : emit_(emit), ends_(ends) {}

  // Feeds the next bytes; gives false once the text has ended (0x1A).
  bool Feed(std::string_view chunk) {
    if (ended_) return false;
    if (const void* eot = std::memchr(chunk.data(), kEndOfText, chunk.size())) {
      chunk =
          chunk.substr(0, static_cast<std::size_t>(static_cast<const char*>(eot) - chunk.data()));
      ended_ = true;
    }
    if (ends_ == LineEnds::Lf) {
      FeedLf(chunk);
    } else {
      FeedCr(chunk);
    }
    return !ended_;
  }

  // The end of the file: the last line needs no terminator.
  void Finish() {
    if (ends_ == LineEnds::Auto) {
      if (sawCR_ || pending_.find(kLF) == std::string::npos) {
        ends_ = LineEnds::Cr;
      } else {
        ends_ = LineEnds::Lf;
        std::string text;
        text.swap(pending_);
        FeedLf(text);
      }
    }
    if (!pending_.empty()) {
      emit_(std::string_view(pending_));
      pending_.clear();
    }
  }

  // The mode the lines were cut by; Auto is settled by Finish.
  LineEnds ends() const noexcept { return ends_; }

 private:
  void FeedCr(std::string_view chunk) {
    std::size_t pos = 0;
    if (afterCR_ && !chunk.empty()) {
      if (chunk[0] == kLF) pos = 1;  // the LF of a CR LF split between chunks
      afterCR_ = false;
    }
    while (pos < chunk.size()) {
      const void* cr = std::memchr(chunk.data() + pos, kCR, chunk.size() - pos);
      if (cr == nullptr) {
        pending_.append(chunk.data() + pos, chunk.size() - pos);
        break;
      }
      sawCR_ = true;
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
  }

  // A CR right before an LF belongs to the line end, also when the chunk
  // boundary falls between them (the CR then waits in pending_).
  void FeedLf(std::string_view chunk) {
    std::size_t pos = 0;
    while (pos < chunk.size()) {
      const void* lf = std::memchr(chunk.data() + pos, kLF, chunk.size() - pos);
      if (lf == nullptr) {
        pending_.append(chunk.data() + pos, chunk.size() - pos);
        break;
      }
      const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - chunk.data());
      std::string_view line;
      if (pending_.empty()) {
        line = chunk.substr(pos, at - pos);
      } else {
        pending_.append(chunk.data() + pos, at - pos);
        line = pending_;
      }
      if (!line.empty() && line.back() == kCR) line.remove_suffix(1);
      emit_(line);
      pending_.clear();
      pos = at + 1;
    }
  }

  Emit& emit_;
  LineEnds ends_;
  std::string pending_;
  bool afterCR_ = false;
  bool sawCR_ = false;
  bool ended_ = false;
};

// Pages at least this big are read whole and cut into ranges of lines that
// are scanned at the same time; smaller ones are streamed.
constexpr std::size_t kParallelFrom = 8u << 20;
constexpr std::size_t kParallelUpTo = std::size_t{1} << 32;

std::size_t FileSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

unsigned WorkersFor(std::size_t bytes) {
  const auto bySize = static_cast<unsigned>(std::max<std::size_t>(1, bytes / (4u << 20)));
  if (bySize == 1) return 1;
  return std::min({detail::Cores(), bySize, 16u});
}

// Reads the rest of the file from the current position onto `tail`.
void ReadRest(const std::string& fileName, int fd, std::string& buffer, std::string& tail) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw IoError::FromErrno(fileName, errno);
    }
    if (got == 0) return;
    tail.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

template <typename Emit>
LineEnds StreamLines(const std::string& fileName, int fd, Emit& emit, LineEnds ends,
                     std::string* tail = nullptr) {
  LineSplitter<Emit> splitter(emit, ends);
  // A small page needs no megabyte of buffer (a FIFO or a growing file may
  // still bring more: the loop reads until the end either way).
  std::string buffer(std::clamp<std::size_t>(FileSize(fd) + 1, 4096, 1 << 20), '\0');
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw IoError::FromErrno(fileName, errno);
    }
    if (got == 0) break;
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    if (!splitter.Feed(chunk)) {
      if (tail != nullptr) {
        tail->append(chunk.substr(chunk.find(kEndOfText)));
        ReadRest(fileName, fd, buffer, *tail);
      }
      break;
    }
  }
  splitter.Finish();
  return splitter.ends();
}

// Cuts the text into `parts` ranges that each begin at the start of a line
// (`ends` is Cr or Lf).
std::vector<std::size_t> LineRanges(std::string_view text, unsigned parts, LineEnds ends) {
  const char end = LineEndByte(ends);
  std::vector<std::size_t> cuts{0};
  for (unsigned i = 1; i < parts; ++i) {
    const std::size_t from = std::max(cuts.back(), text.size() / parts * i);
    const void* at = std::memchr(text.data() + from, end, text.size() - from);
    if (at == nullptr) break;
    std::size_t cut = static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) + 1;
    if (end == kCR && cut < text.size() && text[cut] == kLF) ++cut;
    cuts.push_back(cut);
  }
  cuts.push_back(text.size());
  return cuts;
}

// Reads the whole file into one buffer: a big page by several workers at
// once, each its own stretch, then whatever the file grew by since its size
// was taken. A stretch that comes back short (the file became shorter while
// it was read) ends the bytes there. With `endOfText`, it receives the place
// of the first 0x1A (or the size when there is none), found by each worker in
// its stretch while the bytes are still in its cache.
//
// With `onPiece`, each worker reads its stretch a piece at a time and hands
// every piece of text to onPiece(worker, base, from, to, last) while the
// bytes are still in its cache: `base` is the buffer, [from, to) the new
// bytes up to the first 0x1A, `last` set on the stretch's final call (its
// end, its first 0x1A, or the file's end). onPiece must not throw.
using OnPiece = std::function<void(unsigned worker, const char* base, std::size_t from,
                                   std::size_t to, bool last)>;

// Stretch i of the n a file of `size` bytes is read in.
std::pair<std::size_t, std::size_t> StretchOf(std::size_t size, unsigned n, unsigned i) {
  return {size / n * i, i + 1 == n ? size : size / n * (i + 1)};
}

// Whether ReadWhole reads a file of `size` bytes by several workers.
bool ReadInParallel(std::size_t size) {
  return size >= kParallelFrom && size <= kParallelUpTo && WorkersFor(size) > 1;
}

SharedBytes ReadWhole(const std::string& fileName, int fd, std::size_t* endOfText = nullptr,
                      const OnPiece* onPiece = nullptr) {
  const std::size_t size = FileSize(fd);
  // A little room past the size tells at the first read whether the file
  // has grown.
  SharedBytes bytes(size + 4096);
  std::size_t have = 0;
  const unsigned workers = WorkersFor(size);
  if (ReadInParallel(size)) {
    struct Stretch {
      std::size_t from, to, got = 0, endOfText = kNone;
      int error = 0;
    };
    std::vector<Stretch> stretches(workers);
    for (unsigned i = 0; i < workers; ++i) {
      const auto [from, to] = StretchOf(size, workers, i);
      stretches[i] = {from, to};
    }
    // Pieces of a megabyte stay in the cache until they are scanned.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    detail::RunJobs(workers, [&](unsigned i) {
      Stretch& st = stretches[i];
      bool told = false;  // onPiece has had its last call
      while (st.from + st.got < st.to) {
        const std::size_t at = st.from + st.got;
        const std::size_t want = onPiece != nullptr ? std::min(kPiece, st.to - at) : st.to - at;
        const ssize_t n = ::pread(fd, bytes.data() + at, want, static_cast<off_t>(at));
        if (n < 0) {
          if (errno == EINTR) continue;
          st.error = errno;
          return;
        }
        if (n == 0) break;
        st.got += static_cast<std::size_t>(n);
        if ((endOfText == nullptr && onPiece == nullptr) || st.endOfText != kNone) continue;
        if (const void* eot =
                std::memchr(bytes.data() + at, kEndOfText, static_cast<std::size_t>(n)))
          st.endOfText = static_cast<std::size_t>(static_cast<const char*>(eot) - bytes.data());
        if (onPiece != nullptr) {
          const bool last = st.endOfText != kNone || st.from + st.got == st.to;
          (*onPiece)(i, bytes.data(), at, st.endOfText != kNone ? st.endOfText : st.from + st.got,
                     last);
          told = last;
        }
      }
      if (onPiece != nullptr && !told)
        (*onPiece)(i, bytes.data(), st.from + st.got, st.from + st.got, true);
    });
    std::size_t firstEnd = kNone;
    for (const Stretch& st : stretches) {
      if (st.error != 0) throw IoError::FromErrno(fileName, st.error);
      have = st.from + st.got;
      if (firstEnd == kNone) firstEnd = st.endOfText;
      if (st.got < st.to - st.from) {
        bytes.Shrink(have);
        if (endOfText != nullptr) *endOfText = std::min(firstEnd, have);
        return bytes;
      }
    }
    if (endOfText != nullptr && firstEnd != kNone) {
      // The text ends inside what the workers read; the rest is read as
      // usual.
      *endOfText = firstEnd;
      endOfText = nullptr;
    }
  }
  const std::size_t searched = have;
  for (;;) {
    if (have == bytes.size()) {
      // The file grew while it was read: a bigger buffer, once in a while.
      SharedBytes bigger(bytes.size() * 2);
      std::memcpy(bigger.data(), bytes.data(), have);
      bytes = std::move(bigger);
    }
    const ssize_t got =
        ::pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw IoError::FromErrno(fileName, errno);
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.Shrink(have);
  if (endOfText != nullptr) {
    const void* eot = have > searched
                          ? std::memchr(bytes.data() + searched, kEndOfText, have - searched)
                          : nullptr;
    *endOfText = eot != nullptr
                     ? static_cast<std::size_t>(static_cast<const char*>(eot) - bytes.data())
                     : have;
  }
  return bytes;
}

// Calls emit(line) for every line of `text` (which holds no 0x1A) as `ends`
// (Cr or Lf) cuts it, blank ones included; each line is a view into `text`.
template <typename Emit>
void CutLines(std::string_view text, LineEnds ends, Emit&& emit) {
  const char end = LineEndByte(ends);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const void* hit = std::memchr(text.data() + pos, end, text.size() - pos);
    if (hit == nullptr) {
      emit(text.substr(pos));  // the last line needs no terminator
      return;
    }
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::string_view line = text.substr(pos, at - pos);
    pos = at + 1;
    if (end == kLF) {
      if (!line.empty() && line.back() == kCR) line.remove_suffix(1);
    } else if (pos < text.size() && text[pos] == kLF) {
      ++pos;
    }
    emit(line);
  }
}

// A page read whole: its bytes, the text up to the first 0x1A, the mode its
// lines are cut by.
struct WholePage {
  SharedBytes bytes;
  std::string_view text;
  LineEnds ends = LineEnds::Cr;
};

// `endOfText`, when known, is where the text ends (the first 0x1A, or the
// size).
WholePage TakeBytes(SharedBytes bytes, LineEnds ends, std::string* tail,
                    std::size_t endOfText = kNone) {
  WholePage page;
  page.bytes = std::move(bytes);
  const std::string_view all = page.bytes.view();
  const std::size_t end = endOfText != kNone ? std::min(endOfText, all.size())
                                             : std::min(all.find(kEndOfText), all.size());
  page.text = all.substr(0, end);
  if (tail != nullptr) tail->assign(all.substr(end));
  if (ends == LineEnds::Auto) {
    // ResolveLineEnds' rule on a text already cut at its 0x1A.
    const bool lf = page.text.find(kLF) != std::string_view::npos;
    const bool cr = page.text.find(kCR) != std::string_view::npos;
    page.ends = lf && !cr ? LineEnds::Lf : LineEnds::Cr;
  } else {
    page.ends = ends;
  }
  return page;
}

// The text cut into `parts` ranges of lines at the same time, twice: the
// first pass counts each range's non-blank lines and, with `scan`, passes
// them through a scanner of the range's own; the second puts the lines into
// `doc` at their places. Joined in order, the ranges' inventories give the
// items, order and counts of one scan from the first line to the last.
struct Ranges {
  std::vector<TagInventory> inventories;
  std::vector<std::size_t> ends;  // the document's size after each range
};

Ranges CutInParallel(std::string_view text, LineEnds ends, unsigned parts, InventoryOrder order,
                     bool scan, bool keepBlank, Document& doc) {
  const std::vector<std::size_t> cuts = LineRanges(text, parts, ends);
  const std::size_t count = cuts.size() - 1;
  std::vector<TagInventory> inventories;
  inventories.reserve(count);
  for (std::size_t i = 0; i < count; ++i) inventories.emplace_back(order);
  std::vector<std::size_t> kept(count + 1, 0);
  std::vector<std::exception_ptr> errors(count);
  detail::RunJobs(static_cast<unsigned>(count), [&](unsigned i) {
    try {
      // Counted aside and stored once: the workers' counts share a cache
      // line, which every increment would take from the others.
      std::size_t lines = 0;
      CutLines(text.substr(cuts[i], cuts[i + 1] - cuts[i]), ends, [&](std::string_view line) {
        if (!keepBlank && IsBlank(line)) return;
        ++lines;
        if (scan) ScanLine(line, inventories[i]);
      });
      kept[i + 1] = lines;
    } catch (...) {
      errors[i] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  for (std::size_t i = 0; i < count; ++i) kept[i + 1] += kept[i];
  const std::size_t first = doc.size();
  doc.resize(first + kept[count]);
  // Cutting again costs less than keeping every view twice.
  detail::RunJobs(static_cast<unsigned>(count), [&](unsigned i) {
    std::size_t at = first + kept[i];
    CutLines(text.substr(cuts[i], cuts[i + 1] - cuts[i]), ends, [&](std::string_view line) {
      if (keepBlank || !IsBlank(line)) doc.place_view(at++, line);
    });
  });
  Ranges ranges{std::move(inventories), {}};
  for (std::size_t i = 0; i < count; ++i) ranges.ends.push_back(first + kept[i + 1]);
  return ranges;
}

// Whether the text is big enough to be cut on several cores.
unsigned CuttingWorkers(std::string_view text) {
  if (text.size() < kParallelFrom || text.size() > kParallelUpTo) return 1;
  return WorkersFor(text.size());
}

// The page's non-blank lines (every line with `keepBlank`) into `doc`, as
// views of the page's bytes; with `inventory`, each line passed through the
// scanner too.
void TakeLines(const WholePage& page, Document& doc, TagInventory* inventory,
               const AnalyseProgress& progress, bool keepBlank = false) {
  doc = Document(page.bytes);
  const unsigned workers = CuttingWorkers(page.text);
  if (workers <= 1) {
    CutLines(page.text, page.ends, [&](std::string_view line) {
      if (!keepBlank && IsBlank(line)) return;
      doc.push_view(line);
      if (progress.onLine) progress.onLine(doc.size());
      if (inventory == nullptr) return;
      if (progress.onTag) {
        ForEachTag(line, [&](std::string_view tag) {
          if (inventory->Add(tag)) progress.onTag(inventory->Count());
        });
      } else {
        ScanLine(line, *inventory);
      }
    });
    return;
  }
  const InventoryOrder order = inventory != nullptr ? inventory->order() : InventoryOrder::Sorted;
  const Ranges ranges =
      CutInParallel(page.text, page.ends, workers, order, inventory != nullptr, keepBlank, doc);
  // A big page reports its progress a range of lines at a time.
  for (std::size_t i = 0; i < ranges.ends.size(); ++i) {
    const bool grew = ranges.ends[i] > (i == 0 ? 0 : ranges.ends[i - 1]);
    if (progress.onLine && grew) progress.onLine(ranges.ends[i]);
    if (inventory == nullptr) continue;
    const std::size_t before = inventory->Count();
    inventory->Merge(ranges.inventories[i]);
    if (progress.onTag && inventory->Count() != before) progress.onTag(inventory->Count());
  }
}

// --- a big page read and scanned at once -------------------------------------

// The lines of one stretch of a big page, cut while the stretch is read. Its
// own lines run from the first line start it sees to the end of the last
// line whose terminator it sees; the lines around them reach into the
// stretches beside it and are cut once every stretch is read.
class StretchLines {
 public:
  StretchLines(LineEnds ends, bool first, InventoryOrder order, bool keepBlank)
      : end_(LineEndByte(ends)),
        cr_(ends != LineEnds::Lf),
        keepBlank_(keepBlank),
        inventory_(order) {
    if (first) start_ = from_ = 0;
  }

  // The stretch's text [next, to) has been read; `last` when no more comes.
  void Feed(const char* base, std::size_t to, bool last) {
    Cut(base, to, last);
    // The stretch's items wait for the others to be merged, its cache need
    // not: all the stretches' caches together would stand beside the page.
    if (last) inventory_.ReleaseCache();
  }

  // Where the stretch's own lines begin, or kNone when it has none.
  std::size_t from() const noexcept { return from_; }
  // Where they end: after the last terminator it saw.
  std::size_t to() const noexcept { return start_; }
  std::size_t lines() const noexcept { return lines_; }
  TagInventory& inventory() noexcept { return inventory_; }
  std::exception_ptr failure;

  void SetStart(std::size_t from) noexcept {
    if (next_ == kNone && start_ == kNone) next_ = from;
  }

 private:
  void Cut(const char* base, std::size_t to, bool last) {
    if (next_ == kNone) next_ = start_ == kNone ? 0 : start_;
    while (next_ < to) {
      const void* hit = std::memchr(base + next_, end_, to - next_);
      if (hit == nullptr) {
        next_ = to;
        return;
      }
      const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
      std::size_t after = at + 1;
      if (cr_) {
        // The byte after a CR tells where the next line starts.
        if (after == to && !last) {
          next_ = at;
          return;
        }
        if (after < to && base[after] == kLF) ++after;
      }
      if (start_ == kNone) {
        from_ = after;  // the first line start of a stretch after the first
      } else {
        std::string_view line(base + start_, at - start_);
        if (!cr_ && !line.empty() && line.back() == kCR) line.remove_suffix(1);
        // A blank line holds no tag: it is only counted, when it is kept.
        if (!IsBlank(line)) {
          ++lines_;
          ScanLine(line, inventory_);
        } else if (keepBlank_) {
          ++lines_;
        }
      }
      start_ = after;
      next_ = after;
    }
  }

  char end_;
  bool cr_;
  bool keepBlank_;
  std::size_t start_ = kNone;  // where the open line starts; kNone before the first
  std::size_t from_ = kNone;
  std::size_t next_ = kNone;  // the next byte to look for a terminator at
  std::size_t lines_ = 0;
  TagInventory inventory_;
};

// The analysis of a big page whose lines end by `ends` (Cr or Lf): each
// worker cuts and scans the lines of its stretch as it reads them; the lines
// across the stretches' borders are cut afterwards, in their turn, so the
// inventory comes out as from one scan from the first line to the last.
// With `keepBlank` the blank lines are lines of `doc` too; with `keepBytes`,
// it receives the buffer the lines point into.
LineEnds AnalyseWhileReading(const std::string& fileName, int fd, LineEnds ends, Document& doc,
                             TagInventory& inventory, const AnalyseProgress& progress,
                             std::string* tail, bool keepBlank = false,
                             SharedBytes* keepBytes = nullptr) {
  const std::size_t size = FileSize(fd);
  const unsigned workers = WorkersFor(size);
  std::vector<StretchLines> stretches;
  stretches.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    stretches.emplace_back(ends, i == 0, inventory.order(), keepBlank);
    stretches.back().SetStart(StretchOf(size, workers, i).first);
  }
  const OnPiece onPiece = [&](unsigned i, const char* base, std::size_t, std::size_t to,
                              bool last) {
    StretchLines& st = stretches[i];
    if (st.failure) return;
    try {
      st.Feed(base, to, last);
    } catch (...) {
      st.failure = std::current_exception();
    }
  };
  std::size_t endOfText = kNone;
  SharedBytes bytes = ReadWhole(fileName, fd, &endOfText, &onPiece);
  const WholePage page = TakeBytes(std::move(bytes), ends, tail, endOfText);
  const std::string_view text = page.text;

  // The stretches the text reaches, and the lines between their own ones.
  struct Part {
    std::size_t from, to;              // bytes of the text
    StretchLines* own;                 // a stretch's own lines, or null: lines cut here
    std::size_t lines = 0, first = 0;  // non-blank lines, and the first one's index
  };
  std::vector<Part> parts;
  std::size_t border = 0;  // where the lines not yet given to a part start
  auto between = [&](std::size_t to) {
    std::size_t from = border;
    // An LF right after a CR belongs to the line before.
    if (ends == LineEnds::Cr && from > 0 && from < to && text[from - 1] == kCR && text[from] == kLF)
      ++from;
    if (from < to) parts.push_back({from, to, nullptr});
  };
  for (unsigned i = 0; i < workers; ++i) {
    StretchLines& st = stretches[i];
    if (StretchOf(size, workers, i).first >= text.size() && i > 0) break;
    if (st.failure) std::rethrow_exception(st.failure);
    if (st.from() == kNone || st.from() > text.size() || st.to() > text.size()) continue;
    between(st.from());
    parts.push_back({st.from(), st.to(), &st, st.lines()});
    border = st.to();
  }
  between(text.size());

  // The border lines: few, counted here; each part's count gives its lines'
  // places in the document.
  std::size_t total = 0;
  for (Part& part : parts) {
    if (part.own == nullptr)
      CutLines(text.substr(part.from, part.to - part.from), ends, [&](std::string_view line) {
        if (keepBlank || !IsBlank(line)) ++part.lines;
      });
    part.first = total;
    total += part.lines;
  }
  doc = Document(page.bytes);
  if (keepBytes != nullptr) *keepBytes = page.bytes;
  doc.grow_for_views(total);
  // Each part fills exactly its own places, whatever it finds.
  auto place = [&](const Part& part) {
    std::size_t at = part.first;
    const std::size_t end = part.first + part.lines;
    CutLines(text.substr(part.from, part.to - part.from), ends, [&](std::string_view line) {
      if ((keepBlank || !IsBlank(line)) && at < end) doc.place_view(at++, line);
    });
    while (at < end) doc.place_view(at++, {});
  };
  // The stretches' own lines on their workers again, the few others here.
  std::vector<const Part*> own;
  for (const Part& part : parts) {
    if (part.own != nullptr)
      own.push_back(&part);
    else
      place(part);
  }
  detail::RunJobs(static_cast<unsigned>(own.size()), [&](unsigned k) { place(*own[k]); });
  // In the lines' order: a stretch's items as it gathered them, the border
  // lines' scanned here, straight into the inventory.
  for (const Part& part : parts) {
    if (progress.onLine && part.lines > 0) progress.onLine(part.first + part.lines);
    const std::size_t before = inventory.Count();
    if (part.own != nullptr) {
      inventory.Merge(part.own->inventory());
      part.own->inventory().Clear();
    } else {
      for (std::size_t i = part.first; i < part.first + part.lines; ++i)
        ScanLine(doc[i], inventory);
    }
    if (progress.onTag && inventory.Count() != before) progress.onTag(inventory.Count());
  }
  return ends;
}

// Whether the first bytes of the page settle LineEnds::Auto as Cr: a CR in
// the text anywhere makes it Cr.
bool StartsWithCrText(int fd) {
  char start[1 << 16];
  const ssize_t got = ::pread(fd, start, sizeof start, 0);
  if (got <= 0) return false;
  const std::string_view bytes(start, static_cast<std::size_t>(got));
  const std::string_view text = bytes.substr(0, bytes.find(kEndOfText));
  return text.find(kCR) != std::string_view::npos;
}

// The mode a page read whole by several workers is analysed by while it is
// read: Cr or Lf as asked, or Auto settled by a CR among the first bytes;
// Auto when the page is not read that way, or its first bytes cannot settle
// the mode (the whole text must then be looked at first).
LineEnds EndsWhileReading(int fd, LineEnds ends) {
  if (!ReadInParallel(FileSize(fd))) return LineEnds::Auto;
  return ends == LineEnds::Auto && StartsWithCrText(fd) ? LineEnds::Cr : ends;
}

}  // namespace

int OpenPage(const std::string& fileName) {
  CheckFileName(fileName);
  FileHandle opened(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  const int fd = opened.get();
  if (fd < 0) throw IoError::FromErrno(fileName, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw IoError::FromErrno(fileName, errno);
  if (!S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) throw IoError::FromErrno(fileName, EISDIR);
    throw IoError(fileName, "not a regular file");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return opened.release();
}

SharedBytes ReadPageShared(const std::string& fileName) {
  const FileHandle opened(OpenPage(fileName));
  const int fd = opened.get();
  return ReadWhole(fileName, fd);
}

std::vector<std::string> SplitLines(std::string_view bytes, LineEnds ends) {
  std::vector<std::string> lines;
  auto emit = [&](std::string_view line) { lines.emplace_back(line); };
  LineSplitter<decltype(emit)> splitter(emit, ends);
  splitter.Feed(bytes);
  splitter.Finish();
  return lines;
}

std::vector<std::string> TailLines(std::string_view tail) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < tail.size()) {
    const std::size_t cr = tail.find(kCR, pos);
    if (cr == std::string_view::npos) {
      lines.emplace_back(tail.substr(pos));
      break;
    }
    lines.emplace_back(tail.substr(pos, cr - pos));
    pos = cr + 1;
    if (pos < tail.size() && tail[pos] == kLF) ++pos;
  }
  return lines;
}

std::string ReadAllBytes(const std::string& name, int fd) {
  std::string bytes;
  std::size_t size = FileSize(fd);
  bytes.resize(std::max<std::size_t>(size + 1, 4096));
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw IoError::FromErrno(name, errno);
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return bytes;
}

std::size_t ReadAt(int fd, const std::string& name, char* buffer, std::size_t size,
                   std::uint64_t at) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, buffer + got, size - got, static_cast<off_t>(at + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError::FromErrno(name, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::vector<std::string> ReadAllLines(const std::string& fileName, LineEnds ends, LineEnds* used,
                                      std::string* tail) {
  std::vector<std::string> lines;
  if (tail != nullptr) tail->clear();
  const FileHandle opened(OpenPage(fileName));
  const int fd = opened.get();
  auto emit = [&](std::string_view line) { lines.emplace_back(line); };
  ends = StreamLines(fileName, fd, emit, ends, tail);
  if (used != nullptr) *used = ends;
  return lines;
}

namespace {

// `endOfText`, when known, is where the text ends (TakeBytes).
Page PageOfWhole(std::string name, SharedBytes bytes, LineEnds ends, TagInventory* inventory,
                 const AnalyseProgress& progress, bool keepBytes, bool keepBlank,
                 std::size_t endOfText) {
  Page page;
  page.name = std::move(name);
  page.keepBlank = keepBlank;
  if (inventory != nullptr) inventory->Clear();
  if (keepBytes) page.bytes = bytes;
  const WholePage whole = TakeBytes(std::move(bytes), ends, &page.tail, endOfText);
  TakeLines(whole, page.lines, inventory, progress, keepBlank);
  page.ends = whole.ends;
  return page;
}

}  // namespace

Page ReadPageValue(const std::string& fileName, LineEnds ends, TagInventory* inventory,
                   const AnalyseProgress& progress, bool keepBytes, bool keepBlank) {
  const FileHandle opened(OpenPage(fileName));
  const int fd = opened.get();
  // The identity before the bytes: a change made while the page is read
  // shows as a change when it is written back.
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw IoError::FromErrno(fileName, errno);
  const LineEnds known = inventory != nullptr ? EndsWhileReading(fd, ends) : LineEnds::Auto;
  Page page;
  if (known != LineEnds::Auto) {
    // A big page is cut and scanned while it is read, as AnalysePage does.
    page.name = fileName;
    page.keepBlank = keepBlank;
    inventory->Clear();
    page.ends = AnalyseWhileReading(fileName, fd, known, page.lines, *inventory, progress,
                                    &page.tail, keepBlank, keepBytes ? &page.bytes : nullptr);
  } else {
    std::size_t endOfText = kNone;
    SharedBytes bytes = ReadWhole(fileName, fd, &endOfText);
    page = PageOfWhole(fileName, std::move(bytes), ends, inventory, progress, keepBytes, keepBlank,
                       endOfText);
  }
  page.identity = IdentityOfStatus(st);
  return page;
}

LineEnds AnalysePage(const std::string& fileName, Document& doc, TagInventory& inventory,
                     LineEnds ends, const AnalyseProgress& progress, std::string* tail) {
  inventory.Clear();
  doc.clear();
  if (tail != nullptr) tail->clear();
  Page page = ReadPageValue(fileName, ends, &inventory, progress, false, false);
  doc = std::move(page.lines);
  if (tail != nullptr) *tail = std::move(page.tail);
  return page.ends;
}

Page PageOfBytes(std::string name, SharedBytes bytes, LineEnds ends, TagInventory* inventory,
                 bool keepBytes, bool keepBlank) {
  return PageOfWhole(std::move(name), std::move(bytes), ends, inventory, {}, keepBytes, keepBlank,
                     kNone);
}

}  // namespace tarmelin
