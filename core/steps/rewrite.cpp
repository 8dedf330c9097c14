#include "core/steps/rewrite.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/text/parallel.h"
#include "core/text/text.h"

namespace tarmelin {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kLinesPerWorker = 64 * 1024;

struct Pattern {
  std::string_view text;         // upper-cased
  std::string_view replacement;  // what takes its place ("" deletes)
  bool risky = false;            // a match sends the line to the entry-by-entry path
};

// The patterns of one command, numbered in their order: either a list of
// their own, or the selected entries of an inventory, read from the
// inventory's own buffer when asked for. A page of a million distinct tags
// then costs one number per selected entry, not a copy of each.
class PatternList {
 public:
  explicit PatternList(std::vector<Pattern> own) : own_(std::move(own)) {}
  PatternList(const TagInventory& inventory, std::vector<std::uint32_t> indexes,
              bool paragraphToBreak)
      : inventory_(&inventory), indexes_(std::move(indexes)), toBreak_(paragraphToBreak) {}

  std::size_t size() const noexcept { return inventory_ ? indexes_.size() : own_.size(); }
  bool empty() const noexcept { return size() == 0; }

  Pattern operator[](std::size_t id) const {
    if (inventory_ == nullptr) return own_[id];
    Pattern p;
    p.text = inventory_->At(indexes_[id]);
    if (toBreak_ && p.text == "</P>") p.replacement = "<BR>";
    return p;
  }

 private:
  std::vector<Pattern> own_;
  const TagInventory* inventory_ = nullptr;
  std::vector<std::uint32_t> indexes_;
  bool toBreak_ = false;
};

// A tag as the scanner cuts it: "<", then no ">" until the last byte ">".
bool IsTagShaped(std::string_view s) noexcept {
  return s.size() >= 2 && s.front() == '<' && s.back() == '>' && s.find('>') == s.size() - 1;
}

// The rule for one entry on one line: delete the first occurrence, look again
// from the start of the line, until none is left. The same result comes from
// one pass that removes an occurrence as soon as the text kept so far ends
// with it: the first occurrence to end is always the leftmost one.
std::size_t DeleteAllInLine(std::string& line, const Pattern& p, std::string& out) {
  const std::string_view e = p.text;
  const std::size_t m = e.size();
  const std::size_t first = FindFolded(line, e);
  if (first == std::string_view::npos) return 0;
  out.assign(line, 0, first);
  const char last = e.back();
  const bool letter = last >= 'A' && last <= 'Z';
  std::size_t removed = 0;
  std::size_t i = first;
  const std::size_t n = line.size();
  while (i < n) {
    std::size_t next;  // the next byte that can end an occurrence
    if (letter) {
      next = i;
      while (next < n && UpperByte(line[next]) != last) ++next;
    } else {
      const void* hit = std::memchr(line.data() + i, last, n - i);
      next = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - line.data()) : n;
    }
    if (next == n) {
      out.append(line, i, n - i);
      break;
    }
    out.append(line, i, next - i + 1);
    i = next + 1;
    if (out.size() >= m && EqualsFolded(std::string_view(out).substr(out.size() - m), e)) {
      out.resize(out.size() - m);
      out.append(p.replacement);
      ++removed;
    }
  }
  // Copy back rather than swap: the line keeps its buffer (the result is
  // never longer) and `out` keeps its own for the next line, so rewriting a
  // page allocates nothing per line.
  line.assign(out);
  return removed;
}

// All patterns of one command at once. Every pattern starts with "<" and
// ends with ">", so an occurrence ends at a ">" and is found by hashing the
// text backwards from there.
class MultiMatcher {
 public:
  explicit MultiMatcher(const PatternList& patterns) : patterns_(patterns) {
    // Two cells in three used at most, sized once: a page of a million
    // distinct tags may select them all.
    cells_.assign(std::max<std::size_t>(16, patterns_.size() + patterns_.size() / 2 + 1), Cell{});
    for (std::uint32_t id = 0; id < patterns_.size(); ++id) {
      const std::string_view t = patterns_[id].text;
      maxLen_ = std::max(maxLen_, t.size());
      int gts = 0, lts = 0;
      for (char c : t) {
        gts += c == '>';
        lts += c == '<';
      }
      maxGt_ = std::max(maxGt_, gts);
      plain_ = plain_ && gts == 1 && lts == 1;
    }
    for (std::uint32_t id = 0; id < patterns_.size(); ++id) {
      const std::string_view t = patterns_[id].text;
      std::uint64_t h = 0, pw = 1;
      if (plain_) {
        h = PlainHash(t.data(), t.size());
      } else {
        for (std::size_t s = t.size(); s-- > 0;) {
          h += static_cast<unsigned char>(t[s]) * pw;
          pw *= kBase;
        }
      }
      const std::uint64_t key = Key(h, t.size());
      std::size_t at = CellOf(key);
      while (cells_[at].id != kNoId) at = NextCell(at);
      cells_[at] = {static_cast<std::uint32_t>(key), id};
      filter_[(key >> 7) & kFilterMask] = true;
      // The two bytes before the closing ">" let most places be passed over
      // without hashing anything.
      if (t.size() >= 3) {
        MarkPair(tails_, t[t.size() - 3], t[t.size() - 2]);
        MarkPair(heads_, t[1], t[2]);
      } else {
        for (int c = 0; c < 256; ++c) tails_[Pair(static_cast<char>(c), '<')] = true;
      }
    }
  }

