// Deleting selected tags on arbitrary pages, against the reference: a random
// selection of the page's inventory (now and then with texts that are no
// tags), with and without "</P>" becoming "<BR>", then the blank lines
// dropped and the inventory rebuilt as the main window does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/page/document.h"
#include "core/steps/rewrite.h"
#include "core/text/tags.h"
#include "fuzz_pages.h"
#include "fuzz_support.h"
#include "reference/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarmelin;
  const fuzz::Input in(data, size);
  fuzz::Reader reader(in.bytes());
  const bool paragraphToBreak = reader.Flag();
  const bool keepBlank = reader.Flag();
  const std::uint64_t bits = reader.Number(UINT64_MAX);
  const std::uint8_t shape = reader.Byte();
  const fuzz::ExtraEntries extra = fuzz::ReadExtraEntries(reader);
  const std::string page = reader.Rest();
  const ref::Document original = fuzz::DocumentOf(page, keepBlank);
  const std::vector<std::string> entries = fuzz::EntriesOf(original, extra);

  // Mostly one flag per entry; now and then a list that is too short.
  std::vector<bool> selected(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) selected[i] = (bits >> (i % 64)) & 1;
  if (shape % 8 == 0) selected.resize(selected.size() / 2);
  if (shape % 16 == 1) selected.assign(entries.size(), true);

  ref::Document want = original;
  fuzz::ProgressLog wantProgress;
  ref::DeleteSelectedTags(want, entries, selected, paragraphToBreak, wantProgress.Callback());

  Document doc = original;
  fuzz::ProgressLog progress;
  DeleteSelectedTags(doc, entries, selected, paragraphToBreak, progress.Callback());
  in.Same("DeleteSelectedTags of " + fuzz::Escape(entries), doc, want);
  in.Same("DeleteSelectedTags progress", progress.seen, wantProgress.seen);

  // What the main window does next.
  ref::RemoveBlankLines(want);
  RemoveBlankLines(doc);
  in.Same("RemoveBlankLines after deleting", doc, want);
  std::vector<std::string> wantItems;
  ref::RebuildInventory(want, wantItems, true);
  TagInventory inventory;
  BuildInventory(doc, inventory);
  in.Same("inventory after deleting", inventory.Items(), wantItems);
  return 0;
}
