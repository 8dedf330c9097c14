#include "core/text/tags.h"

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/text/text.h"

namespace tarmelin {

std::vector<std::string_view> FindTags(std::string_view line) {
  std::vector<std::string_view> tags;
  ForEachTag(line, [&](std::string_view tag) { tags.push_back(tag); });
  return tags;
}

namespace {

// Whether an upper-cased letter after "<" (or after "</") can start a
// protected tag's name: A, B, H, I, M or T.
constexpr bool MayStartProtectedName(char c) noexcept {
  switch (c | 0x20) {
    case 'a':
    case 'b':
    case 'h':
    case 'i':
    case 'm':
    case 't':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsProtectedTag(std::string_view tag) noexcept {
  // Every protected entry starts with "<": only the places of "<" can hold one.
  std::size_t at = tag.find('<');
  while (at != std::string_view::npos) {
    const std::string_view rest = tag.substr(at);
    // Most places fail on the name's first letter.
    const std::size_t name = rest.size() > 2 && rest[1] == '/' ? 2 : 1;
    if (rest.size() <= name || !MayStartProtectedName(rest[name])) {
      at = tag.find('<', at + 1);
      continue;
    }
    for (std::string_view entry : ProtectedTags)
      if (rest.size() >= entry.size() && EqualsFolded(rest.substr(0, entry.size()), entry))
        return true;
    at = tag.find('<', at + 1);
  }
  return false;
}

std::string_view TagName(std::string_view openingTag) noexcept {
  if (openingTag.size() < 2) return {};
  const std::size_t space = openingTag.find(' ');
  if (space == 0) return {};  // the bytes from the second to the one before the space: none
  if (space != std::string_view::npos) return openingTag.substr(1, space - 1);
  return openingTag.substr(1, openingTag.size() - 2);
}

// ---------------------------------------------------------------------------

void* detail::AllocateBlock(std::size_t bytes) {
  if (bytes < kBigBlock) return ::operator new(bytes);
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  return block;
}

void detail::FreeBlock(void* block, std::size_t bytes) noexcept {
  if (bytes < kBigBlock)
    ::operator delete(block);
  else
    ::munmap(block, bytes);
}

std::uint64_t TagInventory::Hash(std::string_view s) noexcept {
  // Eight bytes at a time with a strong finish: tags differ in a digit or two
  // ("<FONT ID=41>", "<FONT ID=42>"), and every bit must reach the buckets.
  auto mix = [](std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
  };
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ (s.size() * 0x165667b19e3779f9ull);
  const char* p = s.data();
  std::size_t n = s.size();
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ mix(w)) * 0x9e3779b97f4a7c15ull;
    h = (h << 27) | (h >> 37);
    p += 8;
    n -= 8;
  }
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);
  return mix(h ^ w);
}

void TagInventory::TextStore::Append(std::string_view text) {
  const std::size_t start = bytes_.size();
  // The slots from which on the starts lie past another 4 GiB.
  while ((start >> 32) > wraps_.size())
    wraps_.push_back(static_cast<std::uint32_t>(starts_.size()));
  starts_.push_back(static_cast<std::uint32_t>(start));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
}

std::size_t TagInventory::TextStore::Start(std::size_t slot) const noexcept {
  std::size_t high = 0;
  if (!wraps_.empty())
    high = static_cast<std::size_t>(std::upper_bound(wraps_.begin(), wraps_.end(), slot) -
                                    wraps_.begin());
  return (high << 32) | starts_[slot];
}

void TagInventory::TextStore::Clear() noexcept {
  bytes_.clear();
  starts_.clear();
  wraps_.clear();
}

std::uint32_t TagInventory::SlotIndex::Find(std::string_view s, std::uint64_t hash,
                                            const TextStore& texts) const noexcept {
  if (cells_.empty()) return kNoSlot;
  const std::size_t mask = cells_.size() - 1;
  const auto check = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t i = Home(check);; i = (i + 1) & mask) {
    const Cell& c = cells_[i];
    if (c.slot == kNoSlot) return kNoSlot;
    if (c.check == check && texts[c.slot] == s) return c.slot;
  }
}

