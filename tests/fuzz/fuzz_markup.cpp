// The markup reader on arbitrary pages, against the straight reference: the
// same tags, attributes, comments and element texts at the same places,
// however the page's lines cut them. Then one markup step on the page,
// which may only take bytes away: what is left, read as one text, is the
// page with some of its bytes gone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/page/lines.h"
#include "core/steps/html_steps.h"
#include "fuzz_pages.h"
#include "fuzz_support.h"
#include "reference/markup_reference.h"
#include "support/markup_tokens.h"

namespace {

bool IsSubsequence(const std::string& part, const std::string& whole) {
  std::size_t i = 0;
  for (const char c : whole)
    if (i < part.size() && part[i] == c) ++i;
  return i == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarmelin;
  const fuzz::Input in(data, size);
  fuzz::Reader reader(in.bytes());
  const bool keepBlank = reader.Flag();
  const std::uint8_t which = reader.Byte();
  const std::uint8_t pick = reader.Byte();
  // Mostly arguments that match what pages hold; now and then the fuzzer's.
  static const char* const known[] = {
      "*",       "span",     "p",          "b",         "o:*",        "x*",    "class",  "mso-*",
      "c[0-9]*", "*[class]", "p[class=a]", "TD/height", "lang=EN-US", "style", "script", "*[*=*]"};
  const std::string argument = pick < 224 ? known[pick % 16] : reader.Text(12);
  Document doc(fuzz::DocumentOf(reader.Rest(), keepBlank));
  const std::string text = testing::MarkupText(doc);
  std::string lines;
  const auto got = testing::CollectMarkup(doc, &lines);
  const auto want = ref::ReadMarkup(text);
  if (lines != testing::ExpectedLines(doc))
    in.Fail("ReadMarkup lines", lines, testing::ExpectedLines(doc));
  if (got != want)
    in.Fail("ReadMarkup", testing::DescribeMarkup(got), testing::DescribeMarkup(want));

  static const char* const options[] = {"--unwrap",     "--drop-element",   "--drop-attr",
                                        "--drop-class", "--drop-style",     "--drop-comments",
                                        "--drop-empty", "--join-split-tags"};
  static const char* const kinds[] = {"plain", "hidden", "revealed", "all"};
  const std::size_t k = which % 8;
  std::string error;
  const std::string arg = k == 5 ? kinds[(which / 8) % 4] : k == 7 ? "" : argument;
  const std::optional<MarkupStep> step = ParseMarkupStep(options[k], arg, error);
  if (!step) return 0;
  // Lines of their own, and lines viewing one buffer that the step
  // rewrites where they stand: the same result.
  Document viewed = testing::ViewedDocument(std::vector<std::string>(doc.begin(), doc.end()),
                                            keepBlank ? "\n" : "\r\n");
  const std::size_t count = RunMarkupStep(doc, *step);
  const std::size_t viewedCount = RunMarkupStep(viewed, *step);
  in.Same(std::string(options[k]) + " " + arg + " in place", viewed, doc);
  in.Same(std::string(options[k]) + " " + arg + " count in place", viewedCount, count);
  if (k != 7 && !IsSubsequence(testing::MarkupText(doc), text))
    in.Fail(std::string(options[k]) + " " + arg + " kept bytes that were not there",
            testing::MarkupText(doc), text);
  return 0;
}
