#include "core/run/batch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "core/files/files.h"
#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/run/clean.h"
#include "core/steps/convert.h"
#include "core/steps/steps.h"
#include "core/text/glob.h"
#include "core/text/handle.h"
#include "core/text/text.h"

namespace tarmelin {

std::vector<std::string> SplitNamePatterns(std::string_view text) {
  std::vector<std::string> patterns;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pattern = Trim(text.substr(start, end - start));
    if (!pattern.empty()) patterns.emplace_back(pattern);
    start = end + 1;
  }
  return patterns;
}

bool NameMatches(std::span<const std::string> patterns, std::string_view name) noexcept {
  return std::any_of(patterns.begin(), patterns.end(),
                     [name](const std::string& p) { return GlobMatch(p, name); });
}

namespace {

struct Found {
  std::string path;
  // The file a save writes: the end of the links, folders resolved; empty
  // when that cannot be told (a link to nowhere).
  std::string written;
};

std::string RealPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string real = resolved;
  std::free(resolved);
  return real;
}

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

void Walk(const std::string& folder, std::span<const std::string> patterns,
          std::vector<Found>& found, FolderPages& result, bool top) {
  FolderHandle dir(::opendir(folder.c_str()));
  if (dir.get() == nullptr) {
    IoError error = IoError::FromErrno(folder, errno);
    if (top) throw error;
    result.unreadable.push_back(std::move(error));
    return;
  }
  std::vector<std::string> subfolders;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) {
        IoError error = IoError::FromErrno(folder, errno);
        if (top) throw error;
        result.unreadable.push_back(std::move(error));
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = Join(folder, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // gone while we looked
    if (S_ISDIR(st.st_mode)) {
      subfolders.push_back(std::move(path));
      continue;
    }
    if (!NameMatches(patterns, name)) continue;
    if (S_ISLNK(st.st_mode)) {
      // A link to a folder is not followed.
      struct stat target {};
      if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) continue;
    }
    Found page;
    page.written = RealPath(path);
    page.path = std::move(path);
    found.push_back(std::move(page));
  }
  dir.reset();
  for (const std::string& sub : subfolders) Walk(sub, patterns, found, result, false);
}

}  // namespace

FolderPages ListPages(const std::string& folder, std::span<const std::string> patterns) {
  CheckFileName(folder);
  FolderPages result;
  std::vector<Found> found;
  Walk(folder, patterns, found, result, true);
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.path < b.path; });
  // A save through a link writes the file it leads to, so that file and the
  // link would get the recipe twice: keep the first name. Hard links are
  // pages of their own (the save gives the page a new file; the other name
  // keeps the old one), so each is cleaned.
  std::set<std::string> seen;
  for (Found& page : found) {
    if (!page.written.empty() && !seen.insert(page.written).second) continue;
    result.pages.push_back(std::move(page.path));
  }
  return result;
}

PageResult CleanPage(const std::string& page, const Recipe& recipe, LineEnds ends) {
  PageResult result;
  try {
    Target target;
    target.kind = TargetKind::InPlace;
    const CleanReport report =
        CleanPageInto(page, CleanJob(recipe.steps, recipe.paragraphToBreak, ends), target, {});
    result.outcome = report.written ? PageOutcome::Changed : PageOutcome::Unchanged;
    result.noBackupReason = report.save.noBackupReason;
  } catch (const IoError& e) {
    result.outcome = PageOutcome::Failed;
    result.reason = e.file() == page ? e.reason() : e.what();
  } catch (const ConvertError& e) {
    // One page that cannot be converted must not end the folder's run.
    result.outcome = PageOutcome::Failed;
    result.reason = e.what();
  }
  return result;
}

PageResult MeasurePage(const std::string& page, const Recipe& recipe, LineEnds ends) {
  PageResult result;
  try {
    // The page cleaned as for a diff, whose only output is its measure.
    Target target;
    target.kind = TargetKind::Diff;
    target.emitter = [](const ProduceBytes&) {};
    target.diff = [&result](std::string_view before, std::string_view after) {
      result.bytesBefore = before.size();
      result.bytesAfter = after.size();
      return std::string(before == after ? "" : "changed");
    };
    const CleanReport report =
        CleanPageInto(page, CleanJob(recipe.steps, recipe.paragraphToBreak, ends), target, {});
    result.outcome = report.changed ? PageOutcome::Changed : PageOutcome::Unchanged;
  } catch (const IoError& e) {
    result.outcome = PageOutcome::Failed;
    result.reason = e.file() == page ? e.reason() : e.what();
  }
  return result;
}

}  // namespace tarmelin
