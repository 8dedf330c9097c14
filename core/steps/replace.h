// The replacement engine behind the replacement dialog.
//
// Matching compares upper-cased copies (a-z only); the texts inserted enter
// the line as they are. No operation here fails.
#pragma once

#include <string>
#include <string_view>

#include "core/page/document.h"

namespace tarmelin {

/// The line with every occurrence of `search` replaced, left to right, with
/// no overlap and no rescan of inserted text: ReplaceAll("a", "aa", "banana")
/// gives "baanaanaa". An empty search or line changes nothing.
std::string ReplaceAll(std::string_view search, std::string_view replacement,
                       std::string_view line);

/// ReplaceAll on every line that holds `search`; other lines are not touched.
/// Gives the number of occurrences replaced.
std::size_t ReplaceInDocument(Document& doc, std::string_view search, std::string_view replacement,
                              const Progress& progress = {});

/// In each line, the first `startTag` becomes `startReplacement` and the first
/// `endTag` after it becomes `endReplacement`, the end being looked for in the
/// rest of the line, then in the following lines (where its first occurrence
/// is taken). The pass goes on with the next line either way. Gives the
/// number of start tags replaced.
std::size_t ReplaceFullTag(Document& doc, std::string_view startTag, std::string_view endTag,
                           std::string_view startReplacement, std::string_view endReplacement,
                           const Progress& progress = {});

}  // namespace tarmelin
