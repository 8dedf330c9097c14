// A run of markup steps that share one reading of the page, against the same
// steps run one after the other: the same lines, each step's count and the
// same word on whether the reading ended at rest; or, where the one reading
// declines, the page exactly as it was. The arguments come from small tables
// whose entries overlap, nearly match and match what office pages hold; the
// page is the fuzzer's bytes, now and then with pieces of office markup in
// place of some of them.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/lines.h"
#include "core/steps/html_steps.h"
#include "fuzz_pages.h"
#include "fuzz_support.h"
#include "support/markup_steps.h"
#include "support/markup_tokens.h"

namespace {

using tarmelin::MarkupStep;

// A run of two to six steps of one of the kinds that go together, or a bare
// --drop-empty and another.
std::vector<MarkupStep> StepsOf(tarmelin::fuzz::Reader& reader, std::vector<std::string>& names) {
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
  // Elements a second --drop-empty takes: some a bare one never does.
  static const char* const emptied[] = {"p", "P", "div", "td", "h1", "b", "a", "p[class]"};
  const std::size_t group = reader.Byte() % 4;
  std::vector<MarkupStep> steps;
  std::string error;
  if (group == 3) {
    const char* const arg = emptied[reader.Byte() % 8];
    steps.push_back(*tarmelin::ParseMarkupStep("--drop-empty", "", error));
    steps.push_back(*tarmelin::ParseMarkupStep("--drop-empty", arg, error));
    names = {"--drop-empty; ", std::string("--drop-empty ") + arg + "; "};
    return steps;
  }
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
    names.push_back(option + " " + arg + "; ");
  }
  // Joining split tags goes before comment steps, a bare --drop-empty after
  // attribute steps or unwraps, and another one after that.
  const bool more = reader.Flag();
  if (more && group == 0) {
    steps.push_back(*tarmelin::ParseMarkupStep("--drop-empty", "", error));
    names.push_back("--drop-empty; ");
    const std::uint8_t pick = reader.Byte();
    if (pick < 0x80) {
      const char* const arg = emptied[pick % 8];
      steps.push_back(*tarmelin::ParseMarkupStep("--drop-empty", arg, error));
      names.push_back(std::string("--drop-empty ") + arg + "; ");
    }
  } else if (more && group == 1) {
    steps.insert(steps.begin(), *tarmelin::ParseMarkupStep("--join-split-tags", "", error));
    names.insert(names.begin(), "--join-split-tags; ");
  }
  // Comment steps, then now and then --drop-element steps and attribute
  // steps after them.
  if (group == 1 && reader.Flag()) {
    static const char* const dropped[] = {"xml", "link[rel=File-List]", "link", "b"};
    for (std::uint8_t k = reader.Byte() % 3; k > 0; --k) {
      const char* const arg = dropped[reader.Byte() % 4];
      steps.push_back(*tarmelin::ParseMarkupStep("--drop-element", arg, error));
      names.push_back(std::string("--drop-element ") + arg + "; ");
    }
    for (std::uint8_t k = 1 + reader.Byte() % 3; k > 0; --k) {
      const std::uint8_t pick = reader.Byte();
      const char* const option = pick % 3 == 0   ? "--drop-class"
                                 : pick % 3 == 1 ? "--drop-style"
                                                 : "--drop-attr";
      const char* const arg = pick % 3 == 0   ? classes[(pick / 3) % 8]
                              : pick % 3 == 1 ? properties[(pick / 3) % 8]
                                              : attributes[(pick / 3) % 16];
      const std::optional<MarkupStep> step = tarmelin::ParseMarkupStep(option, arg, error);
      if (!step) continue;
      steps.push_back(*step);
      names.push_back(std::string(option) + " " + arg + "; ");
    }
    if (reader.Flag()) {
      steps.push_back(*tarmelin::ParseMarkupStep("--drop-empty", "", error));
      names.push_back("--drop-empty; ");
    }
  } else if (more && group == 2) {
    steps.push_back(*tarmelin::ParseMarkupStep("--drop-empty", "", error));
    names.push_back("--drop-empty; ");
  }
  return steps;
}

// Each byte from 0xD8 up as a piece of office markup, so that tags,
// attributes and comments in the shapes the steps act on come often, and
// next to one another.
std::string Expanded(std::string_view bytes) {
  static const char* const pieces[] = {"<p",
                                       "<span",
                                       "<b",
                                       "<o:p",
                                       "</span>",
                                       "</p>",
                                       "</b>",
                                       "</o:p>",
                                       "<!--",
                                       "-->",
                                       "<!--[if gte mso 9]>",
                                       "<![endif]-->",
                                       "<![if !supportLists]>",
                                       "<![endif]>",
                                       "<!--[if !mso]><!-->",
                                       "<!--<![endif]-->",
                                       " class=",
                                       " style=",
                                       " id",
                                       " lang=",
                                       " =",
                                       "='",
                                       "\"",
                                       "/",
                                       ">",
                                       "c4",
                                       "MsoNormal",
                                       "mso-a:1;",
                                       "<pre>",
                                       "<style>",
                                       "</style>",
                                       "\r\n",
                                       " xmlns:o=\"urn:x\"",
                                       "<v:shape",
                                       "<",
                                       "<font",
                                       "<textarea>",
                                       "<st1:place",
                                       "{",
                                       "}"};
  static_assert(std::size(pieces) == 0x100 - 0xD8);
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0xD8)
      out += pieces[b - 0xD8];
    else
      out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarmelin;
  const fuzz::Input in(data, size);
  fuzz::Reader reader(in.bytes());
  const bool shared = reader.Flag();
  const bool inPieces = reader.Flag();
  std::vector<std::string> options;
  const std::vector<MarkupStep> all = StepsOf(reader, options);
  const std::size_t n = FusedMarkupSteps(all);
  if (n < 2) return 0;
  std::string names;
  for (std::size_t i = 0; i < n; ++i) names += options[i];
  const std::span<const MarkupStep> steps = std::span(all).first(n);
  const std::string rest = reader.Rest();
  const ref::Document page = fuzz::DocumentOf(inPieces ? Expanded(rest) : rest, true);

  Document oneByOne(page);
  const testing::OneByOne want = testing::RunOneByOne(oneByOne, steps);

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
      in.Same(what + ", counts", counts, want.counts);
      in.Same(what + ", at rest", atRest, want.atRest);
    } else {
      in.Same(what + ", declined", *doc, Document(page));
    }
  }
  if (shared) in.Same(names + "the other document's lines", seen, Document(page));
  return 0;
}
