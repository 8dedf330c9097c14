#include "core/page/lines.h"

#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <new>

#include "core/text/parallel.h"

namespace tarmelin {

namespace {

// Big buffers are mapped on their own and asked for huge pages: reading a
// page of a hundred megabytes into small pages spends more time faulting
// them in than copying the bytes.
constexpr std::size_t kMappedFrom = std::size_t{4} << 20;

struct Unmap {
  std::size_t size;
  void operator()(char* p) const noexcept { ::munmap(p, size); }
};

std::shared_ptr<char[]> Allocate(std::size_t size) {
  if (size == 0) return nullptr;
  if (size < kMappedFrom) return std::make_shared_for_overwrite<char[]>(size);
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  ::madvise(p, size, MADV_HUGEPAGE);
  try {
    return std::shared_ptr<char[]>(static_cast<char*>(p), Unmap{size});
  } catch (...) {
    ::munmap(p, size);
    throw;
  }
}

}  // namespace

void* detail::AllocateTable(std::size_t bytes) {
  if (bytes < kMappedFrom) return ::operator new(bytes);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  ::madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

void detail::FreeTable(void* block, std::size_t bytes) noexcept {
  if (bytes < kMappedFrom)
    ::operator delete(block);
  else
    ::munmap(block, bytes);
}

SharedBytes::SharedBytes(std::size_t size) : data_(Allocate(size)), size_(size) {}

SharedBytes SharedBytes::Copy(std::string_view bytes) {
  SharedBytes copy(bytes.size());
  if (!bytes.empty()) std::memcpy(copy.data(), bytes.data(), bytes.size());
  return copy;
}

SharedBytes SharedBytes::Part(std::size_t offset, std::size_t size) const {
  SharedBytes part;
  if (size == 0) return part;
  // The part's own count, and a hold on the whole for as long as it lasts.
  part.data_ = std::shared_ptr<char[]>(data_.get() + offset, [whole = data_](char*) {});
  part.size_ = size;
  return part;
}

// The bytes of a line that was set: a count of the lines that share them
// (copies of a document), then the bytes.
struct Document::Block {
  std::atomic<std::size_t> refs{1};
  std::size_t capacity = 0;
  char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
};

Document::Block* Document::Line::block() const noexcept {
  return reinterpret_cast<Block*>(const_cast<char*>(data)) - 1;
}

void Document::Line::Retain() const noexcept {
  if (owns()) block()->refs.fetch_add(1, std::memory_order_relaxed);
}

void Document::Line::Release() noexcept {
  if (!owns()) return;
  Block* b = block();
  if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    b->~Block();
    ::operator delete(static_cast<void*>(b));
  }
}

Document::Line Document::Own(std::string_view text) {
  if (text.empty()) return {};
  void* raw = ::operator new(sizeof(Block) + text.size());
  Block* b = new (raw) Block;
  b->capacity = text.size();
  std::memcpy(b->bytes(), text.data(), text.size());
  return {b->bytes(), text.size() | Line::kOwn};
}

Document::Document(std::initializer_list<std::string_view> lines) {
  reserve(lines.size());
  for (std::string_view line : lines) push_back(line);
}

Document::Document(std::size_t n, std::string_view text) {
  if (n == 0) return;
  lines_.reserve(n);
  const Line line = Own(text);
  lines_.push_back(line);
  for (std::size_t k = 1; k < n; ++k) {
    line.Retain();
    lines_.push_back(line);
  }
}

Document::Document(SharedBytes bytes) {
  if (!bytes.empty()) shared_.push_back(std::move(bytes));
}

Document::Document(const Document& other) : lines_(other.lines_), shared_(other.shared_) {
  for (const Line& line : lines_) line.Retain();
}

Document::Document(Document&& other) noexcept
    : lines_(std::move(other.lines_)), shared_(std::move(other.shared_)) {
  other.lines_.clear();
  other.shared_.clear();
}

Document& Document::operator=(const Document& other) {
  if (this != &other) {
    Document copy(other);
    swap(copy);
  }
  return *this;
}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    Document gone(std::move(other));
    swap(gone);
  }
  return *this;
}

