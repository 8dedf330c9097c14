// Documents and inventory entries made from the fuzzer's bytes, the way the
// windows make them: a document from a page's lines, the entries from the
// page's sorted inventory, with now and then a text of the fuzzer's own
// among them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/page/document.h"
#include "core/page/reading.h"
#include "fuzz_support.h"
#include "reference/reference.h"

namespace tarmelin::fuzz {

/// The document of the page bytes: its non-blank lines, as the analysis
/// keeps them, or with `keepBlank` every line (documents edited in the
/// viewer or by a replacement may hold blank lines).
inline ref::Document DocumentOf(const std::string& page, bool keepBlank) {
  ref::Document doc = ref::SplitLines(page);
  if (!keepBlank) ref::RemoveBlankLines(doc);
  return doc;
}

/// Texts of the fuzzer's own to put among the entries, each with the place
/// it goes to.
struct ExtraEntries {
  std::vector<std::string> texts;
  std::vector<std::size_t> places;
};

/// Up to three texts from the front of the reader's bytes (upper-cased or as
/// they are), taken before the page.
inline ExtraEntries ReadExtraEntries(Reader& reader) {
  ExtraEntries extra;
  const std::size_t count = reader.Byte() % 4;
  for (std::size_t i = 0; i < count; ++i) {
    const bool upper = reader.Flag();
    extra.places.push_back(reader.Byte());
    std::string text = reader.Text(24);
    extra.texts.push_back(upper ? ref::Upper(text) : text);
  }
  return extra;
}

/// The sorted inventory of the document with the extra texts inserted.
inline std::vector<std::string> EntriesOf(const ref::Document& doc, const ExtraEntries& extra) {
  std::vector<std::string> entries;
  ref::RebuildInventory(doc, entries, true);
  for (std::size_t i = 0; i < extra.texts.size(); ++i) {
    const std::size_t at = extra.places[i] % (entries.size() + 1);
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), extra.texts[i]);
  }
  return entries;
}

}  // namespace tarmelin::fuzz
