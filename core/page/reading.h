// Reading a page into a document.
//
// Reading rules (LineEnds::Cr): a line ends at CR and an LF
// right after that CR belongs to the terminator; a lone LF is an ordinary
// byte inside the line; a byte 0x1A ends the text. LineEnds::Lf and
// LineEnds::Auto (document.h) cut lines at LF instead, for every page or for
// a page without any CR. Bytes are kept exactly as read. The bytes from the
// first 0x1A on are the page's tail: no command touches them, and the
// readers that take a `tail` hand them over, so a save can write them back.
//
// Errors: only regular files are read (a folder, a FIFO or a device would
// block or never end); every failure to open or read a page throws IoError
// naming the file and carrying the system's reason, and nothing else throws
// but std::bad_alloc. What a failed read gathered is the caller's to drop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/document.h"
#include "core/page/page.h"
#include "core/text/tags.h"

namespace tarmelin {

/// The bytes the reading rules cut by: a line ends at CR (LF with
/// LineEnds::Lf), and 0x1A ends the text.
inline constexpr char kCR = '\r';
inline constexpr char kLF = '\n';
inline constexpr char kEndOfText = '\x1A';

/// The byte a line ends at in mode `ends` (Cr or Lf).
constexpr char LineEndByte(LineEnds ends) noexcept { return ends == LineEnds::Lf ? kLF : kCR; }

/// What the analysis reports while it runs.
struct AnalyseProgress {
  std::function<void(std::size_t lines)> onLine;  ///< after each line appended
  std::function<void(std::size_t items)> onTag;   ///< after each item added
};

/// Splits raw page bytes into lines by the reading rules, blank lines
/// included: SplitLines("a\r\nb\nc\rd") gives "a", "b\nc", "d"; with
/// LineEnds::Lf, SplitLines("a\r\nb\nc\rd") gives "a", "b", "c\rd".
std::vector<std::string> SplitLines(std::string_view bytes, LineEnds ends);

/// The tail cut into lines for showing and comparing: split at CR (an LF
/// right after it belongs to it) and nowhere else, 0x1A bytes kept:
/// TailLines("\x1A" "a\r\nb") gives "\x1A" "a", "b"; "" gives nothing.
std::vector<std::string> TailLines(std::string_view tail);

/// Opens the page for reading and gives its descriptor, the caller's to
/// close. Only regular files are opened: a FIFO or a device would block or
/// never end. Throws IoError naming the file.
int OpenPage(const std::string& fileName);

/// Reads up to `size` bytes of the file `fd` from offset `at` into
/// `buffer`, fewer only at the file's end; gives how many. Throws IoError
/// naming `name`.
std::size_t ReadAt(int fd, const std::string& name, char* buffer, std::size_t size,
                   std::uint64_t at);

/// Every byte readable from `fd` (a pipe too) up to its end; throws IoError
/// naming `name`.
std::string ReadAllBytes(const std::string& name, int fd);

/// Every byte of the page file in one buffer that documents can share; throws
/// IoError as ReadPageValue does.
SharedBytes ReadPageShared(const std::string& fileName);

/// Every line of the page as the reading rules cut it, blank ones included
/// (the page as it stands on disk, to compare a cleaned document with). With
/// `tail`, it receives the page's tail: a diff against the whole file
/// appends TailLines(tail) to both sides (to the cleaned side only when the
/// tail is saved with it).
std::vector<std::string> ReadAllLines(const std::string& fileName, LineEnds ends,
                                      LineEnds* used = nullptr, std::string* tail = nullptr);

/// The analysis into a document and an inventory the caller already holds
/// (ReadPageValue gives a new value instead): empties `doc` and `inventory`
/// before the page is opened, reads the page and keeps each non-blank line,
/// passing it through the tag scanner; gives the mode the lines were cut by
/// (Auto settled), which is the one to write them back with. What was
/// gathered before an IoError stays. With `tail`, it receives the page's
/// tail, to be handed to SaveWithBackup when this document is saved.
LineEnds AnalysePage(const std::string& fileName, Document& doc, TagInventory& inventory,
                     LineEnds ends, const AnalyseProgress& progress = {},
                     std::string* tail = nullptr);

/// The page file `fileName` as one value: its non-blank lines cut by
/// `ends`, its tail, the mode used (Auto settled) and its identity, taken
/// from the descriptor it was read through. With `inventory`, every line
/// goes through the tag scanner on the way (the inventory emptied first) and
/// `progress` hears of it; with `keepBytes`, every byte read stays in the
/// value; with `keepBlank`, its blank lines are lines of the value too (and
/// the value says so). Throws IoError naming the file when it cannot be
/// opened or read, or is not a regular file (a folder, a FIFO, a device).
Page ReadPageValue(const std::string& fileName, LineEnds ends, TagInventory* inventory,
                   const AnalyseProgress& progress, bool keepBytes, bool keepBlank = false);

/// The same for bytes read elsewhere (standard input), named `name`: no
/// identity; the lines are views into `bytes`, which the document shares.
Page PageOfBytes(std::string name, SharedBytes bytes, LineEnds ends, TagInventory* inventory,
                 bool keepBytes, bool keepBlank = false);

}  // namespace tarmelin
