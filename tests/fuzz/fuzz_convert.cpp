// Moving arbitrary pages between a code page and UTF-8, against the rules
// written out here byte by byte: which page converts and where the first
// fault stands, the bytes of each line without a declaration, the way back,
// and the first pass fed in two pieces.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/page/declaration.h"
#include "core/page/reading.h"
#include "core/steps/convert.h"
#include "core/text/codepages.h"
#include "fuzz_support.h"

namespace {

using namespace tarmelin;

struct Fault {
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const Fault&) const = default;
};

std::string Show(const std::optional<Fault>& f) {
  return f ? std::to_string(f->line) + ":" + std::to_string(f->column) : "none";
}

// The line in UTF-8, or the 1-based column of its first undefined byte.
std::optional<std::size_t> ToUtf8Straight(const std::string& line, CodePage from,
                                          std::string& out) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char32_t c = ByteChar(from, static_cast<unsigned char>(line[i]));
    if (c == kNoChar) return i + 1;
    AppendUtf8(out, c);
  }
  return std::nullopt;
}

// The line in `to`, or the 1-based column (in characters) of its first
// malformed sequence or character `to` cannot hold.
std::optional<std::size_t> FromUtf8Straight(const std::string& line, CodePage to,
                                            std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const auto* end = p + line.size();
  std::size_t column = 1;
  while (p < end) {
    char32_t c = *p;
    std::size_t n = 1;
    if (*p >= 0x80) n = DecodeUtf8(p, end, c);
    if (n == 0) return column;
    const int b = to == CodePage::Utf8 ? 0 : CharByte(to, c);
    if (b < 0) return column;
    if (to == CodePage::Utf8)
      out.append(reinterpret_cast<const char*>(p), n);
    else
      out += static_cast<char>(b);
    p += n;
    ++column;
  }
  return std::nullopt;
}

bool Declares(const std::string& line) { return NextDeclaration(line).has_value(); }

template <typename Convert>
std::optional<Fault> Run(Document& doc, Convert&& convert) {
  try {
    convert(doc);
  } catch (const ConvertError& e) {
    return Fault{e.line(), e.column()};
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in(data, size);
  fuzz::Reader reader(in.bytes());
  const CodePage page = AllCodePages[1 + reader.Byte() % 5];
  const bool declare = reader.Flag();
  const std::size_t split = reader.Byte();
  const std::vector<std::string> lines = SplitLines(reader.Rest(), LineEnds::Cr);
  const Document doc(lines);

  // To UTF-8 from the code page: the first undefined byte fails the page;
  // every line without a declaration is its bytes' characters.
  std::optional<Fault> straight;
  std::vector<std::string> utf8(lines.size());
  for (std::size_t i = 0; i < lines.size() && !straight; ++i)
    if (const auto column = ToUtf8Straight(lines[i], page, utf8[i]))
      straight = Fault{i + 1, *column};
  Document converted = doc;
  const ToUtf8Step step{page, declare};
  const auto fault = Run(converted, [&](Document& d) { ConvertToUtf8(d, step); });
  in.Same("the fault converting to UTF-8", Show(fault), Show(straight));
  if (fault) {
    in.Same("the page after a failed conversion", converted, doc);
  } else {
    const ToUtf8Plan plan = PlanToUtf8(doc, step);
    // A line that neither declares nor gets the added declaration.
    auto plain = [&](std::size_t i) {
      if (Declares(lines[i])) return false;
      if (!plan.declare) return true;
      return plan.hasHead ? NextHeadEnd(lines[i]) == std::string::npos : i > 0;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
      in.Holds("a converted line is UTF-8", IsValidUtf8(converted[i]));
      if (plain(i)) in.Same("a converted line", converted[i], utf8[i]);
    }
    // The first pass in two pieces plans as one pass, line by line converts
    // as the document does.
    ToUtf8Planner first(step);
    ToUtf8Planner second(step);
    for (std::size_t i = 0; i < lines.size(); ++i) (i < split ? first : second).Feed(lines[i]);
    first.Merge(second);
    in.Holds("the merged plan", first.Finish() == plan);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string out;
      AppendLineToUtf8(out, lines[i], plan, i == 0);
      in.Same("a line converted alone", out, std::string(converted[i]));
    }
    // And back: the page again, where nothing was declared.
    Document back = converted;
    const auto backFault = Run(back, [&](Document& d) { ConvertFromUtf8(d, {page}); });
    in.Same("the way back", Show(backFault), Show(std::nullopt));
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (plain(i)) in.Same("a line there and back", back[i], lines[i]);
  }

  // From UTF-8 to the code page (and to UTF-8 itself): the first malformed
  // sequence or character the target cannot hold fails the page.
  for (const CodePage to : {page, CodePage::Utf8}) {
    std::optional<Fault> expected;
    std::vector<std::string> bytes(lines.size());
    for (std::size_t i = 0; i < lines.size() && !expected; ++i)
      if (const auto column = FromUtf8Straight(lines[i], to, bytes[i]))
        expected = Fault{i + 1, *column};
    Document out = doc;
    const auto got = Run(out, [&](Document& d) { ConvertFromUtf8(d, {to}); });
    in.Same("the fault converting from UTF-8", Show(got), Show(expected));
    if (got) {
      in.Same("the page after a failed conversion", out, doc);
      continue;
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (!Declares(lines[i])) in.Same("a line from UTF-8", out[i], bytes[i]);
  }

  // Auto settles on something or says why not; what it makes is UTF-8.
  Document automatic = doc;
  if (!Run(automatic, [&](Document& d) { ConvertToUtf8(d, {std::nullopt, declare}); }))
    for (const std::string_view line : automatic)
      in.Holds("an auto-converted line is UTF-8", IsValidUtf8(line));
  return 0;
}
