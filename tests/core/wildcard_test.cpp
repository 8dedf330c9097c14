// The markup steps' globs: stars, single bytes, classes and escapes.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/text/wildcard.h"

namespace tarmelin {
namespace {

// Matches each pattern against a whole text, once with exact letters and once folded, then holds
// WildcardFirstBytes to the same verdicts. The rows also settle odd patterns: an unclosed bracket
// or a trailing backslash stands for itself, and a ] right after the opening bracket is a member
// of the class.
TEST(WildcardTest, MatchesWholeTexts) {
  const struct {
    const char* pattern;
    const char* text;
    bool exact;
    bool folded;
  } cases[] = {
      {"Mso*", "MsoNormal", true, true},
      {"Mso*", "msonormal", false, true},
      {"mso-*", "mso-", true, true},
      {"mso-*", "xmso-a", false, false},
      {"c[0-9]*", "c12", true, true},
      {"c[0-9]*", "c", false, false},
      {"c[0-9]*", "ca1", false, false},
      {"c[!0-9]", "ca", true, true},
      {"c[^0-9]", "c5", false, false},
      {"[]x]", "]", true, true},
      {"[a-c]", "B", false, true},
      {"[A-Z]", "q", false, true},
      {"x[", "x[", true, true},
      {"a\\*", "a*", true, true},
      {"a\\*", "ab", false, false},
      {"a\\", "a\\", true, true},
      {"?:*", "o:p", true, true},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, false},
      {"", "", true, true},
      {"*", "", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.exact) << c.pattern << " " << c.text;
    EXPECT_EQ(WildcardMatch(c.pattern, c.text, LetterCase::Fold), c.folded)
        << c.pattern << " " << c.text;
    // The first bytes told never rule out a text that matches.
    const std::string_view text = c.text;
    for (const LetterCase letters : {LetterCase::Exact, LetterCase::Fold}) {
      std::array<bool, 256> first{};
      // An empty text has no first byte to look up, and a false return means the pattern gives no
      // usable table, as "*x" shows below.
      if (text.empty() || !WildcardFirstBytes(c.pattern, letters, first)) continue;
      const bool matches = letters == LetterCase::Fold ? c.folded : c.exact;
      // This holds one way only: a marked byte may still begin a text that fails, as "c" does in
      // "ca1" against "c[0-9]*".
      EXPECT_EQ(first[static_cast<unsigned char>(text[0])] || !matches, true)
          << c.pattern << " " << c.text;
    }
  }
  std::array<bool, 256> first{};
  EXPECT_FALSE(WildcardFirstBytes("*x", LetterCase::Exact, first));
  // Folding marks both cases, so V is set by the v in the class, while the colon comes second and
  // stays unmarked.
  ASSERT_TRUE(WildcardFirstBytes("[ovwxm]:*", LetterCase::Fold, first));
  EXPECT_TRUE(first['o'] && first['V'] && first['m']);
  EXPECT_FALSE(first['c'] || first['s'] || first['l'] || first[':']);
}

}  // namespace
}  // namespace tarmelin
