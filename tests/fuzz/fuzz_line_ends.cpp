// The lf and auto line-end modes on arbitrary bytes, against the rules
// written out here: the lines cut from bytes, from a real file read in
// chunks of 1 MiB (one run in eight puts a long line first so the input
// straddles the chunk boundary), the mode auto settles on, the bytes the
// lines are written back as, and the tags the streamed scan finds.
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

namespace {

using Lines = std::vector<std::string>;

// lf: a line ends at LF, a CR right before it belongs to it; 0x1A ends the
// text; the last line needs no LF.
Lines CutAtLf(const std::string& bytes) {
  const std::string text = bytes.substr(0, bytes.find('\x1A'));
  Lines lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      line += text[i];
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

tarmelin::LineEnds Settle(tarmelin::LineEnds ends, const std::string& bytes) {
  if (ends != tarmelin::LineEnds::Auto) return ends;
  const std::string text = bytes.substr(0, bytes.find('\x1A'));
  return text.find('\n') != std::string::npos && text.find('\r') == std::string::npos
             ? tarmelin::LineEnds::Lf
             : tarmelin::LineEnds::Cr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarmelin;
  const fuzz::Input in(data, size);
  fuzz::Reader reader(in.bytes());
  const LineEnds ends = reader.Flag() ? LineEnds::Lf : LineEnds::Auto;
  const bool straddle = reader.Byte() % 8 == 0;
  const std::size_t shift = static_cast<std::size_t>(reader.Number(255));
  std::string page = reader.Rest();

  const LineEnds settled = Settle(ends, page);
  const Lines want = settled == LineEnds::Lf ? CutAtLf(page) : ref::SplitLines(page);
  in.Same("ResolveLineEnds", static_cast<std::size_t>(ResolveLineEnds(ends, page)),
          static_cast<std::size_t>(settled));
  in.Same("SplitLines", SplitLines(page, ends), want);

  Document wantDoc;
  for (const std::string& line : want)
    if (!ref::IsBlank(line)) wantDoc.push_back(line);
  std::string written;
  for (const std::string_view line : wantDoc) {
    written += line;
    written += settled == LineEnds::Lf ? "\n" : "\r\n";
  }
  in.Same("SerializeDocument", SerializeDocument(wantDoc, settled), written);

  // A long first line, of a mode-neutral byte, ends `shift` bytes before the
  // first chunk boundary; it goes before the expected document.
  constexpr std::size_t kChunk = 1 << 20;
  std::string padding;
  if (straddle && settled == LineEnds::Lf) {
    padding.assign(kChunk - shift - 1, 'x');
    page.insert(0, padding + '\n');
    wantDoc.insert(wantDoc.begin(), padding);
  }
  static fuzz::MemoryFile file;
  file.Set(page);
  const Page read = ReadPageValue(file.path(), ends, nullptr, {}, false);
  in.Same("ReadPageValue", read.lines, wantDoc);
  in.Same("ReadPageValue mode", static_cast<std::size_t>(read.ends),
          static_cast<std::size_t>(settled));
  Document doc;
  TagInventory inventory;
  AnalysePage(file.path(), doc, inventory, ends);
  in.Same("AnalysePage document", doc, wantDoc);

  // The streamed scan, with the usual buffers and, when the page is small,
  // with buffers of a few bytes, which settles auto from a guess.
  TagInventory wantTags(InventoryOrder::Insertion);
  BuildInventory(wantDoc, wantTags);
  std::vector<ScanBuffers> buffers = {ScanBuffers{}};
  if (padding.empty())
    buffers.push_back({1 + shift % 16, 1 + static_cast<unsigned>(shift / 16 % 4)});
  for (const ScanBuffers& b : buffers) {
    TagInventory scanned(InventoryOrder::Insertion);
    in.Same("ScanPageFile mode",
            static_cast<std::size_t>(ScanPageFile(file.path(), scanned, ends, b)),
            static_cast<std::size_t>(settled));
    in.Same("ScanPageFile", scanned.Items(), wantTags.Items());
    for (std::size_t i = 0; i < wantTags.Count(); ++i)
      in.Same("ScanPageFile occurrences of " + fuzz::Escape(wantTags.At(i)),
              std::size_t(scanned.Occurrences(i)), std::size_t(wantTags.Occurrences(i)));
  }
  return 0;
}
