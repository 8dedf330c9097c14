// Removing empty tag pairs on arbitrary pages, against the reference: the
// page's inventory in either order (now and then with texts that are no
// tags), the pairs they give, the lines left and the number of pairs gone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/page/document.h"
#include "core/steps/rewrite.h"
#include "fuzz_pages.h"
#include "fuzz_support.h"
#include "reference/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarmelin;
  const fuzz::Input in(data, size);
  fuzz::Reader reader(in.bytes());
  const bool keepBlank = reader.Flag();
  const bool insertionOrder = reader.Flag();
  const fuzz::ExtraEntries extra = fuzz::ReadExtraEntries(reader);
  const std::string page = reader.Rest();
  const ref::Document original = fuzz::DocumentOf(page, keepBlank);
  std::vector<std::string> entries = fuzz::EntriesOf(original, extra);
  if (insertionOrder) {
    // The replacement dialog's list: the order of first appearance.
    std::vector<std::string> inOrder;
    ref::RebuildInventory(original, inOrder, false);
    for (const std::string& text : extra.texts) inOrder.push_back(text);
    entries = inOrder;
  }

  for (const std::string& entry : entries)
    in.Same("EmptyPair of " + fuzz::Escape(entry), EmptyPair(entry), ref::EmptyPair(entry));

  ref::Document want = original;
  fuzz::ProgressLog wantProgress;
  const std::size_t wantCount = ref::RemoveEmptyPairs(want, entries, wantProgress.Callback());

  Document doc = original;
  fuzz::ProgressLog progress;
  const std::size_t count = RemoveEmptyPairs(doc, entries, progress.Callback());
  in.Same("RemoveEmptyPairs of " + fuzz::Escape(entries), doc, want);
  in.Same("RemoveEmptyPairs count", count, wantCount);
  in.Same("RemoveEmptyPairs progress", progress.seen, wantProgress.seen);
  return 0;
}
