// Where a page declares the code page it is written in.
//
// A declaration is a <meta> tag that names a charset: `<meta charset=NAME>`,
// or `<meta http-equiv="Content-Type" content="text/html; charset=NAME">`,
// in either case, quoted or not. The tag runs from "<meta" (followed by a
// blank, "/" or ">") to the first ">" after it on the same line, so a tag
// split across lines is no declaration until its lines are joined. Only the
// name is ever looked at or changed: every other byte of the tag is the
// page's own.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/page/document.h"
#include "core/text/codepages.h"

namespace tarmelin {

/// A declaration inside a line: where the charset's name stands, and where
/// its tag ends (just past its ">").
struct Declaration {
  std::size_t at = 0;
  std::size_t size = 0;
  std::size_t tagEnd = 0;
  std::string_view NameIn(std::string_view line) const noexcept { return line.substr(at, size); }
  bool operator==(const Declaration&) const = default;
};

/// The first declaration of the line whose tag starts at `from` or later:
/// NextDeclaration(R"(<META CHARSET="KOI8-R">)") names "KOI8-R" (at 14).
std::optional<Declaration> NextDeclaration(std::string_view line, std::size_t from = 0) noexcept;

/// Where the first `<head>` tag (any case, attributes allowed, "<header>"
/// is not one) at `from` or later ends, just past its ">"; npos when none.
std::size_t NextHeadEnd(std::string_view line, std::size_t from = 0) noexcept;

/// A declaration counts for the page as a whole when its line starts within
/// this many bytes of the page's text: it stands in the head, and a big
/// page without one is not read to its end for it.
inline constexpr std::size_t kDeclarationReach = std::size_t{1} << 16;

/// The name the page's first declaration gives (within kDeclarationReach),
/// a view into `doc`; nothing when the page declares nothing there.
std::optional<std::string_view> DeclaredCharset(const Document& doc) noexcept;

/// The code page the page declares for itself, when it is one of ours:
/// CodePageNamed of DeclaredCharset(doc).
std::optional<CodePage> DeclaredCodePage(const Document& doc) noexcept;

}  // namespace tarmelin
