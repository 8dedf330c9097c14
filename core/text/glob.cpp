#include "core/text/glob.h"

#include <cstddef>

#include "core/text/text.h"

namespace tarmelin {

bool GlobMatch(std::string_view pattern, std::string_view entry) noexcept {
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t p = 0;
  std::size_t e = 0;
  // Where to go on after the last "*" when the bytes after it stop matching:
  // that star swallows one more byte and the rest is tried again. Only the
  // last star ever needs retrying, so this stays linear in practice.
  std::size_t starP = kNone;
  std::size_t starE = 0;
  while (e < entry.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        starP = ++p;
        starE = e;
        continue;
      }
      if (c == '?') {
        ++p;
        ++e;
        continue;
      }
      std::size_t width = 1;
      char literal = c;
      if (c == '\\' && p + 1 < pattern.size()) {
        literal = pattern[p + 1];
        width = 2;
      }
      if (UpperByte(literal) == UpperByte(entry[e])) {
        p += width;
        ++e;
        continue;
      }
    }
    if (starP == kNone) return false;
    p = starP;
    e = ++starE;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string GlobPrefix(std::string_view pattern) {
  std::string prefix;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    char c = pattern[p];
    if (c == '*' || c == '?') break;
    if (c == '\\' && p + 1 < pattern.size()) c = pattern[++p];
    prefix += UpperByte(c);
  }
  return prefix;
}

}  // namespace tarmelin