  // Rewrites the line in one pass when that gives the entry-by-entry result;
  // gives false, leaving the line as it was, where the entries interact: two
  // patterns end at the same place, an occurrence only forms across a
  // deletion, or a risky pattern matches.
  // When it rewrote the line, `changed` is set and `out` holds the new line.
  bool Apply(std::string_view line, std::string& out, std::size_t& removed, bool& changed) const {
    const std::size_t n = line.size();
    std::size_t pos = 0;
    bool copying = false;  // out holds the new line from the first match on
    std::size_t junction = 0;
    std::size_t count = 0;
    while (pos < n) {
      const void* hit = std::memchr(line.data() + pos, '>', n - pos);
      if (hit == nullptr) {
        if (copying) out.append(line, pos, n - pos);
        break;
      }
      const auto gt = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
      if (copying) out.append(line, pos, gt - pos + 1);
      pos = gt + 1;
      const std::string_view text = copying ? std::string_view(out) : std::string_view(line);
      const std::size_t end = copying ? out.size() : pos;
      int found = 0;
      std::uint32_t id = 0;
      std::size_t start = 0;
      MatchesEndingAt(text, end, [&](std::uint32_t i, std::size_t s) {
        ++found;
        id = i;
        start = s;
      });
      if (found == 0) continue;
      if (found > 1 || start < junction || patterns_[id].risky) return false;
      if (!copying) {
        out.assign(line, 0, start);
        copying = true;
      } else {
        out.resize(start);
      }
      ++count;
      const std::string_view repl = patterns_[id].replacement;
      if (!repl.empty()) {
        out.append(repl);
        bool more = false;
        MatchesEndingAt(out, out.size(), [&](std::uint32_t, std::size_t) { more = true; });
        if (more) return false;
      }
      junction = start;
    }
    changed = copying;
    removed += count;
    return true;
  }

  std::size_t maxLen() const noexcept { return maxLen_; }
  int maxGt() const noexcept { return maxGt_; }

  // Calls fn(id, start) for every pattern equal (folded) to text[start, end);
  // text[end - 1] is a ">".
  template <typename Fn>
  void MatchesEndingAt(std::string_view text, std::size_t end, Fn&& fn) const {
    if (end >= 3 && !tails_[Pair(text[end - 3], text[end - 2])]) return;
    const std::size_t lowest = end > maxLen_ ? end - maxLen_ : 0;
    if (plain_) {
      if (end < lowest + 2) return;
      // Every pattern is "<", bytes that are neither "<" nor ">", then ">":
      // only the last "<" before the end can start one.
      const void* lt = ::memrchr(text.data() + lowest, '<', end - 1 - lowest);
      if (lt == nullptr) return;
      const auto s = static_cast<std::size_t>(static_cast<const char*>(lt) - text.data());
      const std::size_t len = end - s;
      if (len >= 3 && !heads_[Pair(text[s + 1], text[s + 2])]) return;
      Lookup(text, s, len, PlainHash(text.data() + s, len), fn);
      return;
    }
    std::uint64_t h = 0, pw = 1;
    int gts = 0;
    for (std::size_t s = end; s-- > lowest;) {
      const char c = UpperByte(text[s]);
      if (c == '>' && ++gts > maxGt_) break;
      h += static_cast<unsigned char>(c) * pw;
      pw *= kBase;
      if (c != '<') continue;
      Lookup(text, s, end - s, h, fn);
    }
  }

