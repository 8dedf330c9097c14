// Big pages built from the fuzzer's bytes: the small page repeated until the
// reading, the inventory and the rewriting take their paths over several
// threads. Each run costs tens of milliseconds, so this target runs far
// fewer inputs than the others; its inputs are kept short.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "parallel_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarmelin;
  if (size > 512) return 0;
  const fuzz::Input in(data, size);
  fuzz::Reader reader(in.bytes());
  fuzz::ParallelCase c;
  c.paragraphToBreak = reader.Flag();
  c.selection = reader.Number(UINT64_MAX);
  if (reader.Byte() % 4 == 0) c.endOfTextAt = 1 + reader.Number(UINT32_MAX);
  c.search = reader.Text(12);
  c.replacement = reader.Text(12);
  c.lines = fuzz::SmallPageOf(reader.Rest());
  static fuzz::MemoryFile file;
  fuzz::CheckParallel(in, c, file);
  return 0;
}
