/*
 * Checks how recipe text becomes cleaning steps, from the splitting of one line into words up to
 * the reading of a whole file. The parser is held against the command line: recipe text and the
 * same options must give equal results. The refusals are checked by their exact message, so a
 * change of wording in the program has to be made here too. The cases sit in tables whose loops go
 * on after a failed case, and each message names the input that broke.
 */
#include "core/steps/recipe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "support/files.h"

namespace tarmelin::cli {
namespace {

using testing::TempDir;
using testing::WriteBytes;
using Words = std::vector<std::string>;

TEST(SplitWords, SplitsLikeAShell) {
  struct Case {
    std::string line;
    // An empty word is not the same as no word: a blank line gives an empty list, while '' gives
    // one word of length zero. A step such as --replace "<b>" '' needs that difference, or its
    // second argument would be missing.
    Words words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"# a comment", {}},
      {"  --empty-pairs  ", {"--empty-pairs"}},
      {"--delete </FONT>", {"--delete", "</FONT>"}},
      {"--delete\t'<FONT*'", {"--delete", "<FONT*"}},
      {R"(--replace "<b>" "<strong>")", {"--replace", "<b>", "<strong>"}},
      {R"(--replace "<b>" '')", {"--replace", "<b>", ""}},
      {R"(--replace "" "")", {"--replace", "", ""}},
      // quotes join with what stands next to them
      {R"(--replace a'b c'"d e" x)", {"--replace", "ab cd e", "x"}},
      // inside '...' every byte as it is; inside "..." only \" \\ \$ \` escape
      {R"('a\"b' "c\"d\\e\$f\`g\h")", {R"(a\"b)", R"(c"d\e$f`g\h)"}},
      // outside quotes a backslash takes the next byte literally
      {R"(<B\ CLASS=x> \'\"\#\\)", {"<B CLASS=x>", R"('"#\)"}},
      // a word starting with # begins a comment; a # inside a word does not
      {"--delete <B> # bold", {"--delete", "<B>"}},
      {"--delete <B>#x '#y' \\#z", {"--delete", "<B>#x", "#y", "#z"}},
      {"--delete '<B>'# x", {"--delete", "<B>#", "x"}},
      // bytes above 0x7F pass through
      {"--replace \xcd\xee\xe2\xee\xf1\xf2\xe8 \"\xd1\xf2\xe0\xf0\xee\xe5\"",
       {"--replace", "\xcd\xee\xe2\xee\xf1\xf2\xe8", "\xd1\xf2\xe0\xf0\xee\xe5"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitWords(c.line), c.words) << c.line;
}

TEST(SplitWords, RefusesUnclosedQuotesAndATrailingBackslash) {
  // The third case stays open because \" inside double quotes is a literal quote and closes
  // nothing. In the fourth the apostrophe of "it's" is plain text, so the quote left open is the
  // one before x.
  const std::pair<std::string, std::string> cases[] = {
      {"--delete '<B>", "unclosed ' quote"},
      {R"(--replace "a b)", "unclosed \" quote"},
      {R"(--replace "a\" b)", "unclosed \" quote"},
      {R"(--delete "it's")"
       " 'x",
       "unclosed ' quote"},
      {"--delete <B>\\", "the line ends in a backslash"},
  };
  for (const auto& [line, message] : cases) {
    try {
      SplitWords(line);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining lines are still tried.
      ADD_FAILURE() << line;
    } catch (const RecipeError& e) {
      EXPECT_EQ(e.what(), message) << line;
    }
  }
}

// The steps the same options give on the command line.
Recipe FromCommandLine(const Words& options) {
  // The words go in already split, as a shell would hand them over, so the expected side does not
  // depend on SplitWords.
  Words args = {"clean"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("page.htm");
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  const ParseOutcome parsed = ParseCommandLine(args, in, out, err);
  // An ASSERT cannot stand here, since it returns without a value and this function gives back a
  // Recipe. After a failure the caller's comparison therefore still runs, and the text from err
  // tells why the options were refused.
  EXPECT_FALSE(parsed.exitCode) << err.str();
  // Filled by position: the steps first, then paragraphToBreak. A reordering of Recipe's members
  // has to be followed here.
  return {parsed.commandLine.clean.steps, parsed.commandLine.clean.paragraphToBreak};
}

TEST(ParseRecipe, GivesTheStepsOfTheSameOptions) {
  struct Case {
    std::string text;
    Words options;
  };
  // The two sides may be spelled differently as long as they mean the same. KOI8-R must equal
  // koi8-r, CP1251 must equal windows-1251, and a bare --to-utf8 must equal --to-utf8=auto.
  const Case cases[] = {
      {"", {}},
      {"# nothing but comments\n\n   \n\t# indented\n", {}},
      {"--br\n--delete '<FONT*'\n--delete </FONT>\n--empty-pairs\n"
       "--replace \"<b>\" \"<strong>\"\n--full-tag <B> </B> <STRONG> </STRONG>\n",
       {"--br", "--delete", "<FONT*", "--delete", "</FONT>", "--empty-pairs", "--replace", "<b>",
        "<strong>", "--full-tag", "<B>", "</B>", "<STRONG>", "</STRONG>"}},
      // the leading -- may go; --delete=PATTERN as on the command line; CR LF
      {"delete <I>\r\n--delete=</I>\r\nempty-pairs\r\nreplace x ''\r\nbr",
       {"--delete", "<I>", "--delete", "</I>", "--empty-pairs", "--replace", "x", "", "--br"}},
      // consecutive --delete lines are one selection, comments between them too
      {"--delete <A1>\n# and\n\n--delete <A2>\n--empty-pairs\n--delete <A3>\n",
       {"--delete", "<A1>", "--delete", "<A2>", "--empty-pairs", "--delete", "<A3>"}},
      // a pattern's own backslash survives '...' quoting
      {R"(--delete '<B\*>')", {"--delete", R"(<B\*>)"}},
      {"--full-tag '<span class=x>' </span> '' ''",
       {"--full-tag", "<span class=x>", "</span>", "", ""}},
      // the conversions' words, left out, in either order, --declare after the
      // step (the page named after them stays a page)
      {"--to-utf8\n--from-utf8 KOI8-R\n", {"--to-utf8", "--from-utf8", "koi8-r"}},
      {"--to-utf8 auto --declare", {"--to-utf8", "--declare"}},
      {"to-utf8 declare CP1251", {"--to-utf8", "windows-1251", "declare"}},
      {"--to-utf8 windows-1251 declare\n--to-utf8",
       {"--to-utf8", "cp1251", "--declare", "--to-utf8=auto"}},
      // the markup steps, with and without their optional word
      {"--unwrap span\ndrop-element 'p[class=x*]'\n--drop-attr=lang\n--drop-class 'Mso*'\n"
       "--drop-style mso-*\n--drop-comments hidden\n--drop-empty\n--drop-empty 'a[name]'\n"
       "--join-split-tags\n",
       {"--unwrap", "span", "--drop-element", "p[class=x*]", "--drop-attr", "lang", "--drop-class",
        "Mso*", "--drop-style", "mso-*", "--drop-comments", "hidden", "--drop-empty",
        "--drop-empty=a[name]", "--join-split-tags"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseRecipe(c.text, "r.recipe"), FromCommandLine(c.options)) << c.text;
  }
}

TEST(ParseRecipe, NamesTheFileAndTheLineOfAFault) {
  // The tail of the unknown step message, with the bracket that the cases open before it. A step
  // added to the program's list, or moved in it, must be changed here in the same place.
  const std::string known =
      "--delete, --new-selection, --empty-pairs, --replace, --full-tag, --to-utf8, --from-utf8, "
      "--unwrap, --drop-element, --drop-attr, --drop-class, --drop-style, --drop-comments, "
      "--drop-empty, --join-split-tags, --br and --keep-blank)";
  const std::pair<std::string, std::string> cases[] = {
      {"--delete <B>\n--frob\n", "r.recipe:2: unknown step '--frob' (a recipe holds " + known},
      {"# steps\n\n--save\n", "r.recipe:3: unknown step '--save' (a recipe holds " + known},
      {"-o x\n", "r.recipe:1: unknown step '-o' (a recipe holds " + known},
      {"--empty-pairs\r\n--replace \" \t\" x\r\n",
       "r.recipe:2: --replace: the text to find is blank"},
      {"--full-tag '' </B> a b", "r.recipe:1: --full-tag: the start tag is blank"},
      {"\n--full-tag <B> ' ' a b", "r.recipe:2: --full-tag: the end tag is blank"},
      {"--delete\n", "r.recipe:1: --delete needs 1 argument (PATTERN), 0 given"},
      {"--delete <B> <I>\n", "r.recipe:1: --delete takes 1 argument (PATTERN), 2 given"},
      {"--replace <b>", "r.recipe:1: --replace needs 2 arguments (FIND REPL), 1 given"},
      {"\n\n\n--full-tag <B> </B> <I>",
       "r.recipe:4: --full-tag needs 4 arguments (START END NEW_START NEW_END), 3 given"},
      {"--empty-pairs now", "r.recipe:1: --empty-pairs takes no argument, 1 given"},
      {"--br=yes", "r.recipe:1: --br takes no argument, 1 given"},
      {"--drop-comments some",
       "r.recipe:1: --drop-comments: \"some\" is not one of plain, hidden, revealed, all"},
      {"--drop-comments", "r.recipe:1: --drop-comments needs 1 argument (KIND), 0 given"},
      {"--drop-empty a b", "r.recipe:1: --drop-empty takes at most 1 argument ([SEL]), 2 given"},
      {"--join-split-tags x", "r.recipe:1: --join-split-tags takes no argument, 1 given"},
      {"--unwrap ''", "r.recipe:1: --unwrap: the selector \"\" names no element"},
      {"--drop-class ''", "r.recipe:1: --drop-class: the class pattern is empty"},
      {"--delete <B>\n--delete '<I>\n--delete <U>'\n", "r.recipe:2: unclosed ' quote"},
      {"--to-utf8 latin2",
       "r.recipe:1: --to-utf8: unknown code page 'latin2' (known: auto, utf-8, windows-1251 "
       "(cp1251), koi8-r, cp866 (ibm866), iso-8859-5, windows-1252 (cp1252, latin1))"},
      {"--to-utf8 cp1251 koi8-r",
       "r.recipe:1: --to-utf8: one code page and 'declare' at most, 'koi8-r' is one too many"},
      {"--to-utf8 auto declare declare",
       "r.recipe:1: --to-utf8 takes at most 2 arguments ([FROM] [declare]), 3 given"},
      {"--from-utf8", "r.recipe:1: --from-utf8 needs 1 argument (TO), 0 given"},
      {"--from-utf8 auto",
       "r.recipe:1: --from-utf8: unknown code page 'auto' (known: utf-8, windows-1251 (cp1251), "
       "koi8-r, cp866 (ibm866), iso-8859-5, windows-1252 (cp1252, latin1))"},
  };
  for (const auto& [text, message] : cases) {
    try {
      // The name serves the message alone; no file called r.recipe is made.
      ParseRecipe(text, "r.recipe");
      ADD_FAILURE() << text;
    } catch (const RecipeError& e) {
      EXPECT_EQ(e.what(), message) << text;
    }
  }
}

TEST(ReadRecipe, ReadsTheFileOrNamesItWithTheSystemsReason) {
  TempDir dir;
  WriteBytes(dir / "good.recipe", "--empty-pairs\n--delete <B>\n");
  // The steps must come in the order of the lines. DeleteStep holds a list of patterns, here with
  // a single one.
  EXPECT_EQ(ReadRecipe(dir / "good.recipe").steps,
            (std::vector<Step>{EmptyPairsStep{}, DeleteStep{{"<B>"}}}));
  // The reasons are the system's own error texts in English. A directory gets such a reason as
  // well, not the "not a regular file" that a device or a FIFO gets.
  const std::pair<std::string, std::string> cases[] = {
      {dir / "missing.recipe", dir / "missing.recipe: No such file or directory"},
      {dir.path(), dir.path() + ": Is a directory"},
  };
  for (const auto& [name, message] : cases) {
    try {
      ReadRecipe(name);
      ADD_FAILURE() << name;
    } catch (const RecipeError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(ReadRecipe, TakesOnlyASmallRegularFile) {
  // /dev/zero never ends and a FIFO may never be written: either would hold
  // the run or fill the memory before a page is read.
  TempDir dir;
  // Nobody opens the writing end, so a plain blocking open would hang the test here instead of
  // failing it. The ASSERT matters because without the FIFO the case below would meet a missing
  // file and another message.
  ASSERT_EQ(::mkfifo((dir / "fifo.recipe").c_str(), 0600), 0);
  std::string big(kMaxRecipeBytes - 1, '#');  // one comment line of 1 MiB
  big += "\n";
  // The limit plus the 14 bytes of the step line, so this file is just too large.
  WriteBytes(dir / "largest.recipe", big + "--empty-pairs\n");
  WriteBytes(dir / "limit.recipe", big);
  // A file of exactly kMaxRecipeBytes is still accepted: the limit itself is allowed. Its single
  // comment line gives no steps.
  EXPECT_TRUE(ReadRecipe(dir / "limit.recipe").steps.empty());
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/zero", "/dev/zero: not a regular file"},
      {dir / "fifo.recipe", dir / "fifo.recipe: not a regular file"},
      {dir / "largest.recipe",
       dir / "largest.recipe: larger than 1 MiB; a recipe holds steps, not pages"},
  };
  for (const auto& [name, message] : cases) {
    try {
      ReadRecipe(name);
      ADD_FAILURE() << name;
    } catch (const RecipeError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(ParseRecipe, ABlankDeletePatternIsAFault) {
  try {
    ParseRecipe("--empty-pairs\n--delete ''\n", "r.recipe");
    ADD_FAILURE() << "a blank pattern was taken";
  } catch (const RecipeError& e) {
    // Both sides are C strings here, so EXPECT_EQ would compare their addresses. The tables above
    // can use it because their messages are std::string.
    EXPECT_STREQ(e.what(), "r.recipe:2: --delete: the pattern is blank");
  }
}

}  // namespace
}  // namespace tarmelin::cli
