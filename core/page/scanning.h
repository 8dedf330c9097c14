// Scanning a page's tags without holding the page.
//
// The page is read through a few buffers that are used again and again, so
// the memory a scan takes does not grow with the page: a file is cut into
// stretches of one buffer each (stretches.h), which the workers read and scan
// at the same time, each into an inventory of its own; the stretches' inventories are
// joined in the order of the stretches, which gives the very items, order and
// counts of one scan from the start. The lines are cut by the reading rules
// of reading.h; a blank line holds no tag, so it adds nothing.
//
// A line is scanned where it starts: the worker of a stretch reads on past
// the stretch's end to finish its last line, and a line longer than a buffer
// goes through the tag scanner piece by piece: a tag cut by the end of a
// buffer waits, and only the tag, not the line, is kept; a file's long tag
// is read again once its ">" comes, so a "<" that none follows costs nothing.
//
// LineEnds::Auto is settled by the first bytes of a file when they hold a CR
// (or the whole text); otherwise the scan guesses from them, notes on the way
// whether the text holds CR and LF, and scans again by the other rule in the
// rare case the guess was wrong. A stream, which cannot be read twice, is cut
// by both rules at once until its first CR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/page/document.h"
#include "core/page/stretches.h"
#include "core/text/tags.h"

namespace tarmelin {

/// Passes every non-blank line of the page file through the tag scanner into
/// `inventory` (several pages may go into one); gives the mode the lines were
/// cut by (Auto settled). Only a regular file is read; every failure to open
/// or read it throws IoError naming the file with the system's reason, and
/// then `inventory` is left as it was.
LineEnds ScanPageFile(const std::string& fileName, TagInventory& inventory, LineEnds ends,
                      const ScanBuffers& buffers = {});

/// What a scan of a page file read, for a later reading to compare with:
/// the plan it cut the file by, the checksum of each stretch (WalkStretch)
/// in order up to the one the text ended in, and where it ended.
struct ScanReading {
  StretchPlan plan;
  std::vector<std::uint64_t> checksums;
  bool endOfText = false;
  std::uint64_t textEnd = 0;
};

/// The same scan of an open page file; `reading`, when given, gets what it
/// read.
LineEnds ScanPageStretches(const PageFile& file, TagInventory& inventory, LineEnds ends,
                           const ScanBuffers& buffers, ScanReading* reading = nullptr);

/// Fills `buffer` with up to `size` bytes of a stream; gives how many, 0 at
/// its end. Throws IoError on a read error.
using ReadSome = std::function<std::size_t(char* buffer, std::size_t size)>;

/// The same scan of the bytes `read` gives (a pipe, standard input), read
/// once, one buffer at a time. On an IoError `inventory` is left as it was.
LineEnds ScanStream(const ReadSome& read, TagInventory& inventory, LineEnds ends,
                    const ScanBuffers& buffers = {});

}  // namespace tarmelin