void TagInventory::SlotIndex::Insert(std::uint64_t hash, std::uint32_t slot) {
  // Up to three quarters full: with cells of 8 bytes a probe mostly stays in
  // one cache line, and a table of millions of items stays near 16 bytes an
  // item.
  if ((used_ + 1) * 4 > cells_.size() * 3) Grow(std::max<std::size_t>(64, cells_.size() * 2));
  const std::size_t mask = cells_.size() - 1;
  const auto check = static_cast<std::uint32_t>(hash >> 32);
  std::size_t i = Home(check);
  while (cells_[i].slot != kNoSlot) i = (i + 1) & mask;
  cells_[i] = {check, slot};
  ++used_;
}

void TagInventory::SlotIndex::Reserve(std::size_t count) {
  std::size_t cells = 64;
  while (cells * 3 < count * 4) cells *= 2;
  if (cells > cells_.size()) Grow(cells);
}

void TagInventory::SlotIndex::Grow(std::size_t cells) {
  // A cell's place comes from the 32 hash bits it keeps, so the cells move
  // to the bigger table without touching their texts, and in the order of
  // their places there.
  detail::BlockVector<Cell> old = std::move(cells_);
  cells_.assign(cells, Cell{});
  const std::size_t mask = cells - 1;
  for (const Cell& c : old) {
    if (c.slot == kNoSlot) continue;
    std::size_t i = Home(c.check);
    while (cells_[i].slot != kNoSlot) i = (i + 1) & mask;
    cells_[i] = c;
  }
}

void TagInventory::SlotIndex::Prefetch(std::uint64_t hash) const noexcept {
  if (!cells_.empty()) __builtin_prefetch(&cells_[Home(static_cast<std::uint32_t>(hash >> 32))]);
}

void TagInventory::SlotIndex::Clear() noexcept {
  cells_.clear();
  used_ = 0;
}

