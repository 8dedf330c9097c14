// A run of markup steps that share one reading of the page, against the same
// steps run one after the other: the same lines, each step's count and the
// same word on whether the reading ended at rest; or, where the one reading
// declines, the page exactly as it was. The arguments come from small tables
// whose entries overlap, nearly match and match what office pages hold.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/page/lines.h"
#include "core/steps/html_steps.h"
#include "fuzz_pages.h"
#include "fuzz_support.h"
#include "support/markup_tokens.h"

namespace {

using tarmelin::MarkupStep;

// A run of two to six steps of one of the kinds that go together.
std::vector<MarkupStep> StepsOf(tarmelin::fuzz::Reader& reader, std::string& names) {
  static const char* const unwrapped[] = {
      "o:*",  "st?:*", "v:*",      "span",     "font",
      "b",    "s*",    "p[class]", "o:p",      "w:*",
      "SPAN", "sp*",   "i",        "b[class]", "font[face=Arial]",
      "u"};
  static const char* const attributes[] = {
      "lang",  "[ovwxm]:*", "xmlns:*=urn:*", "mso-*", "id", "p/align",
      "width", "x*",        "*:*",           "on*",   "c*", "s*",
      "LANG",  "b/id",      "lang=EN*",      "*"};
  static const char* const classes[] = {"Mso*", "c[0-9]*", "SpellE", "MsoNormal",
                                        "c4",   "doc-*",   "*",      "Grame"};
  static const char* const properties[] = {"mso-*", "font-*",       "*", "margin", "font-family",
                                           "MSO-*", "tab-interval", "m*"};
  static const char* const kinds[] = {"plain", "hidden", "revealed", "all"};
  const std::size_t group = reader.Byte() % 3;
  std::vector<MarkupStep> steps;
  std::string error;
  for (std::size_t n = 2 + reader.Byte() % 5; n > 0; --n) {
    const std::uint8_t pick = reader.Byte();
    std::string option;
    std::string arg;
    if (group == 0) {
      option = "--unwrap";
      arg = unwrapped[pick % 16];
    } else if (group == 1) {
      option = "--drop-comments";
      arg = kinds[pick % 4];
    } else if (pick % 4 == 0) {
      option = "--drop-class";
      arg = classes[(pick / 4) % 8];
    } else if (pick % 4 == 1) {
      option = "--drop-style";
      arg = properties[(pick / 4) % 8];
    } else {
      option = "--drop-attr";
      arg = attributes[(pick / 4) % 16];
    }
    const std::optional<MarkupStep> step = tarmelin::ParseMarkupStep(option, arg, error);
    if (!step) continue;
    steps.push_back(*step);
    names += option + " " + arg + "; ";
  }
  return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarmelin;
  const fuzz::Input in(data, size);
  fuzz::Reader reader(in.bytes());
  const bool shared = reader.Flag();
  std::string names;
  const std::vector<MarkupStep> all = StepsOf(reader, names);
  const std::size_t n = FusedMarkupSteps(all);
  if (n < 2) return 0;
  const std::span<const MarkupStep> steps = std::span(all).first(n);
  const ref::Document page = fuzz::DocumentOf(reader.Rest(), true);

  Document oneByOne(page);
  std::vector<std::size_t> wantCounts;
  bool wantAtRest = true;
  for (const MarkupStep& step : steps) {
    bool atRest = true;
    wantCounts.push_back(RunMarkupStep(oneByOne, step, &atRest));
    wantAtRest = wantAtRest && atRest;
  }

  // Lines of their own, and lines viewing one buffer that only they see,
  // edited where they stand, or that another document sees too.
  Document plain(page);
  Document viewed = testing::ViewedDocument(page, "\r\n");
  const Document seen = shared ? viewed : Document();
  for (Document* doc : {&plain, &viewed}) {
    const std::string what = names + (doc == &plain ? "as lines" : "viewed");
    std::vector<std::size_t> counts(n, 0);
    bool atRest = false;
    if (RunFusedMarkupSteps(*doc, steps, counts, &atRest)) {
      in.Same(what, *doc, oneByOne);
      in.Same(what + ", counts", counts, wantCounts);
      in.Same(what + ", at rest", atRest, wantAtRest);
    } else {
      in.Same(what + ", declined", *doc, Document(page));
    }
  }
  if (shared) in.Same(names + "the other document's lines", seen, Document(page));
  return 0;
}
