// The markup steps on small pages: lines in, lines out, and the count each
// step tells.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/page/lines.h"
#include "core/steps/html_steps.h"
#include "support/files.h"
#include "support/markup_steps.h"
#include "support/markup_tokens.h"

namespace tarmelin {
namespace {

using Lines = std::vector<std::string>;

struct Case {
  const char* option;
  const char* argument;
  Lines in;
  Lines out;
  std::size_t count;
};

// Each case runs on lines of their own and on lines that are views into one
// buffer of the page, which the steps rewrite where they stand.
void Check(const Case& c) {
  std::string error;
  const std::optional<MarkupStep> step = ParseMarkupStep(c.option, c.argument, error);
  ASSERT_TRUE(step) << error;
  for (const bool viewed : {false, true}) {
    Document doc = viewed ? testing::ViewedDocument(c.in) : Document(c.in);
    const std::size_t n = RunMarkupStep(doc, *step);
    EXPECT_EQ(std::vector<std::string>(doc.begin(), doc.end()), c.out)
        << c.option << " " << c.argument << " on " << testing::EscapeList(c.in)
        << (viewed ? " (viewed)" : "");
    EXPECT_EQ(n, c.count) << c.option << " " << c.argument << " on " << testing::EscapeList(c.in);
  }
}

TEST(HtmlStepsTest, Unwrap) {
  const Case cases[] = {
      {"--unwrap", "span", {"<p><span class=x>a</span> b</p>"}, {"<p>a b</p>"}, 2},
      {"--unwrap", "FONT", {"<font size=2><b>x</b></FONT>"}, {"<b>x</b>"}, 2},
      // nesting: the inner span's end tag is the inner one's
      {"--unwrap",
       "span[class=x]",
       {"<span class=x><span id=k>a</span>b</span>"},
       {"<span id=k>a</span>b"},
       2},
      // an end tag with no open start tag goes, a start tag without an end too
      {"--unwrap", "span", {"a</span>b<span>c"}, {"abc"}, 2},
      {"--unwrap", "o:*", {"<p>x<o:p></o:p></p>"}, {"<p>x</p>"}, 2},
      {"--unwrap", "st1:*", {"<st1:place", "w:st=\"on\">Kyiv</st1:place>"}, {"Kyiv"}, 2},
      // a tag alone on its line leaves no blank line; a blank line that was
      // there stays
      {"--unwrap", "div", {"<div>", "", "text", "</div>", "x"}, {"", "text", "x"}, 2},
      // inside PRE a line left blank stays
      {"--unwrap",
       "span",
       {"<pre>", "<span>", "a</span>", "</pre>"},
       {"<pre>", "", "a", "</pre>"},
       2},
      // text that is not markup is never read as tags
      {"--unwrap",
       "b",
       {"<script>x='<b>'</script><title><b></title><!-- <b> --><b>y</b>"},
       {"<script>x='<b>'</script><title><b></title><!-- <b> -->y"},
       2},
      {"--unwrap", "b", {"<b title='a>b'>x</b>"}, {"x"}, 2},
  };
  for (const Case& c : cases) Check(c);
}

TEST(HtmlStepsTest, DropElement) {
  const Case cases[] = {
      {"--drop-element",
       "xml",
       {"<head><xml>", " <o:DocumentProperties>", " </o:DocumentProperties>", "</xml></head>"},
       {"<head></head>"},
       1},
      {"--drop-element",
       "style",
       {"<style>", "p {color:red}", "</style>", "<p>x</p>"},
       {"<p>x</p>"},
       1},
      {"--drop-element",
       "LINK[rel=File-List]",
       {"<link rel=File-List href=\"a.xml\">", "<link rel=stylesheet href=b.css>"},
       {"<link rel=stylesheet href=b.css>"},
       1},
      {"--drop-element", "div", {"a<div>b<div>c</div>d</div>e"}, {"ae"}, 1},
      // never closed: the start tag alone
      {"--drop-element", "div", {"a<div>b"}, {"ab"}, 1},
      {"--drop-element", "div", {"<div><div>x</div>y"}, {"y"}, 2},
      {"--drop-element", "meta", {"<meta charset=utf-8>x"}, {"x"}, 1},
      {"--drop-element", "p[class]", {"<p>a</p><p class=x>b</p>"}, {"<p>a</p>"}, 1},
  };
  for (const Case& c : cases) Check(c);
}

TEST(HtmlStepsTest, DropAttr) {
  const Case cases[] = {
      {"--drop-attr", "lang", {"<p lang=EN-US class=x>a</p>"}, {"<p class=x>a</p>"}, 1},
      {"--drop-attr", "LANG", {"<p class=x lang=\"ru\">"}, {"<p class=x>"}, 1},
      {"--drop-attr", "x:*", {"<td x:str x:num='3' y=1>"}, {"<td y=1>"}, 2},
      {"--drop-attr", "TD/height", {"<td height=3><tr height=4>"}, {"<td><tr height=4>"}, 1},
      {"--drop-attr",
       "lang=EN-US",
       {"<p lang=EN-US><p lang='ru'><p lang>"},
       {"<p><p lang='ru'><p lang>"},
       1},
      {"--drop-attr", "lang=ru", {"<p lang='ru'>"}, {"<p>"}, 1},
      // a value's slashes are the value's, not a tag's "/"
      {"--drop-attr",
       "xmlns:*=http://schemas.microsoft.com/*",
       {"<html xmlns:m=\"http://schemas.microsoft.com/office/2004/12/omml\" xmlns=x>"},
       {"<html xmlns=x>"},
       1},
      {"--drop-attr",
       "HTML/xmlns:*=urn:*",
       {"<html xmlns:o=\"urn:o\"><p xmlns:o=urn:o>"},
       {"<html><p xmlns:o=urn:o>"},
       1},
      // the blank before it is a line end: the lines join
      {"--drop-attr", "lang", {"<p class=x", "lang=ru>"}, {"<p class=x>"}, 1},
      {"--drop-attr", "lang", {"<p", "lang=ru", "class=x>"}, {"<p", "class=x>"}, 1},
      {"--drop-attr", "lang", {"<p class=\"a\"lang=x>"}, {"<p class=\"a\">"}, 1},
      {"--drop-attr", "class", {"<p   class=x   id=y>"}, {"<p   id=y>"}, 1},
      // a quoted value with a line break and a ">" is one value
      {"--drop-attr", "title", {"<p title='a", "b>c' x>t"}, {"<p x>t"}, 1},
      {"--drop-attr",
       "lang",
       {"<script>x='<p lang=a>'</script>"},
       {"<script>x='<p lang=a>'</script>"},
       0},
  };
  for (const Case& c : cases) Check(c);
}

TEST(HtmlStepsTest, DropClass) {
  const Case cases[] = {
      {"--drop-class",
       "c[0-9]*",
       {"<p class=\"c4 doc-content\">"},
       {"<p class=\"doc-content\">"},
       1},
      {"--drop-class", "c[0-9]*", {"<p class=\"doc c4\">"}, {"<p class=\"doc\">"}, 1},
      {"--drop-class", "c[0-9]*", {"<p class='a c1 c2 b'>"}, {"<p class='a b'>"}, 2},
      {"--drop-class", "c[0-9]*", {"<p class='a c1 c2'>"}, {"<p class='a'>"}, 2},
      {"--drop-class", "Mso*", {"<p class=MsoNormal align=center>"}, {"<p align=center>"}, 1},
      {"--drop-class", "Mso*", {"<p id=a class=\"MsoNormal MsoBody\">"}, {"<p id=a>"}, 2},
      {"--drop-class",
       "SpellE",
       {"<span class=spelle>x</span>"},
       {"<span class=spelle>x</span>"},
       0},
      {"--drop-class", "x", {"<p class=\"a", "x b\">"}, {"<p class=\"a", "b\">"}, 1},
  };
  for (const Case& c : cases) Check(c);
}

TEST(HtmlStepsTest, DropStyle) {
  const Case cases[] = {
      {"--drop-style",
       "mso-*",
       {"<span style='font-size:10.0pt;mso-bidi-font-size:12.0pt;", "font-family:Arial'>x</span>"},
       {"<span style='font-size:10.0pt;font-family:Arial'>x</span>"},
       1},
      {"--drop-style",
       "mso-*",
       {"<p style=\"mso-a:1; color:red\">"},
       {"<p style=\"color:red\">"},
       1},
      {"--drop-style",
       "mso-*",
       {"<p style=\"color:red; mso-a:1\">"},
       {"<p style=\"color:red;\">"},
       1},
      {"--drop-style", "mso-*", {"<p id=k style='mso-a:1;MSO-B:2'>"}, {"<p id=k>"}, 2},
      // quotes, references and parentheses hold their ";" and ":"
      {"--drop-style",
       "mso-*",
       {"<p style=\"font-family:&quot;A;B&quot;;mso-x:url(a;b)\">"},
       {"<p style=\"font-family:&quot;A;B&quot;;\">"},
       1},
      {"--drop-style",
       "mso-*",
       {"<style>", "<!--", " p.MsoNormal { mso-style-parent:\"\"; margin:0 }", "-->", "</style>"},
       {"<style>", "<!--", " p.MsoNormal { margin:0 }", "-->", "</style>"},
       1},
      {"--drop-style",
       "mso-*",
       {"<style>", "p.a", "\t{mso-style-parent:\"\";", "\tmargin:0cm;}", "</style>"},
       {"<style>", "p.a", "\t{margin:0cm;}", "</style>"},
       1},
      // a rule, an @page block and an @media block left with nothing go
      {"--drop-style",
       "mso-*",
       {"<style>", "/* defs */", "span.x", "\t{mso-a:1;", "\tmso-b:2;}", "@page Section1",
        "\t{mso-c:3;}", "@media print { p { mso-d:4 } }", "div.y {color:red}", "</style>"},
       {"<style>", "/* defs */", "div.y {color:red}", "</style>"},
       4},
      {"--drop-style",
       "mso-*",
       {"<style>p {mso-a:1} q {b:2}</style>"},
       {"<style>q {b:2}</style>"},
       1},
      // the last one of a block takes the blanks before it, line ends too
      {"--drop-style",
       "mso-*",
       {"<style>@page S1", "\t{size:1pt;", "\tmso-x:2;}</style>"},
       {"<style>@page S1", "\t{size:1pt;}</style>"},
       1},
      {"--drop-style", "mso-*", {"<p>mso-a:1;</p>"}, {"<p>mso-a:1;</p>"}, 0},
  };
  for (const Case& c : cases) Check(c);
}

TEST(HtmlStepsTest, DropComments) {
  const Lines page = {"<!DOCTYPE html>",
                      "<!--[if gte mso 9]><xml>",
                      "<o:x/></xml><![endif]-->",
                      "<!-- note -->a",
                      "<![if !vml]><img src=a><![endif]>",
                      "<!--[if !mso]><!--><p>b</p><!--<![endif]-->",
                      "<style><!-- p {} --></style>",
                      "<?xml:namespace prefix = o ?>"};
  const Case cases[] = {
      {"--drop-comments",
       "plain",
       page,
       {page[0], page[1], page[2], "a", page[4], page[5], page[6], page[7]},
       1},
      {"--drop-comments",
       "hidden",
       page,
       {page[0], page[3], page[4], page[5], page[6], page[7]},
       1},
      {"--drop-comments",
       "revealed",
       page,
       {page[0], page[1], page[2], page[3], "<img src=a>", "<p>b</p>", page[6], page[7]},
       4},
      {"--drop-comments",
       "all",
       page,
       {page[0], "a", "<img src=a>", "<p>b</p>", page[6], page[7]},
       6},
      {"--drop-comments", "all", {"x<!-- never", "ends"}, {"x"}, 1},
      {"--drop-comments", "plain", {"<pre>", "<!-- a -->", "</pre>"}, {"<pre>", "", "</pre>"}, 1},
  };
  for (const Case& c : cases) Check(c);
}

TEST(HtmlStepsTest, DropEmpty) {
  const Case cases[] = {
      {"--drop-empty", "", {"<p><b><i></i></b>x</p>"}, {"<p>x</p>"}, 2},
      {"--drop-empty",
       "",
       {"<p><b> </b><i>&nbsp;</i><u><!-- --></u></p>"},
       {"<p><b> </b><i>&nbsp;</i><u><!-- --></u></p>"},
       0},
      {"--drop-empty", "", {"<p></p><div></div>"}, {"<p></p><div></div>"}, 0},
      {"--drop-empty",
       "",
       {"<a name=top></a><a id=x></a><a href=y></a><a></a>."},
       {"<a name=top></a><a id=x></a><a href=y></a>."},
       1},
      {"--drop-empty", "", {"<o:p></o:p><span id=k></span>"}, {"<span id=k></span>"}, 1},
      {"--drop-empty", "", {"<span", "style='x'></span>a"}, {"a"}, 1},
      // a line break is whitespace, and whitespace is content
      {"--drop-empty", "", {"<b>", "</b>"}, {"<b>", "</b>"}, 0},
      {"--drop-empty", "", {"<b><i></i>x</b><b><i></b>"}, {"<b>x</b><b><i></b>"}, 1},
      {"--drop-empty", "p", {"<p></p>", "<p class=a></P>", "<p>x</p>"}, {"<p>x</p>"}, 2},
      {"--drop-empty", "p[class=a]", {"<p></p><p class=a></p>"}, {"<p></p>"}, 1},
      {"--drop-empty",
       "",
       {"<textarea>", "<b></b>", "</textarea>"},
       {"<textarea>", "<b></b>", "</textarea>"},
       0},
  };
  for (const Case& c : cases) Check(c);
}

TEST(HtmlStepsTest, JoinSplitTags) {
  const Case cases[] = {
      {"--join-split-tags",
       "",
       {"<p class=x  ", "   lang=ru>text", "more"},
       {"<p class=x lang=ru>text", "more"},
       1},
      // a line break inside a quoted value is the value's: a form field's
      // text would change
      {"--join-split-tags",
       "",
       {"<span", "", "  style='a:b;", "c:d'>"},
       {"<span style='a:b;", "c:d'>"},
       2},
      {"--join-split-tags",
       "",
       {"<input value=\"a,", "b\"", " name=x", ">"},
       {"<input value=\"a,", "b\" name=x >"},
       2},
      // an attribute without a value before the line break
      {"--join-split-tags", "", {"<td nowrap", "  width=3>"}, {"<td nowrap width=3>"}, 1},
      {"--join-split-tags", "", {"a <b>", "c</b>"}, {"a <b>", "c</b>"}, 0},
      {"--join-split-tags", "", {"<!-- a", "b -->"}, {"<!-- a", "b -->"}, 0},
  };
  for (const Case& c : cases) Check(c);
}

// A step passes over a page only where nothing in it can match: whatever
// the case of a name, whichever line a piece of it stands on, however a
// wildcard begins, what matches is found.
TEST(HtmlStepsTest, MatchesInAnyCaseAndOnAnyLine) {
  const Case cases[] = {
      {"--drop-element", "link[rel=Preview]", {"x", "<LINK", "REL=Preview>"}, {"x"}, 1},
      {"--drop-element", "XML", {"<xMl>a</XmL>b"}, {"b"}, 1},
      {"--drop-element",
       "link[rel=Preview]",
       {"<link rel=\"Pre", "view\">"},
       {"<link rel=\"Pre", "view\">"},
       0},
      // only an end tag of the name, at the end of a line
      {"--unwrap", "V:*", {"a</V:shape>", "b"}, {"a", "b"}, 1},
      {"--unwrap", "*:p", {"<O:P>x</o:p>"}, {"x"}, 2},
      {"--drop-class", "SpellE", {"<span", "CLASS=SpellE>"}, {"<span>"}, 1},
      {"--drop-class", "SpellE", {"<span class=spelle>"}, {"<span class=spelle>"}, 0},
      {"--drop-attr", "xmlns:*=uuid:C2*", {"<html", "XMLNS:dt=uuid:C2F41010>"}, {"<html>"}, 1},
      {"--drop-attr", "a\\*b", {"<p a*b=1>"}, {"<p>"}, 1},
      // what is looked for at either end of a line
      {"--drop-class", "aQ", {"<p class=", "aQ>"}, {"<p>"}, 1},
      {"--drop-attr", "z=*aQ", {"<p", "z=aQ>"}, {"<p>"}, 1},
      {"--drop-style", "mso-*", {"<STYLE>", "p{MSO-x:1}", "</STYLE>"}, {"<STYLE>", "</STYLE>"}, 1},
  };
  for (const Case& c : cases) Check(c);
}

TEST(HtmlStepsTest, BadArgumentsAreTold) {
  const struct {
    const char* option;
    const char* argument;
    const char* error;
  } cases[] = {
      {"--unwrap", "", "--unwrap: the selector \"\" names no element"},
      {"--unwrap", "[a=b]", "--unwrap: the selector \"[a=b]\" names no element"},
      {"--drop-element", "p[class",
       "--drop-element: the attribute condition of \"p[class\" has no closing \"]\""},
      {"--drop-empty", "p[]",
       "--drop-empty: the attribute condition of \"p[]\" names no attribute"},
      {"--drop-attr", "", "--drop-attr: \"\" names no attribute"},
      {"--drop-attr", "TD/", "--drop-attr: \"TD/\" names no attribute"},
      {"--drop-attr", "/x", "--drop-attr: \"/x\" names no tag before \"/\""},
      {"--drop-class", "", "--drop-class: the class pattern is empty"},
      {"--drop-style", "", "--drop-style: the property pattern is empty"},
      {"--drop-comments", "some",
       "--drop-comments: \"some\" is not one of plain, hidden, revealed, all"},
      {"--join-split-tags", "x", "--join-split-tags takes no argument"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseMarkupStep(c.option, c.argument, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(HtmlStepsTest, ListsTagsAndAttributes) {
  const Document doc{"<p class=x lang=ru><b>a</b><p class='x'>", "<br/></P><script>'<i>'</script>"};
  EXPECT_EQ(ListMarkupTags(doc), (std::vector<MarkupCount>{{"</B>", 1},
                                                           {"</P>", 1},
                                                           {"</SCRIPT>", 1},
                                                           {"<B>", 1},
                                                           {"<BR>", 1},
                                                           {"<P>", 2},
                                                           {"<SCRIPT>", 1}}));
  EXPECT_EQ(ListMarkupAttributes(doc, true),
            (std::vector<MarkupCount>{{"CLASS=x", 2}, {"LANG=ru", 1}}));
  EXPECT_EQ(ListMarkupAttributes(doc, false),
            (std::vector<MarkupCount>{{"CLASS", 2}, {"LANG", 1}}));
}

// Shapes that make a careless reader or step quadratic or deep, at a size a
// test can afford: each must come out right.
TEST(HtmlStepsTest, PathologicalShapes) {
  const int n = 2000;
  {
    // an unclosed "<" and a letter at every line end: all text
    Lines lines(n, "x <a");
    Document doc(lines);
    EXPECT_EQ(RunUnwrap(doc, {"a"}), 0u);
    EXPECT_EQ(doc.size(), lines.size());
  }
  {
    // a comment that never ends
    Lines lines(n, "text <b>");
    lines.insert(lines.begin(), "<!--");
    Document doc(lines);
    EXPECT_EQ(RunUnwrap(doc, {"b"}), 0u);
    EXPECT_EQ(RunDropComments(doc, {CommentSelection::Plain}), 1u);
    EXPECT_TRUE(doc.empty());
  }
  {
    // one tag with many attributes, many declarations in one style
    std::string tag = "<p";
    std::string style = " style='";
    for (int i = 0; i < n; ++i) {
      tag += " x" + std::to_string(i) + "=" + std::to_string(i);
      style += "mso-a:" + std::to_string(i) + ";color:red;";
    }
    Document doc{tag + style + "'>"};
    EXPECT_EQ(RunDropAttr(doc, {"x*"}), static_cast<std::size_t>(n));
    EXPECT_EQ(RunDropStyle(doc, {"mso-*"}), static_cast<std::size_t>(n));
    std::string want = "<p style='";
    for (int i = 0; i < n; ++i) want += "color:red;";
    EXPECT_EQ(doc[0], want + "'>");
  }
  {
    // hidden conditional comments nested deep: the first "-->" ends the
    // first, the rest are markers
    std::string page;
    for (int i = 0; i < n; ++i) page += "<!--[if gte mso " + std::to_string(i) + "]>";
    page += "x";
    for (int i = 0; i < n; ++i) page += "<![endif]-->";
    Document doc{page};
    EXPECT_EQ(RunDropComments(doc, {CommentSelection::All}), static_cast<std::size_t>(n));
    EXPECT_TRUE(doc.empty());
  }
  {
    // many one-line elements, and empty ones nested deep
    Document doc(Lines(n, "<span class=MsoNormal>a</span>"));
    EXPECT_EQ(RunUnwrap(doc, {"span"}), static_cast<std::size_t>(2 * n));
    EXPECT_EQ(doc, Document(Lines(n, "a")));
    Document deep{std::string(static_cast<std::size_t>(n), 'x')};
    std::string nested;
    for (int i = 0; i < n; ++i) nested += "<b>";
    for (int i = 0; i < n; ++i) nested += "</b>";
    deep.push_back(nested);
    EXPECT_EQ(RunDropEmpty(deep, {}), static_cast<std::size_t>(n));
    EXPECT_EQ(deep.size(), 1u);
  }
}

// --- several steps in one reading ------------------------------------------

std::vector<MarkupStep> StepsOf(const std::vector<std::pair<const char*, const char*>>& list) {
  std::vector<MarkupStep> steps;
  for (const auto& [option, argument] : list) {
    std::string error;
    const std::optional<MarkupStep> step = ParseMarkupStep(option, argument, error);
    EXPECT_TRUE(step) << error;
    if (step) steps.push_back(*step);
  }
  return steps;
}

// The runs of steps from each step on that share a reading.
std::vector<std::size_t> Runs(const std::vector<MarkupStep>& steps) {
  std::vector<std::size_t> runs;
  for (std::size_t i = 0; i < steps.size();) {
    runs.push_back(FusedMarkupSteps(std::span(steps).subspan(i)));
    i += runs.back();
  }
  return runs;
}

TEST(HtmlStepsTest, StepsThatShareAReading) {
  const struct {
    std::vector<std::pair<const char*, const char*>> steps;
    std::vector<std::size_t> runs;
  } cases[] = {
      // names apart by their first bytes, or a name the other does not match
      {{{"--unwrap", "O:*"}, {"--unwrap", "ST?:*"}, {"--unwrap", "SPAN"}, {"--unwrap", "FONT"}},
       {4}},
      // a name both may have: SPAN under S* (in either case)
      {{{"--unwrap", "s*"}, {"--unwrap", "SPAN"}, {"--unwrap", "b"}}, {1, 2}},
      {{{"--unwrap", "span"}, {"--unwrap", "SPAN[class=x]"}}, {1, 1}},
      // tags that change how what follows reads run alone
      {{{"--unwrap", "b"}, {"--unwrap", "p*"}, {"--unwrap", "i"}}, {1, 1, 1}},
      {{{"--unwrap", "t*"}, {"--unwrap", "b"}}, {1, 1}},
      {{{"--drop-comments", "hidden"}, {"--drop-comments", "revealed"}, {"--unwrap", "b"}}, {2, 1}},
      // joined tags and comments: the joins are in tags, the comments outside
      {{{"--join-split-tags", ""}, {"--drop-comments", "hidden"}, {"--drop-comments", "all"}}, {3}},
      {{{"--join-split-tags", ""}, {"--join-split-tags", ""}}, {1, 1}},
      {{{"--drop-comments", "all"}, {"--join-split-tags", ""}}, {1, 1}},
      // comments, then attribute steps, right after them or after
      // --drop-element steps
      {{{"--join-split-tags", ""},
        {"--drop-comments", "hidden"},
        {"--drop-class", "Mso*"},
        {"--drop-empty", ""},
        {"--drop-empty", "p"}},
       {4, 1}},
      {{{"--drop-comments", "hidden"},
        {"--drop-element", "xml"},
        {"--drop-element", "link[rel=File-List]"},
        {"--drop-attr", "lang"},
        {"--unwrap", "span"}},
       {4, 1}},
      {{{"--drop-comments", "hidden"}, {"--drop-element", "xml"}, {"--unwrap", "span"}}, {1, 1, 1}},
      // attributes: one style step at most, no attribute pattern taking class
      // or style
      {{{"--drop-style", "mso-*"},
        {"--drop-class", "Mso*"},
        {"--drop-attr", "lang"},
        {"--drop-attr", "xmlns:*=urn:*"}},
       {4}},
      {{{"--drop-style", "a"}, {"--drop-style", "b"}}, {1, 1}},
      // a bare --drop-empty ends them; one with a selector runs on its own
      {{{"--drop-attr", "lang"}, {"--drop-empty", ""}, {"--drop-attr", "id"}}, {2, 1}},
      {{{"--drop-attr", "lang"}, {"--drop-empty", "p"}}, {1, 1}},
      {{{"--drop-class", "x"}, {"--drop-attr", "c*"}, {"--drop-attr", "lang"}}, {1, 1, 1}},
      {{{"--drop-class", "x"}, {"--drop-attr", "lang"}, {"--drop-attr", "c*"}}, {2, 1}},
      {{{"--drop-attr", "lang"}, {"--drop-attr", "*"}}, {1, 1}},
      {{{"--drop-element", "xml"}, {"--drop-element", "link"}}, {1, 1}},
      // unwraps, and --drop-empty steps after them
      {{{"--unwrap", "span"},
        {"--unwrap", "font"},
        {"--drop-empty", ""},
        {"--drop-empty", "p"},
        {"--drop-empty", "div"}},
       {4, 1}},
      {{{"--unwrap", "b"}, {"--drop-empty", ""}, {"--drop-attr", "id"}}, {2, 1}},
      {{{"--unwrap", "b"}, {"--drop-empty", "p"}}, {1, 1}},
      // a bare --drop-empty, and one of elements it never takes
      {{{"--drop-empty", ""}, {"--drop-empty", "p"}, {"--drop-empty", "div"}}, {2, 1}},
      {{{"--drop-empty", ""}, {"--drop-empty", "b"}}, {1, 1}},
      {{{"--drop-empty", ""}, {"--drop-empty", "A"}}, {1, 1}},
      {{{"--drop-empty", ""}, {"--drop-empty", "p[class]"}}, {1, 1}},
      {{{"--drop-empty", ""}, {"--drop-empty", "d*"}}, {1, 1}},
      {{{"--drop-empty", ""}, {"--drop-empty", "title"}}, {1, 1}},
      {{{"--drop-empty", "p"}, {"--drop-empty", ""}}, {1, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Runs(StepsOf(c.steps)), c.runs) << c.steps[0].second << " " << c.steps[1].second;
}

// The steps in one reading and one by one: the same lines and counts, or,
// where one reading cannot be sure of that, the document as it was.
struct FusedOutcome {
  bool fused = false;
  Lines lines;
  std::vector<std::size_t> counts;
  bool atRest = true;
};

FusedOutcome RunBothWays(const std::vector<MarkupStep>& steps, const Lines& in, bool viewed,
                         FusedOutcome& alone) {
  FusedOutcome fused;
  Document doc = viewed ? testing::ViewedDocument(in) : Document(in);
  fused.counts.assign(steps.size(), 0);
  fused.fused = RunFusedMarkupSteps(doc, steps, fused.counts, &fused.atRest);
  fused.lines.assign(doc.begin(), doc.end());
  Document one = viewed ? testing::ViewedDocument(in) : Document(in);
  const testing::OneByOne run = testing::RunOneByOne(one, steps);
  alone.counts = run.counts;
  alone.atRest = run.atRest;
  alone.lines.assign(one.begin(), one.end());
  return fused;
}

TEST(HtmlStepsTest, OneReadingGivesWhatTheStepsGiveOneByOne) {
  const std::vector<std::vector<std::pair<const char*, const char*>>> groups = {
      {{"--unwrap", "O:*"}, {"--unwrap", "ST?:*"}, {"--unwrap", "SPAN"}, {"--unwrap", "FONT"}},
      {{"--unwrap", "b[id]"}, {"--unwrap", "i"}},
      {{"--drop-comments", "hidden"}, {"--drop-comments", "revealed"}},
      {{"--drop-comments", "plain"}, {"--drop-comments", "all"}},
      {{"--join-split-tags", ""}, {"--drop-comments", "hidden"}, {"--drop-comments", "revealed"}},
      {{"--drop-style", "mso-*"},
       {"--drop-class", "Mso*"},
       {"--drop-class", "c[0-9]*"},
       {"--drop-attr", "lang"},
       {"--drop-attr", "[ovwxm]:*"},
       {"--drop-attr", "xmlns:*=urn:*"},
       {"--drop-attr", "p/align"}},
      {{"--drop-class", "Mso*"},
       {"--drop-attr", "id"},
       {"--drop-style", "mso-*"},
       {"--drop-empty", ""}},
      {{"--drop-empty", ""}, {"--drop-empty", "P"}},
      {{"--unwrap", "O:*"},
       {"--unwrap", "SPAN"},
       {"--unwrap", "FONT"},
       {"--drop-empty", ""},
       {"--drop-empty", "P"}},
      {{"--unwrap", "b[id]"}, {"--unwrap", "st?:*"}, {"--drop-empty", ""}},
      {{"--join-split-tags", ""},
       {"--drop-comments", "hidden"},
       {"--drop-comments", "revealed"},
       {"--drop-element", "xml"},
       {"--drop-element", "LINK[rel=File-List]"},
       {"--drop-style", "mso-*"},
       {"--drop-class", "Mso*"},
       {"--drop-attr", "lang"},
       {"--drop-empty", ""}},
      {{"--drop-comments", "plain"}, {"--drop-attr", "[ovwxm]:*"}, {"--drop-class", "c[0-9]*"}},
  };
  // Pieces of office markup and of what could go wrong around them: a "<"
  // of the text, names right after a quote, quotes and tags across lines.
  const std::vector<std::string> bits = {
      "<span lang=EN-GB>",
      "</span>",
      "<o:p>",
      "</o:p>",
      "<st1:city>",
      "</st1:city>",
      "<font size=2>",
      "</FONT>",
      "<b id=k>",
      "<b>",
      "</b>",
      "<i>",
      "</i>",
      "<p class=\"MsoNormal c1 x\" style=\"mso-a:1;color:red\" align=center>",
      "</p>",
      "<p class='c2'style=\"mso-b:2\">",
      "<html xmlns:o=\"urn:x\" xmlns:v='urn:v'>",
      "<p lang=\"x\"o:y=1 v:z>",
      "<div class=\" Mso\tSpellE \" >",
      "<td style='mso-x:0'>",
      "<!--[if gte mso 9]><xml>x</xml><![endif]-->",
      "<![if !supportLists]>",
      "<![endif]>",
      "<!--[if !mso]><!-->",
      "<!--<![endif]-->",
      "<!-- plain -->",
      "<!",
      "-->",
      "<",
      ">",
      "\"",
      "'",
      "=",
      " ",
      "  ",
      "x",
      "text",
      "<pre>",
      "</pre>",
      "<style>p{mso-y:1;color:red}</style>",
      "<title>",
      "</title>",
      "<span",
      "\nclass=Mso>",
      "<p\nlang=x\n>",
      "&nbsp;",
      "<span class=MsoX></span>",
      "<b id=k></b>",
      "<a name=x></a>",
      "<i style='mso-q:1'>",
      "<span id=k class=Mso>",
      "<p></p>",
      "<b><p></p></b>",
      "<p><i></i></p>",
      "<P><b><o:p></o:p></b></p>",
      "<b><!-- x --></b>",
      "<i><![if !supportLists]></i>",
      "<link rel=File-List href=x>",
      "<xml>w</xml>"};
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  std::size_t fusedRuns = 0;
  for (int round = 0; round < 4000; ++round) {
    Lines in(1);
    for (std::uint32_t k = 1 + next(24); k > 0; --k) {
      const std::string& bit = bits[next(static_cast<std::uint32_t>(bits.size()))];
      for (const char c : bit) {
        if (c == '\n' || next(40) == 0) in.emplace_back();
        if (c != '\n') in.back() += c;
      }
    }
    const auto& group = groups[next(static_cast<std::uint32_t>(groups.size()))];
    const std::vector<MarkupStep> steps = StepsOf(group);
    ASSERT_EQ(FusedMarkupSteps(steps), steps.size());
    for (const bool viewed : {false, true}) {
      FusedOutcome alone;
      const FusedOutcome fused = RunBothWays(steps, in, viewed, alone);
      if (!fused.fused) {
        EXPECT_EQ(fused.lines, in) << testing::EscapeList(in);
        continue;
      }
      ++fusedRuns;
      EXPECT_EQ(fused.lines, alone.lines) << testing::EscapeList(in);
      EXPECT_EQ(fused.counts, alone.counts) << testing::EscapeList(in);
      EXPECT_EQ(fused.atRest, alone.atRest) << testing::EscapeList(in);
    }
  }
  // Most pages are not ones it has to leave.
  EXPECT_GT(fusedRuns, 4000u);
}

TEST(HtmlStepsTest, OneReadingLeavesWhatItCannotBeSureOf) {
  const struct {
    std::vector<std::pair<const char*, const char*>> steps;
    Lines in;
  } cases[] = {
      // "<" and "p>" would read as a tag once <span> went
      {{{"--unwrap", "span"}, {"--unwrap", "b"}}, {"<<span>p>x"}},
      {{{"--drop-comments", "plain"}, {"--drop-comments", "hidden"}}, {"a <<!-- x -->b>"}},
      {{{"--join-split-tags", ""}, {"--drop-comments", "plain"}}, {"<p", "id=1><<!-- x -->b>"}},
      // with lang gone the tag would read as <p o:y=1> no more: "<po:y=1>"
      {{{"--drop-attr", "lang"}, {"--drop-attr", "o:*"}}, {"<p lang=\"x\"o:y=1>"}},
      // a --drop-element between the comments and the attributes finds its
      // element
      {{{"--drop-comments", "plain"}, {"--drop-element", "xml"}, {"--drop-attr", "lang"}},
       {"<xml>x</xml><p lang=x><!-- y -->"}},
  };
  for (const auto& c : cases) {
    const std::vector<MarkupStep> steps = StepsOf(c.steps);
    FusedOutcome alone;
    const FusedOutcome fused = RunBothWays(steps, c.in, true, alone);
    EXPECT_FALSE(fused.fused) << testing::EscapeList(c.in);
    EXPECT_EQ(fused.lines, c.in);
  }
}

// Pages on which the steps of a run that shares one reading once came out
// otherwise than run one by one. The shared reading must give what the steps
// give one by one (lines, counts, whether it ended at rest), or decline and
// leave the page as it was.
TEST(HtmlStepsTest, FusedRunFoundCases) {
  struct FusedCase {
    std::vector<std::pair<const char*, const char*>> steps;
    Lines in;
    Lines out;  // what the steps give one by one
  };
  const FusedCase cases[] = {
      // without lang, "=b" is the value of id, which then goes with it
      {{{"--drop-attr", "lang"}, {"--drop-attr", "id"}}, {"<p id lang=x =b>"}, {"<p>"}},
      {{{"--drop-class", "x"}, {"--drop-attr", "id"}}, {"<p id class=x =b>"}, {"<p>"}},
      {{{"--drop-style", "*"}, {"--drop-attr", "id"}}, {"<p id", "style='a:1'", " =b>"}, {"<p>"}},
      // without id, what followed it joins the unquoted class before it
      {{{"--drop-attr", "id"}, {"--drop-class", "x"}}, {"<p class=x id/>"}, {"<p class=x/>"}},
      {{{"--drop-attr", "id"}, {"--drop-class", "x"}}, {"<p class=x id='1'/ >"}, {"<p class=x/ >"}},
      {{{"--drop-attr", "id"}, {"--drop-class", "x"}}, {"<p class=x id='1'y>"}, {"<p class=xy>"}},
      {{{"--drop-style", "mso-*"}, {"--drop-attr", "p/align"}},
       {"<p align=c style='mso-:'/>"},
       {"<p>"}},
      // the unquoted style then begins with a quote that runs past the tag
      {{{"--drop-style", "m*"}, {"--drop-empty", ""}},
       {"<b style=m:1;\"x></b>", "<i>y</i>\""},
       {"<b style=\"x></b>", "<i>y</i>\""}},
      // a control byte is a name of its own, but its line counts as blank
      {{{"--drop-attr", "[ovwxm]:*"}, {"--drop-attr", "lang"}},
       {"<O", "\x01", "M: lang", ">"},
       {"<O", ">"}},
  };
  for (const FusedCase& c : cases) {
    std::vector<MarkupStep> steps;
    std::string names;
    for (const auto& [option, argument] : c.steps) {
      std::string error;
      const std::optional<MarkupStep> step = ParseMarkupStep(option, argument, error);
      ASSERT_TRUE(step) << error;
      steps.push_back(*step);
      names += std::string(option) + " " + argument + "; ";
    }
    Document oneByOne(c.in);
    const testing::OneByOne want = testing::RunOneByOne(oneByOne, steps);
    EXPECT_EQ(oneByOne, Document(c.out)) << names;
    for (const bool viewed : {false, true}) {
      Document doc = viewed ? testing::ViewedDocument(c.in) : Document(c.in);
      std::vector<std::size_t> counts(steps.size(), 0);
      bool atRest = false;
      const std::string what = names + testing::EscapeList(c.in) + (viewed ? " (viewed)" : "");
      if (RunFusedMarkupSteps(doc, steps, counts, &atRest)) {
        EXPECT_EQ(doc, oneByOne) << what;
        EXPECT_EQ(counts, want.counts) << what;
        EXPECT_EQ(atRest, want.atRest) << what;
      } else {
        EXPECT_EQ(doc, Document(c.in)) << what;
      }
    }
  }
}

}  // namespace
}  // namespace tarmelin
