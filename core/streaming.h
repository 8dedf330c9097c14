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

#include <span>
#include <string>

#include "document.h"
#include "files.h"
#include "scanning.h"
#include "steps.h"

namespace tarmelin {

/// True when the steps can run on a page streamed line by line: no step at
/// all, or one delete step of either kind (a run of --delete options is one
/// step).
bool StreamableSteps(std::span<const Step> steps) noexcept;

/// Runs the steps (StreamableSteps must hold) on the page file the way
/// RunSteps runs them on its document, AnalysePage read with `ends`, and
/// hands the bytes that writing that document and its tail would give to
/// `sink`, in order and in pieces; gives the mode the lines were cut and
/// written by. Only the buffers (`buffers` as for ScanPageFile), the
/// inventory and the longest line are held. Throws IoError naming the page
/// when it cannot be opened or read and when it changed while it was read;
/// what `sink` throws goes on to the caller. Either way part of the bytes
/// may have gone to the sink already.
LineEnds CleanPageStreamed(const std::string& fileName, std::span<const Step> steps,
                           bool paragraphToBreak, const BytesSink& sink,
                           LineEnds ends = LineEnds::Cr, const ScanBuffers& buffers = {});

}  // namespace tarmelin