namespace {

constexpr std::size_t kCacheSize = 4096;

inline std::uint64_t Load64(const char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline std::uint32_t Load32(const char* p) noexcept {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// The first and the last eight bytes of `n` bytes as two words (they
// overlap for fewer than 16), loaded without a call; for fewer than eight,
// the bytes themselves.
inline void Ends(const char* p, std::size_t n, std::uint64_t& a, std::uint64_t& b) noexcept {
  if (n >= 8) {
    a = Load64(p);
    b = Load64(p + n - 8);
  } else if (n >= 4) {
    a = Load32(p);
    b = Load32(p + n - 4);
  } else {
    a = n > 0 ? static_cast<unsigned char>(p[0]) : 0u;
    b = n > 1 ? (static_cast<unsigned>(static_cast<unsigned char>(p[n - 1])) << 8) |
                    static_cast<unsigned char>(p[n / 2])
              : 0u;
  }
}

// Whether `n` bytes at a and b agree, a word at a time: tags are short, and
// a call to memcmp costs more than comparing them.
inline bool SameBytes(const char* a, const char* b, std::size_t n) noexcept {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (Load64(a + i) != Load64(b + i)) return false;
    return Load64(a + n - 8) == Load64(b + n - 8);
  }
  std::uint64_t a1, a2, b1, b2;
  Ends(a, n, a1, a2);
  Ends(b, n, b1, b2);
  return a1 == b1 && a2 == b2;
}

// A cheap hash of a tag's raw bytes for the cache: its length and its first
// and last eight bytes.
inline std::size_t CacheIndex(std::string_view s) noexcept {
  std::uint64_t a, b;
  const std::size_t n = s.size();
  Ends(s.data(), n, a, b);
  std::uint64_t h =
      (a * 0x9e3779b97f4a7c15ull) ^ (b * 0xc2b2ae3d27d4eb4full) ^ (n * 0x165667b19e3779f9ull);
  return static_cast<std::size_t>(h >> 52) & (kCacheSize - 1);
}

}  // namespace

TagInventory::TagInventory(InventoryOrder order) : order_(order) {}
TagInventory::TagInventory(TagInventory&&) noexcept = default;
TagInventory& TagInventory::operator=(TagInventory&&) noexcept = default;
TagInventory::~TagInventory() = default;

const TagInventory::Store& TagInventory::Data() const noexcept {
  static const Store kEmpty;
  return store_ ? *store_ : kEmpty;
}

TagInventory::Store& TagInventory::OwnAnew() {
  if (!store_)
    store_ = std::make_shared<Store>();
  else if (store_.use_count() > 1)
    store_ = std::make_shared<Store>(*store_);
  return *store_;
}

std::uint64_t TagInventory::CountOf(const Store& s, std::size_t slot) noexcept {
  const std::uint32_t c = s.counts[slot];
  if (c != kBigCount) return c;
  const auto it = s.bigCounts.find(static_cast<std::uint32_t>(slot));
  return it == s.bigCounts.end() ? c : it->second;
}

void TagInventory::AddCount(Store& s, std::size_t slot, std::uint64_t by) {
  std::uint32_t& c = s.counts[slot];
  if (c != kBigCount && by < kBigCount - c) {
    c += static_cast<std::uint32_t>(by);
    return;
  }
  const std::uint64_t total = CountOf(s, slot) + by;
  c = kBigCount;
  s.bigCounts[static_cast<std::uint32_t>(slot)] = total;
}

void TagInventory::TakeOnly(std::optional<std::vector<std::string>> prefixes) {
  only_ = std::move(prefixes);
  for (auto& bytes : leadBytes_) bytes.fill(0);
  if (only_) {
    for (std::size_t k = 0; k < only_->size(); ++k) {
      const std::string& prefix = (*only_)[k];
      const auto bit = static_cast<std::uint8_t>(1u << std::min<std::size_t>(k, 7));
      for (std::size_t i = 0; i < kLeadBytes; ++i) {
        for (int c = 0; c < 256; ++c) {
          // A prefix that has ended takes any byte.
          if (1 + i >= prefix.size() || UpperByte(static_cast<char>(c)) == prefix[1 + i])
            leadBytes_[i][static_cast<std::size_t>(c)] |= bit;
        }
      }
    }
  }
  // The cache may know tags taken before.
  for (CacheEntry& c : cache_) c.slot = kCacheEmpty;
}

bool TagInventory::AddTaken(std::string_view tag) {
  if (cache_.empty()) cache_.resize(kCacheSize);  // only inventories that scan need it
  CacheEntry& cached = cache_[CacheIndex(tag)];
  // A longer tag is matched by its first bytes here and by the rest against
  // its item, which is the upper-cased tag.
  if (cached.slot != kCacheEmpty && cached.size == tag.size() &&
      SameBytes(cached.raw, tag.data(), std::min(tag.size(), kCacheBytes)) &&
      (tag.size() <= kCacheBytes ||
       EqualsFolded(tag.substr(kCacheBytes),
                    Data().items[static_cast<std::size_t>(cached.slot)].substr(kCacheBytes)))) {
    if (cached.slot >= 0) {
      Store& s = Own();
      std::uint32_t& c = s.counts[static_cast<std::size_t>(cached.slot)];
      if (c < kBigCount - 1)
        ++c;
      else
        AddCount(s, static_cast<std::size_t>(cached.slot), 1);
    }
    return false;
  }
  const bool added = AddUncached(tag, cached);
  return added;
}

void TagInventory::Remember(CacheEntry& cached, std::string_view tag, std::int32_t slot) noexcept {
  // A long protected tag has no item to hold the rest of its bytes.
  if (tag.size() > kCacheBytes && slot < 0) {
    cached.slot = kCacheEmpty;
    return;
  }
  std::memcpy(cached.raw, tag.data(), std::min(tag.size(), kCacheBytes));
  cached.size = static_cast<std::uint32_t>(tag.size());
  cached.slot = slot;
}

bool TagInventory::AddUncached(std::string_view tag, CacheEntry& cached) {
  scratch_.assign(tag);
  UpperCaseInPlace(scratch_);
  Store& s = Own();
  // Most tags of a page repeat: look for the item before the protected test,
  // which gives the same answer since protected tags are never items.
  const std::uint64_t hash = Hash(scratch_);
  if (const std::uint32_t found = s.index.Find(scratch_, hash, s.items);
      found != SlotIndex::kNoSlot) {
    AddCount(s, found, 1);
    Remember(cached, tag, static_cast<std::int32_t>(found));
    return false;
  }
  if (protectedIndex_.Find(scratch_, hash, protected_) != SlotIndex::kNoSlot ||
      IsProtectedTag(scratch_)) {
    if (protected_.size() < (1u << 16) &&
        protectedIndex_.Find(scratch_, hash, protected_) == SlotIndex::kNoSlot) {
      protectedIndex_.Insert(hash, static_cast<std::uint32_t>(protected_.size()));
      protected_.Append(scratch_);
    }
    Remember(cached, tag, kCacheProtected);
    return false;
  }
  const auto slot = static_cast<std::uint32_t>(s.items.size());
  if (slot <= static_cast<std::uint32_t>(INT32_MAX))
    Remember(cached, tag, static_cast<std::int32_t>(slot));
  s.items.Append(scratch_);
  s.counts.push_back(1);
  s.index.Insert(hash, slot);
  sortedValid_ = false;
  return true;
}

bool TagInventory::AddItem(std::string_view item) {
  const std::uint64_t hash = Hash(item);
  if (Data().index.Find(item, hash, Data().items) != SlotIndex::kNoSlot) return false;
  Store& s = Own();
  const auto slot = static_cast<std::uint32_t>(s.items.size());
  s.items.Append(item);
  s.counts.push_back(0);
  s.index.Insert(hash, slot);
  sortedValid_ = false;
  return true;
}

void TagInventory::EnsureOrder() const {
  if (order_ != InventoryOrder::Sorted || sortedValid_) return;
  const TextStore& items = Data().items;
  // Sort by seven bytes at a time packed into a number (big-endian, so the
  // number order is the unsigned byte order) with how many of them the item
  // has as its last byte; items that agree on all seven are sorted again by
  // their next seven. Tags mostly share their first bytes ("<SPAN
  // CLASS=c1>", "<SPAN CLASS=c2>"), so comparing whole texts would read them
  // again and again. Seven bytes and the count fit the key in 12 bytes: a
  // million distinct tags need their keys all at once.
  static constexpr std::size_t kChunk = 7;
  struct Key {
    std::uint32_t high, low;  // the chunk, then the number of its bytes
    std::uint32_t slot;
  };
  auto fill = [&items](Key& k, std::size_t offset) {
    const std::string_view item = items[k.slot];
    const std::size_t have =
        item.size() > offset ? std::min<std::size_t>(kChunk, item.size() - offset) : 0;
    std::uint64_t chunk = 0;
    for (std::size_t b = 0; b < kChunk; ++b)
      chunk = (chunk << 8) | (b < have ? static_cast<unsigned char>(item[offset + b]) : 0u);
    chunk = (chunk << 8) | have;
    k.high = static_cast<std::uint32_t>(chunk >> 32);
    k.low = static_cast<std::uint32_t>(chunk);
  };
  auto less = [](const Key& a, const Key& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  };
  auto same = [](const Key& a, const Key& b) { return a.high == b.high && a.low == b.low; };
  detail::BlockVector<Key> keys(items.size());
  for (std::uint32_t i = 0; i < keys.size(); ++i) {
    keys[i].slot = i;
    fill(keys[i], 0);
  }
  struct Range {
    std::size_t begin, end, offset;
  };
  std::vector<Range> todo{{0, keys.size(), 0}};
  while (!todo.empty()) {
    const Range r = todo.back();
    todo.pop_back();
    if (r.offset > 0)
      for (std::size_t i = r.begin; i < r.end; ++i) fill(keys[i], r.offset);
    std::sort(keys.begin() + static_cast<std::ptrdiff_t>(r.begin),
              keys.begin() + static_cast<std::ptrdiff_t>(r.end), less);
    // Runs that agree on seven whole bytes go on with the next seven; a run
    // that agrees on fewer holds one item, since items are distinct.
    for (std::size_t i = r.begin; i < r.end;) {
      std::size_t j = i + 1;
      while (j < r.end && same(keys[j], keys[i])) ++j;
      if (j - i > 1 && (keys[i].low & 0xff) == kChunk) todo.push_back({i, j, r.offset + kChunk});
      i = j;
    }
  }
  sorted_.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) sorted_[i] = keys[i].slot;
  sortedValid_ = true;
}

