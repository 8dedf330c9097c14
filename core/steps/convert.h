// Moving a page between its single-byte code page and UTF-8.
//
// To UTF-8, every byte of the text becomes the same character in UTF-8, and
// every declaration of the page (declaration.h) comes to name "utf-8"; only
// the name changes, quotes, case and every other byte of the tag stay. A
// declaration that names the target already is left as it is. Character
// references (`&#1040;`, `&nbsp;`) are text like any other. No byte order
// mark is ever written. The page's tail (the bytes from 0x1A on, kept apart
// by reading) is no part of the document and is not converted.
//
// A page that declares nothing gets no declaration, unless the step asks for
// one: then `<meta charset="utf-8">` goes right after each `<head>` tag, on
// the same line, or in front of the first line of a page without `<head>`.
// Either way the page keeps its lines, so line N of the converted page is
// line N of the page, and a page converted as it is read needs no line
// added. An empty page stays empty.
//
// From UTF-8, every character becomes its byte in the target code page, and
// the declarations come to name it.
//
// Errors: a byte the source code page does not define, malformed UTF-8, a
// character the target cannot hold, or a page whose code page cannot be
// settled throws ConvertError, and the document is left as it was: a page is
// converted whole or not at all. Nothing is ever replaced or dropped.
//
// Line by line: a page read as a stream is converted with
// AppendLineToUtf8 / AppendLineFromUtf8 after a first pass fed every line
// to a ToUtf8Planner; the lines may then be converted in any order, on
// several threads at once, and give the very lines ConvertToUtf8 gives.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/page/declaration.h"
#include "core/page/document.h"
#include "core/text/codepages.h"

namespace tarmelin {

/// --to-utf8 [FROM] [--declare]: the page moved to UTF-8 from FROM, or from
/// the code page it declares when FROM is not given ("auto").
struct ToUtf8Step {
  std::optional<CodePage> from;  ///< nothing: auto
  bool declare = false;          ///< a page that declares nothing gets a declaration
  bool operator==(const ToUtf8Step&) const = default;
};

/// --from-utf8 TO: the page moved from UTF-8 to TO.
struct FromUtf8Step {
  CodePage to = CodePage::Windows1251;
  bool operator==(const FromUtf8Step&) const = default;
};

/// A page that cannot be converted. what() says where and why:
/// "line 3, column 17: the byte 0x98 stands for no character in windows-1251".
/// Lines and columns count from 1; a column counts characters (bytes in a
/// single-byte code page, whole UTF-8 sequences in UTF-8; everything before
/// the fault is well-formed, so the count is exact).
class ConvertError : public std::runtime_error {
 public:
  enum class Kind {
    UnknownSource,    ///< auto: the page declares nothing and is not UTF-8
    UnknownDeclared,  ///< auto: the page declares a code page we do not have
    AlreadyUtf8,      ///< auto: the page declares a single-byte code page, but its
                      ///< bytes are UTF-8 (converted once already)
    UndefinedByte,    ///< a byte the source code page does not define
    MalformedUtf8,    ///< bytes that are not UTF-8 in a page read as UTF-8
    Unencodable,      ///< a character the target code page cannot hold
  };

  /// An error about a place in the page; `line` 0 when not known yet.
  ConvertError(Kind kind, std::size_t line, std::size_t column, CodePage page, char32_t value,
               std::string_view declared = {});

  Kind kind() const noexcept { return kind_; }
  /// 1-based; 0 for an error about the whole page, or a line not known yet.
  std::size_t line() const noexcept { return line_; }
  /// 1-based; 0 for an error about the whole page.
  std::size_t column() const noexcept { return column_; }
  /// The code page at fault (the source, or the target for Unencodable).
  CodePage page() const noexcept { return page_; }
  /// The byte (UndefinedByte, MalformedUtf8) or character (Unencodable).
  char32_t value() const noexcept { return value_; }
  /// what() without the place: "the byte 0x98 stands for no character in
  /// windows-1251".
  std::string reason() const;

  /// The same error at `line` (1-based): for callers converting lines
  /// without knowing their numbers until one fails.
  ConvertError AtLine(std::size_t line) const;

