/*
 * Turns a command line into a listing or a rewriting of pages, and into the exit status of the
 * run. Main parses first: the parser of a command fills an options struct and gives an exit code
 * when the run ends there, so bad usage is reported before a page is processed. The steps of clean
 * are appended while CLI11 meets their options, and a Cleaner then makes a job and a target for a
 * page, on one thread or on several workers. A page that fails is reported through the shared
 * Reporter and remembered in the status, while the other pages go on.
 */
#include "cli/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/escape.h"
#include "cli/patchdiff.h"
#include "core/files/files.h"
#include "core/files/tempfiles.h"
#include "core/page/document.h"
#include "core/page/eol.h"
#include "core/page/reading.h"
#include "core/page/scanning.h"
#include "core/run/clean.h"
#include "core/steps/convert.h"
#include "core/steps/html_steps.h"
#include "core/steps/kinds.h"
#include "core/steps/recipe.h"
#include "core/text/errors.h"
#include "core/text/handle.h"
#include "core/text/parallel.h"
#include "core/text/tags.h"
#include "core/text/text.h"

namespace tarmelin::cli {

namespace {

// The hint in ReportUsage, the out-of-memory message in Main and the help texts spell the name out
// themselves, so a change here has to be made there as well.
constexpr std::string_view kProgram = "tarmelin-cli";
// The upper bound that --jobs is checked against. The help text of clean states the same range, 1
// to 256, by hand.
constexpr unsigned kMaxJobs = 256;

// TARMELIN_VERSION has to expand to a string literal: it is joined to the blank before it at
// compile time.
std::string VersionText() { return std::string(kProgram) + " " TARMELIN_VERSION; }

// The help texts, wrapped by hand to stay inside 80 columns.
constexpr std::string_view kTopHelp =
    R"help(tarmelin-cli: lists and cleans up the tags of HTML pages

Usage: tarmelin-cli COMMAND [OPTIONS] PAGE...

Commands:
  tags     list the distinct tags of the pages, sorted, one a line
  attrs    list the attributes of the pages' tags, sorted, one a line
  clean    delete, replace and tidy tags, step by step

Options:
  -h, --help   print this help and exit
  --version    print the version and exit

Run 'tarmelin-cli COMMAND --help' for the options of a command.

Exit status:
  0  done
  1  a page could not be read or written (the other pages are still done),
     or with clean --diff --exit-code a page would change
  2  bad usage: nothing was read or written
)help";

// CommandHelp puts this text where a command's help has its @PAGES@ line, so the page options are
// described once for the three commands.
constexpr std::string_view kPagesHelp = R"help(Pages:
  PAGE...                page files, names taken as they are; - is standard
                         input; put -- before a name that starts with -
  --files-from LIST      also read page names from LIST (- for standard
                         input), one a line
  -0, --null-names       names in LIST end with a NUL byte instead (as from
                         find -print0)
  --eol cr|lf|auto       how lines end: cr cuts lines at CR, an LF after it
                         belongs to it, a lone LF is a byte, and lines are
                         written with CR LF; lf cuts them at LF (a CR before
                         it belongs to it) and writes LF; auto (the default)
                         is lf for a page with an LF and no CR, cr otherwise
)help";

// A raw string, so backslashes such as those of \xHH are printed as they stand here. The @PAGES@
// marker needs a line of its own, because CommandHelp looks for it together with its line end.
constexpr std::string_view kTagsHelp = R"help(Usage: tarmelin-cli tags [OPTIONS] PAGE...

Lists the distinct tags of the pages (their union when there are several),
upper-cased, one a line; structural tags (HTML, HEAD, TITLE, BODY, META, A,
IMG, MAP) are never listed. The lines are sorted in byte order as printed,
so listings of several runs merge with LC_ALL=C sort -m -u (-z: sort -z).

Options:
  --html                 list the tags as HTML reads them, by name: <P> for
                         each start tag, </P> for each end tag, with every
                         name (structural tags too) and across lines;
                         comments and the text of SCRIPT and STYLE hold none
  --counts               put the number of occurrences and a tab before each
                         entry, and list the most frequent first (ties in
                         byte order)
  -z, --null             end each entry with a NUL byte instead of a line end
                         and write it unescaped (otherwise bytes below 0x20
                         and \ are written as \n, \r, \t, \\ or \xHH)
  -h, --help             print this help and exit
  --version              print the version and exit

@PAGES@
Exit status: 0 done, 1 a page could not be read (the others are still
listed), 2 bad usage.
)help";

constexpr std::string_view kAttrsHelp =
    R"help(Usage: tarmelin-cli attrs [OPTIONS] PAGE...

Lists the distinct attributes of the pages' start tags as HTML reads them
(their union when there are several), one a line: NAME=VALUE, the name
upper-cased and the value as written without its quotes (NAME alone for an
attribute without a value), or the names only with --names. The lines are
sorted in byte order as printed, as tags lists them.

Options:
  --names                list the attribute names only
  --counts               put the number of occurrences and a tab before each
                         entry, and list the most frequent first (ties in
                         byte order)
  -z, --null             end each entry with a NUL byte instead of a line end
                         and write it unescaped (otherwise bytes below 0x20
                         and \ are written as \n, \r, \t, \\ or \xHH)
  -h, --help             print this help and exit
  --version              print the version and exit

@PAGES@
Exit status: 0 done, 1 a page could not be read (the others are still
listed), 2 bad usage.
)help";

// Written by hand, while ParseClean registers the step options from StepKinds(): a step added to
// that table is accepted at once but appears here only when its description is added too.
constexpr std::string_view kCleanHelp =
    R"help(Usage: tarmelin-cli clean [STEP | --recipe FILE]... [OPTIONS] PAGE...

Rewrites each page by the steps given, in their command-line order, and
writes the result to standard output, to -o OUT, to --output-dir DIR, or
over the page with --save; --diff shows what would change instead. With no
step the page comes out with its blank lines dropped (unless --keep-blank).

Steps:
  --delete PATTERN       delete the tags whose list entry matches PATTERN,
                         then drop blank lines
  --empty-pairs          remove empty pairs such as <B></B>
  --replace FIND REPL    replace every FIND (a-z in either case) with REPL
  --full-tag START END NEW_START NEW_END
                         in each line replace the first START with NEW_START
                         and the first END after it (there or on a later
                         line) with NEW_END
  --new-selection        the next --delete starts a selection of its own,
                         chosen from the tags the last one left
  --to-utf8 [FROM] [declare]
                         move the page to UTF-8 from the code page FROM
                         (auto, the default: the one its declaration names,
                         else a page that is UTF-8 already stays as it is);
                         its declarations come to name utf-8; with declare
                         (or --declare right after the step) a page that
                         declares nothing gets <meta charset="utf-8"> after
                         <head>, or at its top; a word after the step
                         that holds . or / or names a file is a page
  --from-utf8 TO         move the page from UTF-8 to the code page TO
  --recipe FILE          the steps kept in FILE, one a line (see below)
  --br                   where --delete takes </P>, put <BR> in its place
  --keep-blank           keep the page's blank lines (without it they are
                         dropped as the page is read; --delete still drops
                         them after it deletes)