  // The lowest-numbered pattern from `from` on that occurs in the line, or kNone.
  std::size_t FirstOccurring(std::string_view line, std::size_t from) const {
    std::size_t best = kNone;
    std::size_t pos = 0;
    while (pos < line.size()) {
      const void* hit = std::memchr(line.data() + pos, '>', line.size() - pos);
      if (hit == nullptr) break;
      pos = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data()) + 1;
      MatchesEndingAt(line, pos, [&](std::uint32_t id, std::size_t) {
        if (id >= from && id < best) best = id;
      });
    }
    return best;
  }

 private:
  static constexpr std::uint64_t kBase = 0x100000001b3ull;
  static constexpr std::size_t kFilterMask = (1u << 16) - 1;

  // The hash of n bytes folded, eight at a time, for plain patterns: the
  // byte-by-byte hash, whose every step waits for the last multiplication,
  // cost more than all the rest of a tag's test.
  static std::uint64_t PlainHash(const char* p, std::size_t n) noexcept {
    constexpr std::uint64_t kMul = 0x9e3779b97f4a7c15ull;
    std::uint64_t h = n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, sizeof w);
      h = (h ^ UpperWord(w)) * kMul;
      h ^= h >> 29;
    }
    std::uint64_t w = 0;
    std::memcpy(&w, p + i, n - i);
    h = (h ^ UpperWord(w)) * kMul;
    h ^= h >> 32;
    return h * 0xff51afd7ed558ccdull;
  }

  // Calls fn(id, s) for every pattern equal (folded) to text[s, s + len),
  // whose folded bytes hash to h.
  template <typename Fn>
  void Lookup(std::string_view text, std::size_t s, std::size_t len, std::uint64_t h,
              Fn& fn) const {
    const std::uint64_t key = Key(h, len);
    if (!filter_[(key >> 7) & kFilterMask]) return;
    for (std::size_t at = CellOf(key); cells_[at].id != kNoId; at = NextCell(at)) {
      if (cells_[at].check != static_cast<std::uint32_t>(key)) continue;
      const std::uint32_t id = cells_[at].id;
      const std::string_view t = patterns_[id].text;
      if (t.size() == len && EqualsFolded(text.substr(s, len), t)) fn(id, s);
    }
  }

  // Two bytes of the line as they stand: the tables hold each pair of a
  // pattern in either case, so that a place is passed over without folding.
  static std::size_t Pair(char a, char b) noexcept {
    return (static_cast<std::size_t>(static_cast<unsigned char>(a)) << 8) |
           static_cast<unsigned char>(b);
  }
  static void MarkPair(std::vector<bool>& table, char a, char b) {
    for (const char x : {UpperByte(a), LowerByte(a)})
      for (const char y : {UpperByte(b), LowerByte(b)}) table[Pair(x, y)] = true;
  }

  static std::uint64_t Key(std::uint64_t h, std::size_t len) noexcept {
    return h ^ (static_cast<std::uint64_t>(len) * 0x9e3779b97f4a7c15ull);
  }

  std::size_t CellOf(std::uint64_t key) const noexcept {
    const std::uint64_t mixed = (key * 0xbf58476d1ce4e5b9ull) >> 32;
    return static_cast<std::size_t>((mixed * cells_.size()) >> 32);
  }
  std::size_t NextCell(std::size_t at) const noexcept {
    return at + 1 == cells_.size() ? 0 : at + 1;
  }

  // Open addressing from a pattern's key to its number, 8 bytes a cell;
  // patterns that share a key each have a cell of their own.
  static constexpr std::uint32_t kNoId = 0xffffffffu;
  struct Cell {
    std::uint32_t check = 0;  // the key's low 32 bits
    std::uint32_t id = kNoId;
  };

  const PatternList& patterns_;
  std::size_t maxLen_ = 0;
  int maxGt_ = 0;
  bool plain_ = true;  // no pattern holds a "<" or ">" but its first and last byte
  std::vector<Cell> cells_;
  std::vector<bool> filter_ = std::vector<bool>(kFilterMask + 1, false);
  std::vector<bool> tails_ = std::vector<bool>(1 << 16, false);
  // The two bytes after the opening "<", for the plain patterns.
  std::vector<bool> heads_ = std::vector<bool>(1 << 16, false);
};

// The entries' passes on a line where they interact, with the result of
// running them one after the other over the whole line, yet touching only the
// places where something happens.
//
// Every pattern starts with "<" and ends with ">", so an occurrence ends at
// a ">" of the line. The rule for one entry (delete the leftmost occurrence,
// look again from the start) deletes its occurrences in the order of their
// ends, and a deletion changes only the text that ends at the next few ">"
// after it. So the work is a queue of (entry, ">") places, taken in entry
// order and, within an entry, from left to right: first every place where an
// entry occurs in the line as it is, then, after each deletion, the places
// just behind it where a later entry (or the same one, further right) now
// occurs. A place is checked against the line as it is when its turn comes.
//
// Deleted bytes stay where they are and are only marked; the line is closed
// up once at the end. A run of marked bytes at least 8 long keeps its first
// and last position in its own first and last 4 bytes, so that stepping over
// it costs one read, and a shorter one is stepped over bit by bit.
class InteractingLine {
 public:
  InteractingLine(const MultiMatcher& matcher, const PatternList& patterns)
      : matcher_(matcher), patterns_(patterns) {}