std::size_t TagInventory::Slot(std::size_t index) const {
  if (index >= Count()) throw std::out_of_range("inventory index out of range");
  if (order_ == InventoryOrder::Insertion) return index;
  EnsureOrder();
  return sorted_[index];
}

std::string_view TagInventory::At(std::size_t index) const { return Data().items[Slot(index)]; }

std::uint64_t TagInventory::Occurrences(std::size_t index) const {
  return CountOf(Data(), Slot(index));
}

std::size_t TagInventory::IndexOf(std::string_view item) const {
  const Store& s = Data();
  const std::uint32_t slot = s.index.Find(item, Hash(item), s.items);
  if (slot == SlotIndex::kNoSlot) return static_cast<std::size_t>(-1);
  if (order_ == InventoryOrder::Insertion) return slot;
  EnsureOrder();
  auto pos =
      std::lower_bound(sorted_.begin(), sorted_.end(), item,
                       [&s](std::uint32_t slot, std::string_view v) { return s.items[slot] < v; });
  return static_cast<std::size_t>(pos - sorted_.begin());
}

bool TagInventory::Contains(std::string_view item) const {
  const Store& s = Data();
  return s.index.Find(item, Hash(item), s.items) != SlotIndex::kNoSlot;
}

std::vector<std::string> TagInventory::Items() const {
  std::vector<std::string> out;
  out.reserve(Count());
  for (std::size_t i = 0; i < Count(); ++i) out.emplace_back(At(i));
  return out;
}

