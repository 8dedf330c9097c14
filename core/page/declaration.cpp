/*
 * Finds charset names and head ends in page lines by scanning tags in place, without copying text.
 * NextTag does the scanning for both NextDeclaration and NextHeadEnd, and gives offsets counted
 * from the start of the line. DeclaredCharset runs NextDeclaration over the document's lines until
 * one declares a name or the reach is used up, and DeclaredCodePage looks that name up.
 */
#include "core/page/declaration.h"

#include "core/text/text.h"

namespace tarmelin {
namespace {

constexpr bool IsBlankByte(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

constexpr bool IsNameByte(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '_' || c == ':';
}

// Where the next tag named `upperName` ("META", "HEAD") starts at `from` or
// later, and where it ends (past its ">"); false when there is none.
bool NextTag(std::string_view line, std::size_t from, std::string_view upperName,
             std::size_t& start, std::size_t& end) noexcept {
  const std::size_t nameEnd = upperName.size() + 1;
  for (std::size_t i = line.find('<', from); i != std::string_view::npos;
       i = line.find('<', i + 1)) {
    // There must be room for the name and one byte after it; any later "<" has even less room, so
    // the search ends here.
    if (line.size() - i <= nameEnd) return false;
    if (!EqualsFolded(line.substr(i + 1, upperName.size()), upperName)) continue;
    const char after = line[i + nameEnd];
    if (!IsBlankByte(after) && after != '/' && after != '>') continue;
    const std::size_t close = line.find('>', i + 1);
    // Without a ">" from here on, no later tag can be closed either.
    if (close == std::string_view::npos) return false;
    start = i;
    end = close + 1;
    return true;
  }
  return false;
}

}  // namespace

std::optional<Declaration> NextDeclaration(std::string_view line, std::size_t from) noexcept {
  std::size_t start = 0;
  std::size_t end = 0;
  while (NextTag(line, from, "META", start, end)) {
    // Moved on before the checks below, so each `continue` resumes after this tag instead of
    // finding it again.
    from = end;
    const std::string_view tag = line.substr(start, end - start);
    const std::size_t charset = FindFolded(tag, "CHARSET");
    if (charset == std::string_view::npos) continue;
    std::size_t i = charset + 7;
    auto skip = [&] {
      while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '"' || tag[i] == '\''))
        ++i;
    };
    skip();
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    skip();
    const std::size_t nameStart = i;
    while (i < tag.size() && IsNameByte(tag[i])) ++i;
    // An empty name, as in `charset=""`, declares nothing, and the next tag is tried.
    if (i == nameStart) continue;
    // Offsets in the tag become offsets in the line: `<meta charset=utf-8>` at 0 gives at 14, size
    // 5, tagEnd 20.
    return Declaration{start + nameStart, i - nameStart, end};
  }
  return std::nullopt;
}

std::size_t NextHeadEnd(std::string_view line, std::size_t from) noexcept {
  std::size_t start = 0;
  std::size_t end = 0;
  return NextTag(line, from, "HEAD", start, end) ? end : std::string_view::npos;
}

std::optional<std::string_view> DeclaredCharset(const Document& doc) noexcept {
  std::size_t looked = 0;
  for (const std::string_view line : doc) {
    // Tested before a line is searched, so a line that starts within the reach is searched whole,
    // however long; terminators are not counted.
    if (looked >= kDeclarationReach) break;
    if (const std::optional<Declaration> found = NextDeclaration(line)) return found->NameIn(line);
    looked += line.size();
  }
  return std::nullopt;
}

std::optional<CodePage> DeclaredCodePage(const Document& doc) noexcept {
  const std::optional<std::string_view> name = DeclaredCharset(doc);
  return name ? CodePageNamed(*name) : std::nullopt;
}

}  // namespace tarmelin