  // Positions and entry numbers are packed into 32 bits each.
  static bool Fits(std::string_view line, std::size_t patterns) noexcept {
    return line.size() < kPosLimit && patterns < kPosLimit;
  }

  std::size_t Rewrite(std::string& line) {
    line_ = line.data();
    size_ = line.size();
    dead_.assign((size_ + 63) / 64, 0);
    queued_.clear();
    later_.clear();
    for (std::size_t pos = 0; pos < size_;) {
      const void* hit = std::memchr(line_ + pos, '>', size_ - pos);
      if (hit == nullptr) break;
      const auto gt = static_cast<std::size_t>(static_cast<const char*>(hit) - line_);
      pos = gt + 1;
      matcher_.MatchesEndingAt(
          line, pos, [&](std::uint32_t id, std::size_t) { queued_.push_back(Place(id, gt)); });
    }
    std::sort(queued_.begin(), queued_.end());
    std::size_t removed = 0;
    std::size_t next = 0;
    while (next < queued_.size() || !later_.empty()) {
      std::uint64_t place;
      if (later_.empty() || (next < queued_.size() && queued_[next] <= later_.front())) {
        place = queued_[next++];
      } else {
        std::pop_heap(later_.begin(), later_.end(), std::greater<>());
        place = later_.back();
        later_.pop_back();
      }
      const auto id = static_cast<std::uint32_t>(place >> 32);
      const std::size_t gt = place & (kPosLimit - 1);
      if (Dead(gt) || !Occurs(id, gt)) continue;
      ++removed;
      const std::string_view repl = patterns_[id].replacement;
      if (repl.empty()) {
        Rescan(id, gt, Kill());
      } else {
        // Same length as the entry: the bytes are overwritten where they are.
        for (std::size_t k = 0; k < bytes_.size(); ++k)
          line_[bytes_[k]] = repl[repl.size() - 1 - k];
        Rescan(id, gt, kNone);
      }
    }
    // Close up: keep the unmarked bytes, in order.
    std::size_t w = 0;
    for (std::size_t word = 0; word < dead_.size(); ++word) {
      const std::uint64_t bits = dead_[word];
      const std::size_t from = word * 64;
      const std::size_t to = std::min(size_, from + 64);
      if (bits == 0) {
        std::memmove(line_ + w, line_ + from, to - from);
        w += to - from;
        continue;
      }
      for (std::size_t x = from; x < to; ++x)
        if (((bits >> (x - from)) & 1) == 0) line_[w++] = line_[x];
    }
    line.resize(w);
    return removed;
  }

 private:
  static constexpr std::size_t kPosLimit = std::size_t{1} << 32;

  static std::uint64_t Place(std::uint32_t id, std::size_t gt) noexcept {
    return (static_cast<std::uint64_t>(id) << 32) | gt;
  }

  bool Dead(std::size_t x) const noexcept { return (dead_[x / 64] >> (x % 64)) & 1; }
  void MarkDead(std::size_t x) noexcept { dead_[x / 64] |= std::uint64_t{1} << (x % 64); }

  std::uint32_t Load(std::size_t at) const noexcept {
    std::uint32_t v;
    std::memcpy(&v, line_ + at, 4);
    return v;
  }
  void Store(std::size_t at, std::size_t v) noexcept {
    const auto u = static_cast<std::uint32_t>(v);
    std::memcpy(line_ + at, &u, 4);
  }

  // First position of the marked run whose last byte is `end`.
  std::size_t RunStart(std::size_t end) const noexcept {
    for (std::size_t k = 1; k < 8; ++k) {
      if (k > end || !Dead(end - k)) return end - k + 1;
    }
    return Load(end - 3);
  }
  // Last position of the marked run whose first byte is `start`.
  std::size_t RunEnd(std::size_t start) const noexcept {
    for (std::size_t k = 1; k < 8; ++k) {
      if (start + k >= size_ || !Dead(start + k)) return start + k - 1;
    }
    return Load(start);
  }

  // The unmarked byte before / after the unmarked byte x, or kNone.
  std::size_t Before(std::size_t x) const noexcept {
    if (x == 0) return kNone;
    if (!Dead(x - 1)) return x - 1;
    const std::size_t start = RunStart(x - 1);
    return start == 0 ? kNone : start - 1;
  }
  std::size_t After(std::size_t x) const noexcept {
    if (x + 1 >= size_) return kNone;
    if (!Dead(x + 1)) return x + 1;
    const std::size_t end = RunEnd(x + 1);
    return end + 1 >= size_ ? kNone : end + 1;
  }

