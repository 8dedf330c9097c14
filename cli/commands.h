// The commands of tarmelin-cli and how a command line becomes one.
//
//   tarmelin-cli tags [--counts] [-z] PAGE...
//   tarmelin-cli clean [--br] [STEP | --recipe FILE]... [-o OUT | --save | --diff]
//                      [-j N] PAGE...
//
// On a terminal a progress line on stderr follows long runs.
//
// Exit codes: 0 done, 1 a page could not be read or written (the other pages
// are still done), 2 bad usage (nothing is read or written then).
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "core/steps.h"

namespace tarmelin::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitIoError = 1;
inline constexpr int kExitUsage = 2;

/// `tags`: the distinct tags of the pages, one entry a line.
struct TagsOptions {
  bool counts = false;         ///< --counts: occurrences and a tab before each entry
  bool nulTerminated = false;  ///< -z: entries raw, each followed by a NUL byte
  std::vector<std::string> pages;
};

/// Where `clean` puts each rewritten page.
enum class Output {
  Stdout,  ///< one document after the other on standard output
  File,    ///< -o OUT (one page only)
  Save,    ///< --save: over the page itself, keeping the first backup
  Diff,    ///< --diff: nothing written; what would change, on standard output
};

/// `clean`: the steps, run on each page in command-line order (a recipe's
/// steps stand where its --recipe stood).
struct CleanOptions {
  bool paragraphToBreak = false;  ///< --br: "</P>" becomes "<BR>" where it is deleted
  std::vector<Step> steps;
  Output output = Output::Stdout;
  std::string outputFile;
  unsigned jobs = 1;  ///< -j: pages saved at once (with --save)
  std::vector<std::string> pages;
};

enum class Command { Tags, Clean };

struct CommandLine {
  Command command = Command::Tags;
  TagsOptions tags;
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
/// argument through as bytes.
ParseOutcome ParseCommandLine(std::span<const std::string> args, std::ostream& out,
                              std::ostream& err);

/// Prints the union of the pages' inventories in sorted order; gives the exit
/// code. `progress` says whether and how a progress bar goes to `err`.
int RunTags(const TagsOptions& options, std::ostream& out, std::ostream& err,
            const ProgressSetup& progress = {});

/// Reads each page, runs the steps and writes the result where asked; gives
/// the exit code. Nothing is written for a page that could not be read. With
/// Output::Diff each page's unified diff (the page on disk against the
/// cleaned page) goes to `out` instead; an unchanged page gives nothing.
int RunClean(const CleanOptions& options, std::ostream& out, std::ostream& err,
             const ProgressSetup& progress = {});

/// The whole program: parse, then run the command; gives the exit code.
int Main(std::span<const std::string> args, std::ostream& out, std::ostream& err,
         const ProgressSetup& progress = {});

}  // namespace tarmelin::cli
