// The document (the page's lines), its inventory and its bytes on disk. How a
// page is read into a document is in reading.h.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tags.h"

namespace tarmelin {

/// The page's lines, without terminators, in order.
using Document = std::vector<std::string>;

/// Progress of a pass: receives the 0-based index of the item (entry or line)
/// about to be handled.
using Progress = std::function<void(std::size_t)>;

/// Empties `inventory` and passes every line of `doc` through the scanner.
void BuildInventory(const Document& doc, TagInventory& inventory);

/// Removes every blank line, keeping the order of the others.
void RemoveBlankLines(Document& doc);

/// The bytes of the document as written to disk: each line followed by CR LF,
/// the last one too; "" for an empty document.
std::string SerializeDocument(const Document& doc);

/// Number of bytes SerializeDocument would give.
std::size_t SerializedSize(const Document& doc) noexcept;

}  // namespace tarmelin