  // True when the entry occurs ending at the ">" at gt; bytes_ then holds the
  // occurrence's positions, last byte first.
  bool Occurs(std::uint32_t id, std::size_t gt) {
    const std::string_view text = patterns_[id].text;
    bytes_.clear();
    std::size_t x = gt;
    for (std::size_t k = text.size(); k-- > 0;) {
      if (x == kNone || UpperByte(line_[x]) != text[k]) return false;
      bytes_.push_back(x);
      if (k > 0) x = Before(x);
    }
    return true;
  }

  // Marks the occurrence in bytes_ deleted; gives the last position of the
  // run of deleted bytes it now belongs to.
  std::size_t Kill() noexcept {
    const std::size_t first = bytes_.back();
    const std::size_t last = bytes_.front();
    const std::size_t start = first > 0 && Dead(first - 1) ? RunStart(first - 1) : first;
    const std::size_t end = last + 1 < size_ && Dead(last + 1) ? RunEnd(last + 1) : last;
    for (std::size_t x : bytes_) MarkDead(x);
    if (end - start + 1 >= 8) {
      Store(start, end);
      Store(end - 3, start);
    }
    return end;
  }

  // After the occurrence ending at gt was deleted (its run ends at runEnd)
  // or overwritten (runEnd is kNone), queues every place behind it where an
  // occurrence now reaches across the change: it ends at one of the next
  // few ">" (as many as a pattern holds) within a pattern's length.
  void Rescan(std::uint32_t id, std::size_t gt, std::size_t runEnd) {
    int gts = matcher_.maxGt();
    std::size_t x;
    if (runEnd == kNone) {
      ScanAt(id, gt, gt, false);
      --gts;
      x = After(gt);
    } else {
      x = runEnd + 1 < size_ ? runEnd + 1 : kNone;
    }
    for (std::size_t seen = 1; x != kNone && gts > 0 && seen < matcher_.maxLen(); ++seen) {
      if (line_[x] == '>') {
        ScanAt(id, x, gt, true);
        --gts;
      }
      x = After(x);
    }
  }

  // Queues the entries after `id` (and `id` itself when sameToo) that occur
  // ending at the ">" at x and reach back to `changed` or before it.
  void ScanAt(std::uint32_t id, std::size_t x, std::size_t changed, bool sameToo) {
    window_.clear();
    windowAt_.clear();
    int gts = 0;
    for (std::size_t y = x; y != kNone && window_.size() < matcher_.maxLen(); y = Before(y)) {
      if (line_[y] == '>' && ++gts > matcher_.maxGt()) break;
      window_.push_back(line_[y]);
      windowAt_.push_back(y);
    }
    std::reverse(window_.begin(), window_.end());
    std::reverse(windowAt_.begin(), windowAt_.end());
    matcher_.MatchesEndingAt(window_, window_.size(), [&](std::uint32_t other, std::size_t s) {
      if (windowAt_[s] > changed) return;
      if (other < id || (other == id && !sameToo)) return;
      later_.push_back(Place(other, x));
      std::push_heap(later_.begin(), later_.end(), std::greater<>());
    });
  }

  const MultiMatcher& matcher_;
  const PatternList& patterns_;
  char* line_ = nullptr;
  std::size_t size_ = 0;
  std::vector<std::uint64_t> dead_;    // one bit per byte: deleted
  std::vector<std::uint64_t> queued_;  // places found in the line as it was, sorted
  std::vector<std::uint64_t> later_;   // places found after a change, a min-heap
  std::vector<std::size_t> bytes_;     // the occurrence being handled, last byte first
  std::string window_;
  std::vector<std::size_t> windowAt_;
};

// Hands out the entry indexes to the progress callback in step with the
// lines done, since the work goes line by line, not entry by entry.
class EntryProgress {
 public:
  EntryProgress(const Progress& progress, std::size_t entries, std::size_t lines)
      : progress_(progress), entries_(entries), lines_(lines) {}
  void LineDone(std::size_t linesDone) {
    if (!progress_) return;
    const std::size_t upto = lines_ == 0 ? entries_ : entries_ * linesDone / lines_;
    while (next_ < upto) progress_(next_++);
  }
  void Finish() {
    if (!progress_) return;
    while (next_ < entries_) progress_(next_++);
  }

 private:
  const Progress& progress_;
  std::size_t entries_, lines_, next_ = 0;
};

// The patterns of one command and what rewriting a line by them takes: the
// document's pass and a page streamed line by line share it, so both give
// the very same lines.
class LineRewriter {
 public:
  LineRewriter(const PatternList& patterns, bool allTagShaped)
      : patterns_(patterns), allTagShaped_(allTagShaped) {
    if (!allTagShaped_) return;
    matcher_ = std::make_unique<MultiMatcher>(patterns_);
    // Replacing in place needs a replacement as long as its entry.
    for (std::size_t id = 0; id < patterns_.size() && sameLengths_; ++id) {
      const Pattern p = patterns_[id];
      sameLengths_ =
          sameLengths_ && (p.replacement.empty() || p.replacement.size() == p.text.size());
    }
  }

