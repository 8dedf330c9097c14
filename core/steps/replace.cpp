#include "core/steps/replace.h"

#include <set>
#include <vector>

#include "core/text/parallel.h"
#include "core/text/text.h"

namespace tarmelin {

namespace {

// ReplaceAll with the search text upper-cased already, into `out`; gives the
// number of occurrences replaced.
std::size_t ReplaceAllUpper(std::string_view upperSearch, std::string_view replacement,
                            std::string_view line, std::size_t first, std::string& out) {
  out.clear();
  std::size_t count = 0;
  std::size_t pos = 0;
  std::size_t hit = first;
  while (hit != std::string_view::npos) {
    out.append(line.data() + pos, hit - pos);
    out.append(replacement);
    pos = hit + upperSearch.size();
    ++count;
    // Going on after the occurrence means inserted text is never searched.
    hit = FindFolded(line, upperSearch, pos);
  }
  out.append(line.data() + pos, line.size() - pos);
  return count;
}

// The line with `len` bytes at `at` replaced by `piece`.
void Splice(std::string& line, std::size_t at, std::size_t len, std::string_view piece) {
  line.replace(at, len, piece);
}

}  // namespace

std::string ReplaceAll(std::string_view search, std::string_view replacement,
                       std::string_view line) {
  const std::string upper = UpperCase(search);
  const std::size_t first = FindFolded(line, upper);
  if (first == std::string_view::npos) return std::string(line);
  std::string out;
  ReplaceAllUpper(upper, replacement, line, first, out);
  return out;
}

std::size_t ReplaceInDocument(Document& doc, std::string_view search, std::string_view replacement,
                              const Progress& progress) {
  const std::string upper = UpperCase(search);
  const std::size_t n = doc.size();
  // Each worker builds lines in one buffer of its own and sets them from
  // it: a line that does not grow is rewritten where it stands.
  auto replaceLine = [&](std::size_t k, std::string& buffer) -> std::size_t {
    const std::string_view line = doc[k];
    const std::size_t first = FindFolded(line, upper);
    if (first == std::string_view::npos) return 0;
    const std::size_t count = ReplaceAllUpper(upper, replacement, line, first, buffer);
    doc.set(k, buffer);
    return count;
  };
  const unsigned workers = detail::WorkersForItems(n, 64 * 1024);
  if (workers <= 1) {
    std::string buffer;
    std::size_t count = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (progress) progress(k);
      count += replaceLine(k, buffer);
    }
    return count;
  }
  // Lines are independent: a big page is done on all cores, and the progress
  // is reported once the work is done.
  std::vector<std::size_t> counts(workers, 0);
  detail::ForEachBlock(n, workers, [&](unsigned w, std::size_t begin, std::size_t end) {
    std::string buffer;
    for (std::size_t k = begin; k < end; ++k) counts[w] += replaceLine(k, buffer);
  });
  if (progress)
    for (std::size_t k = 0; k < n; ++k) progress(k);
  std::size_t count = 0;
  for (const std::size_t c : counts) count += c;
  return count;
}

std::size_t ReplaceFullTag(Document& doc, std::string_view startTag, std::string_view endTag,
                           std::string_view startReplacement, std::string_view endReplacement,
                           const Progress& progress) {
  std::size_t count = 0;
  const std::string upperStart = UpperCase(startTag);
  const std::string upperEnd = UpperCase(endTag);
  const std::size_t n = doc.size();

  // Lines after the current one that hold the end tag, built the first time
  // a start tag has no end in its own line: walking the rest of the page for
  // every such start tag would make a page of unmatched starts quadratic.
  std::set<std::size_t> endLines;
  bool indexed = false;
  auto holdsEnd = [&](std::size_t j) {
    return FindFolded(doc[j], upperEnd) != std::string_view::npos;
  };

  std::string line;  // the line being changed
  for (std::size_t k = 0; k < n; ++k) {
    if (progress) progress(k);
    const std::size_t p = FindFolded(doc[k], upperStart);
    if (p == std::string_view::npos) continue;
    line.assign(doc[k]);
    Splice(line, p, upperStart.size(), startReplacement);
    ++count;
    const std::size_t after = p + startReplacement.size();
    const std::size_t q = FindFolded(line, upperEnd, after);
    if (q != std::string_view::npos) Splice(line, q, upperEnd.size(), endReplacement);
    doc.set(k, line);
    if (q != std::string_view::npos) continue;
    if (upperEnd.empty()) continue;
    if (!indexed) {
      for (std::size_t j = k + 1; j < n; ++j)
        if (holdsEnd(j)) endLines.insert(endLines.end(), j);
      indexed = true;
    }
    auto it = endLines.upper_bound(k);
    if (it == endLines.end()) continue;
    const std::size_t j = *it;
    line.assign(doc[j]);
    const std::size_t r = FindFolded(line, upperEnd);
    Splice(line, r, upperEnd.size(), endReplacement);
    doc.set(j, line);
    if (!holdsEnd(j)) endLines.erase(it);
  }
  return count;
}

}  // namespace tarmelin
