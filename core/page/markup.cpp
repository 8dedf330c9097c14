/*
 * Measures a document in markup offsets.
 */
#include "core/page/markup.h"

namespace tarmelin {

MarkupOffset MarkupLength(const Document& doc) noexcept {
  MarkupOffset n = 0;
  // Lines "ab" and "" give 3 + 1 = 4.
  for (const std::string_view line : doc) n += line.size() + 1;
  return n;
}

}  // namespace tarmelin
