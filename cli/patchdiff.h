// The unified diff `clean --diff` prints: every byte of both pages kept, so
// that `patch` turns the page into the cleaned page byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarmelin::cli {

/// The unified diff of the bytes `before` against `after`, as diff(1) makes
/// it of two files: lines are cut after each LF only, CRs and every other
/// byte stay in the line, and a last line without an LF is followed by
/// "\ No newline at end of file". Gives "" when the bytes are equal.
std::string PatchableDiff(std::string_view before, std::string_view after,
                          const std::string& oldName, const std::string& newName,
                          std::size_t context = 3);

}  // namespace tarmelin::cli
