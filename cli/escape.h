// How inventory entries and file names are spelled on a line of output.
#pragma once

#include <string>
#include <string_view>

namespace tarmelin::cli {

/// The entry with every byte below 0x20, DEL and the backslash written as a
/// C escape ("\n", "\r", "\t", "\\", otherwise "\xHH" in lower-case hex) and
/// every other byte as it is, so one entry always stays on one line and
/// sends the terminal nothing but text: EscapeEntry("<P\nCLASS=x>") gives
/// "<P\\nCLASS=x>". Every file name the program prints is spelled so too.
std::string EscapeEntry(std::string_view entry);

/// True when EscapeEntry would change the entry.
bool NeedsEscapes(std::string_view entry) noexcept;

/// EscapeEntry appended to `out`.
void AppendEscaped(std::string& out, std::string_view entry);

}  // namespace tarmelin::cli