  // A worker's own buffers, used again line after line.
  class Work {
   public:
    explicit Work(const LineRewriter& rewriter) {
      if (rewriter.matcher_) interacting_.emplace(*rewriter.matcher_, rewriter.patterns_);
    }

   private:
    friend class LineRewriter;
    std::string out_, line_;
    std::optional<InteractingLine> interacting_;
  };

  // Rewrites one line; gives the number of occurrences removed, and sets
  // `result` to the new line when it changed (a view into `work`, valid
  // until its next use).
  std::size_t Rewrite(std::string_view line, Work& work, std::string_view& result) const {
    if (patterns_.empty()) return 0;
    std::string& out = work.out_;
    std::string& buffer = work.line_;
    if (!allTagShaped_) {
      // Texts that are not tags as the scanner cuts them: entry by entry, as
      // the rule reads.
      std::size_t gone = 0;
      for (std::size_t id = 0; id < patterns_.size(); ++id) {
        const Pattern p = patterns_[id];
        if (gone == 0) {
          if (FindFolded(line, p.text) == std::string_view::npos) continue;
          buffer.assign(line);
        }
        gone += DeleteAllInLine(buffer, p, out);
      }
      if (gone > 0) result = buffer;
      return gone;
    }
    std::size_t gone = 0;
    bool changed = false;
    if (matcher_->Apply(line, out, gone, changed)) {
      if (changed) result = out;
      return gone;
    }
    // The entries interact in this line.
    buffer.assign(line);
    if (sameLengths_ && InteractingLine::Fits(buffer, patterns_.size())) {
      gone = work.interacting_->Rewrite(buffer);
    } else {
      // Handle them one after the other, each only if it occurs in the line
      // as it is by then.
      std::size_t from = 0;
      for (std::size_t k; (k = matcher_->FirstOccurring(buffer, from)) != kNone; from = k + 1)
        gone += DeleteAllInLine(buffer, patterns_[k], out);
    }
    result = buffer;
    return gone;
  }

 private:
  const PatternList& patterns_;
  bool allTagShaped_;
  bool sameLengths_ = true;
  std::unique_ptr<MultiMatcher> matcher_;
};

// Runs the patterns, in their order, over every line; gives the number of
// occurrences removed.
std::size_t RunPatterns(Document& doc, const PatternList& patterns, bool allTagShaped,
                        EntryProgress& progress) {
  std::size_t removed = 0;
  if (patterns.empty()) {
    progress.Finish();
    return 0;
  }
  const LineRewriter rewriter(patterns, allTagShaped);
  auto rewrite = [&](std::size_t j, LineRewriter::Work& work) {
    std::string_view result;
    const std::size_t gone = rewriter.Rewrite(doc[j], work, result);
    if (result.data() != nullptr) doc.set(j, result);
    return gone;
  };
  // Lines are independent: a big page of tags is rewritten on all cores, and
  // the progress is reported once the work is done.
  const unsigned workers = allTagShaped ? detail::WorkersForItems(doc.size(), kLinesPerWorker) : 1;
  if (workers <= 1) {
    LineRewriter::Work work(rewriter);
    for (std::size_t j = 0; j < doc.size(); ++j) {
      removed += rewrite(j, work);
      progress.LineDone(j + 1);
    }
  } else {
    std::vector<std::size_t> counts(workers, 0);
    detail::ForEachBlock(doc.size(), workers, [&](unsigned w, std::size_t begin, std::size_t end) {
      LineRewriter::Work work(rewriter);
      for (std::size_t j = begin; j < end; ++j) counts[w] += rewrite(j, work);
    });
    for (std::size_t c : counts) removed += c;
  }
  progress.Finish();
  return removed;
}

// The selected entries as patterns: an entry holding a-z, or an empty one,
// never matches the upper-cased line and is left out.
std::vector<Pattern> SelectedPatterns(std::span<const std::string> entries,
                                      const std::vector<bool>& selected, bool paragraphToBreak,
                                      bool& allTagShaped) {
  std::vector<Pattern> patterns;
  allTagShaped = true;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i >= selected.size() || !selected[i]) continue;
    const std::string& e = entries[i];
    if (e.empty() || !IsUpperCased(e)) continue;
    Pattern p;
    p.text = e;
    if (paragraphToBreak && e == "</P>") p.replacement = "<BR>";
    allTagShaped = allTagShaped && IsTagShaped(e);
    patterns.push_back(std::move(p));
  }
  return patterns;
}

}  // namespace

