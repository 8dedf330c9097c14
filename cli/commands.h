// The commands of tarmelin-cli and how a command line becomes one.
//
//   tarmelin-cli tags [--counts] [-z] [PAGES] PAGE...
//   tarmelin-cli clean [--br] [STEP | --recipe FILE]...
//                      [-o OUT | --output-dir DIR | --save | --diff [--exit-code]]
//                      [-j N] [-v] [PAGES] PAGE...
//   PAGES: [--files-from LIST [-0]] [--eol cr|lf|auto]
//
// A page named "-" is standard input (once per run); clean writes it to
// standard output, to -o or to --diff. On a terminal a progress line on
// stderr follows long runs.
//
// Exit codes: 0 done, 1 a page could not be read or written (the other pages
// are still done) or, with --diff --exit-code, a page would change, 2 bad
// usage (nothing is read or written then).
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/progress.h"
#include "core/page/document.h"
#include "core/steps/steps.h"

namespace tarmelin::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitIoError = 1;
inline constexpr int kExitUsage = 2;

/// `tags`: the distinct tags of the pages, one entry a line.
struct TagsOptions {
  bool counts = false;             ///< --counts: occurrences and a tab before each entry
  bool nulTerminated = false;      ///< -z: entries raw, each followed by a NUL byte
  LineEnds ends = LineEnds::Auto;  ///< --eol
  std::vector<std::string> pages;  ///< the command line's, then --files-from's
  bool html = false;               ///< --html: the tags as the markup reader sees them
};

/// `attrs`: the attributes of the pages' start tags, one entry a line.
struct AttrsOptions {
  bool names = false;  ///< --names: names only, without "=VALUE"
  TagsOptions listing;
};

/// Where `clean` puts each rewritten page.
enum class Output {
  Stdout,  ///< one document after the other on standard output
  File,    ///< -o OUT (one page only)
  Save,    ///< --save: over the page itself, keeping the first backup
  Diff,    ///< --diff: nothing written; what would change, on standard output
  Tree,    ///< --output-dir DIR: DIR followed by the page's name, made whole at once
};

/// `clean`: the steps, run on each page in command-line order (a recipe's
/// steps stand where its --recipe stood).
struct CleanOptions {
  bool paragraphToBreak = false;  ///< --br: "</P>" becomes "<BR>" where it is deleted
  bool keepBlank = false;         ///< --keep-blank: the pages' blank lines are kept
  std::vector<Step> steps;
  Output output = Output::Stdout;
  std::string outputFile;
  std::string outputDir;
  bool exitCode = false;              ///< --exit-code: with --diff, 1 when a page would change
  bool verbose = false;               ///< -v: a line per page with what the steps counted
  LineEnds ends = LineEnds::Auto;     ///< --eol
  std::optional<LineEnds> writeEnds;  ///< --write-eol: Lf, or Cr for CR LF
  unsigned jobs = 1;                  ///< -j: pages done at once (with --save and --output-dir)
  std::vector<std::string> pages;     ///< the command line's, then --files-from's
};

/// Where --output-dir puts a page: `dir`, a "/", then the page's name with
/// its leading "/"s dropped; "" for a name that cannot go there (empty after
/// that, "-", or holding a ".." part): OutputPath("out", "/site/a.htm") gives
/// "out/site/a.htm", OutputPath("out", "../a.htm") gives "".
std::string OutputPath(const std::string& dir, const std::string& page);

enum class Command { Tags, Clean, Attrs };

struct CommandLine {
  Command command = Command::Tags;
  TagsOptions tags;
  AttrsOptions attrs;
  CleanOptions clean;
};

/// What the parse gives: the command line, or the exit code when the run ends
/// there (0 after --help or --version, written to `out`; 2 after a usage
/// error, reported on `err`).
struct ParseOutcome {
  std::optional<int> exitCode;
  CommandLine commandLine;
};

/// Reads the arguments (argv without the program's name), passing every
/// argument through as bytes; `--files-from -` reads its list from `in`.
ParseOutcome ParseCommandLine(std::span<const std::string> args, std::istream& in,
                              std::ostream& out, std::ostream& err);

/// Prints the union of the pages' inventories, its lines as printed in
/// ascending byte order (so listings merge with LC_ALL=C sort -m -u), or
/// with counts the most frequent entries first, ties in byte order; gives
/// the exit code. The page "-" is read from `in`. `progress` says whether and
/// how a progress bar goes to `err`.
int RunTags(const TagsOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
            const ProgressSetup& progress = {});

/// Prints the union of the pages' attributes (ListMarkupAttributes) as
/// RunTags prints tags, counts summed over the pages; gives the exit code.
int RunAttrs(const AttrsOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
             const ProgressSetup& progress = {});

/// Reads each page, runs the steps and writes the result where asked; gives
/// the exit code. Nothing is written for a page that could not be read, and
/// --save leaves a page alone that the steps did not change. With
/// Output::Diff each page's unified diff (the page's bytes against the
/// cleaned page's) goes to `out` instead; an unchanged page gives nothing.
int RunClean(const CleanOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
             const ProgressSetup& progress = {});

/// The whole program: parse, then run the command; gives the exit code.
int Main(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err,
         const ProgressSetup& progress = {});

}  // namespace tarmelin::cli
