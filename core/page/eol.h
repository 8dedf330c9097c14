// The line ends a page is written with, as the user names them.
#pragma once

#include <optional>
#include <string_view>

#include "core/page/document.h"

namespace tarmelin {

/// The mode --write-eol asks lines to be written with, letters in either
/// case: "lf" gives LineEnds::Lf (each line followed by LF), "crlf"
/// LineEnds::Cr (CR LF); nothing for any other text. The page may have been
/// read by any mode: its lines hold no terminator, so only the bytes written
/// after each line change.
std::optional<LineEnds> ParseWriteEol(std::string_view text) noexcept;

}  // namespace tarmelin
