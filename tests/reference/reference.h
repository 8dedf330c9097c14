// The cleaning rules written out line by line, slowly and literally.
//
// Nothing here calls the fast core: the primitives are the classic 1-based
// string helpers, every search looks again from the start of the line in a
// fresh upper-cased copy, the inventory is a plain vector compared item by
// item. The tests hold the core against these functions on random input, so
// they must stay obviously right rather than quick.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tarmelin::ref {

/// The page's lines, a string each.
using Document = std::vector<std::string>;

/// Receives the 0-based index of the item about to be handled.
using Progress = std::function<void(std::size_t)>;

// --- the shared 1-based helpers -------------------------------------------

/// 1-based position of `sub` in `s`; 0 when absent, longer than `s`, or when
/// either is empty.
std::size_t Pos(const std::string& sub, const std::string& s);

/// `count` bytes from the 1-based `start` (below 1 counts as 1, the count is
/// not shortened); "" for a start past the end, a negative count or "".
std::string Copy(const std::string& s, long long start, long long count);

/// Deletes `count` bytes at `start`; nothing for a start below 1 or past the
/// end, or a count of 0 or less.
void Delete(std::string& s, long long start, long long count);

/// Inserts `piece` at `start`: below 1 at the front, past the end appended.
void Insert(const std::string& piece, std::string& s, long long start);

/// a-z to A-Z, every other byte unchanged.
std::string Upper(const std::string& s);

/// Without the bytes 0x00..0x20 at both ends.
std::string Trim(const std::string& s);

/// True when trimming leaves nothing.
bool IsBlank(const std::string& s);

// --- tags and the inventory -----------------------------------------------

/// The 15 protected entries, in their order.
const std::vector<std::string>& ProtectedTags();

/// The tags of a line, cut from the remainder one after the other.
std::vector<std::string> FindTags(const std::string& line);

/// True when an entry of ProtectedTags occurs in the upper-cased tag.
bool IsProtectedTag(const std::string& tag);

/// Between "<" and the first space, or between "<" and the last byte.
std::string TagName(const std::string& tag);

/// The AddTag rule on a plain vector: `sorted` puts the item at its place in
/// ascending std::string order, otherwise at the end.
bool AddTag(const std::string& tag, std::vector<std::string>& inventory, bool sorted);

/// AddTag for every tag of the line; gives how many were added. `onAdded`
/// receives the inventory's size after each addition.
std::size_t ScanLine(const std::string& line, std::vector<std::string>& inventory, bool sorted,
                     const std::function<void(std::size_t)>& onAdded = {});

/// Empties the inventory and scans every line of the document.
void RebuildInventory(const Document& doc, std::vector<std::string>& inventory, bool sorted);

// --- the page --------------------------------------------------------------

/// The lines of raw page bytes, blank ones included: a line ends at CR, an
/// LF right after the CR goes with it, a lone LF stays in the line, 0x1A ends
/// the text, and the last line needs no terminator.
std::vector<std::string> SplitLines(const std::string& bytes);

/// The analysis on page bytes: empties both, keeps the non-blank lines and
/// scans each into the sorted inventory. `onLine` gets the document's size
/// after each line, `onTag` the inventory's size after each addition.
void AnalyseBytes(const std::string& bytes, Document& doc, std::vector<std::string>& inventory,
                  const std::function<void(std::size_t)>& onLine = {},
                  const std::function<void(std::size_t)>& onTag = {});

/// Removes the blank lines, looking at index i again after each removal.
void RemoveBlankLines(Document& doc);

/// Each line followed by CR LF.
std::string Serialize(const Document& doc);

// --- rewriting ---------------------------------------------------------------

/// Deletes each selected entry from every line, entry by entry; with
/// `paragraphToBreak` the entry "</P>" becomes "<BR>".
void DeleteSelectedTags(Document& doc, const std::vector<std::string>& entries,
                        const std::vector<bool>& selected, bool paragraphToBreak,
                        const Progress& progress = {});

/// entry + "</" + TagName(entry) + ">".
std::string EmptyPair(const std::string& entry);

/// Removes the empty pair of every opening entry; gives how many went.
std::size_t RemoveEmptyPairs(Document& doc, const std::vector<std::string>& entries,
                             const Progress& progress = {});

// --- replacement -------------------------------------------------------------

/// Head up to the first occurrence with the replacement, then the same on
/// the rest of the line (recursively).
std::string ReplaceAll(const std::string& search, const std::string& replacement,
                       const std::string& line);

/// ReplaceAll on each line that holds the search text.
void ReplaceInDocument(Document& doc, const std::string& search, const std::string& replacement,
                       const Progress& progress = {});

/// The first start tag of each line and the first end tag after it, on the
/// same line or by a forward walk over the following lines.
void ReplaceFullTag(Document& doc, const std::string& startTag, const std::string& endTag,
                    const std::string& startReplacement, const std::string& endReplacement,
                    const Progress& progress = {});

// --- names of files ----------------------------------------------------------

/// Everything after the last "/", or the whole text.
std::string FileNamePart(const std::string& path);

/// workDir + "/temp/~" + the file-name part of the trimmed text.
std::string PreviewPath(const std::string& workDir, const std::string& fileNameText);

}  // namespace tarmelin::ref
