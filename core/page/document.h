// The document (the page's lines), its inventory and its bytes on disk. How a
// page is read into a document is in reading.h.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/lines.h"
#include "core/text/tags.h"

namespace tarmelin {

/// How a page's lines end, for reading and for writing it back.
///  - Cr: a line ends at CR and an LF right after it belongs to it; a lone LF
///    is an ordinary byte; lines are written with CR LF.
///  - Lf: a line ends at LF and a CR right before it belongs to it; a lone CR
///    is an ordinary byte; lines are written with LF.
///  - Auto: Lf for a page whose text holds an LF and no CR, Cr otherwise, so a
///    page with any CR is read and written exactly as with Cr.
/// A byte 0x1A ends the text in every mode.
enum class LineEnds { Cr, Lf, Auto };

/// The mode a page's bytes are read with: `ends` itself unless it is Auto,
/// which looks at the text up to its first 0x1A byte:
/// ResolveLineEnds(LineEnds::Auto, "a\nb") gives Lf, "a\r\nb\n" gives Cr.
LineEnds ResolveLineEnds(LineEnds ends, std::string_view bytes) noexcept;

/// The bytes written after each line: "\r\n" for Cr (and Auto), "\n" for Lf.
std::string_view LineTerminator(LineEnds ends) noexcept;

/// Progress of a pass: receives the 0-based index of the item (entry or line)
/// about to be handled.
using Progress = std::function<void(std::size_t)>;

/// Empties `inventory` and passes every line of `doc` through the scanner.
void BuildInventory(const Document& doc, TagInventory& inventory);

/// Removes every blank line, keeping the order of the others.
void RemoveBlankLines(Document& doc);

/// The bytes of the document as written to disk: each line followed by CR LF
/// (LF with LineEnds::Lf), the last one too; "" for an empty document.
std::string SerializeDocument(const Document& doc, LineEnds ends);

/// Number of bytes SerializeDocument would give.
std::size_t SerializedSize(const Document& doc, LineEnds ends) noexcept;

}  // namespace tarmelin
