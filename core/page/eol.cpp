/*
 * Turns a typed line-end name into a mode for writing.
 */
#include "core/page/eol.h"

#include "core/text/text.h"

namespace tarmelin {

std::optional<LineEnds> ParseWriteEol(std::string_view text) noexcept {
  if (EqualsFolded(text, "LF")) return LineEnds::Lf;
  if (EqualsFolded(text, "CRLF")) return LineEnds::Cr;
  // "auto" ends here too, so Auto is never returned.
  return std::nullopt;
}

}  // namespace tarmelin
