// A list of markup steps on the fuzzer's page, run on pieces of a few bytes
// at once and over the whole page: the same lines and the same counts,
// wherever the cuts fall and whatever they cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/page/lines.h"
#include "core/steps/html_steps.h"
#include "core/steps/pieces.h"
#include "core/steps/steps.h"
#include "core/text/tags.h"
#include "fuzz_pages.h"
#include "fuzz_support.h"
#include "support/markup_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarmelin;
  const fuzz::Input in(data, size);
  fuzz::Reader reader(in.bytes());
  const std::size_t pieceBytes = 1 + reader.Byte() % 48;
  const unsigned workers = 1 + reader.Byte() % 3;
  const bool shared = reader.Flag();
  const std::size_t lookahead = reader.Byte() % 4;
  static const char* const options[] = {"--unwrap",     "--drop-element",   "--drop-attr",
                                        "--drop-class", "--drop-style",     "--drop-comments",
                                        "--drop-empty", "--join-split-tags"};
  static const char* const known[] = {"span", "p",     "o:*",     "xml",   "*[class=a]", "b",
                                      "lang", "mso-*", "c[0-9]*", "style", "div[id]",    "st?:*"};
  static const char* const kinds[] = {"plain", "hidden", "revealed", "all"};
  std::vector<Step> steps;
  std::string names;
  for (std::size_t n = 1 + reader.Byte() % 4; n > 0; --n) {
    const std::uint8_t which = reader.Byte();
    const std::size_t k = which % 8;
    const std::string arg = k == 5   ? kinds[(which / 8) % 4]
                            : k == 7 ? ""
                                     : known[reader.Byte() % 12];
    std::string error;
    const std::optional<MarkupStep> step = ParseMarkupStep(options[k], arg, error);
    if (!step) continue;
    steps.push_back(std::visit([](const auto& s) -> Step { return s; }, *step));
    names += std::string(options[k]) + " " + arg + "; ";
  }
  if (steps.empty()) return 0;
  const ref::Document page = fuzz::DocumentOf(reader.Rest(), true);

  Document whole(page);
  TagInventory inventory(InventoryOrder::Sorted);
  std::vector<std::size_t> wholeCounts;
  for (const Step& step : steps) wholeCounts.push_back(RunStep(whole, step, false, inventory));

  // The lines viewing one buffer that only they see, edited where they
  // stand, or seen by another document too.
  Document pieces = testing::ViewedDocument(page, "\r\n");
  const Document seen = shared ? pieces : Document();
  std::vector<std::size_t> counts;
  StepsProgress progress;
  progress.onDone = [&counts](const Step&, std::size_t count) { counts.push_back(count); };
  if (!RunStepsInPieces(pieces, steps, &progress, pieceBytes, workers, lookahead)) return 0;
  in.Same(names + "in pieces of " + std::to_string(pieceBytes), pieces, whole);
  in.Same(names + "counts in pieces of " + std::to_string(pieceBytes), counts, wholeCounts);
  if (shared) in.Same("the other document's lines", seen, Document(page));
  return 0;
}
