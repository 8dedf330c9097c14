#include "cli/patchdiff.h"

#include <vector>

#include "core/page/diff.h"

namespace tarmelin::cli {

namespace {

// The bytes cut after each LF, the LF kept in its line, so that a last line
// with and without its LF are two different lines. The lines are views of
// `bytes`.
Document CutAfterLf(std::string_view bytes) {
  Document lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t lf = bytes.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
    lines.push_view(bytes.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

}  // namespace

std::string PatchableDiff(std::string_view before, std::string_view after,
                          const std::string& oldName, const std::string& newName,
                          std::size_t context) {
  if (before == after) return {};
  const Document a = CutAfterLf(before);
  const Document b = CutAfterLf(after);
  const std::vector<Hunk> hunks = DiffLines(a, b);
  if (hunks.empty()) return {};
  std::string out = "--- " + oldName + "\n+++ " + newName + "\n";
  WalkUnifiedDiff(
      a, b, hunks, context, [&](const DiffBlock& block) { out += BlockHeader(block) + '\n'; },
      [&](char mark, std::string_view line) {
        out += mark;
        out += line;
        if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
        return true;
      });
  return out;
}

}  // namespace tarmelin::cli
