// One recipe over many pages: the pages of a folder and its subfolders that
// a name pattern picks, each cleaned on its own.
//
// A page is either left exactly as it was (not rewritten at all when the
// recipe changes none of its bytes) or saved whole, the way `tarmelin-cli
// clean --save` saves it (clean.h), so stopping between two pages never
// leaves a page half cleaned.
//
// Errors: ListPages throws IoError when the folder itself cannot be listed;
// a subfolder that cannot be listed and a page that cannot be read,
// converted or saved are reported, never thrown.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/document.h"
#include "core/steps/recipe.h"
#include "core/text/errors.h"

namespace tarmelin {

/// The patterns of a name pattern text, split at ";" and trimmed, empty ones
/// left out: SplitNamePatterns("*.htm; *.html;") gives "*.htm", "*.html".
std::vector<std::string> SplitNamePatterns(std::string_view text);

/// True when the file name matches one of the patterns (GlobMatch: "*.htm"
/// takes "INDEX.HTM" too).
bool NameMatches(std::span<const std::string> patterns, std::string_view name) noexcept;

/// What ListPages found under a folder.
struct FolderPages {
  /// The pages, each as the folder's name, "/", and its path below it, in
  /// byte order: "site/a.htm" before "site/a/b.htm".
  std::vector<std::string> pages;
  /// The subfolders that could not be listed, each with the system's reason.
  std::vector<IoError> unreadable;
};

/// The files under `folder` and all its subfolders whose names match one of
/// the patterns. Links to folders are not followed; a link to a file counts
/// as a page, but a file that a link and its own name (or two links) lead to
/// is listed once, under the first name, since a save through a link writes
/// the file it leads to. Throws IoError when `folder` cannot be listed.
FolderPages ListPages(const std::string& folder, std::span<const std::string> patterns);

/// What cleaning a page came to.
enum class PageOutcome {
  Changed,    ///< saved with the recipe's result, the first save keeping a backup
  Unchanged,  ///< the recipe changes nothing: the file was not touched
  Failed,     ///< could not be read or saved: the file is as it was
};

struct PageResult {
  PageOutcome outcome = PageOutcome::Unchanged;
  /// Why it failed: the system's reason, or the whole error text when it
  /// names another file than the page.
  std::string reason;
  /// Changed, but no backup made although none was there: why
  /// ("index.htm_bak is a FIFO, not a regular file").
  std::string noBackupReason;
  /// MeasurePage: the page's size in bytes, and what the recipe makes of it
  /// (the bytes from the first 0x1A counted on both sides).
  std::size_t bytesBefore = 0;
  std::size_t bytesAfter = 0;
};

/// Reads the page with its lines cut by `ends`, runs the recipe's steps on
/// it, and saves the result in place as `tarmelin-cli clean --save` does:
/// only when its bytes differ from the page's, the bytes from the first
/// 0x1A on kept, the first save keeping a backup, and nothing replaced when
/// the page changed since it was read.
PageResult CleanPage(const std::string& page, const Recipe& recipe, LineEnds ends);

/// What CleanPage would do to the page, with nothing written: Changed when
/// a save would replace it, with its size before and after.
PageResult MeasurePage(const std::string& page, const Recipe& recipe, LineEnds ends);

}  // namespace tarmelin
