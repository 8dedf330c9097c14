// Writing cleaned pages somewhere other than over themselves, and telling
// whether a page needs writing at all.
#pragma once

#include <string>
#include <string_view>

#include "core/page/document.h"

namespace tarmelin {

/// True when the file at `path` holds exactly the bytes the document (then
/// `tail`) would be written as: then saving it would change nothing but its inode and time.
/// False when the file differs or cannot be read.
bool FileHoldsDocument(const std::string& path, const Document& doc, LineEnds ends,
                       std::string_view tail = {}) noexcept;

/// Creates every folder on the way to `path` that is missing (all its parts
/// but the last); throws IoError naming the folder that could not be made.
void CreateParentFolders(const std::string& path);

/// Writes the document (then `tail`) to `path` so that no reader or signal
/// ever sees a part of it: WriteReplacing, a temporary file in the same
/// folder renamed onto `path`. With `sync` the bytes are on disk before the
/// rename, so that a crash of the system leaves the old file or the new one
/// too. On failure `path` is as it was, the temporary file is gone and
/// IoError names `path`.
void WriteDocumentAtomically(const Document& doc, const std::string& path, LineEnds ends,
                             bool sync = true, std::string_view tail = {});

}  // namespace tarmelin
