// Pages for the benchmarks and the comparison script.
//
// Every page is made from a seed alone, so the same kind, size and seed give
// the same bytes on every machine. Each kind grows by one parameter, which
// lets a measurement at n be held against one at 2n.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarmelin::pagegen {

enum class PageKind {
  OldStyle,     ///< an old editor's page of exactly the given number of bytes
  OneLine,      ///< the given number of tags, all on one line
  Unclosed,     ///< the given number of lines, each with a "<B>", and no "</B>" anywhere
  Distinct,     ///< the given number of distinct opening tags
  LongLine,     ///< one line of exactly the given number of bytes, without a tag
  Interacting,  ///< the given number of distinct tags on one line, with entries that interact
};

/// What the generator's command line and the benchmarks show of a kind.
struct KindInfo {
  PageKind kind;
  std::string_view name;       ///< "old-style", "one-line", ...
  std::string_view parameter;  ///< what the number means: "bytes", "tags", "lines"
  std::string_view about;      ///< one line for the usage text
};

/// All kinds, in the order above.
std::span<const KindInfo> Kinds() noexcept;

/// The kind of that name: KindFromName("one-line") gives PageKind::OneLine.
std::optional<PageKind> KindFromName(std::string_view name) noexcept;

/// The description of a kind.
const KindInfo& Info(PageKind kind) noexcept;

/// A count with an optional decimal suffix: "200k" gives 200000, "1M"
/// 1000000, "1.5G" 1500000000, "17" 17; nothing for a malformed text.
std::optional<std::uint64_t> ParseCount(std::string_view text) noexcept;

/// Receives the page in pieces, in order.
using Sink = std::function<void(std::string_view)>;

/// Produces the page piece by piece (pieces of about a megabyte), so that
/// pages larger than memory can be written.
void Generate(PageKind kind, std::uint64_t size, std::uint64_t seed, const Sink& sink);

/// The whole page in memory.
std::string MakePage(PageKind kind, std::uint64_t size, std::uint64_t seed = 1);

/// Writes the page to `path`, replacing what was there; gives the number of
/// bytes written. Throws tarmelin::IoError naming the file on failure.
std::uint64_t WritePage(PageKind kind, std::uint64_t size, std::uint64_t seed,
                        const std::string& path);

}  // namespace tarmelin::pagegen
