// Byte-text primitives shared by every rule of the cleaner.
//
// Lines are byte strings in whatever code page the page was written in; the
// only case folding anywhere is a-z -> A-Z. The 1-based helpers (Pos, Copy,
// Delete, Insert) follow the classic string rules the cleaning rules are
// phrased in; the rest of the core works with 0-based positions.
//
// Error policy of the whole core: I/O failures throw tarmelin::IoError
// (core/errors.h); nothing else throws except std::bad_alloc, and
// std::out_of_range for an inventory index past its end (a caller's bug).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarmelin {

/// The byte with a-z mapped to A-Z; every other byte (Cyrillic too) as it is.
constexpr char UpperByte(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/// The byte with A-Z made a-z; any other byte as it is.
constexpr char LowerByte(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Eight bytes with a-z made A-Z, all at once: a byte below 0x80 gets its
/// top bit set by adding 0x1F when it is "a" or above, and by adding 0x05
/// when it is above "z"; no sum carries into the next byte.
constexpr std::uint64_t UpperWord(std::uint64_t eightBytes) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t low = eightBytes & (0x7F * kOnes);
  const std::uint64_t fromA = low + (0x80 - 'a') * kOnes;
  const std::uint64_t pastZ = low + (0x80 - 'z' - 1) * kOnes;
  const std::uint64_t lower = fromA & ~pastZ & ~eightBytes & (0x80 * kOnes);
  return eightBytes - (lower >> 2);
}

/// True for the bytes a-z.
constexpr bool IsLowerAscii(char c) noexcept { return c >= 'a' && c <= 'z'; }

/// The upper-cased copy: UpperCase("<font Size=2>") gives "<FONT SIZE=2>".
std::string UpperCase(std::string_view s);

/// Upper-cases in place, a-z only.
void UpperCaseInPlace(std::string& s) noexcept;

/// True when the text holds no byte a-z (so it equals its upper-cased copy).
bool IsUpperCased(std::string_view s) noexcept;

/// The text without the bytes <= 0x20 at both ends.
std::string_view Trim(std::string_view s) noexcept;

/// True when trimming leaves nothing (the empty text is blank too).
bool IsBlank(std::string_view s) noexcept;

/// 1-based position of the first occurrence of `sub` in `s`, exact bytes;
/// 0 when absent, when `sub` is longer than `s`, or when either is empty.
std::size_t Pos(std::string_view sub, std::string_view s) noexcept;

/// Copy of `count` bytes from the 1-based `start`: a start below 1 counts as
/// 1 (the count is not shortened for it); a start past the end, a negative
/// count or an empty text give "".
std::string Copy(std::string_view s, long long start, long long count);

/// Deletes `count` bytes at the 1-based `start`; nothing when the start is
/// below 1 or past the end, or the count is 0 or less.
void Delete(std::string& s, long long start, long long count);

/// Inserts `piece` at the 1-based `start`; below 1 inserts at the front, past
/// the end appends.
void Insert(std::string_view piece, std::string& s, long long start);

/// 0-based index of the first occurrence of `upperNeedle` in the upper-cased
/// view of `hay`, starting at `from`; npos when absent or the needle is empty.
/// `upperNeedle` must be upper-cased already (a needle holding a-z never
/// matches, as in the rules, which compare against an upper-cased copy).
std::size_t FindFolded(std::string_view hay, std::string_view upperNeedle,
                       std::size_t from = 0) noexcept;

/// True when `hay` upper-cased equals `upperNeedle` byte for byte.
bool EqualsFolded(std::string_view hay, std::string_view upperNeedle) noexcept;

}  // namespace tarmelin