 private:
  Kind kind_;
  std::size_t line_;
  std::size_t column_;
  CodePage page_;
  char32_t value_;
  std::string declared_;
};

/// A code page named on the command line or in a recipe.
struct CodePageArgument {
  std::optional<CodePage> page;  ///< nothing for "auto"
  std::string problem;           ///< why the text is not taken; "" when it is
  bool ok() const noexcept { return problem.empty(); }
};

/// FROM of --to-utf8: "auto" (any case) or a code page's name or alias:
/// ParseToUtf8From("CP1251") gives windows-1251; ParseToUtf8From("latin2")
/// the problem "--to-utf8: unknown code page 'latin2' (known: auto, utf-8,
/// ...)".
CodePageArgument ParseToUtf8From(std::string_view text);

/// TO of --from-utf8: a code page's name or alias ("auto" is no target).
CodePageArgument ParseFromUtf8To(std::string_view text);

/// What a first pass over the page settles for a ToUtf8Step: all that
/// converting any one line needs.
struct ToUtf8Plan {
  CodePage from = CodePage::Utf8;  ///< the code page the page's bytes are in
  bool declare = false;            ///< a declaration is to be added (the page has none)
  bool hasHead = false;            ///< it goes after each <head>; else before the first line
  bool operator==(const ToUtf8Plan&) const = default;
};

/// The first pass: fed the page's lines in order, it settles the plan.
/// Pieces of a page may be fed to planners of their own, which are then
/// merged in the pieces' order.
class ToUtf8Planner {
 public:
  explicit ToUtf8Planner(const ToUtf8Step& step) noexcept : step_(step) {}

  /// Takes the next line of the page.
  void Feed(std::string_view line);

  /// Takes what `later` was fed, as if its lines had been fed here next.
  void Merge(const ToUtf8Planner& later);

  /// True when no line fed from now on can change the plan: the code page
  /// is known and the declaration to add, if any, settled. A first pass may
  /// stop there.
  bool Settled() const noexcept;

  /// The plan for the lines fed. Throws ConvertError (UnknownSource,
  /// UnknownDeclared, AlreadyUtf8) when the step says auto and the page
  /// settles nothing: a page whose bytes are UTF-8 with letters beyond ASCII
  /// while it declares a single-byte code page was converted once already
  /// (iconv leaves the declaration as it was), and reading it by its
  /// declaration would garble every such letter, so FROM must say.
  ToUtf8Plan Finish() const;

 private:
  ToUtf8Step step_;
  std::size_t bytes_ = 0;        // the bytes fed so far
  std::size_t declaredAt_ = 0;   // where the first declaration's line starts
  std::string declared_;         // the name it gives
  bool hasDeclaration_ = false;  // any line declares a code page
  bool hasHead_ = false;         // any line holds a <head> tag
  bool utf8_ = true;             // every line is UTF-8
  bool nonAscii_ = false;        // and some hold more than ASCII (known while utf8_)
};

/// The plan for a whole document: every line fed to a ToUtf8Planner.
ToUtf8Plan PlanToUtf8(const Document& doc, const ToUtf8Step& step);

/// Appends the line in UTF-8 as the plan says, its declarations naming
/// "utf-8"; `first` tells the page's first line. Throws ConvertError with
/// line 0 (see AtLine), and then `out` is as it was.
void AppendLineToUtf8(std::string& out, std::string_view line, const ToUtf8Plan& plan, bool first);

/// Appends the line in `to`, its declarations naming `to`. Throws
/// ConvertError with line 0, as AppendLineToUtf8.
void AppendLineFromUtf8(std::string& out, std::string_view line, CodePage to);

/// What a conversion did, for reporting it.
struct ConvertSummary {
  CodePage from = CodePage::Utf8;
  CodePage to = CodePage::Utf8;
  std::size_t linesChanged = 0;
  bool declarationAdded = false;
};

/// Converts the document to UTF-8. Throws ConvertError (with its line) and
/// leaves `doc` as it was when any line cannot be converted.
ConvertSummary ConvertToUtf8(Document& doc, const ToUtf8Step& step);

/// Converts the document from UTF-8 to the step's code page; throws as
/// ConvertToUtf8.
ConvertSummary ConvertFromUtf8(Document& doc, const FromUtf8Step& step);

}  // namespace tarmelin
