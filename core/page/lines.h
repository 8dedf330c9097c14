// The lines of a page in memory: views into the page's bytes as read, and
// bytes of their own only for the lines a command changed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmelin {

namespace detail {

/// Blocks for a document's table of lines: a big one is mapped on its own in
/// huge pages, since a page of a million lines otherwise spends longer
/// faulting its table in, one small page at a time, than filling it.
void* AllocateTable(std::size_t bytes);
void FreeTable(void* block, std::size_t bytes) noexcept;

template <typename T>
struct TableAllocator {
  using value_type = T;
  TableAllocator() noexcept = default;
  template <typename U>
  TableAllocator(const TableAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(AllocateTable(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { FreeTable(p, n * sizeof(T)); }
  // A line made without a value is left as the memory holds it, so that a
  // table grown for lines that are all placed afterwards is first touched
  // by the threads that place them.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const TableAllocator&, const TableAllocator&) noexcept { return true; }
};

}  // namespace detail

/// Bytes shared by the documents whose lines point into them: a page read
/// whole, never resized once lines point into it.
class SharedBytes {
 public:
  SharedBytes() noexcept = default;
  /// `size` bytes, not initialised.
  explicit SharedBytes(std::size_t size);
  /// A copy of `bytes`.
  static SharedBytes Copy(std::string_view bytes);

  char* data() noexcept { return data_.get(); }
  const char* data() const noexcept { return data_.get(); }
  std::size_t size() const noexcept { return size_; }
  std::string_view view() const noexcept { return {data_.get(), size_}; }
  /// Gives up the bytes past `size` (the file came back shorter than it
  /// said): only the count changes.
  void Shrink(std::size_t size) noexcept { size_ = std::min(size_, size); }
  bool empty() const noexcept { return size_ == 0; }
  /// True when no one else holds these bytes: a line pointing into them may
  /// then be rewritten where it stands.
  bool unique() const noexcept { return data_.use_count() == 1; }
  bool Holds(const char* p) const noexcept { return p >= data_.get() && p < data_.get() + size_; }
  /// Bytes [offset, offset + size) of these as bytes of their own, which
  /// keep these alive: the part is unique() while only its own copies hold
  /// it, though these still see its bytes. Disjoint parts let documents
  /// rewrite their lines where they stand at the same time, each in its
  /// part, as long as nothing reads these bytes meanwhile.
  SharedBytes Part(std::size_t offset, std::size_t size) const;

 private:
  std::shared_ptr<char[]> data_;
  std::size_t size_ = 0;
};

/// The page's lines, without terminators, in order.
///
/// A line is a view: into bytes the document shares (the page as read, or
/// another document's lines after a copy), or into a small block of its own
/// once it was set. Copying a document copies the views, never the bytes;
/// setting a line writes where the line stands when nothing else can see
/// those bytes and the new text is not longer, and gives the line a block of
/// its own otherwise (copy on write). Lines may be set from several threads
/// at once as long as each thread sets its own lines.
class Document {
 public:
  using value_type = std::string_view;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = std::string_view;
  using const_reference = std::string_view;

  class const_iterator;
  using iterator = const_iterator;

  Document() noexcept = default;
  Document(std::initializer_list<std::string_view> lines);
  /// `n` lines, each `text` (sharing one copy of it).
  explicit Document(std::size_t n, std::string_view text = {});
  template <std::input_iterator It>
  Document(It first, It last) {
    if constexpr (std::forward_iterator<It>)
      reserve(static_cast<std::size_t>(std::distance(first, last)));
    for (; first != last; ++first) push_back(std::string_view(*first));
  }
  /// A copy of the lines (so a list of strings reads as a document).
  Document(const std::vector<std::string>& lines) : Document(lines.begin(), lines.end()) {}
  Document(const Document& other);
  Document(Document&& other) noexcept;
  Document& operator=(const Document& other);
  Document& operator=(Document&& other) noexcept;
  ~Document();

  /// A document that shares `bytes` (no copy); lines are added with
  /// push_view.
  explicit Document(SharedBytes bytes);

  std::size_t size() const noexcept { return lines_.size(); }
  bool empty() const noexcept { return lines_.empty(); }
  // Views come back const, so that `doc[i] = text` does not compile: a line
  // is changed with set().
  const std::string_view operator[](std::size_t i) const noexcept { return lines_[i].view(); }
  const std::string_view front() const noexcept { return lines_.front().view(); }
  const std::string_view back() const noexcept { return lines_.back().view(); }
  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;

  /// Puts `text` in place of line i (the bytes are copied; `text` may be a
  /// view of this very line).
  void set(std::size_t i, std::string_view text);
  /// Line i becomes line j of `other` without copying its bytes.
  void share(std::size_t i, const Document& other, std::size_t j);

  void push_back(std::string_view text);
  void emplace_back(std::string_view text) { push_back(text); }
  /// Appends a view of bytes that outlive the document: bytes it shares (a
  /// SharedBytes it was made with or adopted), or bytes of the caller's for
  /// a document that is only looked at. Nothing is copied.
  void push_view(std::string_view text) { lines_.push_back(Line::View(text)); }
  /// Puts a view (as for push_view) in place of line i, which must hold no
  /// bytes of its own (a view, or empty as resize() makes it): several
  /// threads may place their own lines at once.
  void place_view(std::size_t i, std::string_view text) noexcept { lines_[i] = Line::View(text); }
  /// Grows the document to `n` lines whose bytes are not set at all: every
  /// new line must be placed with place_view before anything else uses the
  /// document (its destructor included). Several threads may then place
  /// their own lines at once, each touching its part of the table first.
  void grow_for_views(std::size_t n) { lines_.resize(n); }
  /// Appends lines [first, first + count) of `other`, sharing their bytes.
  void append(const Document& other, std::size_t first, std::size_t count);
  /// Lines [first, last) become empty, giving up bytes of their own.
  void clear_lines(std::size_t first, std::size_t last) noexcept;
  /// Moves the lines of `other` to [at, at + other.size()), which must be
  /// empty lines (as clear_lines and resize leave them), with the bytes
  /// `other` shares; `other` is left empty. Nothing is copied.
  void move_lines(std::size_t at, Document&& other);
  /// Keeps `bytes` alive for views pushed with push_view.
  void adopt(const SharedBytes& bytes);
  /// Lets go of the bytes it shares that lie within other bytes it shares
  /// (parts, SharedBytes::Part): the lines in them stand in the whole too,
  /// which becomes unique() again once no one else holds a part.
  void forget_parts();
  /// Moves the lines that stand in bytes no one else holds next to one
  /// another, each followed by `end`, where there is room before the next
  /// line (and a changed line of its own into the gap it left), so that
  /// ForEachPiece(end) gives long runs; the lines read the same. Uses the
  /// cores.
  void pack(std::string_view end);

  /// Puts a copy of `text` before line `at` (at size(): after the last).
  void insert(std::size_t at, std::string_view text);
  const_iterator insert(const_iterator at, std::string_view text);
  void erase(std::size_t first, std::size_t last);
  const_iterator erase(const_iterator at);
  const_iterator erase(const_iterator first, const_iterator last);
  /// Drops the lines from `n` on; a bigger `n` adds empty lines.
  void resize(std::size_t n);
  /// Keeps the lines for which keep(line) is true; keep is called once for
  /// each line, in order.
  template <typename Keep>
  void keep_if(Keep&& keep) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!keep(lines_[i].view())) {
        lines_[i].Release();
        continue;
      }
      lines_[kept++] = lines_[i];
    }
    lines_.resize(kept);
  }