Document::~Document() {
  for (Line& line : lines_) line.Release();
}

const SharedBytes* Document::UniqueHolder(const char* p) const noexcept {
  for (const SharedBytes& s : shared_)
    if (s.Holds(p)) return s.unique() ? &s : nullptr;
  return nullptr;
}

void Document::set(std::size_t i, std::string_view text) {
  Line& line = lines_[i];
  if (line.owns()) {
    Block* b = line.block();
    if (b->refs.load(std::memory_order_acquire) == 1 && b->capacity >= text.size()) {
      if (!text.empty()) std::memmove(b->bytes(), text.data(), text.size());
      line.bits = text.size() | Line::kOwn;
      return;
    }
  } else if (!text.empty() && text.size() <= line.size() && UniqueHolder(line.data) != nullptr) {
    // No one else sees these bytes: the new text goes where the line ends,
    // so that the terminator read after it still follows it.
    char* at = const_cast<char*>(line.data) + line.size() - text.size();
    std::memmove(at, text.data(), text.size());
    line = {at, text.size()};
    return;
  }
  const Line fresh = Own(text);  // may alias the line: copied before it goes
  line.Release();
  line = fresh;
}

void Document::share(std::size_t i, const Document& other, std::size_t j) {
  if (&other == this && !lines_[j].owns()) {
    set(i, lines_[j].view());  // two views of one place must not be rewritten there
    return;
  }
  ShareStorageOf(other);
  const Line line = other.lines_[j];
  line.Retain();
  lines_[i].Release();
  lines_[i] = line;
}

void Document::push_back(std::string_view text) {
  // Room first, so that the block is never lost to a failed push.
  if (lines_.size() == lines_.capacity())
    lines_.reserve(std::max<std::size_t>(8, 2 * lines_.size()));
  lines_.push_back(Own(text));
}

void Document::append(const Document& other, std::size_t first, std::size_t count) {
  ShareStorageOf(other);
  lines_.reserve(lines_.size() + count);
  for (std::size_t k = first; k < first + count; ++k) {
    const Line line = other.lines_[k];
    if (&other == this && !line.owns()) {
      lines_.push_back(Own(line.view()));
      continue;
    }
    line.Retain();
    lines_.push_back(line);
  }
}

void Document::clear_lines(std::size_t first, std::size_t last) noexcept {
  for (std::size_t k = first; k < last; ++k) {
    lines_[k].Release();
    lines_[k] = Line{nullptr, 0};
  }
}

void Document::move_lines(std::size_t at, Document&& other) {
  for (const SharedBytes& s : other.shared_) adopt(s);
  std::copy(other.lines_.begin(), other.lines_.end(),
            lines_.begin() + static_cast<std::ptrdiff_t>(at));
  // The lines are this document's now: the other lets them go uncounted.
  other.lines_.clear();
  other.shared_.clear();
}

void Document::adopt(const SharedBytes& bytes) {
  if (bytes.empty()) return;
  for (const SharedBytes& s : shared_)
    if (s.data() == bytes.data()) return;
  shared_.push_back(bytes);
}

