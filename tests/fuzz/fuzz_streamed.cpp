// A page cleaned as it is read, on arbitrary pages: tiny buffers and a few
// workers put the stretch boundaries anywhere, and the bytes must be those
// of the page read into a document, cleaned by the same step and written
// with its tail; in the default mode also those of the reference. The step
// is a selection of the page's entries, --delete patterns of the fuzzer's
// own, a conversion to or from UTF-8 (which must fail, if it does, with the
// document's error), or none at all.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/run/streaming.h"
#include "core/steps/convert.h"
#include "core/steps/steps.h"
#include "core/text/glob.h"
#include "core/text/tags.h"
#include "fuzz_support.h"
#include "reference/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarmelin;
  const fuzz::Input in(data, size);
  fuzz::Reader reader(in.bytes());
  static const LineEnds kModes[] = {LineEnds::Cr, LineEnds::Lf, LineEnds::Auto};
  const LineEnds ends = kModes[reader.Byte() % 3];
  const bool paragraphToBreak = reader.Flag();
  const bool stepBreak = reader.Flag();
  const ScanBuffers buffers{static_cast<std::size_t>(reader.Number(63)) + 1,
                            static_cast<unsigned>(reader.Byte() % 4) + 1};
  const std::uint64_t bits = reader.Number(UINT64_MAX);
  const std::uint8_t kind = reader.Byte() % 4;
  std::vector<std::string> patterns;
  if (kind == 1) {
    patterns.push_back(reader.Text(16));
    if (reader.Flag()) patterns.push_back(reader.Text(16));
  }
  const std::string page = reader.Rest();

  // The reference's analysis of the page read by the default rule.
  ref::Document want;
  std::vector<std::string> entries;
  ref::AnalyseBytes(page, want, entries);

  std::vector<Step> steps;
  std::vector<bool> selected(entries.size(), false);
  if (kind == 0) {
    DeleteEntriesStep step;
    step.paragraphToBreak = stepBreak;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (((bits >> (i % 64)) & 1) == 0) continue;
      step.entries.push_back(entries[i]);
      selected[i] = true;
    }
    steps.push_back(step);
  } else if (kind == 1) {
    for (std::size_t i = 0; i < entries.size(); ++i)
      for (const std::string& pattern : patterns)
        selected[i] = selected[i] || GlobMatch(pattern, entries[i]);
    steps.push_back(DeleteStep{patterns});
  } else if (kind == 3) {
    static const std::optional<CodePage> kFrom[] = {std::nullopt, CodePage::Windows1251,
                                                    CodePage::Koi8R, CodePage::Utf8};
    if ((bits & 1) != 0)
      steps.push_back(FromUtf8Step{CodePage::Windows1251});
    else
      steps.push_back(ToUtf8Step{kFrom[(bits >> 1) % 4], ((bits >> 3) & 1) != 0});
  }
  const bool toBreak = paragraphToBreak || (kind == 0 && stepBreak);

  fuzz::MemoryFile file;
  file.Set(page);
  const std::string tail = page.substr(std::min(page.find('\x1A'), page.size()));

  // The document's way in the core.
  Document doc;
  TagInventory inventory(InventoryOrder::Sorted);
  std::string docTail;
  const LineEnds docEnds = AnalysePage(file.path(), doc, inventory, ends, {}, &docTail);
  std::string docError;
  try {
    RunSteps(doc, steps, paragraphToBreak, {}, &inventory);
  } catch (const ConvertError& e) {
    docError = e.what();
  }
  const std::string viaDocument = SerializeDocument(doc, docEnds) + docTail;

  std::string streamed;
  std::string streamedError;
  LineEnds used = docEnds;
  try {
    used = CleanPageStreamed(
        file.path(), steps, paragraphToBreak,
        [&streamed](std::string_view bytes) { streamed += bytes; }, ends, buffers);
  } catch (const ConvertError& e) {
    streamedError = e.what();
  }
  in.Same("the streamed conversion's error against the document's", streamedError, docError);
  if (!docError.empty()) return 0;
  in.Same("the mode of the streamed clean", static_cast<std::size_t>(used),
          static_cast<std::size_t>(docEnds));
  in.Same("the streamed clean against the document's", streamed, viaDocument);

  if (ends == LineEnds::Cr && kind != 3) {
    ref::DeleteSelectedTags(want, entries, selected, toBreak);
    ref::RemoveBlankLines(want);
    in.Same("the streamed clean against the reference", streamed, ref::Serialize(want) + tail);
  }
  return 0;
}
