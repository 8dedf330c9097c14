#include "core/page/document.h"

#include "core/text/parallel.h"
#include "core/text/text.h"

namespace tarmelin {

void BuildInventory(const Document& doc, TagInventory& inventory) {
  inventory.Clear();
  const unsigned workers = detail::WorkersForItems(doc.size(), 64 * 1024);
  if (workers <= 1) {
    for (const std::string_view line : doc) ScanLine(line, inventory);
    return;
  }
  // Blocks of lines scanned at the same time, joined in order: the same items,
  // order and counts as one scan from the first line to the last.
  std::vector<TagInventory> parts;
  parts.reserve(workers);
  for (unsigned w = 0; w < workers; ++w) parts.emplace_back(inventory.order());
  detail::ForEachBlock(doc.size(), workers, [&](unsigned w, std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) ScanLine(doc[j], parts[w]);
  });
  for (const TagInventory& part : parts) inventory.Merge(part);
}

void RemoveBlankLines(Document& doc) {
  const unsigned workers = detail::WorkersForItems(doc.size(), 64 * 1024);
  if (workers <= 1) {
    doc.keep_if([](std::string_view line) { return !IsBlank(line); });
    return;
  }
  // Looking at the lines is the slow part (each one elsewhere in memory):
  // a big page does it on all cores, then keeps its lines in one walk.
  std::vector<unsigned char> blank(doc.size());
  detail::ForEachBlock(doc.size(), workers, [&](unsigned, std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) blank[j] = IsBlank(doc[j]) ? 1 : 0;
  });
  std::size_t j = 0;
  doc.keep_if([&](std::string_view) { return blank[j++] == 0; });
}

LineEnds ResolveLineEnds(LineEnds ends, std::string_view bytes) noexcept {
  if (ends != LineEnds::Auto) return ends;
  const std::string_view text = bytes.substr(0, bytes.find('\x1A'));
  const bool lf = text.find('\n') != std::string_view::npos;
  const bool cr = text.find('\r') != std::string_view::npos;
  return lf && !cr ? LineEnds::Lf : LineEnds::Cr;
}

std::string_view LineTerminator(LineEnds ends) noexcept {
  return ends == LineEnds::Lf ? std::string_view("\n", 1) : std::string_view("\r\n", 2);
}

std::size_t SerializedSize(const Document& doc, LineEnds ends) noexcept {
  const std::size_t end = LineTerminator(ends).size();
  std::size_t n = 0;
  for (const std::string_view line : doc) n += line.size() + end;
  return n;
}

std::string SerializeDocument(const Document& doc, LineEnds ends) {
  const std::string_view end = LineTerminator(ends);
  std::string out;
  out.reserve(SerializedSize(doc, ends));
  for (const std::string_view line : doc) {
    out.append(line);
    out.append(end);
  }
  return out;
}

}  // namespace tarmelin
