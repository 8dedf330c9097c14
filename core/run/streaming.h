// Cleaning a page without holding it.
//
// Steps that work line by line, on entries chosen once from the page's own
// inventory, need no document: a page file is read twice by the stretch
// engine of stretches.h, through a few buffers that are used again and
// again. The first reading is the scan of scanning.h: it gives the
// inventory, so the entries are chosen exactly as RunSteps chooses them for
// its first step, the mode the lines are cut by (Auto settled), and a
// checksum of each stretch. The second reading walks the same stretches,
// several workers at once: each drops the blank lines of its stretch,
// cleans each other line with the step's LineCleaner (kinds.h; for a delete,
// the deletion DeleteSelectedTags makes), drops a line that became blank,
// and gathers the lines with the mode's terminator, or the one the caller
// writes with. A line longer than a buffer goes through the cleaner in
// pieces and out as they are cleaned, so what is held is the buffers and, of
// a line, the text a deletion may still reach (its longest tag, on an
// ordinary page). A cleaner that must see the page first (a conversion to
// UTF-8 settling its code page and declaration) is handed the lines in
// order between the two readings, until it is settled; a conversion holds
// a long line whole. The stretches go out in their order, then the
// page's tail: the very bytes the document, cleaned and written, would give.
// A stretch (or the tail) whose checksum differs from the first reading's
// fails the page: it changed in between.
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
/// all, or one step of a kind that works line by line (StepKinds: a delete
/// of either kind, a conversion; a run of --delete options is one step).
bool StreamableSteps(std::span<const Step> steps) noexcept;

/// A page file to be cleaned as it is read, by steps for which
/// StreamableSteps holds, the way RunSteps cleans the document AnalysePage
/// reads with `ends`. Only the buffers (`buffers` as for ScanPageFile), the
/// inventory and what a deletion may still reach of a long line are held.
class StreamedPage {
 public:
  /// Opens the page and makes the first pass: the inventory, the entries the
  /// steps choose from it, the mode, and what a conversion settles from the
  /// page. Throws IoError naming the page when it cannot be opened or read,
  /// or ConvertError when a conversion cannot settle the page's code page,
  /// before anything is written anywhere.
  StreamedPage(const std::string& fileName, std::span<const Step> steps, bool paragraphToBreak,
               LineEnds ends, const ScanBuffers& buffers = {});
  ~StreamedPage();
  StreamedPage(const StreamedPage&) = delete;
  StreamedPage& operator=(const StreamedPage&) = delete;

  /// The mode the lines are cut and written by (Auto settled).
  LineEnds ends() const noexcept;

  /// The second pass: hands the bytes that writing the cleaned document and
  /// its tail would give to `sink`, in order and in pieces; each line ends
  /// as `writeEnds` says, or as it was read when it says nothing. Throws
  /// IoError naming the page when it cannot be read, or "changed while it
  /// was read" when it reads other bytes than the first reading did or is no
  /// longer the file opened, and a conversion's ConvertError with the line
  /// of the document and the column (some of the bytes may have gone to the
  /// sink by then, which a caller writing a temporary file throws away);
  /// what `sink`
  /// throws goes on to the caller.
  void WriteTo(const BytesSink& sink, std::optional<LineEnds> writeEnds) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Both passes at once: StreamedPage(...).WriteTo(sink, std::nullopt); gives
/// the mode.
LineEnds CleanPageStreamed(const std::string& fileName, std::span<const Step> steps,
                           bool paragraphToBreak, const BytesSink& sink, LineEnds ends,
                           const ScanBuffers& buffers = {});

}  // namespace tarmelin