void DeleteSelectedTags(Document& doc, std::span<const std::string> entries,
                        const std::vector<bool>& selected, bool paragraphToBreak,
                        const Progress& progress) {
  bool allTagShaped = true;
  const PatternList patterns(SelectedPatterns(entries, selected, paragraphToBreak, allTagShaped));
  EntryProgress entryProgress(progress, entries.size(), doc.size());
  RunPatterns(doc, patterns, allTagShaped, entryProgress);
}

void DeleteSelectedTags(Document& doc, const TagInventory& inventory,
                        const std::vector<bool>& selected, bool paragraphToBreak,
                        const Progress& progress) {
  // The selected entries by their numbers: the patterns read the entries
  // where the inventory keeps them.
  std::vector<std::uint32_t> indexes;
  bool allTagShaped = true;
  const std::size_t count = std::min(inventory.Count(), selected.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!selected[i]) continue;
    const std::string_view e = inventory.At(i);
    if (e.empty() || !IsUpperCased(e)) continue;
    allTagShaped = allTagShaped && IsTagShaped(e);
    indexes.push_back(static_cast<std::uint32_t>(i));
  }
  indexes.shrink_to_fit();
  const PatternList patterns(inventory, std::move(indexes), paragraphToBreak);
  EntryProgress entryProgress(progress, inventory.Count(), doc.size());
  RunPatterns(doc, patterns, allTagShaped, entryProgress);
}

struct LineDeletion::Impl {
  std::vector<std::string> entries;
  std::optional<PatternList> patterns;
  bool allTagShaped = true;
  std::unique_ptr<LineRewriter> rewriter;
};

struct LineDeletion::Work::Impl {
  LineRewriter::Work work;
};

LineDeletion::LineDeletion(std::vector<std::string> entries, const std::vector<bool>& selected,
                           bool paragraphToBreak)
    : impl_(std::make_unique<Impl>()) {
  // The patterns are views into the deletion's own entries.
  impl_->entries = std::move(entries);
  impl_->patterns.emplace(
      SelectedPatterns(impl_->entries, selected, paragraphToBreak, impl_->allTagShaped));
  impl_->rewriter = std::make_unique<LineRewriter>(*impl_->patterns, impl_->allTagShaped);
}

LineDeletion::~LineDeletion() = default;

bool LineDeletion::empty() const noexcept { return impl_->patterns->empty(); }

LineDeletion::Work::Work(const LineDeletion& deletion)
    : impl_(std::make_unique<Impl>(Impl{LineRewriter::Work(*deletion.impl_->rewriter)})) {}

LineDeletion::Work::~Work() = default;

std::string_view LineDeletion::Apply(std::string_view line, Work& work) const {
  std::string_view result;
  impl_->rewriter->Rewrite(line, work.impl_->work, result);
  return result.data() != nullptr ? result : line;
}

bool LineDeletion::piecewise() const noexcept {
  // Past this many entries the stages cost more than holding the line.
  constexpr std::size_t kMostStages = 64;
  return impl_->allTagShaped && impl_->patterns->size() <= kMostStages;
}

namespace {

// One entry's rule on a line that arrives in pieces. The text kept so far is
// a stack: each byte goes on it, and when it ends with the entry the entry
// comes off (DeleteAllInLine's one pass). An occurrence holds no ">" but its
// last byte, which is the byte just pushed; so a ">" that stays on the stack
// is never taken, and everything up to it is certain. Below the last such
// ">" an occurrence can only start at a "<" within an entry's length of the
// top, and after it comes off the top stands just below that "<": what lies
// below the lowest "<" such a chain of "<" reaches is certain too.
class PieceStage {
 public:
  explicit PieceStage(const Pattern& pattern) : pattern_(pattern) {}

  void Feed(std::string_view in, std::string& out) {
    const std::string_view e = pattern_.text;
    const std::size_t m = e.size();
    std::size_t pos = 0;
    while (pos < in.size()) {
      const void* hit = std::memchr(in.data() + pos, '>', in.size() - pos);
      if (hit == nullptr) {
        held_.append(in.substr(pos));
        break;
      }
      const auto gt = static_cast<std::size_t>(static_cast<const char*>(hit) - in.data());
      const std::string_view run = in.substr(pos, gt + 1 - pos);
      pos = gt + 1;
      if (held_.empty() && run.size() >= m && !EqualsFolded(run.substr(run.size() - m), e)) {
        out.append(run);  // most runs: no occurrence, nothing held
        continue;
      }
      held_.append(run);
      if (held_.size() >= m && EqualsFolded(std::string_view(held_).substr(held_.size() - m), e)) {
        held_.resize(held_.size() - m);
        if (pattern_.replacement.empty()) continue;
        held_.append(pattern_.replacement);  // ends in ">": certain
      }
      out.append(held_);
      held_.clear();
    }
    if (held_.size() > release_) Release(out);
  }