Markup steps (they read the page as HTML, tags and comments across lines):
  --unwrap SEL           remove the start and end tags of elements matching
                         SEL, keeping what is between them
  --drop-element SEL     remove elements matching SEL with all inside them
  --drop-attr PAT        remove attributes: PAT is [TAG/]NAME[=VALUE] in
                         wildcards ("lang", "x:*", "TD/height", "lang=EN-US")
  --drop-class GLOB      remove the class names matching GLOB from class
                         attributes (an attribute left empty goes)
  --drop-style GLOB      remove the declarations whose property matches GLOB
                         from style attributes and STYLE elements
  --drop-comments KIND   remove comments: plain (<!-- -->), hidden
                         (<!--[if ...]>...<![endif]--> with all inside),
                         revealed (only the markers around what a browser
                         shows) or all
  --drop-empty[=SEL]     remove elements of SEL with nothing at all inside,
                         and those left empty by that; without SEL: B, I, U,
                         S, EM, STRONG, SPAN, FONT, SMALL, BIG, SUB, SUP,
                         STRIKE, TT, O:P and A without href, name or id (an
                         element with an id stays)
  --join-split-tags      put each tag split over lines back on one line

Code pages: utf-8, windows-1251 (cp1251), koi8-r, cp866 (ibm866),
iso-8859-5 and windows-1252 (cp1252, latin1), letters in either case. A
byte the code page does not define, or a character TO cannot hold, is an
error PAGE:LINE:COLUMN on stderr (lines counted without the blank ones),
and nothing is written for that page. Nothing is ever replaced; character
references stay as they are; no byte order mark is added.

Output (one of):
  (none)                 each page in turn to standard output
  -o, --output OUT       write the result to OUT (one page only; - is
                         standard output)
  --output-dir DIR       write each page to DIR followed by its name as given
                         (a leading / dropped; a name with a .. part is
                         refused), making the folders; each file is written
                         whole or not at all
  --save                 write the result over each page that changes; the
                         page as it was is kept as PAGE_bak the first time (a
                         later save keeps that backup); an unchanged page is
                         not touched
  --diff                 write nothing: print a unified diff of each page
                         against the cleaned page, every byte kept, so that
                         patch gives the cleaned page
  --exit-code            with --diff: exit with 1 when a page would change
  --write-eol lf|crlf    end every line written with LF or with CR LF,
                         whichever way --eol cut them

Other options:
  -j, --jobs N           with --save or --output-dir: clean up to N pages at
                         once (1 to 256)
  -v, --verbose          report on stderr what each step did on each page,
                         one line a step: PAGE: N tags deleted, N empty
                         pairs removed, N replacements made or N full tags
                         replaced (each page is then read whole)
  -h, --help             print this help and exit
  --version              print the version and exit

@PAGES@
Steps run in the order given. Before --delete and --empty-pairs the list of
tags is built anew from the page as the earlier steps left it. Consecutive
--delete options form one selection; --new-selection ends it. In patterns *
stands for any bytes, ? for one byte, \ makes the next byte literal; letters
a-z match in either case.

A selector SEL is an element name in wildcards (letters in either case),
optionally with an attribute condition: NAME[ATTR] (the tag has an attribute
matching ATTR) or NAME[ATTR=VALUE] (and its value, as written without its
quotes, matches VALUE, case kept): "span", "h[1-6]", "p[class=Mso*]". The
wildcards of the markup steps know classes besides * and ?: [a-z], [!0-9].
Each markup step removes exactly the bytes of what it takes (with the blank
before an attribute, the ; of a declaration) and drops a line it leaves
blank; -v reports how many things each step removed.

