#include "core/text/glob.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace tarmelin {
namespace {

struct GlobCase {
  std::string_view pattern;
  std::string_view entry;
  bool matches;
};

// Entries are upper-cased tags; patterns are typed by hand, often in lower case.
constexpr GlobCase kCases[] = {
    // the whole entry must match
    {"<B>", "<B>", true},
    {"<B>", "<B><I>", false},
    {"<B>", "x<B>", false},
    {"", "", true},
    {"", "<B>", false},
    // a-z in either case, every other byte exactly
    {"<b>", "<B>", true},
    {"<font*", "<FONT SIZE=2>", true},
    {"<P TITLE=\xf2\xe5\xf1\xf2>", "<P TITLE=\xf2\xe5\xf1\xf2>", true},
    {"<P TITLE=\xd2\xc5\xd1\xd2>", "<P TITLE=\xf2\xe5\xf1\xf2>", false},
    // * is any run of bytes, none too; ? exactly one
    {"*", "", true},
    {"**", "<B>", true},
    {"<FONT*", "<FONT>", true},
    {"<FONT*", "</FONT>", false},
    {"*SIZE=?>", "<FONT SIZE=2>", true},
    {"*SIZE=?>", "<FONT SIZE=12>", false},
    {"<?>", "<B>", true},
    {"<?>", "<BR>", false},
    {"?", "", false},
    {"<P*>", "<P\nCLASS=X>", true},
    // a star that must give bytes back after a false start
    {"*A?C", "ABACAXC", true},
    {"*AB", "AAB", true},
    {"<*>*>", "<B>", false},
    // \ makes the next byte literal, letters still in either case
    {"\\*", "*", true},
    {"\\*", "<B>", false},
    {"<\\?>", "<?>", true},
    {"<\\?>", "<B>", false},
    {"\\\\", "\\", true},
    {"<\\b>", "<B>", true},
    {"*\\*", "<B*", true},
    {"*\\*", "<B>", false},
    // a \ at the very end stands for itself
    {"<B\\", "<B\\", true},
    {"<B\\", "<B", false},
};

TEST(GlobMatch, FollowsTheTable) {
  for (const GlobCase& c : kCases) {
    EXPECT_EQ(GlobMatch(c.pattern, c.entry), c.matches)
        << "pattern \"" << c.pattern << "\" entry \"" << c.entry << "\"";
  }
}

// Every entry a pattern matches starts with its prefix, so a scan may pass
// over the tags that do not.
TEST(GlobPrefix, EveryMatchingEntryStartsWithIt) {
  for (const GlobCase& c : kCases) {
    if (c.matches) {
      EXPECT_TRUE(c.entry.starts_with(GlobPrefix(c.pattern))) << c.pattern;
    }
  }
  const std::pair<std::string_view, std::string_view> prefixes[] = {
      {"<font*", "<FONT"}, {"*", ""},        {"<?>", "<"},      {"<\\*B>", "<*B>"},
      {"<\\b>", "<B>"},    {"<B\\", "<B\\"}, {"\xf2*", "\xf2"}, {"</FONT>", "</FONT>"},
  };
  for (const auto& [pattern, prefix] : prefixes) EXPECT_EQ(GlobPrefix(pattern), prefix) << pattern;
}

}  // namespace
}  // namespace tarmelin
