// Replacing a text everywhere on arbitrary pages, against the reference,
// and the text primitives every rule stands on: positions, copies, deletes,
// inserts, trimming, upper-casing and the folded search.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/document.h"
#include "core/steps/replace.h"
#include "core/text/text.h"
#include "fuzz_pages.h"
#include "fuzz_support.h"
#include "reference/reference.h"

namespace tarmelin::fuzz {
namespace {

// A 1-based start or count around the text's length, negative ones too.
long long Around(Reader& reader, std::size_t length) {
  // The range is -3 to 2 * length + 3, so a text of 5 bytes gets -3 to 13: before the first
  // position, zero, inside and past the end.
  return static_cast<long long>(reader.Number(2 * length + 6)) - 3;
}

// Draws start, count and from in that order from the caller's reader, so a second call goes on
// where the first stopped. Once the bytes run out, start and count are both -3.
void CheckPrimitives(const Input& in, Reader& reader, const std::string& a, const std::string& b) {
  in.Same("Pos " + Escape(a) + " in " + Escape(b), Pos(a, b), ref::Pos(a, b));
  in.Same("UpperCase " + Escape(a), UpperCase(a), ref::Upper(a));
  std::string upper = a;
  UpperCaseInPlace(upper);
  in.Same("UpperCaseInPlace " + Escape(a), upper, ref::Upper(a));
  // The expected answer is whether upper-casing leaves the text unchanged, so an empty text counts
  // as upper-cased.
  in.Same("IsUpperCased " + Escape(a), IsUpperCased(a), ref::Upper(a) == a);
  in.Same("Trim " + Escape(a), std::string(Trim(a)), ref::Trim(a));
  in.Same("IsBlank " + Escape(a), IsBlank(a), ref::IsBlank(a));

  const long long start = Around(reader, b.size());
  const long long count = Around(reader, b.size());
  const std::string where = " at " + std::to_string(start) + " for " + std::to_string(count);
  in.Same("Copy " + Escape(b) + where, Copy(b, start, count), ref::Copy(b, start, count));
  std::string got = b, want = b;
  Delete(got, start, count);
  ref::Delete(want, start, count);
  in.Same("Delete " + Escape(b) + where, got, want);
  // Insert must see all of b again, not what Delete left.
  got = b;
  want = b;
  Insert(a, got, start);
  ref::Insert(a, want, start);
  in.Same("Insert " + Escape(a) + " into " + Escape(b) + where, got, want);

  // The folded search looks for an upper-cased needle in the upper-cased
  // view, from a 0-based place on.
  const std::string needle = ref::Upper(a);
  const std::size_t from = static_cast<std::size_t>(reader.Number(b.size() + 1));
  // The reference has no start argument, so it searches the rest of b and the place is shifted
  // back. For b "abcabc", needle "BC" and from 2, the rest "CABC" gives p = 3, and 2 + 3 - 1 = 4.
  const std::size_t p = ref::Pos(needle, ref::Upper(ref::Copy(b, static_cast<long long>(from) + 1,
                                                              static_cast<long long>(b.size()))));
  const std::size_t wantFound = p == 0 ? std::string_view::npos : from + p - 1;
  in.Same("FindFolded " + Escape(needle) + " in " + Escape(b) + " from " + std::to_string(from),
          FindFolded(b, needle, from), wantFound);
  in.Same("EqualsFolded " + Escape(b) + ", " + Escape(needle), EqualsFolded(b, needle),
          ref::Upper(b) == needle);
}

}  // namespace
}  // namespace tarmelin::fuzz

// Checks go from primitives to single lines to the whole document; the first difference ends the
// process, so it names the smallest failing part.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarmelin;
  using fuzz::Escape;
  const fuzz::Input in(data, size);
  fuzz::Reader reader(in.bytes());
  const bool keepBlank = reader.Flag();
  // A text that reaches 24 bytes stops before a following separator, which then makes the next
  // text empty.
  const std::string search = reader.Text(24);
  const std::string replacement = reader.Text(24);
  // The copy must come before Rest(), which empties the reader; the bytes it draws also stay in
  // the page.
  fuzz::Reader numbers = reader;  // the primitives take their numbers from the page's end
  const std::string page = reader.Rest();
  const ref::Document original = fuzz::DocumentOf(page, keepBlank);

  fuzz::CheckPrimitives(in, numbers, search, page);
  fuzz::CheckPrimitives(in, numbers, replacement, search);

  for (const std::string& line : original)
    in.Same("ReplaceAll " + Escape(search) + " by " + Escape(replacement) + " in " + Escape(line),
            ReplaceAll(search, replacement, line), ref::ReplaceAll(search, replacement, line));

  ref::Document want = original;
  fuzz::ProgressLog wantProgress;
  ref::ReplaceInDocument(want, search, replacement, wantProgress.Callback());
  Document doc = original;
  fuzz::ProgressLog progress;
  ReplaceInDocument(doc, search, replacement, progress.Callback());
  in.Same("ReplaceInDocument " + Escape(search) + " by " + Escape(replacement), doc, want);
  // Equal logs mean the same indexes in the same order.
  in.Same("ReplaceInDocument progress", progress.seen, wantProgress.seen);
  return 0;
}
