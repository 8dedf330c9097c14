// The markup reader: HTML's tokenizing rules on small pages, and the fast
// reader against the straight reference on generated ones.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/page/lines.h"
#include "core/page/markup.h"
#include "reference/markup_reference.h"
#include "support/files.h"
#include "support/markup_tokens.h"

namespace tarmelin {
namespace {

using Type = ref::MarkupToken::Type;

// A short spelling of the tokens: "<p" a tag's name, "a='x'" an attribute
// as read (its quote, "a" for no value), ">0-9" a tag's end with its span,
// "!hidden0-9" a comment, "raw:style3-9" an element's text.
std::string Brief(const std::vector<ref::MarkupToken>& tokens) {
  static const char* const kinds[] = {"plain",        "hidden",  "revealed-start",
                                      "revealed-end", "doctype", "bogus"};
  std::string out;
  for (const ref::MarkupToken& t : tokens) {
    if (!out.empty()) out += ' ';
    const std::string span = std::to_string(t.start) + "-" + std::to_string(t.stop);
    switch (t.type) {
      case Type::TagStart:
        out += (t.isEnd ? "</" : "<") + t.name;
        break;
      case Type::Attribute:
        out += t.name;
        if (t.hasValue) {
          const std::string q = t.quote != 0 ? std::string(1, t.quote) : "";
          out += "=" + q + t.value + q;
        }
        break;
      case Type::TagEnd:
        out += (t.selfClosing ? "/>" : ">") + span;
        break;
      case Type::Comment:
        out += std::string("!") + kinds[t.kind] + span;
        break;
      case Type::RawText:
        out += "raw:" + t.name + span;
        break;
    }
  }
  return out;
}

TEST(MarkupReaderTest, ReadsAsHtmlDoes) {
  const struct {
    std::vector<std::string> lines;
    std::string want;
  } cases[] = {
      {{"a <b>x</b>"}, "<b >2-5 </b >6-10"},
      {{"1 < 2, a<3, <>, < p>, <!"}, "!bogus22-25"},
      {{"<p class=\"a>b\" id='c' x=y z>"}, "<p class=\"a>b\" id='c' x=y z >0-28"},
      {{"<p", "class=x", "lang='en", "gb'>"}, "<p class=x lang='en\ngb' >0-24"},
      {{"<br/>", "<img src=a/>", "<p / x>"}, "<br />0-5 <img src=a/ >6-18 <p x >19-26"},
      {{"<a =b c = d e=>"}, "<a =b c=d e= >0-15"},
      {{"<!-- a > b -->x<!-->y<!--->z<!---->"}, "!plain0-14 !plain15-20 !plain21-27 !plain28-35"},
      {{"<!-- a --!> b -->"}, "!plain0-11"},
      {{"<!--[if gte mso 9]><xml>", "<o:x/></xml><![endif]-->"}, "!hidden0-49"},
      {{"<!--[if !mso]><!-->x<!--<![endif]-->"}, "!revealed-start0-19 !revealed-end20-36"},
      {{"<![if !vml]>x<![endif]>"}, "!revealed-start0-12 !revealed-end13-23"},
      {{"<!DOCTYPE html PUBLIC \"a>b\">"}, "!doctype0-25"},
      {{"<?xml version=\"1.0\"?><p>"}, "!bogus0-21 <p >21-24"},
      {{"</>x</ p>"}, "!bogus0-3 !bogus4-9"},
      {{"<script>if (a<b) x='</p>';</script >"}, "<script >0-8 raw:script8-26 </script >26-36"},
      {{"<style>", "<!-- p {} -->", "</STYLE>"}, "<style >0-7 raw:style7-22 </STYLE >22-30"},
      {{"<title>a <b></titlex></title>"}, "<title >0-7 raw:title7-21 </title >21-29"},
      {{"<textarea><!-- x --></textarea"}, "<textarea >0-10 raw:textarea10-20"},
      {{"<p>x <b", "y"}, "<p >0-3"},
      {{"<a href='x>", "<b>c"}, ""},
      {{"<!-- never", "ends"}, "!plain0-16"},
      {{"<a\tb", "=", "'c'\fd>"}, "<a b='c' d >0-13"},
  };
  for (const auto& c : cases) {
    const Document doc(c.lines);
    EXPECT_EQ(Brief(testing::CollectMarkup(doc)), c.want)
        << testing::Escape(testing::MarkupText(doc));
  }
}

TEST(MarkupReaderTest, GivesPositionsOfEveryPart) {
  // "<p\n  lang=en\n style='a:b'>": the blank before each attribute runs
  // from the end of what came before it, line breaks included.
  const Document doc{"<p", "  lang=en", " style='a:b'>"};
  const std::vector<ref::MarkupToken> tokens = testing::CollectMarkup(doc);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[1].blankStart, 2u);
  EXPECT_EQ(tokens[1].start, 5u);
  EXPECT_EQ(tokens[1].valueStart, 10u);
  EXPECT_EQ(tokens[1].stop, 12u);
  EXPECT_EQ(tokens[2].blankStart, 12u);
  EXPECT_EQ(tokens[2].valueStart, 21u);
  EXPECT_EQ(tokens[2].valueStop, 24u);
  EXPECT_EQ(tokens[2].stop, 25u);
  EXPECT_EQ(tokens[3].stop, 26u);
}

// Pages from pieces that make HTML's tokenizer change its state.
std::string RandomLine(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {
      "<",    ">",       "/",         "</",    "<!",       "<?",
      "<!--", "-->",     "--!>",      "-",     "!",        "=",
      "\"",   "'",       " ",         "\t",    "a",        "B",
      "p",    "x:y",     "script",    "STYLE", "textarea", "title",
      "[if",  "[endif]", "<![endif]", "<![if", "doctype",  "<p class=\"x\"",
      "\r",   "\f"};
  std::string line;
  const int n = std::uniform_int_distribution<int>(0, 12)(rng);
  for (int i = 0; i < n; ++i)
    line += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
  return line;
}

TEST(MarkupReaderTest, AgreesWithTheReferenceOnGeneratedPages) {
  std::mt19937 rng(20251226);
  int reported = 0;
  for (int round = 0; round < 4000 && reported < 3; ++round) {
    std::vector<std::string> lines;
    const int n = std::uniform_int_distribution<int>(0, 6)(rng);
    for (int i = 0; i < n; ++i) lines.push_back(RandomLine(rng));
    const Document doc(lines);
    const std::string text = testing::MarkupText(doc);
    std::string lineReport;
    const auto got = testing::CollectMarkup(doc, &lineReport);
    const auto want = ref::ReadMarkup(text);
    EXPECT_EQ(lineReport, testing::ExpectedLines(doc)) << testing::Escape(text);
    if (got != want) {
      ++reported;
      ADD_FAILURE() << testing::Escape(text) << "\ncore:\n"
                    << testing::DescribeMarkup(got) << "reference:\n"
                    << testing::DescribeMarkup(want);
    }
  }
}

// A tag of a few parts is read whole before any of it is reported, a tag of
// many is read twice: around the count where one turns into the other, with
// its parts on one line or on many, ended or never ended, it reads the same.
TEST(MarkupReaderTest, AgreesWithTheReferenceOnTagsOfManyParts) {
  std::mt19937 rng(7);
  for (const int parts : {1, 30, 62, 63, 64, 65, 66, 130}) {
    for (const bool ended : {true, false}) {
      std::vector<std::string> lines = {"a <td"};
      for (int i = 0; i < parts; ++i) {
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
          case 0:
            lines.back() += " x" + std::to_string(i);
            break;
          case 1:
            lines.emplace_back("y=\"v" + std::to_string(i));
            lines.emplace_back("w\" ");
            break;
          case 2:
            lines.emplace_back(" ");
            break;
          default:
            lines.back() += " z='" + std::to_string(i) + "'";
        }
      }
      lines.back() += ended ? "/>b<i>c" : " b";
      const Document doc(lines);
      const std::string text = testing::MarkupText(doc);
      std::string lineReport;
      EXPECT_EQ(testing::CollectMarkup(doc, &lineReport), ref::ReadMarkup(text))
          << testing::Escape(text);
      EXPECT_EQ(lineReport, testing::ExpectedLines(doc)) << testing::Escape(text);
    }
  }
}

}  // namespace
}  // namespace tarmelin
