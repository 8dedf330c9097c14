// Patterns that pick inventory entries (the command line's --delete, the
// window's filter box).
#pragma once

#include <string>
#include <string_view>

namespace tarmelin {

/// True when the whole entry matches the pattern: "*" stands for any run of
/// bytes (none too), "?" for one byte, "\" makes the next byte literal (a
/// trailing "\" is itself literal); a-z match in either case, every other
/// byte only itself: GlobMatch("<font*", "<FONT SIZE=2>") holds,
/// GlobMatch("<B>", "<B><I>") does not.
bool GlobMatch(std::string_view pattern, std::string_view entry) noexcept;

/// The bytes every entry the pattern matches starts with, upper-cased: the
/// pattern up to its first "*" or "?", escapes taken away:
/// GlobPrefix("<font*") gives "<FONT", GlobPrefix("<\\*B>") gives "<*B>".
std::string GlobPrefix(std::string_view pattern);

}  // namespace tarmelin