  void clear() noexcept;
  void reserve(std::size_t n) { lines_.reserve(n); }
  void shrink_to_fit() { lines_.shrink_to_fit(); }
  void swap(Document& other) noexcept {
    lines_.swap(other.lines_);
    shared_.swap(other.shared_);
  }

  /// The bytes the document's views point into.
  const std::vector<SharedBytes>& shared() const noexcept { return shared_; }

  /// Calls out(data, size) for the document's bytes in order, each line
  /// followed by `end`: runs of lines that stand in the shared bytes with
  /// that terminator after them come as one piece.
  template <typename Out>
  bool ForEachPiece(std::string_view end, Out&& out) const;

  friend bool operator==(const Document& a, const Document& b) noexcept;
  friend bool operator==(const Document& a, const std::vector<std::string>& b) noexcept;

 private:
  // A line: where its bytes are, how many, and whether they are a block of
  // its own (the top bit of the count).
  struct Block;
  // Trivial, so that grow_for_views leaves the new lines' memory alone; every
  // other way of making one gives both members.
  struct Line {
    const char* data;
    std::size_t bits;
    static constexpr std::size_t kOwn = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
    static Line View(std::string_view s) noexcept { return {s.data(), s.size()}; }
    std::string_view view() const noexcept { return {data, bits & ~kOwn}; }
    std::size_t size() const noexcept { return bits & ~kOwn; }
    bool owns() const noexcept { return (bits & kOwn) != 0; }
    Block* block() const noexcept;
    void Retain() const noexcept;
    void Release() noexcept;
  };
  static Line Own(std::string_view text);
  const SharedBytes* UniqueHolder(const char* p) const noexcept;
  void ShareStorageOf(const Document& other);

