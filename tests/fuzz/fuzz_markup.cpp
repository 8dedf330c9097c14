// The markup reader on arbitrary pages, against the straight reference: the
// same tags, attributes, comments and element texts at the same places,
// however the page's lines cut them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/page/lines.h"
#include "fuzz_pages.h"
#include "fuzz_support.h"
#include "reference/markup_reference.h"
#include "support/markup_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarmelin;
  const fuzz::Input in(data, size);
  fuzz::Reader reader(in.bytes());
  const bool keepBlank = reader.Flag();
  const Document doc(fuzz::DocumentOf(reader.Rest(), keepBlank));
  const auto got = testing::CollectMarkup(doc);
  const auto want = ref::ReadMarkup(testing::MarkupText(doc));
  if (got != want)
    in.Fail("ReadMarkup", testing::DescribeMarkup(got), testing::DescribeMarkup(want));
  return 0;
}
