/*
 * Cuts, edits, folds and searches byte strings, changing no byte outside a-z when it folds. The
 * 1-based functions settle out-of-range starts themselves before they call the string members,
 * which would throw on a position past the end. The two folded comparisons share MatchFolded,
 * which folds the text as it reads it and takes the needle as it stands, so neither builds an
 * upper-cased copy.
 */
#include "core/text/text.h"

#include <cstdint>
#include <cstring>

namespace tarmelin {

std::string UpperCase(std::string_view s) {
  std::string out(s);
  UpperCaseInPlace(out);
  return out;
}

void UpperCaseInPlace(std::string& s) noexcept {
  for (char& c : s) c = UpperByte(c);
}

bool IsUpperCased(std::string_view s) noexcept {
  for (char c : s)
    if (IsLowerAscii(c)) return false;
  return true;
}

std::string_view Trim(std::string_view s) noexcept {
  // The bytes are compared as unsigned: where char is signed, those from 0x80 up would be negative
  // and be trimmed as blanks. An all-blank text ends with b == e and gives an empty view.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

bool IsBlank(std::string_view s) noexcept {
  for (char c : s)
    if (static_cast<unsigned char>(c) > 0x20) return false;
  return true;
}

std::size_t Pos(std::string_view sub, std::string_view s) noexcept {
  if (sub.empty() || s.empty() || sub.size() > s.size()) return 0;
  const std::size_t at = s.find(sub);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string Copy(std::string_view s, long long start, long long count) {
  if (s.empty() || count < 0) return {};
  if (start < 1) start = 1;
  if (start > static_cast<long long>(s.size())) return {};
  // substr cuts a count that runs past the end: Copy("abc", 2, 9) gives "bc".
  return std::string(
      s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
}

void Delete(std::string& s, long long start, long long count) {
  if (start < 1 || start > static_cast<long long>(s.size()) || count <= 0) return;
  s.erase(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

void Insert(std::string_view piece, std::string& s, long long start) {
  if (piece.empty()) return;
  if (start < 1) start = 1;
  // One past the last byte, so that start - 1 equals the size and the insertion appends.
  if (start > static_cast<long long>(s.size())) start = static_cast<long long>(s.size()) + 1;
  s.insert(static_cast<std::size_t>(start - 1), piece);
}

namespace {

inline std::uint64_t Load64(const char* p) noexcept {
  std::uint64_t w;
  // memcpy, because p may have any alignment.
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Compares hay[0..n) upper-cased against an upper-cased needle, eight bytes
// at a time: the verdict on every tag a deletion may remove.
inline bool MatchFolded(const char* hay, const char* needle, std::size_t n) noexcept {
  std::size_t i = 0;
  // With n = 11, one word covers bytes 0 to 7 and the loop below takes the last three.
  for (; i + 8 <= n; i += 8)
    if (UpperWord(Load64(hay + i)) != Load64(needle + i)) return false;
  for (; i < n; ++i)
    if (UpperByte(hay[i]) != needle[i]) return false;
  return true;
}

}  // namespace

std::size_t FindFolded(std::string_view hay, std::string_view upperNeedle,
                       std::size_t from) noexcept {
  const std::size_t n = upperNeedle.size();
  // The order matters: from is checked before the unsigned subtraction, which would otherwise wrap
  // round.
  if (n == 0 || from > hay.size() || hay.size() - from < n) return std::string_view::npos;
  const char first = upperNeedle[0];
  const char* base = hay.data();
  const std::size_t last = hay.size() - n;  // last start position allowed
  if (first >= 'A' && first <= 'Z') {
    // The first byte may stand in either case: look for both at once.
    const char lower = static_cast<char>(first - 'A' + 'a');
    for (std::size_t i = from; i <= last; ++i) {
      const char c = base[i];
      if ((c == first || c == lower) && MatchFolded(base + i + 1, upperNeedle.data() + 1, n - 1))
        return i;
    }
    return std::string_view::npos;
  }
  if (IsLowerAscii(first)) return std::string_view::npos;  // an upper-cased line has none
  std::size_t i = from;
  while (i <= last) {
    // Only start positions are searched: with 10 bytes, a needle of 4 and i = 2, last is 6 and
    // memchr sees the five bytes 2 to 6.
    const void* hit = std::memchr(base + i, first, last - i + 1);
    if (hit == nullptr) return std::string_view::npos;
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    if (MatchFolded(base + i + 1, upperNeedle.data() + 1, n - 1)) return i;
    ++i;
  }
  return std::string_view::npos;
}

bool EqualsFolded(std::string_view hay, std::string_view upperNeedle) noexcept {
  // The sizes are compared first, since MatchFolded reads the same number of bytes from both.
  return hay.size() == upperNeedle.size() &&
         MatchFolded(hay.data(), upperNeedle.data(), hay.size());
}

}  // namespace tarmelin
