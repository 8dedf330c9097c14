#include "cli/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace tarmelin::cli {
namespace {

struct EscapeCase {
  std::string entry;
  std::string written;
};

TEST(EscapeEntry, WritesControlBytesAndBackslashAsCEscapes) {
  const EscapeCase cases[] = {
      {"", ""},
      {"<FONT SIZE=2>", "<FONT SIZE=2>"},
      {"<P\nCLASS=X>", "<P\\nCLASS=X>"},
      {"<P\r>", "<P\\r>"},
      {"<TD\tWIDTH=5>", "<TD\\tWIDTH=5>"},
      {"<A\\B>", "<A\\\\B>"},
      {std::string("<\0>", 3), "<\\x00>"},
      {"<\x01\x1b\x1f>", "<\\x01\\x1b\\x1f>"},
      {"<\x0b\x0c>", "<\\x0b\\x0c>"},
      // DEL would reach the terminal as a control byte too
      {"<\x7f>", "<\\x7f>"},
      // the space and the upper half (Cyrillic in windows-1251) stay
      {"< >", "< >"},
      {"<P TITLE=\xf2\xe5\xf1\xf2>", "<P TITLE=\xf2\xe5\xf1\xf2>"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(EscapeEntry(c.entry), c.written);
}

}  // namespace
}  // namespace tarmelin::cli
