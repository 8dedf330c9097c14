/*
 * Drives the whole command-line program in process: string streams stand in for the three standard
 * streams, so exit code, output and messages can be compared byte by byte. Most checks go through
 * RunMain, which calls Main; those that only need to know how arguments were understood go through
 * Parse and look at the resulting options. Pages, recipes and name lists are written to a TempDir,
 * the program is run on them, and the files are read back or the folder listed to see what
 * changed. The tests share no data, but one of them changes the working folder of the process for
 * a moment and has to put it back.
 */
#include "cli/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "support/files.h"

namespace tarmelin::cli {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The two streams are kept apart so that a test can demand that one of them stays empty while the
// other holds the text.
struct Result {
  int code;
  std::string out;
  std::string err;
};

// Runs the program with `input` as its standard input.
Result RunMain(const Args& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  // Called without a ProgressSetup; the test of the progress bar calls Main itself to pass one.
  const int code = Main(args, in, out, err);
  return {code, out.str(), err.str()};
}

// Stops after the arguments are understood, so page names such as "p" need not exist. The input
// matters only where "-" makes the parser read a list of names. Messages are dropped here; a test
// that checks them uses RunMain. Callers check that exitCode is unset before they look at
// commandLine.
ParseOutcome Parse(const Args& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  return ParseCommandLine(args, in, out, err);
}

// The rows cover a missing command, page or value, unknown options, blank texts to find, targets
// that exclude each other, and bad job counts. One "-o" file cannot hold two pages, hence the row
// with p1 and p2. /dev/zero never ends, so a recipe has to be refused by its kind of file before
// it is read to the end; /dev/null would end at once but is no regular file either.
TEST(ParseCommandLine, RefusesBadUsageWithExitCode2) {
  const Args cases[] = {
      {},
      {"frob", "p"},
      {"tags"},
      {"clean"},
      {"clean", "--br"},
      {"tags", "--bogus", "p"},
      {"clean", "-x", "p"},
      {"clean", "p", "--delete"},
      {"clean", "--replace", "a"},
      {"clean", "--full-tag", "<B>", "</B>", "<I>"},
      {"clean", "--replace", "", "x", "p"},
      {"clean", "--replace", " \t", "x", "p"},
      {"clean", "--full-tag", " ", "</B>", "a", "b", "p"},
      {"clean", "--full-tag", "<B>", "", "a", "b", "p"},
      {"clean", "-o", "out.htm", "p1", "p2"},
      {"clean", "-o", "out.htm", "--save", "p"},
      {"clean", "--save", "-j", "0", "p"},
      {"clean", "--save", "-j", "many", "p"},
      {"clean", "--diff", "-o", "out.htm", "p"},
      {"clean", "--save", "--diff", "p"},
      {"clean", "--recipe"},
      {"clean", "--recipe", "/nonexistent/site.recipe", "p"},
      // a pattern that can match no entry would make the step a silent no-op
      {"clean", "--delete", "", "p"},
      {"clean", "--delete", " \t", "p"},
      {"clean", "--delete", "<B>", "--delete", "", "p"},
      // a recipe is a small regular file
      {"clean", "--recipe", "/dev/zero", "p"},
      {"clean", "--recipe", "/dev/null", "p"},
  };
  for (const Args& args : cases) {
    const Result r = RunMain(args);
    std::string line;
    // Brackets make empty and blank arguments visible in a failure: the row with an empty pattern
    // shows as " [clean] [--delete] [] [p]".
    for (const std::string& a : args) line += " [" + a + "]";
    EXPECT_EQ(r.code, kExitUsage) << line;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << line << "\n" << r.err;
  }
}

// A request for help wins over what would otherwise be bad usage: "clean --delete x -h" names no
// page, yet it ends with kExitOk and leaves stderr empty.
TEST(ParseCommandLine, HelpAndVersionGoToStandardOutput) {
  for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"tags", "--help"},
                           Args{"clean", "--help"}, Args{"clean", "--delete", "x", "-h"}}) {
    const Result r = RunMain(args);
    EXPECT_EQ(r.code, kExitOk);
    EXPECT_NE(r.out.find("Usage: tarmelin-cli"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  for (const Args& args : {Args{"--version"}, Args{"tags", "--version"}}) {
    const Result r = RunMain(args);
    EXPECT_EQ(r.code, kExitOk);
    // TARMELIN_VERSION is joined to its neighbours as adjacent string literals, so the macro has
    // to expand to a quoted string.
    EXPECT_EQ(r.out, "tarmelin-cli " TARMELIN_VERSION "\n");
  }
}

// Each step works on what the one before it left, so swapping two options may change the result
// and the parser has to keep their order.
TEST(ParseCommandLine, KeepsStepsInCommandLineOrder) {
  const ParseOutcome a = Parse({"clean", "--replace", "a", "b", "--delete", "<B>", "p"});
  const ParseOutcome b = Parse({"clean", "--delete", "<B>", "--replace", "a", "b", "p"});
  // An exitCode that is set means the run is already over, so the test stops here instead of
  // comparing steps that were never filled in.
  ASSERT_FALSE(a.exitCode);
  ASSERT_FALSE(b.exitCode);
  EXPECT_EQ(a.commandLine.clean.steps,
            (std::vector<Step>{ReplaceStep{"a", "b"}, DeleteStep{{"<B>"}}}));
  EXPECT_EQ(b.commandLine.clean.steps,
            (std::vector<Step>{DeleteStep{{"<B>"}}, ReplaceStep{"a", "b"}}));

  // options between two --delete do not split their selection; a step does
  const ParseOutcome c =
      Parse({"clean", "--delete=<FONT*", "--br", "p", "--delete", "</FONT>", "--empty-pairs",
             "--full-tag", "<B>", "</B>", "", "", "--delete", "<I>", "--replace", "x", "", "q"});
  ASSERT_FALSE(c.exitCode);
  const CleanOptions& clean = c.commandLine.clean;
  // "<FONT*" and "</FONT>" share one DeleteStep because only --br and a page stand between them,
  // while "<I>" starts a new one after --empty-pairs and --full-tag. The replacement texts may be
  // empty, as in ReplaceStep{"x", ""}; only the text to find must not be blank.
  EXPECT_EQ(clean.steps, (std::vector<Step>{DeleteStep{{"<FONT*", "</FONT>"}}, EmptyPairsStep{},
                                            FullTagStep{"<B>", "</B>", "", ""}, DeleteStep{{"<I>"}},
                                            ReplaceStep{"x", ""}}));
  // --br shows up as a flag and not as an entry in steps, so its place among the other options
  // leaves no trace.
  EXPECT_TRUE(clean.paragraphToBreak);
  EXPECT_EQ(clean.pages, (Args{"p", "q"}));
  EXPECT_EQ(clean.output, Output::Stdout);
}

// After "--" even "-x" and "--save" are page names, and a name that is not valid UTF-8 or holds a
// line break arrives byte for byte. The --save before the "--" is the one that sets the output.
TEST(ParseCommandLine, PassesPageNamesThroughAsBytes) {
  const Args names = {"-x",         "with space", "\xf1\xf2\xf0\xe0\xed\xe8\xf6\xe0.htm",
                      "two\nlines", "tags",       "--save"};
  Args args = {"clean", "-j", "3", "--save", "--"};
  args.insert(args.end(), names.begin(), names.end());
  const ParseOutcome parsed = Parse(args);
  ASSERT_FALSE(parsed.exitCode);
  EXPECT_EQ(parsed.commandLine.command, Command::Clean);
  EXPECT_EQ(parsed.commandLine.clean.pages, names);
  EXPECT_EQ(parsed.commandLine.clean.output, Output::Save);
  EXPECT_EQ(parsed.commandLine.clean.jobs, 3u);

  // Once the command is chosen, a later word that equals a command's name is an ordinary page, so
  // "clean" here is a page for tags.
  const ParseOutcome tags = Parse({"tags", "-z", "--counts", "clean"});
  ASSERT_FALSE(tags.exitCode);
  EXPECT_EQ(tags.commandLine.command, Command::Tags);
  EXPECT_TRUE(tags.commandLine.tags.counts);
  EXPECT_TRUE(tags.commandLine.tags.nulTerminated);
  EXPECT_EQ(tags.commandLine.tags.pages, Args{"clean"});
}

// Tags are counted without regard to case and printed in capitals: <b> and <B> in a.htm make 2,
// the <B> in b.htm makes 3. A tab inside a tag is printed as "\t", which keeps it apart from the
// tab after the count. The <HTML> of b.htm is not part of the listing.
TEST(RunTags, ListsTheUnionOfThePagesWithSummedCounts) {
  TempDir dir;
  WriteBytes(dir / "a.htm", "<u>1</U>\r\n<b>2</b><B>\r\n");
  WriteBytes(dir / "b.htm", "<HTML><B>3\r\n<td\tclass=x>\r\n");
  const Result r = RunMain({"tags", "--counts", dir / "a.htm", dir / "b.htm"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // the most frequent first, ties in byte order as printed
  EXPECT_EQ(r.out, "3\t<B>\n1\t</B>\n1\t</U>\n1\t<TD\\tCLASS=X>\n1\t<U>\n");
  EXPECT_EQ(r.err, "");
}

// The missing page and the folder come before the good page, so the <I> in the output shows that
// the run went on after both failures. The exit code still reports them.
TEST(RunTags, AnUnreadablePageFailsTheRunButNotTheOthers) {
  TempDir dir;
  WriteBytes(dir / "a.htm", "<I>\r\n");
  const Result r = RunMain({"tags", dir / "missing.htm", dir.path(), dir / "a.htm"});
  EXPECT_EQ(r.code, kExitIoError);
  EXPECT_EQ(r.out, "<I>\n");
  EXPECT_NE(r.err.find(dir / "missing.htm" + ": No such file or directory\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(dir.path() + ": Is a directory\n"), std::string::npos) << r.err;
}

// Lines end at CR LF here. In a.htm the empty line and the line of two blanks are dropped, and the
// last line, which had no end, gets a CR LF. The empty first line of b.htm goes too, and its text
// follows directly on that of a.htm.
TEST(RunClean, WritesEachPageToStandardOutputInTurn) {
  TempDir dir;
  WriteBytes(dir / "a.htm", "<B>a</B>\n\r\n\r\n  \r\nx<b></b>");
  WriteBytes(dir / "b.htm", "\r\n<I>b</I>\r\n");
  const Result r = RunMain({"clean", "--empty-pairs", dir / "a.htm", dir / "b.htm"});
  EXPECT_EQ(r.code, kExitOk);
  // the lone LF is part of the first line; the emptied pair leaves "x"
  EXPECT_EQ(r.out, "<B>a</B>\n\r\nx\r\n<I>b</I>\r\n");
  // quiet unless asked: -v tells what each page's steps counted
  EXPECT_EQ(r.err, "");
  const Result verbose = RunMain({"clean", "-v", "--empty-pairs", dir / "a.htm", dir / "b.htm"});
  EXPECT_EQ(verbose.out, r.out);
  EXPECT_EQ(verbose.err, dir / "a.htm" + ": 1 empty pairs removed\n" + dir / "b.htm" +
                             ": 0 empty pairs removed\n");
}

// -v gives one line a step for each page, whatever the target, even one a
// page would otherwise be streamed to.
TEST(RunClean, VerboseTellsWhatEveryStepDid) {
  TempDir dir;
  WriteBytes(dir / "a.htm", "<FONT SIZE=2><B></B>x</FONT>\r\n<font face=v>y</font><i>\r\n");
  // Without --new-selection the two --delete options would join into one step and report one line.
  // The page gives each step its number: two opening FONT tags, two closing ones, one <B></B>, one
  // <i>, and no <zz> at all, which still earns a line with 0.
  const Args steps = {
      "--delete", "<FONT*", "--new-selection", "--delete", "</FONT>", "--empty-pairs", "--replace",
      "<i>",      "<em>",   "--full-tag",      "<zz>",     "</zz>",   "<y>",           "</y>"};
  const std::string page = dir / "a.htm";
  const std::string expected = page + ": 2 tags deleted\n" + page + ": 2 tags deleted\n" + page +
                               ": 1 empty pairs removed\n" + page + ": 1 replacements made\n" +
                               page + ": 0 full tags replaced\n";
  Args toOut = {"clean", "-v"};
  toOut.insert(toOut.end(), steps.begin(), steps.end());
  toOut.push_back(page);
  const Result out = RunMain(toOut);
  EXPECT_EQ(out.code, kExitOk) << out.err;
  EXPECT_EQ(out.out, "x\r\ny<em>\r\n");
  EXPECT_EQ(out.err, expected);
  // A recipe keeps its selections apart the same way.
  WriteBytes(dir / "fonts.recipe", "--delete '<FONT*'\n--new-selection\n--delete '</FONT>'\n");
  // The quotes in the recipe belong to its syntax and not to the patterns, so the counts are the
  // same 2 and 2 as with plain arguments.
  const Result recipe = RunMain({"clean", "-v", "--recipe", dir / "fonts.recipe", page});
  EXPECT_EQ(recipe.err, page + ": 2 tags deleted\n" + page + ": 2 tags deleted\n");

  // One run of --delete to an output folder streams the page unless -v
  // wants the counts; the bytes are the same either way.
  for (const bool verbose : {false, true}) {
    // Each round writes to a folder of its own, "q" or "v", so the second check cannot pass on the
    // file the first round left.
    Args tree = {"clean", "--delete", "<FONT*", "--output-dir", dir / (verbose ? "v" : "q"), page};
    // Inserted right behind the command, which has to stay the first argument.
    if (verbose) tree.insert(tree.begin() + 1, "-v");
    const Result r = RunMain(tree);
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.err, verbose ? page + ": 2 tags deleted\n" : "");
    // The page's name begins with "/", so the folder and the name join without another slash. Only
    // the opening FONT tags are gone: the closing ones do not match "<FONT*".
    EXPECT_EQ(ReadBytes(dir / (verbose ? "v" : "q") + page), "<B></B>x</FONT>\r\ny</font><i>\r\n");
  }
}

// The output file must not be created before the page has been read, or a failed run would leave
// an empty out.htm behind.
TEST(RunClean, WritesNothingForAPageThatCannotBeRead) {
  TempDir dir;
  const Result r = RunMain({"clean", "-o", dir / "out.htm", dir / "missing.htm"});
  EXPECT_EQ(r.code, kExitIoError);
  EXPECT_FALSE(Exists(dir / "out.htm"));
  EXPECT_EQ(dir.Names(), Args{});

  WriteBytes(dir / "a.htm", "<B>x\r\n\r\n");
  // The missing page comes first and must not stop the next one from being saved. Even without
  // steps a.htm changes, because its empty line is dropped, and so it gets a backup.
  const Result save = RunMain({"clean", "--save", dir / "missing.htm", dir / "a.htm"});
  EXPECT_EQ(save.code, kExitIoError);
  EXPECT_EQ(dir.Names(), (Args{"a.htm", "a.htm_bak"}));
}

// link.htm is another name for the same file, so comparing the names as text would not be enough
// to notice the clash.
TEST(RunClean, RefusesToWriteTheResultOverThePageItself) {
  TempDir dir;
  WriteBytes(dir / "p.htm", "<B>x</B>\r\n");
  fs::create_symlink(dir / "p.htm", dir / "link.htm");
  for (const std::string& out : {dir / "p.htm", dir / "link.htm"}) {
    const Result r = RunMain({"clean", "--delete", "<B>", "-o", out, dir / "p.htm"});
    EXPECT_EQ(r.code, kExitUsage) << out;
    EXPECT_NE(r.err.find("--save"), std::string::npos) << r.err;
    // The refusal has to come before the output is opened for writing, since opening it with
    // truncation would already have emptied the page.
    EXPECT_EQ(ReadBytes(dir / "p.htm"), "<B>x</B>\r\n");
  }
}

// Saving several pages at once gives what saving them one by one gives, also
// when one file is named twice and the steps do not settle after one run.
TEST(RunClean, SavingInParallelMatchesSavingInTurn) {
  TempDir one;
  TempDir many;
  Args pages = {"p0.htm", "p1.htm", "p2.htm", "p3.htm", "p4.htm", "p5.htm"};
  // Both folders start with the same files, and each link points into its own folder, so the two
  // runs cannot touch each other's pages.
  for (TempDir* dir : {&one, &many}) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      WriteBytes(*dir / pages[i], "<FONT SIZE=2>a" + std::to_string(i) + "</FONT>\r\n\r\n<B></B>");
    }
    std::filesystem::create_symlink(*dir / "p0.htm", *dir / "link.htm");
  }
  // p2.htm is named three times in all, and p0.htm is reached three times, once through the link.
  // Replacing "a" by "aa" doubles the text on each run, so the result tells how many runs really
  // counted.
  auto run = [&](const TempDir& dir, const std::string& jobs) {
    // the names of one file come first, where workers would take them at once
    Args args = {
        "clean",    "--save", "-j",           jobs,           "--replace",      "a",           "aa",
        "--delete", "<font*", dir / "p2.htm", dir / "p0.htm", dir / "link.htm", dir / "p2.htm"};
    for (const std::string& p : pages) args.push_back(dir / p);
    return RunMain(args);
  };
  const Result inTurn = run(one, "1");
  const Result atOnce = run(many, "4");
  EXPECT_EQ(inTurn.code, kExitOk) << inTurn.err;
  EXPECT_EQ(atOnce.code, kExitOk) << atOnce.err;
  // Three runs in turn make 1, 2, 4 and then 8 letters, while p1.htm, named once, has 2. If two
  // workers read p2.htm at the same moment, one doubling would be lost and fewer than 8 would
  // remain. The serial result is pinned down first, since the parallel one is then only compared
  // with it.
  ASSERT_EQ(ReadBytes(one / "p2.htm"), "aaaaaaaa2</FONT>\r\n<B></B>\r\n");
  ASSERT_EQ(ReadBytes(one / "p0.htm"), "aaaaaaaa0</FONT>\r\n<B></B>\r\n");
  ASSERT_EQ(ReadBytes(one / "p1.htm"), "aa1</FONT>\r\n<B></B>\r\n");
  // Equal name lists also mean the same backups and no leftover files; the loop below then
  // compares the contents, backups included.
  EXPECT_EQ(many.Names(), one.Names());
  for (const std::string& name : one.Names()) {
    EXPECT_EQ(ReadBytes(many / name), ReadBytes(one / name)) << name;
  }
}

// A recipe acts as if its lines stood in its place among the arguments. Thus "</FONT>" from
// a.recipe joins the "<FONT*" before it, and "<U>" after the recipe joins the recipe's last
// pattern, "<I>".
TEST(ParseCommandLine, PutsARecipesStepsWhereItStands) {
  TempDir dir;
  WriteBytes(dir / "a.recipe", "--delete </FONT>\n--empty-pairs\n--delete <I>\n");
  // Options in a recipe may be written without their leading dashes. Naming this recipe twice adds
  // its ReplaceStep twice; repeated steps are not merged.
  WriteBytes(dir / "b.recipe", "br\nreplace x y\n");
  const ParseOutcome parsed =
      Parse({"clean", "--replace", "a", "b", "--delete", "<FONT*", "--recipe", dir / "a.recipe",
             "--delete", "<U>", "--recipe", dir / "b.recipe", "--recipe", dir / "b.recipe", "p"});
  ASSERT_FALSE(parsed.exitCode);
  const CleanOptions& clean = parsed.commandLine.clean;
  // a --delete next to a recipe's --delete joins its selection, as on the
  // command line
  EXPECT_EQ(clean.steps,
            (std::vector<Step>{ReplaceStep{"a", "b"}, DeleteStep{{"<FONT*", "</FONT>"}},
                               EmptyPairsStep{}, DeleteStep{{"<I>", "<U>"}}, ReplaceStep{"x", "y"},
                               ReplaceStep{"x", "y"}}));
  EXPECT_TRUE(clean.paragraphToBreak);
  EXPECT_EQ(clean.pages, Args{"p"});
}

TEST(ParseCommandLine, ReportsAFaultyRecipeWithItsLineAndReadsNoPage) {
  TempDir dir;
  WriteBytes(dir / "site.recipe", "# site\n--delete <B>\n--replace '' x\n");
  WriteBytes(dir / "p.htm", "<B>\r\n");
  const Result r = RunMain({"clean", "--save", "--recipe", dir / "site.recipe", dir / "p.htm"});
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tarmelin-cli clean: " + dir / "site.recipe" +
                       ":3: --replace: the text to find is blank\n"
                       "Run 'tarmelin-cli clean --help' for more information.\n");
  EXPECT_EQ(dir.Names(), (Args{"p.htm", "site.recipe"}));
}

// The same page is named twice: since --diff writes nothing, the second diff equals the first.
// same.htm contributes no output, not even a header. Four lines become three in the hunk because
// the empty line is dropped, and "<b>" finds "<B>" because tags match in either case.
TEST(RunClean, DiffShowsThePageOnDiskAgainstTheCleanedPage) {
  TempDir dir;
  WriteBytes(dir / "a.htm", "<B>a</B>\r\n\r\n<FONT size=2>x</font>\r\nplain\r\n");
  WriteBytes(dir / "same.htm", "plain\r\n<I>kept</I>\r\n");
  const std::string a = dir / "a.htm";
  const Result r =
      RunMain({"clean", "--diff", "--delete", "<FONT*", "--delete", "</FONT>", "--replace", "<b>",
               "<strong>", "--empty-pairs", a, dir / "same.htm", dir / "missing.htm", a});
  // a page that cannot be read fails the run; the others are still shown
  EXPECT_EQ(r.code, kExitIoError);
  // every byte of both sides is kept, the CRs too
  const std::string diff = "--- " + a + "\n+++ " + a + " (cleaned)\n" +
                           "@@ -1,4 +1,3 @@\n"
                           "-<B>a</B>\r\n"
                           "-\r\n"
                           "-<FONT size=2>x</font>\r\n"
                           "+<strong>a</B>\r\n"
                           "+x\r\n"
                           " plain\r\n";
  EXPECT_EQ(r.out, diff + diff);
  EXPECT_EQ(r.err, "tarmelin-cli: " + dir / "missing.htm" + ": No such file or directory\n");
  // nothing is written
  EXPECT_EQ(dir.Names(), (Args{"a.htm", "same.htm"}));
  EXPECT_EQ(ReadBytes(a), "<B>a</B>\r\n\r\n<FONT size=2>x</font>\r\nplain\r\n");

  // differences are not a failure unless --exit-code asks; an unchanged page
  // prints nothing
  for (const char* exitCode : {"", "--exit-code"}) {
    Args args = {"clean", "--diff", "--delete", "<U>", dir / "same.htm"};
    // Goes in behind "clean" and "--diff", ahead of the steps and the page.
    if (*exitCode != '\0') args.insert(args.begin() + 2, exitCode);
    const Result same = RunMain(args);
    EXPECT_EQ(same.code, kExitOk) << exitCode;
    EXPECT_EQ(same.out, "");
  }
  // With no steps at all the page still differs, since its empty line would be dropped. That is
  // kExitOk by default, and with --exit-code the same kExitIoError that an unreadable page gives.
  EXPECT_EQ(RunMain({"clean", "--diff", a}).code, kExitOk);
  EXPECT_EQ(RunMain({"clean", "--diff", "--exit-code", a}).code, kExitIoError);
  // One differing page is enough, even when an unchanged page is named first.
  EXPECT_EQ(RunMain({"clean", "--diff", "--exit-code", dir / "same.htm", a}).code, kExitIoError);
}

// The table of bad usage only looks for the hint at --help; this pins the message that tells the
// user which option is at fault.
TEST(RunClean, BlankDeletePatternNamesTheProblem) {
  const Result r = RunMain({"clean", "--delete", "", "p.htm"});
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_NE(r.err.find("--delete: the pattern is blank"), std::string::npos) << r.err;
}

// Names with control bytes, escape sequences and DEL reach stderr and the
// diff's headers escaped, one line each, so they can neither paint the
// terminal nor add lines to a patch.
TEST(RunClean, NamesArePrintedEscapedOnOneLine) {
  TempDir dir;
  const std::string name = "red\x1b[31m\x7f\nline.htm";
  const std::string page = dir / name;
  // The expected form is spelled out by hand: ESC and DEL become "\x1b" and "\x7f" and the line
  // break becomes "\n", each as visible characters.
  const std::string shown = dir.path() + "/red\\x1b[31m\\x7f\\nline.htm";
  WriteBytes(page, "<B></B><I>x</I>\r\n");

  const Result missing = RunMain({"clean", page + "x"});
  EXPECT_EQ(missing.code, kExitIoError);
  EXPECT_EQ(missing.err, "tarmelin-cli: " + shown + "x: No such file or directory\n");

  const Result pairs = RunMain({"clean", "-v", "--empty-pairs", page});
  EXPECT_EQ(pairs.err, shown + ": 1 empty pairs removed\n");

  const Result diff = RunMain({"clean", "--diff", "--delete", "<I>", page});
  EXPECT_EQ(diff.code, kExitOk) << diff.err;
  // A unified diff leaves out a line count of 1, hence "-1 +1" and not "-1,1 +1,1".
  EXPECT_EQ(diff.out, "--- " + shown + "\n+++ " + shown +
                          " (cleaned)\n@@ -1 +1 @@\n-<B></B><I>x</I>\r\n+<B></B>x</I>\r\n");

  const Result tags = RunMain({"tags", dir / "gone\x7f.htm"});
  EXPECT_EQ(tags.err,
            "tarmelin-cli: " + dir.path() + "/gone\\x7f.htm: No such file or directory\n");

  // An unknown option is quoted in the message as well, so arguments need the same escaping as
  // file names.
  const Result usage = RunMain({"clean", "--frob\x1b]0;title\x07", page});
  EXPECT_EQ(usage.code, kExitUsage);
  EXPECT_EQ(usage.err.find('\x1b'), std::string::npos) << usage.err;
  EXPECT_NE(usage.err.find("--frob\\x1b]0;title\\x07"), std::string::npos) << usage.err;
}

// The bytes from the first 0x1A on stay with the page wherever it goes, and
// the diff shows the whole file.
TEST(RunClean, KeepsTheBytesAfterTheEndOfTextByte) {
  TempDir dir;
  const std::string bytes = "<B>a</B>\r\nb\x1A<I>after</I>\r\nmore";
  const std::string cleaned = "a\r\nb\r\n\x1A<I>after</I>\r\nmore";
  const std::string page = dir / "page.htm";
  WriteBytes(page, bytes);
  const Args steps = {"clean", "--delete", "<B>", "--delete", "</B>"};
  // Puts the target and the page behind the same steps, so the runs below differ only in where the
  // result goes.
  auto with = [&](Args extra) {
    Args args = steps;
    args.insert(args.end(), extra.begin(), extra.end());
    return RunMain(args);
  };

  // The text before the 0x1A is "<B>a</B>" and "b". Its last line, "b", gets a CR LF, and the tail
  // then follows as it was: "more" gains no line end.
  EXPECT_EQ(with({page}).out, cleaned);
  EXPECT_EQ(with({"-o", dir / "out.htm", page}).code, kExitOk);
  EXPECT_EQ(ReadBytes(dir / "out.htm"), cleaned);
  // Taken before --save runs, because saving replaces the page this diff reads. One line becomes
  // two where "b" is parted from the tail, which is why three lines turn into four.
  const Result diff = with({"--diff", page});
  // Every byte, as patch takes it: the line before the 0x1A gets its line
  // end, and the tail follows unchanged.
  EXPECT_EQ(diff.out, "--- " + page + "\n+++ " + page +
                          " (cleaned)\n@@ -1,3 +1,4 @@\n-<B>a</B>\r\n-b\x1A<I>after</I>\r\n+a\r\n"
                          "+b\r\n+\x1A<I>after</I>\r\n more\n\\ No newline at end of file\n");
  EXPECT_EQ(with({"--save", page}).code, kExitOk);
  EXPECT_EQ(ReadBytes(page), cleaned);
  // The backup holds the whole original file, the bytes from the 0x1A on included.
  EXPECT_EQ(ReadBytes(page + "_bak"), bytes);
  // Saved again, nothing changes: the tail is not doubled or moved.
  EXPECT_EQ(with({"--save", page}).code, kExitOk);
  EXPECT_EQ(ReadBytes(page), cleaned);
  EXPECT_EQ(with({"--diff", page}).out, "");
}

// A name that is taken by something other than a regular file costs the backup, not the save: the
// page is rewritten, the run ends with kExitOk, and a message tells why there is no backup.
TEST(RunClean, SaysWhenTheBackupNameIsTakenByWhatCannotBeABackup) {
  TempDir dir;
  const std::string page = dir / "page.htm";
  WriteBytes(page, "<B>a</B>\r\n");
  // Opening a FIFO can wait for the other end without limit, so its kind has to be found out
  // without a plain blocking open.
  ASSERT_EQ(::mkfifo((page + "_bak").c_str(), 0600), 0);
  const Result r = RunMain({"clean", "--delete", "<B>", "--save", page});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.err, "tarmelin-cli: " + page + ": saved without a backup: " + page +
                       "_bak is a FIFO, not a regular file\n");
  EXPECT_EQ(ReadBytes(page), "a</B>\r\n");
  struct stat st {};
  // lstat looks at the name itself and does not follow a link, so this proves that the FIFO is
  // still there and was not replaced.
  ASSERT_EQ(::lstat((page + "_bak").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The bar goes to stderr around the report lines, leaves standard output as
// it is and is gone at the end.
TEST(RunClean, DrawsTheBarOnStderrOnlyAndClearsIt) {
  TempDir dir;
  WriteBytes(dir / "a.htm", "<B></B>a\r\n<I>b</I>\r\n");
  WriteBytes(dir / "b.htm", "<U>c</U>\r\n");
  const Args args = {"clean", "--empty-pairs", "--delete", "<I>", dir / "a.htm", dir / "b.htm"};
  // The same run without a bar gives the code, the output and the messages that the run with a bar
  // is measured against.
  const Result plain = RunMain(args);

  ProgressSetup setup;
  setup.enabled = true;
  // A string stream has no terminal to ask for its width, so the test sets one.
  setup.width = 200;
  // every reading of the clock is a second after the last: each change is drawn
  std::chrono::steady_clock::time_point now{};
  setup.clock = [&now] { return now += std::chrono::seconds(1); };
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  const int code = Main(args, in, out, err, setup);
  EXPECT_EQ(code, plain.code);
  EXPECT_EQ(out.str(), plain.out);
  const std::string bars = err.str();
  EXPECT_NE(bars.find("\rpage 1/2 " + dir / "a.htm" + ": step 1/2 empty pairs"), std::string::npos)
      << bars;
  EXPECT_NE(bars.find("\rpage 2/2 " + dir / "b.htm" + ": writing"), std::string::npos) << bars;
  // the last drawing is erased: what is left ends in blanks between two "\r"
  const std::size_t last = bars.rfind('\r', bars.size() - 2);
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(bars.back(), '\r');
  EXPECT_EQ(bars.find_first_not_of(' ', last + 1), bars.size() - 1) << bars;
  // each report line still stands whole on a line of its own
  std::string lines;
  // Rebuilds the report lines by dropping the drawings: each piece ends at a "\n" and starts after
  // the last "\r" before it. From "\rpage 1/2\r         \rx: done\n" this keeps "x: done\n".
  // Drawings after the last "\n" are ignored.
  for (std::size_t from = 0; from < bars.size();) {
    const std::size_t nl = bars.find('\n', from);
    if (nl == std::string::npos) break;
    const std::size_t cr = bars.rfind('\r', nl);
    const std::size_t start = cr == std::string::npos || cr < from ? from : cr + 1;
    lines += bars.substr(start, nl + 1 - start);
    from = nl + 1;
  }
  EXPECT_EQ(lines, plain.err);
}

}  // namespace
}  // namespace tarmelin::cli

namespace tarmelin::cli {
namespace {

// The page arrives through the input stream here. Its name "-" is also what the diff's headers
// show.
TEST(RunClean, StandardInputIsThePageNamedDash) {
  TempDir dir;
  const std::string page = "<B></B>a\r\n\r\n<I>b</I>\r\n";
  const Result r = RunMain({"clean", "--empty-pairs", "-"}, page);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, "a\r\n<I>b</I>\r\n");

  // to a file with -o, and -o - is standard output
  const Result toFile = RunMain({"clean", "--empty-pairs", "-o", dir / "out.htm", "-"}, page);
  EXPECT_EQ(toFile.code, kExitOk) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(ReadBytes(dir / "out.htm"), "a\r\n<I>b</I>\r\n");
  WriteBytes(dir / "p.htm", page);
  const Result dashOut = RunMain({"clean", "--empty-pairs", "-o", "-", dir / "p.htm"});
  EXPECT_EQ(dashOut.code, kExitOk) << dashOut.err;
  EXPECT_EQ(dashOut.out, "a\r\n<I>b</I>\r\n");
  // "-o -" has to mean standard output and must not create a file called "-" in the working
  // folder.
  EXPECT_FALSE(Exists("-"));

  // --diff of standard input, and tags
  const Result diff = RunMain({"clean", "--diff", "--empty-pairs", "-"}, page);
  EXPECT_EQ(diff.code, kExitOk);
  // 21 is the length of the two headers: 5 bytes, a line break, and 15 bytes.
  EXPECT_EQ(diff.out.substr(0, 21), "--- -\n+++ - (cleaned)");
  const Result tags = RunMain({"tags", "-", dir / "p.htm"}, "<U>\r\n");
  EXPECT_EQ(tags.code, kExitOk) << tags.err;
  // The tags of both sources form one sorted list. "/" comes before the letters in byte order, so
  // the closing tags lead.
  EXPECT_EQ(tags.out, "</B>\n</I>\n<B>\n<I>\n<U>\n");
}

TEST(ParseCommandLine, ReadsPageListsAndRefusesWhatCannotBeDone) {
  TempDir dir;
  // The empty line names no page and is skipped, and the last name counts although no line break
  // follows it.
  WriteBytes(dir / "list", "a.htm\nsub/b c.htm\n\nlast.htm");
  // The length is given because a string made from a bare literal would end at the first NUL. The
  // 27 bytes hold three names and one empty entry, and the line break stays inside the second
  // name.
  WriteBytes(dir / "list0", std::string("a.htm\0two\nlines.htm\0\0z.htm\0", 27));
  struct Row {
    Args args;
    std::string input;
    Args pages;
  };
  // Names on the command line and names from a list keep their order. "-0" works even after the
  // --files-from it applies to. Names are not trimmed, so a list with CR LF ends gives "x\r".
  const Row rows[] = {
      {{"clean", "--files-from", dir / "list"}, "", {"a.htm", "sub/b c.htm", "last.htm"}},
      {{"clean", "p.htm", "--files-from", dir / "list0", "-0"},
       "",
       {"p.htm", "a.htm", "two\nlines.htm", "z.htm"}},
      {{"tags", "--files-from", "-", "-0"}, std::string("x\0y\0", 4), {"x", "y"}},
      {{"clean", "--files-from", "-"}, "x\r\ny\n", {"x\r", "y"}},  // names as they are
  };
  for (const Row& r : rows) {
    const ParseOutcome parsed = Parse(r.args, r.input);
    ASSERT_FALSE(parsed.exitCode) << r.args.back();
    const Args& pages = parsed.commandLine.command == Command::Tags
                            ? parsed.commandLine.tags.pages
                            : parsed.commandLine.clean.pages;
    EXPECT_EQ(pages, r.pages);
  }

  // Standard input can be read only once, so "-" may stand for one page or one list, not both and
  // not twice. It also has no file to save to and no name to use under an output folder. Page
  // names with a ".." part are refused because they could leave that folder.
  const Args refused[] = {
      {"clean", "-", "-"},
      {"clean", "--files-from", "-", "-"},
      {"tags", "-", "-"},
      {"clean", "--save", "-"},
      {"clean", "--output-dir", dir / "out", "-"},
      {"clean", "-0", "p.htm"},
      {"clean", "--files-from", dir / "missing"},
      {"clean", "--files-from", dir.path()},
      {"clean", "--files-from", "-"},  // an empty list names no page
      {"clean", "--eol", "crlf", "p.htm"},
      {"clean", "--exit-code", "p.htm"},
      {"clean", "--output-dir", dir / "out", "--save", "p.htm"},
      {"clean", "--output-dir", dir / "out", "-o", "x", "p.htm"},
      {"clean", "--output-dir", dir / "out", "--diff", "p.htm"},
      {"clean", "--output-dir", dir / "out", "a/../../etc/passwd"},
      {"clean", "--output-dir", dir / "out", ".."},
      {"clean", "--output-dir", dir / "out", "/"},
      {"clean", "--output-dir", "", "p.htm"},
  };
  for (const Args& args : refused) {
    const Result r = RunMain(args);
    std::string line;
    for (const std::string& a : args) line += " [" + a + "]";
    EXPECT_EQ(r.code, kExitUsage) << line;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << line << r.err;
  }
  // The refused runs must fail before the output folder is made.
  EXPECT_FALSE(Exists(dir / "out"));

  // The mode is accepted in capitals too, and both commands use Auto when --eol is not given.
  const ParseOutcome eol = Parse({"tags", "--eol", "AUTO", "p"});
  ASSERT_FALSE(eol.exitCode);
  EXPECT_EQ(eol.commandLine.tags.ends, LineEnds::Auto);
  EXPECT_EQ(Parse({"clean", "--eol", "lf", "p"}).commandLine.clean.ends, LineEnds::Lf);
  EXPECT_EQ(Parse({"clean", "p"}).commandLine.clean.ends, LineEnds::Auto);
  EXPECT_EQ(Parse({"tags", "p"}).commandLine.tags.ends, LineEnds::Auto);
}

TEST(OutputPathTest, PutsThePageUnderTheFolderAsNamed) {
  struct Row {
    std::string dir, page, want;
  };
  // Leading slashes are dropped, so "/srv/site/a.htm" lands in "out/srv/site/a.htm", and otherwise
  // the name is kept as written, "./" included. An empty result means refusal. "a/../b.htm" is
  // refused although it would stay inside: a ".." part is enough.
  const Row rows[] = {
      {"out", "a.htm", "out/a.htm"},
      {"out/", "site/a.htm", "out/site/a.htm"},
      {"out", "/srv/site/a.htm", "out/srv/site/a.htm"},
      {"out", "//a.htm", "out/a.htm"},
      {"out", "./a.htm", "out/./a.htm"},
      {"out", "a..b/..c.htm", "out/a..b/..c.htm"},  // only a part that is ".." leaves
      {"/", "a.htm", "/a.htm"},
      {"out", "../a.htm", ""},
      {"out", "a/../b.htm", ""},
      {"out", "a/..", ""},
      {"out", "/", ""},
      {"out", "-", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(OutputPath(r.dir, r.page), r.want) << r.page;
}

TEST(RunClean, WritesAnOutputTreeAndLeavesThePagesAlone) {
  TempDir dir;
  std::filesystem::create_directories(dir / "site/sub");
  WriteBytes(dir / "site/a.htm", "<B></B>a\r\n");
  WriteBytes(dir / "site/sub/b.htm", "<I></I>b\r\n\r\n");
  WriteBytes(dir / "out-file", "x");
  // One worker and three have to build the same tree.
  for (const std::string jobs : {"1", "3"}) {
    TempDir out;
    // "tree" does not exist yet, and neither do the folders below it, so the run has to create the
    // whole path for each page. With three jobs, workers may do so at the same time.
    const Result r = RunMain({"clean", "--empty-pairs", "-j", jobs, "--output-dir", out / "tree",
                              dir / "site/a.htm", dir / "site/sub/b.htm"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.out, "");
    // the pages' names as given, their leading "/" dropped
    EXPECT_EQ(ReadBytes(out / "tree" + dir / "site/a.htm"), "a\r\n");
    EXPECT_EQ(ReadBytes(out / "tree" + dir / "site/sub/b.htm"), "b\r\n");
    EXPECT_EQ(ReadBytes(dir / "site/a.htm"), "<B></B>a\r\n");
    // nothing but the pages in the tree: no temporary file
    std::size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out.path()))
      files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);
  }

  // a page that cannot be written fails alone; a tree that is the pages'
  // own folder is refused page by page
  const Result blocked = RunMain({"clean", "--output-dir", dir / "out-file", dir / "site/a.htm"});
  EXPECT_EQ(blocked.code, kExitIoError);
  EXPECT_NE(blocked.err.find(dir / "out-file"), std::string::npos) << blocked.err;
  const std::string cwd = std::filesystem::current_path();
  // A relative folder is needed to make "./site/a.htm" the page itself. The working folder belongs
  // to the whole process, so it is restored straight after the run, before any check.
  std::filesystem::current_path(dir.path());
  const Result itself = RunMain({"clean", "--empty-pairs", "--output-dir", ".", "site/a.htm"});
  std::filesystem::current_path(cwd);
  // The names alone look fine, so this is found only when the page is handled; it therefore ends
  // with kExitIoError and not with kExitUsage.
  EXPECT_EQ(itself.code, kExitIoError);
  EXPECT_NE(itself.err.find("--save"), std::string::npos) << itself.err;
  EXPECT_EQ(ReadBytes(dir / "site/a.htm"), "<B></B>a\r\n");
}

TEST(RunClean, LineEndsFollowTheEolMode) {
  TempDir dir;
  const std::string lfPage = "<P>a</P>\n\n<B></B>\n<P>b</P>\n";
  // The line with the emptied pair ends in a lone LF, which is ordinary text under the cr rule and
  // a line end under the lf rule.
  const std::string crPage = "<P>a</P>\r\n\r\n<B></B>\n<P>b</P>\r\n";
  WriteBytes(dir / "lf.htm", lfPage);
  WriteBytes(dir / "cr.htm", crPage);
  struct Row {
    std::string page, eol, want;
  };
  // In lf.htm under "cr" nothing splits the text, so its empty line stays and one CR LF is added
  // at the end. Under "lf" the empty line is dropped, and for cr.htm the CR LF ends are written as
  // LF.
  const Row rows[] = {
      // cr, the classic rule: the LF page is one line, and gets a CR LF
      {"lf.htm", "cr", "<P>a</P>\n\n\n<P>b</P>\n\r\n"},
      // the emptied pair's line stays, as an empty line
      {"lf.htm", "lf", "<P>a</P>\n\n<P>b</P>\n"},
      {"lf.htm", "auto", "<P>a</P>\n\n<P>b</P>\n"},
      {"cr.htm", "cr", "<P>a</P>\r\n\n<P>b</P>\r\n"},
      {"cr.htm", "auto", "<P>a</P>\r\n\n<P>b</P>\r\n"},  // any CR: as cr
      {"cr.htm", "lf", "<P>a</P>\n\n<P>b</P>\n"},
  };
  for (const Row& r : rows) {
    const Result out = RunMain({"clean", "--eol", r.eol, "--empty-pairs", dir / r.page});
    EXPECT_EQ(out.code, kExitOk) << out.err;
    EXPECT_EQ(out.out, r.want) << r.page << " " << r.eol;
    // The same run once more into a file, because both targets must give the same bytes.
    const Result saved =
        RunMain({"clean", "--eol", r.eol, "--empty-pairs", "-o", dir / "out.htm", dir / r.page});
    EXPECT_EQ(ReadBytes(dir / "out.htm"), r.want) << r.page << " " << r.eol;
  }
  // the full tag's halves are found line by line in an LF page
  const Result full = RunMain(
      {"clean", "--eol", "auto", "--full-tag", "<P>", "</P>", "<DIV>", "</DIV>", dir / "lf.htm"});
  // Taken as one line, the page would not show that each <P> is paired with the </P> on its own
  // line. The <B></B> stays because --empty-pairs is not asked for.
  EXPECT_EQ(full.out, "<DIV>a</DIV>\n<B></B>\n<DIV>b</DIV>\n");
  const Result tags = RunMain({"tags", "--counts", "--eol", "lf", dir / "lf.htm"});
  EXPECT_EQ(tags.out, "2\t</P>\n2\t<P>\n1\t</B>\n1\t<B>\n");
  // without --eol a page of LF lines keeps them, and gains no CR LF
  for (const char* page : {"lf.htm", "cr.htm"}) {
    const Result plain = RunMain({"clean", "--empty-pairs", dir / page});
    const Result autoMode = RunMain({"clean", "--eol", "auto", "--empty-pairs", dir / page});
    EXPECT_EQ(plain.out, autoMode.out) << page;
  }
}

TEST(RunClean, SaveLeavesAnUnchangedPageUntouched) {
  TempDir dir;
  WriteBytes(dir / "same.htm", "<I>kept</I>\r\n");
  WriteBytes(dir / "lf.htm", "<I>kept</I>\n");
  WriteBytes(dir / "blank.htm", "<I>kept</I>\r\n\r\n");
  WriteBytes(dir / "change.htm", "<B></B><I>x</I>\r\n");
  struct stat before {};
  ASSERT_EQ(::stat((dir / "same.htm").c_str(), &before), 0);
  // Only two of the four pages change: change.htm loses a pair, and blank.htm loses its empty line
  // although no step finds anything in it.
  const Result r =
      RunMain({"clean", "--save", "-v", "--eol", "auto", "--empty-pairs", dir / "same.htm",
               dir / "lf.htm", dir / "blank.htm", dir / "change.htm"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  struct stat after {};
  ASSERT_EQ(::stat((dir / "same.htm").c_str(), &after), 0);
  // Replacing the file by a new one would change its inode number, and rewriting it in place would
  // change its time, so together these rule out both.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // Only the pages that changed have a "_bak" file.
  EXPECT_EQ(dir.Names(), (Args{"blank.htm", "blank.htm_bak", "change.htm", "change.htm_bak",
                               "lf.htm", "same.htm"}));
  EXPECT_EQ(ReadBytes(dir / "blank.htm"), "<I>kept</I>\r\n");
  EXPECT_EQ(ReadBytes(dir / "change.htm"), "<I>x</I>\r\n");
  EXPECT_NE(r.err.find(dir / "same.htm" + ": unchanged"), std::string::npos) << r.err;
}

// The lines of a listing are in byte order as printed, so batches merge with
// sort -m -u into the listing of all pages.
TEST(RunTags, SortsTheLinesAsPrinted) {
  TempDir dir;
  // raw, "<P\x01>" sorts before "<P>"; printed as "<P\x01>" it sorts after
  WriteBytes(dir / "a.htm", "<P>\x01<P\x01><P\\>\r\n<P\t>\r\n");
  const Result r = RunMain({"tags", dir / "a.htm"});
  // ">" (0x3E) sorts before "\" (0x5C), so the plain <P> comes first. The other three share the
  // backslash and are ordered by the next byte: "\", "t", "x". A backslash in the tag is itself
  // doubled, which keeps it apart from an escape.
  EXPECT_EQ(r.out, "<P>\n<P\\\\>\n<P\\t>\n<P\\x01>\n");
  // raw with -z, as sort -z compares them
  const Result z = RunMain({"tags", "-z", dir / "a.htm"});
  // Unescaped, the bytes after "<P" are 0x01, 0x09, 0x3E and 0x5C, which gives another order than
  // the printed form. The 19 bytes include the NUL after each tag, the last one too.
  EXPECT_EQ(z.out, std::string("<P\x01>\0<P\t>\0<P>\0<P\\>\0", 19));
}

// Sorting the counts as text would put 10 behind 9 and 2. The tie between <S> and <U> is settled
// by byte order, not by their place in the page.
TEST(RunTags, CountsComeLargestFirstAsNumbers) {
  TempDir dir;
  // as text "10" < "2" < "9"
  std::string page;
  for (int i = 0; i < 10; ++i) page += "<B>";
  for (int i = 0; i < 9; ++i) page += "<I>";
  page += "<U><U><S><S>\r\n";
  WriteBytes(dir / "a.htm", page);
  EXPECT_EQ(RunMain({"tags", "--counts", dir / "a.htm"}).out, "10\t<B>\n9\t<I>\n2\t<S>\n2\t<U>\n");
  // The NULs are written as "\000" because a digit follows: an octal escape takes up to three
  // digits, so "\02" would be read as a single byte of value 2.
  EXPECT_EQ(RunMain({"tags", "--counts", "-z", dir / "a.htm"}).out,
            std::string("10\t<B>\0009\t<I>\0002\t<S>\0002\t<U>\0", 25));
}

}  // namespace
}  // namespace tarmelin::cli

namespace tarmelin::cli {
namespace {

TEST(ParseCommandLine, HelpFitsInEightyColumnsAndGivesTheExitStatuses) {
  for (const Args& args : {Args{"--help"}, Args{"tags", "--help"}, Args{"clean", "--help"}}) {
    const Result r = RunMain(args);
    ASSERT_EQ(r.code, kExitOk);
    // Walks the text line by line; from stands at the start of the current line. A line may have
    // at most 79 bytes, its line break not counted. After the last "\n" from must equal the size
    // of the text, or the help would end in an unfinished line.
    std::size_t from = 0;
    for (std::size_t nl; (nl = r.out.find('\n', from)) != std::string::npos; from = nl + 1)
      EXPECT_LT(nl - from, 80u) << args.front() << ": " << r.out.substr(from, nl - from);
    EXPECT_EQ(from, r.out.size()) << "the help ends with a line end";
    EXPECT_NE(r.out.find("Exit status"), std::string::npos) << args.front();
    EXPECT_NE(r.out.find("bad usage"), std::string::npos) << args.front();
  }
  // Guards against an option that the parser takes but the help forgets; a new option of clean
  // belongs in this list too.
  const Result clean = RunMain({"clean", "--help"});
  for (const char* option : {"--files-from", "--output-dir", "--eol", "--exit-code", "--verbose",
                             "--null-names", "--save", "--recipe", "--full-tag"})
    EXPECT_NE(clean.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace tarmelin::cli
