// The analysis of a page on arbitrary bytes, against the reference: the
// lines the reading rules cut, the document and inventory the analysis
// gathers from a real file, and what it reports on the way.
//
// The streamed scan also reads the page through buffers of a few bytes.
//
// Pages are read in chunks of 1 MiB; one run in eight puts a long line before
// the input so that the input straddles the first chunk boundary at a place
// the input chooses, and a CR LF or a 0x1A falls on either side of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/page/scanning.h"
#include "core/text/tags.h"
#include "fuzz_support.h"
#include "reference/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarmelin;
  using fuzz::Escape;
  const fuzz::Input in(data, size);
  fuzz::Reader reader(in.bytes());
  const bool straddle = reader.Byte() % 8 == 0;  // one run in eight
  const std::size_t shift = static_cast<std::size_t>(reader.Number(255));
  std::string page = reader.Rest();

  in.Same("SplitLines", SplitLines(page, LineEnds::Cr), ref::SplitLines(page));

  // Before the input: a line of one "x" and spaces, then its CR, ending
  // `shift` bytes before 1 MiB. The reference reads the short line "x"
  // instead (the long one holds no tag and is not blank) and gets the long
  // one put back in its place.
  constexpr std::size_t kChunk = 1 << 20;
  std::string padding, refPage = page;
  if (straddle) {
    padding.assign(kChunk - shift - 1, ' ');
    padding[0] = 'x';
    refPage.insert(0, "x\r");
    page.insert(0, padding + '\r');
  }

  static fuzz::MemoryFile file;
  file.Set(page);

  ref::Document wantDoc;
  std::vector<std::string> wantItems;
  fuzz::ProgressLog wantLines, wantTags;
  ref::AnalyseBytes(refPage, wantDoc, wantItems, wantLines.Callback(), wantTags.Callback());
  if (straddle) wantDoc.front() = padding;

  Document doc = {"left over"};
  TagInventory inventory;
  inventory.Add("<LEFT-OVER>");
  fuzz::ProgressLog lines, tags;
  AnalysePage(file.path(), doc, inventory, LineEnds::Cr, {lines.Callback(), tags.Callback()});
  in.Same("AnalysePage document", doc, wantDoc);
  in.Same("AnalysePage inventory", inventory.Items(), wantItems);
  in.Same("AnalysePage line progress", lines.seen, wantLines.seen);
  in.Same("AnalysePage tag progress", tags.seen, wantTags.seen);

  // Without progress the analysis takes another path; the same result.
  Document quiet;
  TagInventory quietInventory;
  AnalysePage(file.path(), quiet, quietInventory, LineEnds::Cr);
  in.Same("AnalysePage document without progress", quiet, wantDoc);
  in.Same("AnalysePage inventory without progress", quietInventory.Items(), wantItems);

  in.Same("ReadPageValue", ReadPageValue(file.path(), LineEnds::Cr, nullptr, {}, false).lines,
          wantDoc);

  TagInventory scanned;
  ScanPageFile(file.path(), scanned, LineEnds::Cr);
  in.Same("ScanPageFile", scanned.Items(), wantItems);

  // The streamed scan with buffers of a few bytes, read by a few workers:
  // every boundary falls somewhere in the page. Items in the order met.
  if (!straddle) {
    const ScanBuffers small{1 + shift % 16, 1 + static_cast<unsigned>(shift / 16 % 4)};
    TagInventory streamed(InventoryOrder::Insertion);
    in.Same("ScanPageFile mode",
            static_cast<std::size_t>(ScanPageFile(file.path(), streamed, LineEnds::Cr, small)),
            static_cast<std::size_t>(LineEnds::Cr));
    std::vector<std::string> wantOrder;
    for (const std::string& line : wantDoc) ref::ScanLine(line, wantOrder, false);
    in.Same("ScanPageFile, small buffers", streamed.Items(), wantOrder);
  }

  // What the analysis keeps has no blank line and no line terminator.
  for (std::size_t i = straddle ? 1 : 0; i < doc.size(); ++i) {
    const std::string_view line = doc[i];
    in.Holds("kept line " + Escape(line) + " is not blank, holds no CR or 0x1A",
             !ref::IsBlank(std::string(line)) && line.find('\r') == std::string::npos &&
                 line.find('\x1A') == std::string::npos);
  }
  return 0;
}