void TagInventory::Merge(const TagInventory& other) {
  if (Count() == 0) {
    // Into an empty inventory: the same items in the same slots, so the
    // other's store serves as it is, shared until one of the two changes.
    if (other.Count() == 0) return;
    store_ = other.store_;
    sortedValid_ = order_ == other.order_ && other.sortedValid_;
    if (sortedValid_) sorted_ = other.sorted_;
    return;
  }
  if (&other == this || other.Count() == 0) {
    if (&other == this) {
      Store& s = Own();
      for (std::size_t slot = 0; slot < s.items.size(); ++slot) AddCount(s, slot, CountOf(s, slot));
    }
    return;
  }
  const Store& theirs = other.Data();
  Store& s = Own();
  s.index.Reserve(s.items.size() + theirs.items.size());
  // A big table is mostly out of the cache: the cells of the items a few
  // places ahead are fetched while this one is looked up.
  constexpr std::size_t kAhead = 16;
  std::array<std::uint64_t, kAhead> ahead{};
  const std::size_t n = theirs.items.size();
  for (std::size_t k = 0; k < std::min(kAhead, n); ++k) {
    ahead[k] = Hash(theirs.items[k]);
    s.index.Prefetch(ahead[k]);
  }
  for (std::size_t slot = 0; slot < n; ++slot) {
    const std::string_view item = theirs.items[slot];
    const std::uint64_t hash = ahead[slot % kAhead];
    if (slot + kAhead < n) {
      ahead[slot % kAhead] = Hash(theirs.items[slot + kAhead]);
      s.index.Prefetch(ahead[slot % kAhead]);
    }
    if (const std::uint32_t found = s.index.Find(item, hash, s.items);
        found != SlotIndex::kNoSlot) {
      AddCount(s, found, CountOf(theirs, slot));
      continue;
    }
    const auto mine = static_cast<std::uint32_t>(s.items.size());
    s.items.Append(item);
    s.counts.push_back(0);
    AddCount(s, mine, CountOf(theirs, slot));
    s.index.Insert(hash, mine);
    sortedValid_ = false;
  }
}

void TagInventory::Clear() noexcept {
  for (CacheEntry& c : cache_) c.slot = kCacheEmpty;
  store_.reset();
  sorted_.clear();
  sortedValid_ = true;
}

namespace {

// The first of the bytes `a` and `b` in [p, end), or end; sixteen bytes at
// a time where the processor has the instructions for it.
inline const char* FindEither(const char* p, const char* end, char a, char b) noexcept {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
#endif
  for (; p < end; ++p)
    if (*p == a || *p == b) return p;
  return end;
}

}  // namespace

std::size_t ScanLine(std::string_view line, TagInventory& inventory) {
  // ForEachTag's cut in one walk over the bytes: the first "<" or ">" from
  // where the scan stands decides; a ">" ends the line's scan, a "<" starts
  // a tag that runs to the next ">".
  if (inventory.TakesNone()) return 0;
  std::size_t added = 0;
  const char* p = line.data();
  const char* const end = p + line.size();
  while (p < end) {
    const char* lt = FindEither(p, end, '<', '>');
    if (lt == end || *lt == '>') break;
    const char* gt = FindEither(lt + 1, end, '>', '>');
    if (gt == end) break;
    added += inventory.Add(std::string_view(lt, static_cast<std::size_t>(gt - lt + 1))) ? 1 : 0;
    p = gt + 1;
  }
  return added;
}

}  // namespace tarmelin
