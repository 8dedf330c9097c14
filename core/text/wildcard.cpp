#include "core/text/wildcard.h"

#include <cstddef>

namespace tarmelin {

namespace {

constexpr unsigned char Lower(unsigned char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Length of the class starting at pattern[at] == '[', or 0 when it has no
// closing "]" and the "[" is then an ordinary byte.
std::size_t ClassLength(std::string_view pattern, std::size_t at) noexcept {
  std::size_t i = at + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;  // "]" first is a member
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      ++i;
      continue;
    }
    if (pattern[i] == ']') return i - at + 1;
  }
  return 0;
}

bool InClass(std::string_view cls, unsigned char c, bool fold) noexcept {
  // cls is "[...]" whole.
  std::size_t i = 1;
  const std::size_t end = cls.size() - 1;
  bool negate = false;
  if (cls[i] == '!' || cls[i] == '^') {
    negate = true;
    ++i;
  }
  const unsigned char want = fold ? Lower(c) : c;
  bool found = false;
  bool first = true;
  while (i < end) {
    unsigned char lo = static_cast<unsigned char>(cls[i]);
    if (lo == '\\' && i + 1 < end)
      lo = static_cast<unsigned char>(cls[++i]);
    else if (lo == ']' && !first)
      break;
    first = false;
    ++i;
    unsigned char hi = lo;
    if (i + 1 < end && cls[i] == '-') {
      hi = static_cast<unsigned char>(cls[i + 1]);
      if (hi == '\\' && i + 2 < end) {
        hi = static_cast<unsigned char>(cls[i + 2]);
        ++i;
      }
      i += 2;
    }
    if (fold) {
      // A range of letters folds as a whole: "[A-Z]" takes "q" too.
      for (unsigned char x = lo;; ++x) {
        if (Lower(x) == want) found = true;
        if (x == hi || found) break;
      }
    } else if (c >= lo && c <= hi) {
      found = true;
    }
  }
  return found != negate;
}

// One pattern element at pattern[p] against the byte c; `len` gets the
// element's length in the pattern.
bool MatchOne(std::string_view pattern, std::size_t p, unsigned char c, bool fold,
              std::size_t& len) noexcept {
  const char pc = pattern[p];
  if (pc == '?') {
    len = 1;
    return true;
  }
  if (pc == '[') {
    const std::size_t n = ClassLength(pattern, p);
    if (n > 0) {
      len = n;
      return InClass(pattern.substr(p, n), c, fold);
    }
  }
  unsigned char lit = static_cast<unsigned char>(pc);
  len = 1;
  if (pc == '\\' && p + 1 < pattern.size()) {
    lit = static_cast<unsigned char>(pattern[p + 1]);
    len = 2;
  }
  return fold ? Lower(lit) == Lower(c) : lit == c;
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view text, LetterCase letters) noexcept {
  const bool fold = letters == LetterCase::Fold;
  // The classic one-star backtracking: on a mismatch, the last "*" takes
  // one byte more. Each "*" makes the earlier ones final, so this is
  // |pattern| x |text| at worst.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starT = t;
      continue;
    }
    std::size_t len = 0;
    if (p < pattern.size() &&
        MatchOne(pattern, p, static_cast<unsigned char>(text[t]), fold, len)) {
      p += len;
      ++t;
      continue;
    }
    if (starP == std::string_view::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool WildcardFirstBytes(std::string_view pattern, LetterCase letters,
                        std::array<bool, 256>& first) noexcept {
  if (pattern.empty() || pattern[0] == '*') return false;
  for (std::size_t c = 0; c < first.size(); ++c) {
    std::size_t len = 0;
    first[c] =
        MatchOne(pattern, 0, static_cast<unsigned char>(c), letters == LetterCase::Fold, len);
  }
  return true;
}

}  // namespace tarmelin