A recipe keeps steps for replaying them over many pages: one step a line,
written as on the command line (--delete PATTERN, --new-selection,
--empty-pairs, --replace FIND REPL, --full-tag START END NEW_START NEW_END,
--to-utf8 [FROM] [declare], --from-utf8 TO, the markup steps, --br and
--keep-blank), the leading -- optional. Words are split as a shell splits
them: '...' keeps every byte as it is, "..." takes \" and \\ for " and \, and
outside quotes \ makes the next byte literal. Blank lines are ignored, and so
is everything from a word that starts with #. The recipe's steps run where
--recipe stands, e.g.

  # site.recipe
  --delete '<FONT*'
  --delete </FONT>
  --empty-pairs
  --replace "<b>" "<strong>"

  tarmelin-cli clean --recipe site.recipe --save -j 8 site/*.htm
  find site -name '*.htm' -print0 |
    tarmelin-cli clean --recipe site.recipe --files-from - -0 \
      --output-dir clean -j 8

A page file cleaned by no step, by one --delete step (a run of --delete
options is one) or by one --to-utf8 or --from-utf8 step, written to -o or
--output-dir, is read twice and never held whole: a page that changes
meanwhile, or that cannot be converted, fails, and OUT stays as it was. With
--save, a page changed since it was read is not replaced. An output that is
one of the run's pages, or another page's output, is not written.

On a terminal a progress line on stderr shows how a long run gets on. Ctrl-C
or kill during --save or --output-dir leaves no temporary file behind and
every page whole.

Exit status:
  0  done
  1  a page could not be read or written (the other pages are still done),
     or with --diff --exit-code a page would change
  2  bad usage: nothing was read or written
)help";
// The 8 is the length of the marker with its line end, seven characters and one. The inserted text
// ends in a line end already, so the one added here leaves a blank line before what follows. A
// text without the marker comes back unchanged.
std::string CommandHelp(std::string_view text) {
  std::string help(text);
  const std::size_t at = help.find("@PAGES@\n");
  if (at != std::string::npos) help.replace(at, 8, std::string(kPagesHelp) + "\n");
  return help;
}

// A usage error found by our own checks, beside the parser's.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An empty `command` stands for an error met before a command was known, and both lines then leave
// the name out. With "tags" the output is "tarmelin-cli tags: no page given", followed by "Run
// 'tarmelin-cli tags --help' for more information."
void ReportUsage(std::ostream& err, std::string_view command, std::string_view message) {
  err << kProgram;
  if (!command.empty()) err << ' ' << command;
  // The message may quote an argument or a recipe's word: no control byte of
  // theirs reaches the terminal.
  err << ": " << EscapeEntry(message) << "\nRun 'tarmelin-cli";
  if (!command.empty()) err << ' ' << command;
  err << " --help' for more information.\n";
  err.flush();
}

// Lines on stderr from several workers at once: each goes out whole, and
// above the progress bar when there is one.
class Reporter {
 public:
  // Keeps references to the stream and the bar without owning them, so both have to outlive the
  // reporter.
  explicit Reporter(std::ostream& err, ProgressBar* bar = nullptr) : err_(err), bar_(bar) {}

  // The line end is added before anything is written, so a text and its end go out in one call.
  // The mutex guards the direct path alone; with a bar the finished line is handed to Print
  // instead.
  void Line(std::string text) {
    text += '\n';
    if (bar_ != nullptr) {
      bar_->Print(text);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    err_.write(text.data(), static_cast<std::streamsize>(text.size()));
    err_.flush();
  }

  // Passes `what` on as it is. Callers that build it from a page name put the name through
  // EscapeEntry first, and a new caller has to do the same to keep control bytes off the terminal.
  void Failure(std::string_view what) { Line(std::string(kProgram) + ": " + std::string(what)); }

  /// An input/output failure, the file's name escaped.
  void Failure(const IoError& e) { Failure(EscapeEntry(e.file()) + ": " + e.reason()); }

 private:
  std::ostream& err_;
  // Null when lines go straight to err_.
  ProgressBar* bar_;
  std::mutex mutex_;
};

// A failure to write standard output is a failure of the run, not a success.
bool FlushOutput(std::ostream& out, Reporter& reporter) {
  // Buffered bytes may fail only when they leave, so the flush comes before the test. The error
  // bits of a stream stay set, so this one test also finds a write that failed earlier in the run.
  out.flush();
  if (out) return true;
  reporter.Failure("standard output: write error");
  return false;
}

// Everything left on a stream, read in large blocks.
std::string ReadStream(std::istream& in, const std::string& name) {
  std::string bytes;
  std::string block(1 << 20, '\0');
  // The last read is normally short, which sets the end and fail bits and ends the loop, yet
  // gcount() still tells how many bytes arrived. An input of 1.5 MiB takes two rounds: 1048576
  // bytes, then 524288.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
  }
  // Tests bad() and not fail(), since reaching the end in the middle of a block sets the fail bit
  // too.
  if (in.bad()) throw IoError(name, "read error");
  return bytes;
}

// ---------------------------------------------------------------------------
// Parsing

// CLI11 wants the arguments last first.
std::vector<std::string> Reversed(std::span<const std::string> args) {
  return std::vector<std::string>(args.rbegin(), args.rend());
}

// Runs the parse of one command's app; gives the exit code when the run ends
// there.
template <typename Check>
std::optional<int> ParseApp(CLI::App& app, std::string_view command, std::string_view help,
                            std::span<const std::string> args, std::ostream& out, std::ostream& err,
                            Check&& check) {
  // The check runs inside the same try as the parse, so a UsageError or RecipeError is reported
  // alike whether an option's callback or the check threw it. An empty result means that the
  // command is to run.
  try {
    app.parse(Reversed(args));
    check();
  } catch (const CLI::CallForHelp&) {
    out << CommandHelp(help);
    out.flush();
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    out << CommandHelp(help);
    out.flush();
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    // For a version request, what() carries the text that CommonFlags gave to set_version_flag.
    out << e.what() << '\n';
    out.flush();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    // CLI11 derives its help and version requests from ParseError, so their handlers have to stand
    // before this one. Placed first, it would report --help as bad usage and exit with 2.
    ReportUsage(err, command, e.what());
    return kExitUsage;
  } catch (const UsageError& e) {
    ReportUsage(err, command, e.what());
    return kExitUsage;
  } catch (const RecipeError& e) {
    ReportUsage(err, command, e.what());
    return kExitUsage;
  }
  return std::nullopt;
}

// What both commands take to name and read their pages.
struct PageOptions {
  std::string filesFrom;
  bool nulNames = false;
  // Set by AddPages and owned by the app, so it is valid while the app lives. Its count() tells
  // whether --files-from was given, which GatherPages relies on.
  CLI::Option* filesFromOption = nullptr;
};

// The app keeps references to `pages`, `names` and `ends` and fills them during the parse, so all
// three have to live until ParseApp returns. PAGE is not marked as required here, because the
// names may come from LIST; GatherPages tests for an empty list afterwards.
void AddPages(CLI::App& app, std::vector<std::string>& pages, PageOptions& names, LineEnds& ends) {
  app.add_option("PAGE", pages, "page files")->type_name("");
  names.filesFromOption =
      app.add_option("--files-from", names.filesFrom, "page names from LIST")->type_name("LIST");
  app.add_flag("-0,--null-names", names.nulNames, "names in LIST end with NUL");
  // The transformer turns the word into the enum value, so "LF" and "lf" both give LineEnds::Lf.
  // Another word makes a parse error, which ParseApp turns into the usage status.
  app.add_option("--eol", ends, "how lines end")
      ->type_name("cr|lf|auto")
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, LineEnds>{
              {"cr", LineEnds::Cr}, {"lf", LineEnds::Lf}, {"auto", LineEnds::Auto}},
          CLI::ignore_case));
}

// The names of LIST, one a line or NUL-terminated; empty names are skipped.
void ReadNames(const PageOptions& names, std::istream& in, std::vector<std::string>& pages) {
  // Names from LIST are appended after those already in `pages`, so pages named on the command
  // line are done first.
  std::string list;
  if (names.filesFrom == kStdio) {
    list = ReadStream(in, "standard input");
  } else {
    // A list may come through a pipe: find ... | ... --files-from <(...).
    try {
      // O_NOCTTY keeps a terminal device named as LIST from becoming the controlling terminal, and
      // O_CLOEXEC keeps the descriptor out of programs started later. The handle is local to this
      // block, so the descriptor is held no longer than the read.
      const FileHandle opened(::open(names.filesFrom.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
      const int fd = opened.get();
      if (fd < 0) throw IoError::FromErrno(names.filesFrom, errno);
      // Opening a folder for reading succeeds on POSIX systems, so it is recognised here and
      // reported with the system's own text for EISDIR.
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        throw IoError::FromErrno(names.filesFrom, EISDIR);
      list = ReadAllBytes(names.filesFrom, fd);
    } catch (const IoError& e) {
      // A list file that cannot be opened or read counts as bad usage, not as a failed page: the
      // set of pages is unknown, so the run ends before it starts on one.
      throw UsageError("--files-from " + std::string(e.what()));
    }
  }
  const char end = names.nulNames ? '\0' : '\n';
  // Cuts the list at `end`; the last name needs no terminator. For "a.htm\n\nb.htm" the first stop
  // is at 5, the second piece (6 to 6) is empty and skipped, and the third runs from 7 to the end
  // of the list at 12.
  for (std::size_t pos = 0; pos < list.size();) {
    std::size_t stop = list.find(end, pos);
    if (stop == std::string::npos) stop = list.size();
    if (stop > pos) pages.emplace_back(list, pos, stop - pos);
    pos = stop + 1;
  }
}

// Takes the names of --files-from and checks that standard input is read
// only once.
void GatherPages(const PageOptions& names, std::istream& in, std::vector<std::string>& pages) {
  // Tested before LIST is read, so the misuse is reported without waiting for input.
  if (names.nulNames && names.filesFromOption->count() == 0)
    throw UsageError("-0 needs --files-from");
  if (names.filesFromOption->count() > 0) ReadNames(names, in, pages);
  // Comes after ReadNames, so a LIST that holds nothing but empty names is also refused here
  // unless pages were given beside it.
  if (pages.empty()) throw UsageError("no page given");
  // Counts every "-" among the pages, those that came out of LIST included, and adds one when LIST
  // itself was standard input. "--files-from - -" makes 1 + 1 = 2 and is refused: the list would
  // use up the input that the page is to be read from.
  const auto stdinPages = std::count(pages.begin(), pages.end(), kStdio);
  const bool listFromStdin = names.filesFromOption->count() > 0 && names.filesFrom == kStdio;
  if (stdinPages + (listFromStdin ? 1 : 0) > 1)
    throw UsageError("standard input (-) can be read only once");
}

void CommonFlags(CLI::App& app) {
  app.set_version_flag("--version", VersionText(), "print the version and exit");
  app.set_help_flag("-h,--help", "print this help and exit");
}

std::optional<int> ParseTags(std::span<const std::string> args, TagsOptions& options,
                             std::istream& in, std::ostream& out, std::ostream& err) {
  CLI::App app("", "tarmelin-cli tags");
  CommonFlags(app);
  app.add_flag("--html", options.html, "tags as HTML reads them");
  app.add_flag("--counts", options.counts, "occurrences before each entry");
  app.add_flag("-z,--null", options.nulTerminated, "entries end with NUL");
  PageOptions names;
  AddPages(app, options.pages, names, options.ends);
  // The check runs when the parse has succeeded, so `names` then holds its final values. Both it
  // and the app are still alive, as ParseApp calls the check before it returns.
  return ParseApp(app, "tags", kTagsHelp, args, out, err,
                  [&] { GatherPages(names, in, options.pages); });
}

std::optional<int> ParseAttrs(std::span<const std::string> args, AttrsOptions& options,
                              std::istream& in, std::ostream& out, std::ostream& err) {
  CLI::App app("", "tarmelin-cli attrs");
  CommonFlags(app);
  // Pages, line ends and output form are kept in the nested TagsOptions, which is what
  // RunMarkupListing takes for both listings.
  TagsOptions& listing = options.listing;
  app.add_flag("--names", options.names, "names only");
  app.add_flag("--counts", listing.counts, "occurrences before each entry");
  app.add_flag("-z,--null", listing.nulTerminated, "entries end with NUL");
  PageOptions names;
  AddPages(app, listing.pages, names, listing.ends);
  return ParseApp(app, "attrs", kAttrsHelp, args, out, err,
                  [&] { GatherPages(names, in, listing.pages); });
}

// What a step option whose words may all be left out is given when they
// are: a NUL byte, which no argument of a command line holds.
constexpr std::string_view kNoWords{"\0", 1};

// A step's texts must not be blank where the step would look for them.
// `apart` (set by --new-selection) keeps the step from joining the last one.
void AppendChecked(std::vector<Step>& steps, Step step, bool& apart) {
  // Runs as the option is met, so the first step with a problem ends the parse, and the steps
  // after it are not looked at.
  if (std::string problem = StepProblem(step); !problem.empty()) throw UsageError(problem);
  // Reads the flag and clears it in one go, so it holds for one step. "--delete A --delete B" goes
  // through AppendStep twice and forms one selection; with --new-selection between them, B is
  // pushed as a step of its own.
  if (std::exchange(apart, false)) {
    steps.push_back(std::move(step));
  } else {
    AppendStep(steps, std::move(step));
  }
}

// The same file under two names: -o must not write the page it reads.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // stat follows symbolic links, and device and inode together identify a file, so a link or
  // another spelling of the path is recognised. When either name cannot be looked up the answer is
  // false, which is what an OUT that does not exist yet needs.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The words of a step whose words may all be left out ("--to-utf8 page.htm",
// "--to-utf8 cp1251 page.htm") are told from the pages that follow: a word
// the step takes is its own, and so is one that cannot be a page name (no
// "." or "/", no such file), so that a mistyped code page is reported as
// one. The words go to the parser as one argument, NUL-separated (no
// argument holds a NUL), or "" for none.
constexpr char kWordSeparator = '\0';

// A kind that can tell its own words from others takes the words after its
// option; the others take theirs only after "=".
bool TakesFollowingWords(const StepKind& kind) noexcept {
  // Without a wordsProblem function there is no telling a word of the step from a page name, so
  // such a kind is left to the "=" form. ParseClean asks this same question when it reads the
  // words back, and the two sides have to agree.
  return kind.arguments.required == 0 && kind.arguments.optional > 0 &&
         kind.wordsProblem != nullptr;
}

bool OptionalWordTaken(const StepKind& kind, const std::string& word) {
  // A word that starts with "-" is left for the parser: it is another option, or the lone "-" that
  // names standard input as a page.
  if (word.empty() || word.front() == '-') return false;
  // Asked before the file system, so a word the step knows belongs to it even when a file of that
  // name exists.
  if (kind.wordsProblem({word}).empty()) return true;
  struct stat st {};
  // With --to-utf8, a mistyped "cp12511" is taken when no such file exists, and the step then
  // reports it. "page.htm" has a dot and stays a page, and so does "index" when there is a file
  // called that.
  return word.find_first_of("./") == std::string::npos && ::stat(word.c_str(), &st) != 0;
}

std::vector<std::string> GroupOptionalWords(std::span<const std::string> args) {
  std::vector<std::string> grouped;
  for (std::size_t i = 0; i < args.size(); ++i) {
    grouped.push_back(args[i]);
    if (args[i] == "--") {
      // From "--" on the arguments are page names, so they are copied unread. One that looks like
      // a step must not have the next name joined to it.
      grouped.insert(grouped.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (!args[i].starts_with("--")) continue;
    const StepKind* kind = FindStepKind(std::string_view(args[i]).substr(2));
    if (kind == nullptr || !TakesFollowingWords(*kind)) continue;
    std::string words;
    // Takes words until the step has its fill, the arguments end, or a word is not the step's.
    // "--to-utf8 cp1251 declare page.htm" becomes three arguments: the option, "cp1251" and
    // "declare" with a NUL between them, and the page.
    for (std::size_t taken = 0; taken < kind->arguments.optional && i + 1 < args.size() &&
                                OptionalWordTaken(*kind, args[i + 1]);
         ++taken) {
      if (taken > 0) words += kWordSeparator;
      words += args[++i];
    }
    // Pushed even when empty, because the option is declared to take exactly one argument. Without
    // it, "--to-utf8 page.htm" would lose the page to the option.
    grouped.push_back(std::move(words));
  }
  return grouped;
}

std::vector<std::string> SplitGroupedWords(const std::string& grouped) {
  std::vector<std::string> words;
  // An empty argument stands for no words at all; the loop below would make one empty word of it.
  if (grouped.empty()) return words;
  for (std::size_t from = 0;;) {
    const std::size_t at = grouped.find(kWordSeparator, from);
    // At the last word `at` is npos, so the length is far too large and substr cuts it at the end
    // of the text. For "cp1251", NUL, "declare" the separator is found at 6, and the second word
    // starts at 7.
    words.push_back(grouped.substr(from, at - from));
    if (at == std::string::npos) return words;
    from = at + 1;
  }
}

std::optional<int> ParseClean(std::span<const std::string> givenArgs, CleanOptions& options,
                              std::istream& in, std::ostream& out, std::ostream& err) {
  // Has to come before the parser sees the arguments. It can tell from a step's table entry which
  // words belong to the step, while CLI11 knows only how many an option takes.
  const std::vector<std::string> args = GroupOptionalWords(givenArgs);
  CLI::App app("", "tarmelin-cli clean");
  CommonFlags(app);

  std::vector<Step>& steps = options.steps;
  // Set by --new-selection and cleared by the next step. The callbacks below hold it by reference,
  // as they do `steps`, and run while this function is still active.
  bool apart = false;
  // Options of the same name are gathered per option by the parser; the steps
  // are appended as each one is met, which keeps their command-line order.
  for (const StepKind& kind : StepKinds()) {
    // The callbacks keep `kind` by reference, so the table behind StepKinds() has to outlive the
    // parse.
    const std::string name = "--" + std::string(kind.name);
    const std::string summary = "step: " + std::string(kind.label);
    const StepArguments& arguments = kind.arguments;
    if (arguments.required + arguments.optional == 0) {
      // trigger_on_parse runs the callback where the option is met instead of once at the end. A
      // flag given twice therefore gives two calls, each at its own place among the other steps.
      app.add_flag_callback(
             name, [&steps, &kind, &apart] { AppendChecked(steps, kind.make({}), apart); }, summary)
          ->trigger_on_parse();
      continue;
    }
    // The companion flag adds no step. It marks the step that comes next, whichever kind that is.
    if (!kind.apart.empty()) {
      app.add_flag_callback(
             "--" + std::string(kind.apart), [&apart] { apart = true; },
             "the next --" + std::string(kind.name) + " starts a step of its own")
          ->trigger_on_parse();
    }
    CLI::Option* option = app.add_option(
        name,
        [&steps, &kind, &apart](const CLI::results_t& r) {
          std::vector<std::string> words(r.begin(), r.end());
          // The words arrive in three forms: packed into one NUL-separated argument by
          // GroupOptionalWords, as the lone kNoWords mark of a bare option, or plainly, one result
          // a word. The first form has to be tested first, as an empty argument means "no words"
          // in it alone.
          if (TakesFollowingWords(kind)) {
            words = SplitGroupedWords(words.front());
          } else if (words.size() == 1 && words.front() == kNoWords) {
            words.clear();
          }
          if (kind.wordsProblem != nullptr)
            if (std::string problem = kind.wordsProblem(words); !problem.empty())
              throw UsageError(problem);
          // The words have passed the kind's own test by now; AppendChecked then tests the
          // finished step. A UsageError from either place passes through CLI11 to ParseApp.
          AppendChecked(steps, kind.make(std::move(words)), apart);
          // Tells CLI11 that the words were accepted; false would be reported as a conversion
          // error.
          return true;
        },
        summary);
    option->type_name(std::string(arguments.names));
    const auto required = static_cast<int>(arguments.required);
    const auto most = static_cast<int>(arguments.required + arguments.optional);
    if (required == 0) {
      // The words may be left out: "--to-utf8" or "--to-utf8 cp1251", which
      // GroupOptionalWords hands over as one argument, and "--drop-empty" or
      // "--drop-empty=SEL", where a bare option reaches the parser with
      // kNoWords (see below).
      option->type_size(1)->expected(1);
    } else {
      // One use of the option takes a group of words, at least the required ones and at most the
      // optional ones too. A step such as --replace, with two required words and no optional one,
      // gets the size 2 to 2.
      option->type_size(required, most)->expected(1);
    }
    // Without allow_extra_args(false) an option could go on collecting words and take the page
    // names that follow it.
    option->allow_extra_args(false)->trigger_on_parse();
  }
  // The recipe's two settings are gathered here and joined with --br and --keep-blank after the
  // parse, so either source can turn them on and neither turns them off.
  bool recipeBreak = false;
  bool recipeBlank = false;
  app.add_option(
         "--recipe",
         [&steps, &recipeBreak, &recipeBlank, &apart](const CLI::results_t& r) {
           Recipe recipe = ReadRecipe(r.at(0));
           // The recipe's own steps stay as it keeps them apart; only its
           // first may join a --delete given just before it.
           for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
             // The test of i comes first, so the flag is used up by the recipe's first step alone.
             // A recipe without steps leaves it set for the step that follows on the command line.
             if (i > 0 || std::exchange(apart, false)) {
               steps.push_back(std::move(recipe.steps[i]));
             } else {
               AppendStep(steps, std::move(recipe.steps[i]));
             }
           }
           // Several recipes add up: one that does not ask for the break leaves the setting of an
           // earlier one in place.
           recipeBreak = recipeBreak || recipe.paragraphToBreak;
           recipeBlank = recipeBlank || recipe.keepBlank;
           return true;
         },
         "steps from a recipe")
      ->type_name("FILE")
      ->expected(1)
      ->allow_extra_args(false)
      ->trigger_on_parse();

  // --to-utf8 --declare: the word of the step, written as an option of its
  // own, as a shell user would write it.
  app.add_flag_callback(
         "--declare",
         [&steps] {
           // Looks at the last step appended and not at the last argument, so a page name between
           // the two options does not matter, while another step does. A conversion that ended a
           // recipe can be completed this way as well.
           auto* last = steps.empty() ? nullptr : std::get_if<ToUtf8Step>(&steps.back());
           if (last == nullptr) throw UsageError("--declare goes right after --to-utf8");
           last->declare = true;
         },
         "with --to-utf8: declare UTF-8")
      ->trigger_on_parse();
  app.add_flag("--br", options.paragraphToBreak, "</P> becomes <BR>");
  app.add_flag("--keep-blank", options.keepBlank, "blank lines are kept");
  CLI::Option* output =
      app.add_option("-o,--output", options.outputFile, "write to OUT")->type_name("OUT");
  CLI::Option* tree =
      app.add_option("--output-dir", options.outputDir, "write under DIR")->type_name("DIR");
  // CLI11 records an exclusion on both options, so each pair among the four ways of output is
  // named once: one here, two for --save and three for --diff.
  tree->excludes(output);
  // A local is enough for this and for `diff`: the check that reads them runs inside ParseApp,
  // before this function returns.
  bool save = false;
  CLI::Option* saveFlag = app.add_flag("--save", save, "write over each page");
  saveFlag->excludes(output)->excludes(tree);
  bool diff = false;
  CLI::Option* diffFlag = app.add_flag("--diff", diff, "print what would change");
  diffFlag->excludes(output)->excludes(saveFlag)->excludes(tree);
  app.add_flag("--exit-code", options.exitCode, "1 when a page would change")->needs(diffFlag);
  // A value outside the range, such as 0 or 257, is refused by the parser. CleanInParallel depends
  // on the lower bound, as it divides by a number of workers taken from this one.
  app.add_option("-j,--jobs", options.jobs, "pages at once")
      ->type_name("N")
      ->check(CLI::Range(1u, kMaxJobs));
  app.add_option_function<std::string>(
         "--write-eol",
         [&options](const std::string& text) {
           // ParseWriteEol gives an empty optional for a word it does not know, and the error then
           // quotes that word.
           options.writeEnds = ParseWriteEol(text);
           if (!options.writeEnds)
             throw UsageError("--write-eol: '" + text + "' is neither lf nor crlf");
         },
         "line ends written")
      ->type_name("lf|crlf");
  app.add_flag("-v,--verbose", options.verbose, "report per page");
  PageOptions names;
  AddPages(app, options.pages, names, options.ends);

  // A step whose words may all be left out and cannot be told from a page's
  // name takes them only after "=": "--drop-empty PAGE" must not read the
  // page's name as a selector.
  // A bare one goes to the parser as "--drop-empty=" and a NUL byte, which
  // no argument can hold.
  std::vector<std::string> words(args.begin(), args.end());
  for (std::string& word : words) {
    // What follows "--" is a page name, even when it is spelled like a step.
    if (word == "--") break;
    if (!word.starts_with("--")) continue;
    const StepKind* kind = FindStepKind(std::string_view(word).substr(2));
    if (kind != nullptr && kind->arguments.required == 0 && kind->arguments.optional > 0 &&
        !TakesFollowingWords(*kind))
      (word += '=') += kNoWords;
  }
  return ParseApp(app, "clean", kCleanHelp, words, out, err, [&] {
    // Goes first, because the tests below look at the complete list of pages, with the names of
    // LIST in it.
    GatherPages(names, in, options.pages);
    options.paragraphToBreak = options.paragraphToBreak || recipeBreak;
    options.keepBlank = options.keepBlank || recipeBlank;
    const bool fromStdin =
        std::find(options.pages.begin(), options.pages.end(), kStdio) != options.pages.end();
    if (output->count() > 0) {
      if (options.pages.size() > 1) {
        throw UsageError("--output takes one page; " + std::to_string(options.pages.size()) +
                         " were given");
      }
      if (options.outputFile == kStdio) {
        // "-o -" is plain standard output. Returning here keeps "-" from being compared with the
        // page as if it were a file name.
        options.output = Output::Stdout;
        return;
      }
      // Writing the result over the page it is read from would truncate the
      // page first: a failed write then leaves neither page nor backup.
      if (!fromStdin && SameFile(options.outputFile, options.pages.front()))
        throw UsageError("--output names the page itself; use --save to write it back");
      options.output = Output::File;
    } else if (tree->count() > 0) {
      if (options.outputDir.empty()) throw UsageError("--output-dir: the folder name is empty");
      // The names are tested together before the run starts, so one page that cannot go under the
      // folder refuses the whole command and not just its own turn. OutputPath gives an empty text
      // for such a name.
      for (const std::string& page : options.pages) {
        if (OutputPath(options.outputDir, page).empty()) {
          throw UsageError("--output-dir: the page '" + page +
                           "' cannot go under the folder (standard input, an empty name or a "
                           "'..' part)");
        }
      }
      options.output = Output::Tree;
    } else if (save) {
      // There is no file to put the result back into. The test also catches a "-" that came from
      // LIST.
      if (fromStdin) throw UsageError("--save cannot write standard input back; use -o");
      options.output = Output::Save;
    } else if (diff) {
      // With none of the four given, options.output keeps the value it was handed in with.
      options.output = Output::Diff;
    }
  });
}

// ---------------------------------------------------------------------------
// clean

// Pages that name the same file (twice, or through another path) are done one
// after the other, in command-line order, so --save -j N gives what a run
// page by page gives.
std::vector<std::vector<std::size_t>> GroupSameFiles(const std::vector<std::string>& pages) {
  std::vector<std::vector<std::size_t>> groups;
  // Files that can be looked up are matched by device and inode, so "a.htm" and "./a.htm" fall
  // together. The map of names beside it takes the pages whose stat fails, where the spelling is
  // all there is to compare.
  std::map<std::pair<dev_t, ino_t>, std::size_t> byFile;
  std::map<std::string, std::size_t> byName;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    struct stat st {};
    std::size_t* group = nullptr;
    // The index a new group would get. try_emplace stores it for a file not met before and leaves
    // an existing entry alone, so finding `fresh` in the entry proves that the file is new:
    // earlier entries hold smaller indexes. The pages a.htm, b.htm and ./a.htm give the groups {0,
    // 2} and {1}.
    std::size_t fresh = groups.size();
    if (::stat(pages[i].c_str(), &st) == 0) {
      group = &byFile.try_emplace({st.st_dev, st.st_ino}, fresh).first->second;
    } else {
      group = &byName.try_emplace(pages[i], fresh).first->second;
    }
    if (*group == fresh) groups.emplace_back();
    groups[*group].push_back(i);
  }
  return groups;
}

// Takes one page from reading to its target and turns its exceptions into messages.
// CleanInParallel calls Page from several threads at once, and a member added here has to allow
// for that. The streams stay out of it: workers run for --save and --output-dir only, which
// neither read standard input nor write standard output.
class Cleaner {
 public:
  Cleaner(const CleanOptions& options, std::istream& in, std::ostream& out, Reporter& reporter,
          ProgressBar& bar)
      : options_(options),
        in_(in),
        out_(out),
        reporter_(reporter),
        bar_(bar),
        run_(options.pages) {}

  // Cleans one page and puts it where asked; false when it failed. `count`
  // pages in all, this one at `index`; 0 when pages are done at once and the
  // bar counts only pages.
  bool Page(const std::string& page, std::size_t index = 0, std::size_t count = 0) {
    // The per-page display fits one page at a time. Parallel workers pass no count, so they leave
    // it off and report finished pages alone.
    const bool detail = bar_.enabled() && count > 0;
    try {
      if (detail) {
        bar_.Page(index, count, page);
        bar_.Stage("reading");
      }
      CleanJob job(options_.steps, options_.paragraphToBreak, options_.ends);
      job.keepBlank = options_.keepBlank;
      job.writeEnds = options_.writeEnds;
      const Target target = TargetFor(page);
      // The hooks keep a pointer to this object, so it has to live until the cleaning call below
      // has returned.
      StepsProgress stepsProgress;
      CleanHooks hooks;
      if (detail) {
        hooks.reading.onLine = [this](std::size_t lines) { bar_.Lines(lines); };
        stepsProgress.onStep = [this](std::size_t i, std::size_t n, const Step& step) {
          bar_.Step(i, n, StepLabel(step));
        };
        stepsProgress.onItem = [this](std::size_t done, std::size_t total) {
          bar_.Items(done, total);
        };
        hooks.steps = &stepsProgress;
        hooks.onStage = [this](std::string_view stage) { bar_.Stage(std::string(stage)); };
      }
      if (options_.verbose) {
        // Independent of the bar: the callback joins those set above in the same object, or is the
        // only one there. It holds `page` by reference, which lasts as long as the call does.
        stepsProgress.onDone = [this, &page](const Step& step, std::size_t count) {
          reporter_.Line(EscapeEntry(page) + ": " + std::to_string(count) + " " +
                         std::string(KindOf(step).counted));
        };
        hooks.steps = &stepsProgress;
      }
      CleanReport report;
      if (page == kStdio) {
        // Standard input is read whole here and handed over as a page already read, while a named
        // file is left to CleanPageInto, which can then choose how to read it.
        report = CleanReadPageInto(
            PageOfBytes(page, SharedBytes::Copy(ReadStream(in_, "standard input")), options_.ends,
                        nullptr, true, options_.keepBlank),
            job, target, hooks);
      } else {
        report = CleanPageInto(page, job, target, hooks);
      }
      if (options_.output == Output::Diff && report.changed) changed_ = true;
      if (options_.output == Output::Save) {
        // Nothing written in this mode means that the page came out as it was, which is reported
        // only with --verbose.
        if (!report.written) {
          if (options_.verbose) reporter_.Line(EscapeEntry(page) + ": unchanged, not saved");
        } else if (!report.save.noBackupReason.empty()) {
          // Goes out as a failure message, yet the method still gives true: the page itself was
          // saved, so the exit status is not affected.
          reporter_.Failure(EscapeEntry(page) +
                            ": saved without a backup: " + EscapeEntry(report.save.noBackupReason));
        }
      }
      return true;
    } catch (const IoError& e) {
      // An IoError brings its own file name, so the message names the file that failed, which need
      // not be the page. The handler for std::exception has to stay last, as it would also catch
      // std::bad_alloc.
      reporter_.Failure(e);
    } catch (const ConvertError& e) {
      // PAGE:LINE:COL: as compilers and grep put it, so an editor can jump there
      std::string where = EscapeEntry(page);
      // A line or column of 0 stands for "not known" and is left out, so the prefix may be
      // page.htm:12:5, page.htm:12 or just the name.
      if (e.line() != 0) where += ":" + std::to_string(e.line());
      if (e.column() != 0) where += ":" + std::to_string(e.column());
      reporter_.Failure(where + ": " + e.reason());
    } catch (const std::bad_alloc&) {
      reporter_.Failure(EscapeEntry(page) + ": out of memory");
    } catch (const std::exception& e) {
      reporter_.Failure(EscapeEntry(page) + ": " + e.what());
    }
    return false;
  }

  // Whether --diff found a page that would change.
  bool changed() const noexcept { return changed_; }

 private:
  // Where the command line sends a page.
  Target TargetFor(const std::string& page) {
    Target target;
    // The targets of a run share this one record, which was built from the complete list of pages.
    target.run = &run_;
    switch (options_.output) {
      case Output::Save:
        target.kind = TargetKind::InPlace;
        break;
      case Output::File:
        target.kind = TargetKind::File;
        target.path = options_.outputFile;
        break;
      case Output::Tree:
        target.kind = TargetKind::Tree;
        target.path = options_.outputDir;
        break;
      case Output::Stdout:
        target.kind = TargetKind::Stdout;
        // The emitter calls back into this Cleaner, so the target must not outlive it. Page uses
        // the target within its own call.
        target.emitter = [this](const ProduceBytes& bytes) { Emit(bytes); };
        break;
      case Output::Diff: {
        target.kind = TargetKind::Diff;
        target.emitter = [this](const ProduceBytes& bytes) { Emit(bytes); };
        // A name is one line of the header, whatever bytes it holds.
        const std::string name = EscapeEntry(page);
        // Captures the name by value: the function is called after this block, and its local, are
        // gone.
        target.diff = [name](std::string_view before, std::string_view after) {
          return PatchableDiff(before, after, name, name + " (cleaned)");
        };
        break;
      }
    }
    return target;
  }

  // Standard output may be the terminal the bar is drawn on: the bar leaves
  // the screen while a page goes out, and the page is out before it returns.
  void Emit(const ProduceBytes& bytes) {
    const auto write = [&] {
      // The call runs backwards: `bytes` produces the page and hands over piece after piece, so
      // the whole result need not be in memory at once. A failed write is not noticed here; the
      // stream keeps its error bit, and FlushOutput finds it at the end of the run.
      bytes([this](std::string_view piece) {
        out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      });
    };
    // Without a bar there is nothing to keep off the screen, so the pages are left in the stream's
    // buffer until it fills or the run ends.
    if (!bar_.enabled()) {
      write();
      return;
    }
    bar_.Hidden([&] {
      write();
      out_.flush();
    });
  }

  const CleanOptions& options_;
  std::istream& in_;
  std::ostream& out_;
  Reporter& reporter_;
  ProgressBar& bar_;
  // One record for the whole run, so it is a member here and not made anew for each page.
  RunFiles run_;
  // Goes from false to true and is not reset, so one page that would change decides for the run.
  std::atomic<bool> changed_{false};
};

bool CleanInParallel(const CleanOptions& options, Cleaner& cleaner, ProgressBar& bar) {
  const std::vector<std::vector<std::size_t>> groups = GroupSameFiles(options.pages);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> ok{true};
  bar.PagesDone(0, options.pages.size());
  // Workers on neighbouring pages would work in one folder and queue on its
  // lock as they create and rename files: the pages are taken from `count`
  // stretches of the list in turn, the k-th from stretch k % count.
  const std::size_t count = std::min<std::size_t>(options.jobs, groups.size());
  // Rounded up, so that the stretches cover the list: 10 groups and 4 workers give (10 + 3) / 4 =
  // 3.
  const std::size_t stretch = (groups.size() + count - 1) / count;
  // The page workers count against the cores a big page's steps may take.
  const detail::WorkerLease pageWorkers(static_cast<unsigned>(count - 1));
  auto worker = [&] {
    // Runs to count * stretch and not to the number of groups, because the gaps of the last
    // stretches lie between valid turns. With 10 groups, 4 workers and a stretch of 3, k = 0 to 6
    // takes the groups 0, 3, 6, 9, 1, 4, 7; k = 7 gives 10, which is past the end, and k = 8 to 10
    // takes 2, 5, 8.
    for (std::size_t k = next++; k < count * stretch; k = next++) {
      const std::size_t g = k % count * stretch + k / count;
      // Skips instead of ending the loop, since later values of k can still name a group.
      if (g >= groups.size()) continue;
      // The pages of a group share a file, so they stay on this thread and keep their order. One
      // that fails does not hold back the next.
      for (const std::size_t i : groups[g]) {
        if (!cleaner.Page(options.pages[i])) ok = false;
        bar.PagesDone(++done, options.pages.size());
      }
    }
  };
  std::vector<std::thread> threads;
  // Room is made before a thread runs. If the vector had to grow later and memory ran out, threads
  // still running would be destroyed unjoined, which ends the process.
  threads.reserve(count);
  for (std::size_t t = 0; t < count; ++t) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // no room for another thread: the ones running share the pages
    }
  }
  // When not even one thread could be started, the calling thread does the whole list itself.
  if (threads.empty()) worker();
  // The workers use the locals of this function by reference, so they have to be joined before it
  // returns, and before `ok` is read.
  for (std::thread& thread : threads) thread.join();
  return ok;
}

// Reads one page into the inventory of its own.
void ScanOne(const std::string& page, LineEnds ends, std::istream& in, TagInventory& pageTags) {
  if (page != kStdio) {
    ScanPageFile(page, pageTags, ends);
    return;
  }
  // Feeds the scanner block by block, so standard input is not held whole for a plain tag listing.
  ScanStream(
      [&in](char* buffer, std::size_t size) -> std::size_t {
        // A result of 0 tells the scanner that the input has ended. A short read has set the
        // stream's fail bit, so the call after the last bytes arrives here.
        if (!in) return 0;
        in.read(buffer, static_cast<std::streamsize>(size));
        if (in.bad()) throw IoError("standard input", "read error");
        return static_cast<std::size_t>(in.gcount());
      },
      pageTags, ends);
}

}  // namespace

// Empty when the page has no place under the folder, which ParseClean turns into a usage error.
std::string OutputPath(const std::string& dir, const std::string& page) {
  return TreePath(dir, page);
}

ParseOutcome ParseCommandLine(std::span<const std::string> args, std::istream& in,
                              std::ostream& out, std::ostream& err) {
  // An exit code in the outcome means that the run is over; without one, commandLine holds the
  // command and its options, ready to run.
  ParseOutcome outcome;
  if (args.empty()) {
    ReportUsage(err, "", "no command given (tags, attrs or clean)");
    outcome.exitCode = kExitUsage;
    return outcome;
  }
  const std::string& first = args.front();
  const std::span<const std::string> rest = args.subspan(1);
  // Looks at the first argument alone. A --help or --version after a command belongs to that
  // command's parser, which prints the command's own text.
  if (first == "-h" || first == "--help") {
    out << kTopHelp;
    out.flush();
    outcome.exitCode = kExitOk;
  } else if (first == "--version") {
    out << VersionText() << '\n';
    out.flush();
    outcome.exitCode = kExitOk;
  } else if (first == "tags") {
    outcome.commandLine.command = Command::Tags;
    outcome.exitCode = ParseTags(rest, outcome.commandLine.tags, in, out, err);
  } else if (first == "clean") {
    outcome.commandLine.command = Command::Clean;
    outcome.exitCode = ParseClean(rest, outcome.commandLine.clean, in, out, err);
  } else if (first == "attrs") {
    outcome.commandLine.command = Command::Attrs;
    outcome.exitCode = ParseAttrs(rest, outcome.commandLine.attrs, in, out, err);
  } else {
    ReportUsage(err, "", "unknown command '" + first + "' (tags, attrs or clean)");
    outcome.exitCode = kExitUsage;
  }
  return outcome;
}

namespace {

// The listings of the markup reader (tags --html, attrs): each page read
// whole, its items counted, the union's counts summed.
int RunMarkupListing(const TagsOptions& options, std::istream& in, std::ostream& out,
                     std::ostream& err, const ProgressSetup& progress,
                     const std::function<std::vector<MarkupCount>(const Document&)>& list) {
  // The bar comes before the reporter, which keeps a pointer to it, and is therefore destroyed
  // after it.
  ProgressBar bar(err, progress);
  Reporter reporter(err, &bar);
  std::map<std::string, std::uint64_t> union_;
  int code = kExitOk;
  for (std::size_t p = 0; p < options.pages.size(); ++p) {
    const std::string& page = options.pages[p];
    bar.Page(p, options.pages.size(), page);
    bar.Stage("reading");
    try {
      // Both ways give a page read whole, since the lister takes a complete document and tags may
      // run over several lines.
      const Page read = page == kStdio
                            ? PageOfBytes(page, SharedBytes::Copy(ReadStream(in, "standard input")),
                                          options.ends, nullptr, false)
                            : ReadPageValue(page, options.ends, nullptr, {}, false);
      // A page that fails half-way adds nothing to the union.
      for (MarkupCount& item : list(read.lines)) union_[std::move(item.text)] += item.count;
    } catch (const IoError& e) {
      reporter.Failure(e);
      // Remembered for the end of the run; the loop goes on, and what the other pages gave is
      // still listed.
      code = kExitIoError;
    } catch (const std::bad_alloc&) {
      reporter.Failure(EscapeEntry(page) + ": out of memory");
      code = kExitIoError;
    }
  }
  // The bar is finished before the listing goes out, as standard output may be the same terminal.
  bar.Finish();
  // Sorted as printed, escapes and counts included, as the tag listing is.
  struct Line {
    std::uint64_t count = 0;
    std::string text;
  };
  std::vector<Line> lines;
  lines.reserve(union_.size());
  for (const auto& [item, count] : union_) {
    Line line;
    if (options.counts) {
      // Stays 0 for every line without --counts, so the comparison below then falls through to the
      // text.
      line.count = count;
      line.text = std::to_string(count) + '\t';
    }
    if (options.nulTerminated) {
      line.text += item;
    } else {
      AppendEscaped(line.text, item);
    }
    lines.push_back(std::move(line));
  }
  // The map's order is that of the raw items and cannot be kept. A raw tab sorts before the
  // letters, but printed as \t it starts with a backslash, which comes after "A" to "Z". With
  // counts, 40 comes before 6, because the numbers are compared and not their digits.
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return a.count != b.count ? a.count > b.count : a.text < b.text;
  });
  const char end = options.nulTerminated ? '\0' : '\n';
  std::string text;
  for (const Line& line : lines) {
    text += line.text;
    text += end;
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!FlushOutput(out, reporter)) code = kExitIoError;
  return code;
}

}  // namespace

int RunAttrs(const AttrsOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
             const ProgressSetup& progress) {
  // True lists NAME=VALUE entries, false the bare names. The lambda copies the flag, so it does
  // not depend on `options`.
  const bool values = !options.names;
  return RunMarkupListing(options.listing, in, out, err, progress, [values](const Document& doc) {
    return ListMarkupAttributes(doc, values);
  });
}

int RunTags(const TagsOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
            const ProgressSetup& progress) {
  // The markup listing differs in how it reads and counts, so it has a loop of its own. The rest
  // of this function lists tags as TagInventory collects them.
  if (options.html) return RunMarkupListing(options, in, out, err, progress, ListMarkupTags);
  ProgressBar bar(err, progress);
  Reporter reporter(err, &bar);
  TagInventory inventory(InventoryOrder::Sorted);
  int code = kExitOk;
  for (std::size_t p = 0; p < options.pages.size(); ++p) {
    const std::string& page = options.pages[p];
    bar.Page(p, options.pages.size(), page);
    bar.Stage("reading");
    try {
      // Each page goes into an inventory of its own first, so a page that
      // fails half-way adds nothing to the union.
      TagInventory pageTags(InventoryOrder::Sorted);
      ScanOne(page, options.ends, in, pageTags);
      // Reached only when the scan came through without an exception.
      inventory.Merge(pageTags);
    } catch (const IoError& e) {
      reporter.Failure(e);
      code = kExitIoError;
    } catch (const std::bad_alloc&) {
      reporter.Failure(EscapeEntry(page) + ": out of memory");
      code = kExitIoError;
    }
  }
  bar.Finish();

  const char end = options.nulTerminated ? '\0' : '\n';
  std::string text;
  constexpr std::size_t kChunk = 1 << 16;
  // A piece is written once it has reached kChunk, so it may run over by its last line; the extra
  // 256 bytes hold that line without a new allocation unless it is longer.
  text.reserve(kChunk + 256);
  auto print = [&](std::string_view line) {
    text += line;
    text += end;
    if (text.size() >= kChunk) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      text.clear();
    }
  };
  // The lines are sorted as they are printed, escapes and counts included:
  // that is the order sort(1) in the C locale merges them by. Without counts
  // and escapes a line is its item, and the inventory's order is that order
  // already.
  bool asTheyAre = !options.counts;
  // Stops at the first entry that needs escapes. With --null the entries are printed raw, so the
  // loop is skipped and the inventory's order stands.
  for (std::size_t i = 0; asTheyAre && !options.nulTerminated && i < inventory.Count(); ++i)
    asTheyAre = !NeedsEscapes(inventory.At(i));
  if (asTheyAre) {
    for (std::size_t i = 0; i < inventory.Count(); ++i) print(inventory.At(i));
  } else {
    // With counts, the largest count first: as text "40" would sort before
    // "6". Entries of one count stay in byte order as printed.
    struct Line {
      std::uint64_t count = 0;
      std::string text;
    };
    std::vector<Line> lines;
    lines.reserve(inventory.Count());
    for (std::size_t i = 0; i < inventory.Count(); ++i) {
      Line line;
      if (options.counts) {
        // Kept as a number beside the text for the comparison below, while the digits go into the
        // line itself.
        line.count = inventory.Occurrences(i);
        line.text += std::to_string(line.count);
        line.text += '\t';
      }
      if (options.nulTerminated) {
        line.text += inventory.At(i);
      } else {
        AppendEscaped(line.text, inventory.At(i));
      }
      lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
      return a.count != b.count ? a.count > b.count : a.text < b.text;
    });
    for (const Line& line : lines) print(line.text);
  }
  // Writes what is left below kChunk. For an empty listing that is nothing, and the flush that
  // follows still reports a stream that has failed.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!FlushOutput(out, reporter)) code = kExitIoError;
  return code;
}

int RunClean(const CleanOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
             const ProgressSetup& progress) {
  // Set up before the first page, so that a signal during the run finds it in place. The other two
  // ways of output go to standard output and are left out.
  if (options.output == Output::Save || options.output == Output::File ||
      options.output == Output::Tree) {
    RemoveTemporaryFilesOnSignals();
  }
  ProgressBar bar(err, progress);
  Reporter reporter(err, &bar);
  // Holds references to the reporter and the bar, so it is declared after both and destroyed
  // before them.
  Cleaner cleaner(options, in, out, reporter, bar);
  bool ok = true;
  // Output to standard output, diffs included, has to come in the order of the pages, so those
  // modes stay on one thread. Output::File is left out because it takes a single page.
  const bool toFiles = options.output == Output::Save || options.output == Output::Tree;
  if (toFiles && options.jobs > 1 && options.pages.size() > 1) {
    ok = CleanInParallel(options, cleaner, bar);
  } else {
    for (std::size_t i = 0; i < options.pages.size(); ++i) {
      // Passing the index and the count is what turns on the detailed progress of a page.
      if (!cleaner.Page(options.pages[i], i, options.pages.size())) ok = false;
    }
  }
  bar.Finish();
  const bool toStdout = options.output == Output::Stdout || options.output == Output::Diff;
  // With the other modes the pages go to files, so there is no page output to flush. A failure
  // here counts as a failure of the run even when every page was cleaned.
  if (toStdout && !FlushOutput(out, reporter)) ok = false;
  if (!ok) return kExitIoError;
  // A page that would change gives the same status as a failure, 1, but only with --exit-code;
  // `changed` is set for --diff alone.
  return options.exitCode && cleaner.changed() ? kExitIoError : kExitOk;
}

int Main(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err,
         const ProgressSetup& progress) {
  // Running out of memory anywhere ends the run with a message and exit 1,
  // never with an abort.
  try {
    const ParseOutcome parsed = ParseCommandLine(args, in, out, err);
    // Set for help, version and usage errors, which have been printed by now.
    if (parsed.exitCode) return *parsed.exitCode;
    switch (parsed.commandLine.command) {
      case Command::Tags:
        return RunTags(parsed.commandLine.tags, in, out, err, progress);
      case Command::Clean:
        return RunClean(parsed.commandLine.clean, in, out, err, progress);
      case Command::Attrs:
        return RunAttrs(parsed.commandLine.attrs, in, out, err, progress);
    }
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    // A fixed array, so that printing the message needs no string to be allocated when memory has
    // just run out. The - 1 leaves out the terminating NUL.
    static constexpr char kMessage[] = "tarmelin-cli: out of memory\n";
    err.write(kMessage, sizeof kMessage - 1);
    err.flush();
    return kExitIoError;
  }
}

}  // namespace tarmelin::cli
