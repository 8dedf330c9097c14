// Recipes: cleaning steps kept in a small text file, so a cleanup done once
// (with `tarmelin-cli clean`, or in the window) can be replayed over a whole
// site.
//
//   # comment lines and blank lines are ignored
//   --br
//   --keep-blank
//   --delete '<FONT*'
//   --delete </FONT>
//   --new-selection
//   --delete '<SPAN*'
//   --empty-pairs
//   --replace "<b>" "<strong>"
//   full-tag <B> </B> <STRONG> </STRONG>
//
// One step a line, in the words of the command-line options (the leading
// "--" may be left out; "--delete=PATTERN" works too). Consecutive --delete
// lines make one selection; --new-selection ends it, so that the --delete
// lines after it make a selection of their own, chosen from the tags the
// first one left. Words are split as a
// shell splits them: '...' keeps every byte as it stands, "..." lets \", \\,
// \$ and \` stand for the byte after the backslash, and outside quotes a
// backslash makes the next byte literal. A word that starts with an unquoted
// # begins a comment that runs to the end of the line. Lines end in LF or
// CR LF; bytes pass through as they are.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/steps/steps.h"

namespace tarmelin {

/// A recipe that cannot be used; what() names the file (and the line, where
/// one is at fault): "site.recipe:3: unknown step 'frob'".
class RecipeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The words of one recipe line, quotes and escapes taken away:
/// SplitWords(R"(--replace "<b>" '' # bold)") gives "--replace", "<b>", "".
/// Throws RecipeError (without a file name) for an unclosed quote or a
/// backslash that ends the line.
std::vector<std::string> SplitWords(std::string_view line);

/// What a recipe asks for: its steps in their order, and whether it says
/// --br and --keep-blank (the pages' blank lines kept as they are read).
struct Recipe {
  std::vector<Step> steps;
  bool paragraphToBreak = false;
  bool keepBlank = false;
  bool operator==(const Recipe&) const = default;
};

/// Reads the recipe text; `fileName` names it in errors. Throws RecipeError
/// "fileName:LINE: ..." for an unknown step, a missing or extra argument, a
/// blank text to look for, an unclosed quote.
Recipe ParseRecipe(std::string_view text, const std::string& fileName);

/// True when a recipe line can hold the step: its texts hold no CR or LF
/// byte (a recipe line ends there).
bool RecipeCanHold(const Step& step);

/// The recipe as text that ParseRecipe reads back to the same steps: one
/// step a line, every text quoted so its bytes stand as they are. A window's
/// selection (DeleteEntriesStep) becomes --delete lines of the filter's
/// patterns it was chosen by, or else of patterns that match exactly its
/// entries; two selections in a row are kept apart by --new-selection.
/// Steps RecipeCanHold refuses are the caller's
/// to leave out, as are lines edited by hand.
std::string RecipeText(const Recipe& recipe);

/// The largest recipe file read.
inline constexpr std::size_t kMaxRecipeBytes = std::size_t{1} << 20;

/// Reads and parses the recipe file, a regular file of at most
/// kMaxRecipeBytes; any other file, or one that cannot be read, gives a
/// RecipeError with its name and the reason.
Recipe ReadRecipe(const std::string& fileName);

}  // namespace tarmelin