  std::vector<Line, detail::TableAllocator<Line>> lines_;
  std::vector<SharedBytes> shared_;

 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using pointer = void;

    const_iterator() noexcept = default;
    const std::string_view operator*() const noexcept { return at_->view(); }
    const std::string_view operator[](difference_type n) const noexcept { return at_[n].view(); }
    const_iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) noexcept {
      const_iterator t = *this;
      ++at_;
      return t;
    }
    const_iterator& operator--() noexcept {
      --at_;
      return *this;
    }
    const_iterator operator--(int) noexcept {
      const_iterator t = *this;
      --at_;
      return t;
    }
    const_iterator& operator+=(difference_type n) noexcept {
      at_ += n;
      return *this;
    }
    const_iterator& operator-=(difference_type n) noexcept {
      at_ -= n;
      return *this;
    }
    friend const_iterator operator+(const_iterator i, difference_type n) noexcept { return i += n; }
    friend const_iterator operator+(difference_type n, const_iterator i) noexcept { return i += n; }
    friend const_iterator operator-(const_iterator i, difference_type n) noexcept { return i -= n; }
    friend difference_type operator-(const_iterator a, const_iterator b) noexcept {
      return a.at_ - b.at_;
    }
    friend bool operator==(const_iterator a, const_iterator b) noexcept { return a.at_ == b.at_; }
    friend auto operator<=>(const_iterator a, const_iterator b) noexcept { return a.at_ <=> b.at_; }

   private:
    friend class Document;
    explicit const_iterator(const Line* at) noexcept : at_(at) {}
    const Line* at_ = nullptr;
  };
};

inline Document::const_iterator Document::begin() const noexcept {
  return const_iterator(lines_.data());
}
inline Document::const_iterator Document::end() const noexcept {
  return const_iterator(lines_.data() + lines_.size());
}

template <typename Out>
bool Document::ForEachPiece(std::string_view end, Out&& out) const {
  const char* runStart = nullptr;
  const char* runEnd = nullptr;
  const SharedBytes* holder = nullptr;
  for (const Line& line : lines_) {
    const std::string_view text = line.view();
    if (!line.owns() && text.data() != nullptr) {
      // The line stands in shared bytes: does its terminator follow it there?
      if (holder == nullptr || !holder->Holds(text.data())) {
        holder = nullptr;
        for (const SharedBytes& s : shared_)
          if (s.Holds(text.data())) holder = &s;
      }
      const char* stop = text.data() + text.size();
      if (holder != nullptr &&
          static_cast<std::size_t>(holder->data() + holder->size() - stop) >= end.size() &&
          std::equal(end.begin(), end.end(), stop)) {
        if (runStart != nullptr && text.data() == runEnd) {
          runEnd = stop + end.size();
          continue;
        }
        if (runStart != nullptr && !out(runStart, static_cast<std::size_t>(runEnd - runStart)))
          return false;
        runStart = text.data();
        runEnd = stop + end.size();
        continue;
      }
    }
    if (runStart != nullptr) {
      if (!out(runStart, static_cast<std::size_t>(runEnd - runStart))) return false;
      runStart = nullptr;
    }
    if (!text.empty() && !out(text.data(), text.size())) return false;
    if (!out(end.data(), end.size())) return false;
  }
  if (runStart != nullptr) return out(runStart, static_cast<std::size_t>(runEnd - runStart));
  return true;
}

}  // namespace tarmelin
