// Telling whether a page needs writing at all.
#pragma once

#include <string>
#include <string_view>

#include "core/page/document.h"

namespace tarmelin {

/// True when the file at `path` holds exactly the bytes the document (then
/// `tail`) would be written as: then saving it would change nothing but its inode and time.
/// False when the file differs or cannot be read.
bool FileHoldsDocument(const std::string& path, const Document& doc, LineEnds ends,
                       std::string_view tail) noexcept;

}  // namespace tarmelin
