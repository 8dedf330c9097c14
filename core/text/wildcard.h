// Globs over names and values of the markup steps (--unwrap, --drop-attr,
// --drop-class, --drop-style...). Unlike the inventory's patterns (glob.h)
// they know character classes, since class names such as "c12" call for them.
#pragma once

#include <array>
#include <string_view>

namespace tarmelin {

/// How a wildcard compares letters.
enum class LetterCase { Exact, Fold };

/// True when the whole text matches the pattern: "*" stands for any run of
/// bytes (none too), "?" for one byte, "[...]" for one byte of a class
/// (ranges "a-z", "!" or "^" first to negate, "]" first to be itself), "\"
/// makes the next byte literal. A "[" without its "]" is itself. With
/// LetterCase::Fold, ASCII letters match in either case, in classes too:
/// WildcardMatch("c[0-9]*", "c12") holds, WildcardMatch("Mso*", "msoNormal")
/// holds only with Fold.
bool WildcardMatch(std::string_view pattern, std::string_view text,
                   LetterCase letters = LetterCase::Exact) noexcept;

/// Sets `first` to the bytes a non-empty text the pattern matches may begin
/// with and tells true; false (and `first` as it was) when the pattern is
/// empty or begins with "*", which leaves any byte possible.
bool WildcardFirstBytes(std::string_view pattern, LetterCase letters,
                        std::array<bool, 256>& first) noexcept;

}  // namespace tarmelin
