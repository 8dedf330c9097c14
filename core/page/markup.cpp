#include "core/page/markup.h"

namespace tarmelin {

MarkupOffset MarkupLength(const Document& doc) noexcept {
  MarkupOffset n = 0;
  for (const std::string_view line : doc) n += line.size() + 1;
  return n;
}

bool EqualsLowerFolded(std::string_view a, std::string_view lower) noexcept {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace tarmelin
