// Cleaning a page without holding it.
//
// Steps that work line by line, on entries chosen once from the page's own
// inventory, need no document: a page file is read twice through a few
// buffers that are used again and again, as the scan of scanning.h reads it.
// The first pass is that scan: it gives the inventory, so the entries are
// chosen exactly as RunSteps chooses them for its first step, and the mode
// the lines are cut by (Auto settled). The second pass cuts the file into
// stretches of one buffer each, which several workers clean at the same time:
// each cuts the lines that start in its stretch by the reading rules of
// reading.h (reading on past the stretch's end to finish its last one),
// drops the blank lines, deletes the entries from each other line with the
// deletion DeleteSelectedTags makes, drops a line that became blank, and
// gathers the lines with the mode's terminator. The stretches go out in
// their order, then the page's tail: the very bytes the document, cleaned
// and written, would give.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/files/files.h"
#include "core/page/document.h"
#include "core/page/scanning.h"
#include "core/steps/steps.h"

namespace tarmelin {

/// True when the steps can run on a page streamed line by line: no step at
/// all, or one step that works line by line (a run of --delete options is
/// one step; a conversion's first pass settles its code page).
bool StreamableSteps(std::span<const Step> steps) noexcept;

/// A page file to be cleaned as it is read, by steps for which
/// StreamableSteps holds, the way RunSteps cleans the document AnalysePage
/// reads with `ends`. Only the buffers (`buffers` as for ScanPageFile), the
/// inventory and the longest line are held.
class StreamedPage {
 public:
  /// Opens the page and makes the first pass: the inventory, the entries the
  /// steps choose from it, the mode. Throws IoError naming the page when it
  /// cannot be opened or read, before anything is written anywhere.
  StreamedPage(const std::string& fileName, std::span<const Step> steps, bool paragraphToBreak,
               LineEnds ends = LineEnds::Cr, const ScanBuffers& buffers = {});
  ~StreamedPage();
  StreamedPage(const StreamedPage&) = delete;
  StreamedPage& operator=(const StreamedPage&) = delete;

  /// The mode the lines are cut and written by (Auto settled).
  LineEnds ends() const noexcept;

  /// The second pass: hands the bytes that writing the cleaned document and
  /// its tail would give to `sink`, in order and in pieces; each line ends
  /// as `writeEnds` says, or as it was read. Throws IoError
  /// naming the page when it cannot be read or changed since it was opened
  /// (part of the bytes may have gone to the sink by then); what `sink`
  /// throws goes on to the caller.
  void WriteTo(const BytesSink& sink, std::optional<LineEnds> writeEnds = std::nullopt) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Both passes at once: StreamedPage(...).WriteTo(sink); gives the mode.
LineEnds CleanPageStreamed(const std::string& fileName, std::span<const Step> steps,
                           bool paragraphToBreak, const BytesSink& sink,
                           LineEnds ends = LineEnds::Cr, const ScanBuffers& buffers = {});

}  // namespace tarmelin
