// The two rewriting commands of the main window: deleting selected tags and
// removing empty tag pairs.
//
// Both follow the same rule for each entry, in inventory order: look for the
// entry in the upper-cased line, delete it, and look again from the start of
// the changed line, so an occurrence formed by joining two halves goes too
// ("<<B>B>" with "<B>" becomes ""). The implementation gets the same result
// in one left-to-right pass per line wherever that result is provably the
// same. On the rare lines where the entries interact it goes entry by entry,
// but visits only the places where an entry occurs or forms anew after a
// deletion, so the work stays in step with the line's length there too.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "document.h"

namespace tarmelin {

/// Removes every occurrence of each selected entry from every line (entries
/// in their given order; a-z matched in either case). With `paragraphToBreak`
/// the entry "</P>" is replaced by "<BR>" instead. Lines are rewritten in
/// place; none is added or removed. `progress` receives each entry's index
/// before it is handled, selected or not.
void DeleteSelectedTags(Document& doc, std::span<const std::string> entries,
                        const std::vector<bool>& selected, bool paragraphToBreak,
                        const Progress& progress = {});

/// The empty pair of an opening entry: "<FONT SIZE=2>" gives
/// "<FONT SIZE=2></FONT>", "<>" gives "<></>".
std::string EmptyPair(std::string_view openingEntry);

/// Removes each opening entry's empty pair wherever it stands (closing entries
/// are passed over); tells how many pairs went. Lines that become blank stay.
std::size_t RemoveEmptyPairs(Document& doc, std::span<const std::string> entries,
                             const Progress& progress = {});

}  // namespace tarmelin
