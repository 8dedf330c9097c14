// What a tag is, which tags never enter an inventory, and the inventory.
//
// A tag runs from the first "<" of the part of the line not yet scanned to
// the first ">" after it. The scan of a line stops for good where the next
// ">" stands before the next "<".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/text/text.h"

namespace tarmelin {

/// The tags of a line, left to right: FindTags("a > b <B>") gives nothing,
/// FindTags("1 < 2 <I>") gives "< 2 <I>".
std::vector<std::string_view> FindTags(std::string_view line);

/// Calls `fn(tag)` for each tag of the line, as FindTags cuts them, without
/// building a list.
template <typename Fn>
void ForEachTag(std::string_view line, Fn&& fn);

/// The 15 structural tags that never enter an inventory, in their order.
inline constexpr std::array<std::string_view, 15> ProtectedTags = {
    "<META", "</META", "<HTML", "</HTML", "<TITLE", "</TITLE", "<BODY", "</BODY",
    "<HEAD", "</HEAD", "<A",    "</A>",   "<IMG",   "<MAP",    "</MAP"};

/// True when the upper-cased tag contains one of ProtectedTags anywhere:
/// "<abbr>" and "< b <A>" are protected, "</A >" is not.
bool IsProtectedTag(std::string_view tag) noexcept;

/// True for a tag whose first two bytes are "</".
constexpr bool IsClosingTag(std::string_view tag) noexcept {
  return tag.size() >= 2 && tag[0] == '<' && tag[1] == '/';
}

/// The name of an opening tag: the bytes between "<" and the first space, or
/// between "<" and the last byte when there is no space: "<FONT SIZE=2>"
/// gives "FONT", "<>" and "< P>" give "".
std::string_view TagName(std::string_view openingTag) noexcept;

namespace detail {

/// Blocks of at least kBigBlock bytes straight from the system, smaller ones
/// from the heap. An inventory's arrays grow by doubling; a big block they
/// leave behind goes back to the system at once instead of staying in the
/// heap's free lists, where it kept a million-item inventory's memory half
/// as big again.
inline constexpr std::size_t kBigBlock = std::size_t{256} << 10;
void* AllocateBlock(std::size_t bytes);
void FreeBlock(void* block, std::size_t bytes) noexcept;

template <typename T>
struct BlockAllocator {
  using value_type = T;
  BlockAllocator() noexcept = default;
  template <typename U>
  BlockAllocator(const BlockAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(AllocateBlock(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { FreeBlock(p, n * sizeof(T)); }
  friend bool operator==(const BlockAllocator&, const BlockAllocator&) noexcept { return true; }
};

template <typename T>
using BlockVector = std::vector<T, BlockAllocator<T>>;

}  // namespace detail

/// How an inventory orders its items.
enum class InventoryOrder {
  Sorted,     ///< ascending unsigned byte order (the main window's list)
  Insertion,  ///< order of first addition (the replacement dialog's list)
};

/// A list of distinct upper-cased tags, with how often each was met.
///
/// Membership is hashed; the sorted order is computed once per change, on
/// demand, so filling a sorted inventory with n tags costs n log n. The items'
/// bytes lie one after another in one buffer, so a page of a million distinct
/// tags costs little more than their bytes, not a string and a node each; an
/// inventory merged into an empty one shares its items until either changes.
class TagInventory {
 public:
  explicit TagInventory(InventoryOrder order = InventoryOrder::Sorted);
  TagInventory(const TagInventory&) = delete;
  TagInventory& operator=(const TagInventory&) = delete;
  TagInventory(TagInventory&&) noexcept;
  TagInventory& operator=(TagInventory&&) noexcept;
  ~TagInventory();

  /// The AddTag rule: adds the upper-cased tag unless it is protected or
  /// present; tells whether it added. Every unprotected tag met counts as an
  /// occurrence of its item.
  bool Add(std::string_view tag) {
    // In the header: most tags of a filtered scan stop at this test.
    if (only_ && !Takes(tag)) return false;
    return AddTaken(tag);
  }

  /// From now on Add takes only the tags whose upper-cased bytes start with
  /// one of `prefixes` (upper-cased), none when it is empty; std::nullopt
  /// takes every tag again. For an inventory that only serves to choose
  /// among such entries: TakeOnly({{"<FONT"}}) then Add("<font size=2>")
  /// adds, Add("<B>") does not.
  void TakeOnly(std::optional<std::vector<std::string>> prefixes);
  /// The prefixes TakeOnly gave, if any.
  const std::optional<std::vector<std::string>>& takesOnly() const noexcept { return only_; }
  /// True when Add takes no tag at all.
  bool TakesNone() const noexcept { return only_ && only_->empty(); }

  /// Adds an item taken verbatim from another inventory (no upper-casing,
  /// no protected test); tells whether it was new.
  bool AddItem(std::string_view item);

  /// Number of items.
  std::size_t Count() const noexcept { return store_ ? store_->items.size() : 0; }
  bool Empty() const noexcept { return Count() == 0; }

  /// The item at 0-based `index` in the inventory's order; valid until the
  /// inventory next changes.
  std::string_view At(std::size_t index) const;

  /// How often the item at `index` (inventory order) was met by Add.
  std::uint64_t Occurrences(std::size_t index) const;

  /// 0-based index of the item in the inventory's order, or npos.
  std::size_t IndexOf(std::string_view item) const;

  /// True when the item (upper-cased already) is present.
  bool Contains(std::string_view item) const;

  /// All items in the inventory's order.
  std::vector<std::string> Items() const;

  /// Adds every item of `other` (in its insertion order) that is not present,
  /// and adds up the occurrences of those that are.
  void Merge(const TagInventory& other);

  /// Empties the inventory.
  void Clear() noexcept;

  /// Gives back the memory that only speeds up Add (a cache of the tags met
  /// last); the items and their counts stay, and a later Add builds it anew.
  void ReleaseCache() noexcept { std::vector<CacheEntry>().swap(cache_); }

  InventoryOrder order() const noexcept { return order_; }

 private:
  static std::uint64_t Hash(std::string_view s) noexcept;

  // Texts one after another in one buffer, each found by its slot (the
  // order in which it was appended).
  class TextStore {
   public:
    std::size_t size() const noexcept { return starts_.size(); }
    std::string_view operator[](std::size_t slot) const noexcept {
      const std::size_t start = Start(slot);
      const std::size_t end = slot + 1 < starts_.size() ? Start(slot + 1) : bytes_.size();
      return {bytes_.data() + start, end - start};
    }
    void Append(std::string_view text);
    void Clear() noexcept;

   private:
    std::size_t Start(std::size_t slot) const noexcept;
    detail::BlockVector<char> bytes_;
    detail::BlockVector<std::uint32_t> starts_;  // each text's start, its low 32 bits
    std::vector<std::uint32_t> wraps_;           // the first slot past each further 4 GiB
  };

  // Open addressing from a text's hash to its slot in a store: one probe
  // touches one cell of 8 bytes, and the text itself only when the hashes
  // agree in 32 more bits.
  class SlotIndex {
   public:
    static constexpr std::uint32_t kNoSlot = 0xffffffffu;
    std::uint32_t Find(std::string_view s, std::uint64_t hash,
                       const TextStore& texts) const noexcept;
    void Insert(std::uint64_t hash, std::uint32_t slot);
    void Reserve(std::size_t count);
    void Clear() noexcept;
    /// Asks for the cell a lookup of `hash` starts at to be fetched early.
    void Prefetch(std::uint64_t hash) const noexcept;

   private:
    struct Cell {
      std::uint32_t check = 0;  // the hash's high 32 bits
      std::uint32_t slot = kNoSlot;
    };
    // A text's first cell comes from the top bits of its hash, so the cells
    // stand in the order of their hashes: a bigger table is filled from
    // front to back, and lookups made in hash order walk the table forwards.
    std::size_t Home(std::uint32_t check) const noexcept {
      return static_cast<std::size_t>((std::uint64_t{check} * cells_.size()) >> 32);
    }
    void Grow(std::size_t cells);
    detail::BlockVector<Cell> cells_;
    std::size_t used_ = 0;
  };
  // The items with their counts and index. A count too big for 32 bits is
  // kept aside.
  static constexpr std::uint32_t kBigCount = 0xffffffffu;
  struct Store {
    TextStore items;  // insertion order
    detail::BlockVector<std::uint32_t> counts;
    std::unordered_map<std::uint32_t, std::uint64_t> bigCounts;
    SlotIndex index;
  };
  const Store& Data() const noexcept;
  // The store, copied first while another inventory shares it; in the
  // header, since every tag a scan counts asks for it.
  Store& Own() {
    if (store_ && store_.use_count() == 1) return *store_;
    return OwnAnew();
  }
  Store& OwnAnew();

  struct CacheEntry;
  bool AddUncached(std::string_view tag, CacheEntry& cached);
  static void Remember(CacheEntry& cached, std::string_view tag, std::int32_t slot) noexcept;
  void EnsureOrder() const;
  std::size_t Slot(std::size_t index) const;
  static std::uint64_t CountOf(const Store& s, std::size_t slot) noexcept;
  static void AddCount(Store& s, std::size_t slot, std::uint64_t by);

  bool Takes(std::string_view tag) const noexcept;
  bool AddTaken(std::string_view tag);

  InventoryOrder order_;
  std::optional<std::vector<std::string>> only_;
  // For the second, third and fourth byte of a tag, the prefixes (one bit
  // each, the ninth and later all in the last bit) it may still start with.
  static constexpr std::size_t kLeadBytes = 3;
  std::array<std::array<std::uint8_t, 256>, kLeadBytes> leadBytes_{};
  std::shared_ptr<Store> store_;
  TextStore protected_;  // protected tags met, upper-cased
  SlotIndex protectedIndex_;
  std::string scratch_;
  // Tags mostly repeat in the very same spelling: a small cache from the raw
  // bytes to the item spares the upper-casing and the hashed lookup.
  // The raw bytes stand in the entry itself, so a hit reads one cache line;
  // of a longer tag, its first kCacheBytes.
  static constexpr std::size_t kCacheBytes = 56;
  struct CacheEntry {
    std::int32_t slot = kCacheEmpty;
    std::uint32_t size = 0;
    char raw[kCacheBytes];
  };
  static constexpr std::int32_t kCacheEmpty = -1;
  static constexpr std::int32_t kCacheProtected = -2;
  std::vector<CacheEntry> cache_;
  mutable detail::BlockVector<std::uint32_t> sorted_;  // sorted position -> slot
  mutable bool sortedValid_ = true;
};

/// Passes every tag of the line through `inventory.Add`; tells how many
/// items were added.
std::size_t ScanLine(std::string_view line, TagInventory& inventory);

// ---------------------------------------------------------------------------

inline bool TagInventory::Takes(std::string_view tag) const noexcept {
  // Most tags differ from every prefix in their second, third or fourth
  // byte.
  if (tag.size() >= 1 + kLeadBytes) {
    unsigned may = 0xffu;
    for (std::size_t i = 0; i < kLeadBytes; ++i)
      may &= leadBytes_[i][static_cast<unsigned char>(tag[1 + i])];
    if (may == 0) return false;
  }
  for (const std::string& prefix : *only_) {
    if (tag.size() < prefix.size()) continue;
    std::size_t i = 0;
    while (i < prefix.size() && UpperByte(tag[i]) == prefix[i]) ++i;
    if (i == prefix.size()) return true;
  }
  return false;
}

template <typename Fn>
void ForEachTag(std::string_view line, Fn&& fn) {
  std::size_t pos = 0;
  const std::size_t n = line.size();
  while (pos < n) {
    const std::size_t lt = line.find('<', pos);
    if (lt == std::string_view::npos) return;
    // The first ">" is searched from the start of the remainder: a ">" before
    // the "<" ends the scan of the line.
    const std::size_t gt = line.find('>', pos);
    if (gt == std::string_view::npos || gt < lt) return;
    fn(line.substr(lt, gt - lt + 1));
    pos = gt + 1;
  }
}

}  // namespace tarmelin
