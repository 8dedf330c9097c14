// The full-tag replacement on arbitrary pages, against the reference: the
// first start tag of each line and the first end tag after it, found on the
// same line or on a later one, with replacements that may themselves hold
// start or end tags.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/page/document.h"
#include "core/steps/replace.h"
#include "fuzz_pages.h"
#include "fuzz_support.h"
#include "reference/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarmelin;
  using fuzz::Escape;
  const fuzz::Input in(data, size);
  fuzz::Reader reader(in.bytes());
  const bool keepBlank = reader.Flag();
  const std::string startTag = reader.Text(16);
  const std::string endTag = reader.Text(16);
  const std::string startReplacement = reader.Text(16);
  const std::string endReplacement = reader.Text(16);
  const std::string page = reader.Rest();
  const ref::Document original = fuzz::DocumentOf(page, keepBlank);

  ref::Document want = original;
  fuzz::ProgressLog wantProgress;
  ref::ReplaceFullTag(want, startTag, endTag, startReplacement, endReplacement,
                      wantProgress.Callback());
  Document doc = original;
  fuzz::ProgressLog progress;
  ReplaceFullTag(doc, startTag, endTag, startReplacement, endReplacement, progress.Callback());
  in.Same("ReplaceFullTag " + Escape(startTag) + " " + Escape(endTag) + " by " +
              Escape(startReplacement) + " " + Escape(endReplacement),
          doc, want);
  in.Same("ReplaceFullTag progress", progress.seen, wantProgress.seen);
  return 0;
}