void Document::pack(std::string_view end) {
  // Each line may take the room up to the next one only when the lines
  // stand in their bytes in order: then no other line's bytes are there.
  std::vector<const char*> reached(shared_.size(), nullptr);
  std::size_t k = 0;
  for (const Line& line : lines_) {
    if (line.owns() || line.data == nullptr) continue;
    if (k >= shared_.size() || !shared_[k].Holds(line.data)) {
      k = 0;
      while (k < shared_.size() && !shared_[k].Holds(line.data)) ++k;
      if (k == shared_.size()) continue;
    }
    if (line.data < reached[k]) return;
    reached[k] = line.data + line.size();
  }
  const unsigned workers = detail::WorkersForItems(lines_.size(), 64 * 1024);
  detail::ForEachBlock(lines_.size(), workers, [&](unsigned, std::size_t begin, std::size_t stop) {
    const SharedBytes* holder = nullptr;
    char* to = nullptr;  // where the next line may go in holder's bytes
    for (std::size_t i = begin; i < stop; ++i) {
      Line& line = lines_[i];
      const std::size_t size = line.size();
      const bool view = !line.owns() && line.data != nullptr;
      if (view && !(holder != nullptr && holder->Holds(line.data))) {
        holder = nullptr;
        for (const SharedBytes& s : shared_)
          if (s.Holds(line.data) && s.unique()) holder = &s;
        to = holder != nullptr ? const_cast<char*>(line.data) : nullptr;
      }
      if (holder == nullptr) continue;
      const char* at = view ? line.data : to;
      // The room ends where the next line stands, or with this one's own
      // bytes; a line of its own goes only where the next line bounds it.
      const char* limit = view ? at + size : nullptr;
      if (i + 1 < lines_.size()) {
        const Line& next = lines_[i + 1];
        if (!next.owns() && next.data != nullptr && holder->Holds(next.data) &&
            next.data >= at + size)
          limit = next.data;
      }
      if (limit == nullptr || static_cast<std::size_t>(limit - to) < size + end.size()) {
        if (view) to = const_cast<char*>(at) + size;
        continue;
      }
      // The first line of a block never moves: the thread before looks at
      // it as the end of its room.
      if (to != at || !view) {
        if (size > 0) std::memmove(to, line.view().data(), size);
        line.Release();
        line = {to, size};
      }
      std::memcpy(to + size, end.data(), end.size());
      to += size + end.size();
    }
  });
}

void Document::forget_parts() {
  const auto within = [](const SharedBytes& part, const SharedBytes& whole) {
    return &part != &whole && part.data() >= whole.data() &&
           part.data() + part.size() <= whole.data() + whole.size() &&
           !(part.data() == whole.data() && part.size() == whole.size());
  };
  std::vector<SharedBytes> kept;
  kept.reserve(shared_.size());
  for (const SharedBytes& s : shared_) {
    bool part = false;
    for (const SharedBytes& other : shared_) part = part || within(s, other);
    if (!part) kept.push_back(s);
  }
  shared_.swap(kept);
}

void Document::ShareStorageOf(const Document& other) {
  if (&other == this) return;
  for (const SharedBytes& s : other.shared_) adopt(s);
}

void Document::insert(std::size_t at, std::string_view text) {
  const Line line = Own(text);
  try {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), line);
  } catch (...) {
    Line gone = line;
    gone.Release();
    throw;
  }
}

Document::const_iterator Document::insert(const_iterator at, std::string_view text) {
  const auto i = static_cast<std::size_t>(at - begin());
  insert(i, text);
  return begin() + static_cast<std::ptrdiff_t>(i);
}

void Document::erase(std::size_t first, std::size_t last) {
  for (std::size_t k = first; k < last; ++k) lines_[k].Release();
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(first),
               lines_.begin() + static_cast<std::ptrdiff_t>(last));
}

Document::const_iterator Document::erase(const_iterator at) { return erase(at, at + 1); }

Document::const_iterator Document::erase(const_iterator first, const_iterator last) {
  const auto from = static_cast<std::size_t>(first - begin());
  erase(from, static_cast<std::size_t>(last - begin()));
  return begin() + static_cast<std::ptrdiff_t>(from);
}

void Document::resize(std::size_t n) {
  for (std::size_t k = n; k < lines_.size(); ++k) lines_[k].Release();
  lines_.resize(n, Line{nullptr, 0});
}

void Document::clear() noexcept {
  for (Line& line : lines_) line.Release();
  lines_.clear();
  shared_.clear();
}

bool operator==(const Document& a, const Document& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Document::Line& x = a.lines_[i];
    const Document::Line& y = b.lines_[i];
    if (x.size() != y.size()) return false;
    if (x.data != y.data && x.view() != y.view()) return false;
  }
  return true;
}

bool operator==(const Document& a, const std::vector<std::string>& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace tarmelin