  void End(std::string& out) {
    out.append(held_);
    held_.clear();
    release_ = kRelease;
  }

 private:
  static constexpr std::size_t kRelease = std::size_t{64} << 10;

  // Hands on what lies below the lowest "<" a deletion can still reach.
  void Release(std::string& out) {
    const std::size_t m = pattern_.text.size();
    std::size_t keep = held_.size();  // held_[keep, end) may still change
    std::size_t top = held_.size();   // one past the top
    for (;;) {
      // An occurrence ending in a ">" yet to come starts above top - m.
      const std::size_t from = top + 1 > m ? top + 1 - m : 0;
      const void* lt = std::memchr(held_.data() + from, '<', top - from);
      if (lt == nullptr) break;
      keep = static_cast<std::size_t>(static_cast<const char*>(lt) - held_.data());
      top = keep;
      if (top == 0) break;
    }
    out.append(held_, 0, keep);
    held_.erase(0, keep);
    // A long reach holds on; look again only once it has grown as much.
    release_ = std::max(kRelease, 2 * held_.size());
  }

  Pattern pattern_;   // views into the deletion's entries
  std::string held_;  // the top of the stack, from above the last certain byte
  std::size_t release_ = kRelease;
};

}  // namespace

struct LineDeletion::Pieces::Impl {
  std::vector<PieceStage> stages;
  std::string a, b;  // each stage's output, the next one's input
};

LineDeletion::Pieces::Pieces(const LineDeletion& deletion) : impl_(std::make_unique<Impl>()) {
  const PatternList& patterns = *deletion.impl_->patterns;
  for (std::size_t id = 0; id < patterns.size(); ++id) impl_->stages.emplace_back(patterns[id]);
}

LineDeletion::Pieces::~Pieces() = default;

void LineDeletion::Pieces::Feed(std::string_view piece, const Out& out) {
  // In small pieces, so that what each stage hands on stays small.
  constexpr std::size_t kStep = std::size_t{64} << 10;
  Impl& s = *impl_;
  for (std::size_t at = 0; at < piece.size(); at += kStep) {
    std::string_view in = piece.substr(at, kStep);
    std::string* into = &s.a;
    for (PieceStage& stage : s.stages) {
      into->clear();
      stage.Feed(in, *into);
      in = *into;
      into = into == &s.a ? &s.b : &s.a;
    }
    if (!in.empty()) out(in);
  }
  if (s.a.capacity() > 4 * kStep) std::string().swap(s.a);
  if (s.b.capacity() > 4 * kStep) std::string().swap(s.b);
}

void LineDeletion::Pieces::End(const Out& out) {
  Impl& s = *impl_;
  // Each stage's rest goes through the stages after it.
  for (std::size_t i = 0; i < s.stages.size(); ++i) {
    std::string rest;
    s.stages[i].End(rest);
    std::string_view in = rest;
    std::string* into = &s.a;
    for (std::size_t j = i + 1; j < s.stages.size(); ++j) {
      into->clear();
      s.stages[j].Feed(in, *into);
      in = *into;
      into = into == &s.a ? &s.b : &s.a;
    }
    if (!in.empty()) out(in);
  }
}

std::string EmptyPair(std::string_view openingEntry) {
  std::string pair(openingEntry);
  pair += "</";
  pair += TagName(openingEntry);
  pair += '>';
  return pair;
}

std::size_t RemoveEmptyPairs(Document& doc, std::span<const std::string> entries,
                             const Progress& progress) {
  // The pairs' texts one after another in one buffer, sized first so that
  // the views into it stay valid.
  std::size_t bytes = 0;
  for (const std::string& e : entries) bytes += 2 * e.size() + 3;
  std::string pairs;
  pairs.reserve(bytes);
  std::vector<Pattern> patterns;
  bool allTagShaped = true;
  for (const std::string& e : entries) {
    if (IsClosingTag(e)) continue;
    const std::size_t start = pairs.size();
    pairs += e;
    pairs += "</";
    pairs += TagName(e);
    pairs += '>';
    Pattern p;
    p.text = std::string_view(pairs).substr(start);
    if (!IsUpperCased(p.text)) {  // never matches an upper-cased line
      pairs.resize(start);
      continue;
    }
    allTagShaped = allTagShaped && IsTagShaped(e);
    // A name holding "<" lets one pair start inside another: leave such
    // lines to the entry-by-entry path.
    p.risky = TagName(e).find('<') != std::string_view::npos;
    patterns.push_back(p);
  }
  EntryProgress entryProgress(progress, entries.size(), doc.size());
  return RunPatterns(doc, PatternList(std::move(patterns)), allTagShaped, entryProgress);
}

}  // namespace tarmelin
