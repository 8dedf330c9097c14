// The tag scanner and the inventory on arbitrary bytes, against the
// reference: the tags of each line, their names, the protected test, and
// both kinds of inventory with their occurrences, filled in one go, line by
// line, and joined from two halves.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/text/tags.h"
#include "core/text/text.h"
#include "fuzz_support.h"
#include "reference/reference.h"

namespace tarmelin::fuzz {
namespace {

using Lines = std::vector<std::string>;

Lines Strings(const std::vector<std::string_view>& views) {
  return Lines(views.begin(), views.end());
}

void CheckLine(const Input& in, const std::string& line) {
  const Lines want = ref::FindTags(line);
  in.Same("FindTags of " + Escape(line), Strings(FindTags(line)), want);
  Lines walked;
  ForEachTag(line, [&](std::string_view tag) { walked.emplace_back(tag); });
  in.Same("ForEachTag of " + Escape(line), walked, want);
  for (const std::string& tag : want) {
    in.Same("IsProtectedTag of " + Escape(tag), IsProtectedTag(tag), ref::IsProtectedTag(tag));
    in.Same("IsClosingTag of " + Escape(tag), IsClosingTag(tag), ref::Copy(tag, 1, 2) == "</");
    in.Same("TagName of " + Escape(tag), std::string(TagName(tag)), ref::TagName(tag));
  }
  // The protected test and the name on any text, not only on tags.
  in.Same("IsProtectedTag of the line", IsProtectedTag(line), ref::IsProtectedTag(line));
  if (!line.empty() && line[0] == '<')
    in.Same("TagName of the line", std::string(TagName(line)), ref::TagName(line));
}

// How often each item was met: every unprotected tag counts for its item.
std::map<std::string, std::uint64_t> Occurrences(const Lines& lines) {
  std::map<std::string, std::uint64_t> counts;
  for (const std::string& line : lines)
    for (const std::string& tag : ref::FindTags(line))
      if (!ref::IsProtectedTag(tag)) ++counts[ref::Upper(tag)];
  return counts;
}

void CheckInventory(const Input& in, const Lines& lines, bool sorted) {
  const InventoryOrder order = sorted ? InventoryOrder::Sorted : InventoryOrder::Insertion;
  const std::string kind = sorted ? "sorted" : "insertion";

  TagInventory inventory(order);
  Lines want;
  for (const std::string& line : lines) {
    const std::size_t added = ScanLine(line, inventory);
    in.Same("ScanLine added (" + kind + ") for " + Escape(line), added,
            ref::ScanLine(line, want, sorted));
  }
  in.Same("inventory items (" + kind + ")", inventory.Items(), want);
  in.Same("inventory count (" + kind + ")", inventory.Count(), want.size());

  const std::map<std::string, std::uint64_t> counts = Occurrences(lines);
  for (std::size_t i = 0; i < want.size(); ++i) {
    in.Same("At(" + std::to_string(i) + ")", std::string(inventory.At(i)), want[i]);
    in.Same("IndexOf " + Escape(want[i]), inventory.IndexOf(want[i]), i);
    in.Holds("Contains " + Escape(want[i]), inventory.Contains(want[i]));
    in.Same("Occurrences of " + Escape(want[i]), std::size_t(inventory.Occurrences(i)),
            std::size_t(counts.at(want[i])));
  }

  // The rebuild from a document gives the same.
  TagInventory rebuilt(order);
  rebuilt.Add("<STALE-ITEM>");
  BuildInventory(lines, rebuilt);
  Lines rebuiltWant;
  ref::RebuildInventory(lines, rebuiltWant, sorted);
  in.Same("BuildInventory (" + kind + ")", rebuilt.Items(), rebuiltWant);

  // Two halves joined in order give what one pass gives, counts included.
  for (std::size_t cut : {std::size_t{0}, lines.size() / 2, lines.size()}) {
    TagInventory first(order), second(order);
    for (std::size_t i = 0; i < lines.size(); ++i) ScanLine(lines[i], i < cut ? first : second);
    first.Merge(second);
    in.Same("Merge at line " + std::to_string(cut) + " (" + kind + ")", first.Items(), want);
    for (std::size_t i = 0; i < want.size(); ++i)
      in.Same("merged occurrences of " + Escape(want[i]), std::size_t(first.Occurrences(i)),
              std::size_t(counts.at(want[i])));
  }

  // Items copied verbatim from another inventory: not upper-cased again, not
  // tested for protection, and only once.
  TagInventory copy(order);
  Lines copyWant;
  for (std::size_t i = want.size(); i-- > 0;) {
    in.Holds("AddItem of a new item", copy.AddItem(want[i]));
    in.Holds("AddItem of a present item", !copy.AddItem(want[i]));
    if (sorted) {
      std::size_t at = 0;
      while (at < copyWant.size() && !(want[i] < copyWant[at])) ++at;
      copyWant.insert(copyWant.begin() + static_cast<std::ptrdiff_t>(at), want[i]);
    } else {
      copyWant.push_back(want[i]);
    }
  }
  in.Same("AddItem order (" + kind + ")", copy.Items(), copyWant);

  inventory.Clear();
  in.Holds("Clear empties", inventory.Empty() && inventory.Count() == 0);
}

}  // namespace
}  // namespace tarmelin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarmelin;
  const fuzz::Input in(data, size);
  const std::string bytes(in.bytes());

  // The whole input as one line (CR, LF and 0x1A are ordinary bytes there),
  // then each of its lines as the page reader cuts them.
  fuzz::CheckLine(in, bytes);
  const std::vector<std::string> lines = ref::SplitLines(bytes);
  for (const std::string& line : lines) fuzz::CheckLine(in, line);

  fuzz::CheckInventory(in, lines, true);
  fuzz::CheckInventory(in, lines, false);
  return 0;
}
