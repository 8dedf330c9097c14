#include "cli/commands.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/escape.h"
#include "core/diff.h"
#include "core/document.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/reading.h"
#include "core/recipe.h"
#include "core/tags.h"
#include "core/text.h"

namespace tarmelin::cli {

namespace {

constexpr std::string_view kProgram = "tarmelin-cli";
constexpr unsigned kMaxJobs = 256;

std::string VersionText() { return std::string(kProgram) + " " TARMELIN_VERSION; }

std::string TopHelp() {
  return std::string(kProgram) +
         ": lists and cleans up the tags of HTML pages\n"
         "\n"
         "Usage: tarmelin-cli COMMAND [OPTIONS] PAGE...\n"
         "\n"
         "Commands:\n"
         "  tags     list the distinct tags of the pages, sorted, one a line\n"
         "  clean    delete, replace and tidy tags, step by step\n"
         "\n"
         "Options:\n"
         "  -h,--help   print this help and exit\n"
         "  --version   print the version and exit\n"
         "\n"
         "Run 'tarmelin-cli COMMAND --help' for the options of a command.\n";
}

// A usage error found by our own checks, beside the parser's.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
  explicit Reporter(std::ostream& err, ProgressBar* bar = nullptr) : err_(err), bar_(bar) {}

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

  void Failure(std::string_view what) { Line(std::string(kProgram) + ": " + std::string(what)); }

  /// An input/output failure, the file's name escaped.
  void Failure(const IoError& e) { Failure(EscapeEntry(e.file()) + ": " + e.reason()); }

 private:
  std::ostream& err_;
  ProgressBar* bar_;
  std::mutex mutex_;
};

// A failure to write standard output is a failure of the run, not a success.
bool FlushOutput(std::ostream& out, Reporter& reporter) {
  out.flush();
  if (out) return true;
  reporter.Failure("standard output: write error");
  return false;
}

// The document, then the page's bytes from its first 0x1A on.
void WriteLines(const Document& doc, std::string_view tail, std::ostream& out) {
  for (const std::string& line : doc) {
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.write("\r\n", 2);
  }
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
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
std::optional<int> ParseApp(CLI::App& app, std::string_view command,
                            std::span<const std::string> args, std::ostream& out, std::ostream& err,
                            Check&& check) {
  try {
    app.parse(Reversed(args));
    check();
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    out.flush();
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    out.flush();
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << '\n';
    out.flush();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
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

void AddPages(CLI::App& app, std::vector<std::string>& pages) {
  app.add_option("PAGE", pages,
                 "page files, names taken as they are; put -- before a name that starts with -")
      ->type_name("");
}

void RequirePages(const std::vector<std::string>& pages) {
  if (pages.empty()) throw UsageError("no page given");
}

std::optional<int> ParseTags(std::span<const std::string> args, TagsOptions& options,
                             std::ostream& out, std::ostream& err) {
  CLI::App app(
      "Lists the distinct tags of the pages (their union when there are several), "
      "upper-cased, in ascending byte order, one a line; structural tags (HTML, HEAD, "
      "TITLE, BODY, META, A, IMG, MAP) are never listed.",
      "tarmelin-cli tags");
  app.set_version_flag("--version", VersionText(), "print the version and exit");
  app.set_help_flag("-h,--help", "print this help and exit");
  app.add_flag("--counts", options.counts,
               "put the number of occurrences and a tab before each entry");
  app.add_flag("-z,--null", options.nulTerminated,
               "end each entry with a NUL byte instead of a line end and write it unescaped "
               "(bytes below 0x20 and \\ are escaped otherwise)");
  AddPages(app, options.pages);
  return ParseApp(app, "tags", args, out, err, [&] { RequirePages(options.pages); });
}

// A step's texts must not be blank where the step would look for them.
void AppendChecked(std::vector<Step>& steps, Step step) {
  if (std::string problem = StepProblem(step); !problem.empty()) throw UsageError(problem);
  AppendStep(steps, std::move(step));
}

constexpr const char* kCleanFooter =
    "Steps run in the order given. Before --delete and --empty-pairs the list of tags is "
    "built anew from the page as the earlier steps left it. Consecutive --delete options "
    "form one selection. In patterns * stands for any bytes, ? for one byte, \\ makes the next "
    "byte literal; letters a-z match in either case.\n"
    "\n"
    "A recipe (--recipe FILE) keeps steps for replaying them over many pages: one step a "
    "line, written as on the command line (--delete PATTERN, --empty-pairs, --replace FIND "
    "REPL, --full-tag START END NEW_START NEW_END, and --br), the leading -- optional. Words "
    "are split as a shell splits them: '...' keeps every byte as it is, \"...\" takes \\\" and "
    "\\\\ for \" and \\, and outside quotes \\ makes the next byte literal. Blank lines are "
    "ignored, and so is everything from a word that starts with #. The recipe's steps run "
    "where --recipe stands among the other steps, e.g.\n"
    "\n"
    "  # site.recipe\n"
    "  --delete '<FONT*'\n"
    "  --delete </FONT>\n"
    "  --empty-pairs\n"
    "  --replace \"<b>\" \"<strong>\"\n"
    "\n"
    "  tarmelin-cli clean --recipe site.recipe --save -j 8 site/*.htm\n"
    "\n"
    "On a terminal a progress line on stderr shows how a run that takes a while gets on.";

std::optional<int> ParseClean(std::span<const std::string> args, CleanOptions& options,
                              std::ostream& out, std::ostream& err) {
  CLI::App app(
      "Rewrites each page by the steps given, in their command-line order, and writes "
      "the result (CR LF after each line) to standard output, to -o OUT, or over the "
      "page with --save; --diff shows what would change instead. With no step the page "
      "comes out with its blank lines dropped.",
      "tarmelin-cli clean");
  app.set_version_flag("--version", VersionText(), "print the version and exit");
  app.set_help_flag("-h,--help", "print this help and exit");
  app.footer(kCleanFooter);

  std::vector<Step>& steps = options.steps;
  // Options of the same name are gathered per option by the parser; the steps
  // are appended as each one is met, which keeps their command-line order.
  app.add_option(
         "--delete",
         [&steps](const CLI::results_t& r) {
           AppendChecked(steps, DeleteStep{{r.at(0)}});
           return true;
         },
         "step: delete the tags whose list entry matches PATTERN, then drop blank lines")
      ->type_name("PATTERN")
      ->expected(1)
      ->allow_extra_args(false)
      ->trigger_on_parse();
  app.add_flag_callback(
         "--empty-pairs", [&steps] { AppendStep(steps, EmptyPairsStep{}); },
         "step: remove empty pairs such as <B></B> (the count goes to stderr)")
      ->trigger_on_parse();
  app.add_option(
         "--replace",
         [&steps](const CLI::results_t& r) {
           AppendChecked(steps, ReplaceStep{r.at(0), r.at(1)});
           return true;
         },
         "step: replace every FIND (a-z in either case) with REPL")
      ->type_name("FIND REPL")
      ->type_size(2)
      ->expected(1)
      ->allow_extra_args(false)
      ->trigger_on_parse();
  app.add_option(
         "--full-tag",
         [&steps](const CLI::results_t& r) {
           AppendChecked(steps, FullTagStep{r.at(0), r.at(1), r.at(2), r.at(3)});
           return true;
         },
         "step: in each line replace the first START with NEW_START and the first END after it "
         "(there or on a later line) with NEW_END")
      ->type_name("START END NEW_START NEW_END")
      ->type_size(4)
      ->expected(1)
      ->allow_extra_args(false)
      ->trigger_on_parse();
  bool recipeBreak = false;
  app.add_option(
         "--recipe",
         [&steps, &recipeBreak](const CLI::results_t& r) {
           Recipe recipe = ReadRecipe(r.at(0));
           for (Step& step : recipe.steps) AppendStep(steps, std::move(step));
           recipeBreak = recipeBreak || recipe.paragraphToBreak;
           return true;
         },
         "steps: the steps kept in the recipe FILE, one a line (see below)")
      ->type_name("FILE")
      ->expected(1)
      ->allow_extra_args(false)
      ->trigger_on_parse();

  app.add_flag("--br", options.paragraphToBreak,
               "where --delete takes </P>, put <BR> in its place instead");
  CLI::Option* output =
      app.add_option("-o,--output", options.outputFile, "write the result to OUT (one page only)")
          ->type_name("OUT");
  bool save = false;
  CLI::Option* saveFlag =
      app.add_flag("--save", save,
                   "write the result over each page; the page as it was is kept as PAGE_bak "
                   "the first time (a later save keeps that backup)");
  saveFlag->excludes(output);
  bool diff = false;
  app.add_flag("--diff", diff,
               "write nothing: print a unified diff of each page as it is on disk against the "
               "cleaned page (exit status 0 also when they differ)")
      ->excludes(output)
      ->excludes(saveFlag);
  app.add_option("-j,--jobs", options.jobs, "with --save: clean up to N pages at once")
      ->type_name("N")
      ->check(CLI::Range(1u, kMaxJobs));
  AddPages(app, options.pages);

  return ParseApp(app, "clean", args, out, err, [&] {
    RequirePages(options.pages);
    options.paragraphToBreak = options.paragraphToBreak || recipeBreak;
    if (output->count() > 0) {
      if (options.pages.size() > 1) {
        throw UsageError("--output takes one page; " + std::to_string(options.pages.size()) +
                         " were given");
      }
      // Writing the result over the page it is read from would truncate the
      // page first: a failed write then leaves neither page nor backup.
      struct stat outSt {
      }, pageSt{};
      if (::stat(options.outputFile.c_str(), &outSt) == 0 &&
          ::stat(options.pages.front().c_str(), &pageSt) == 0 && outSt.st_dev == pageSt.st_dev &&
          outSt.st_ino == pageSt.st_ino) {
        throw UsageError("--output names the page itself; use --save to write it back");
      }
      options.output = Output::File;
    } else if (save) {
      options.output = Output::Save;
    } else if (diff) {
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
  std::map<std::pair<dev_t, ino_t>, std::size_t> byFile;
  std::map<std::string, std::size_t> byName;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    struct stat st {};
    std::size_t* group = nullptr;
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

class Cleaner {
 public:
  Cleaner(const CleanOptions& options, std::ostream& out, Reporter& reporter, ProgressBar& bar)
      : options_(options), out_(out), reporter_(reporter), bar_(bar) {}

  // Cleans one page and puts it where asked; false when it failed. `count`
  // pages in all, this one at `index`; 0 when pages are done at once and the
  // bar counts only pages.
  bool Page(const std::string& page, std::size_t index = 0, std::size_t count = 0) {
    const bool detail = bar_.enabled() && count > 0;
    try {
      if (detail) {
        bar_.Page(index, count, page);
        bar_.Stage("reading");
      }
      Document doc;
      TagInventory analysed(InventoryOrder::Sorted);
      std::vector<std::string> onDisk;
      // The page's bytes from its first 0x1A on: written back after the
      // document wherever it goes.
      std::string tail;
      if (options_.output == Output::Diff) {
        // One read gives both sides: the page as it stands, blank lines and
        // all, and the document the analysis would make of it.
        onDisk = ReadAllLines(page, &tail);
        doc.reserve(onDisk.size());
        for (const std::string& line : onDisk) {
          if (!IsBlank(line)) doc.push_back(line);
        }
        BuildInventory(doc, analysed);
      } else {
        AnalyseProgress reading;
        if (detail) reading.onLine = [this](std::size_t lines) { bar_.Lines(lines); };
        AnalysePage(page, doc, analysed, reading, &tail);
      }
      StepsProgress stepsProgress;
      if (detail) {
        stepsProgress.onStep = [this](std::size_t i, std::size_t n, const Step& step) {
          bar_.Step(i, n, StepLabel(step));
        };
        stepsProgress.onItem = [this](std::size_t done, std::size_t total) {
          bar_.Items(done, total);
        };
      }
      RunSteps(
          doc, options_.steps, options_.paragraphToBreak,
          [&](std::size_t removed) {
            reporter_.Line(EscapeEntry(page) + ": " + std::to_string(removed) +
                           " empty pairs removed");
          },
          &analysed, detail ? &stepsProgress : nullptr);
      switch (options_.output) {
        case Output::Stdout:
          if (detail) bar_.Stage("writing");
          Emit([&] { WriteLines(doc, tail, out_); });
          break;
        case Output::File:
          if (detail) bar_.Stage("writing");
          // A new file renamed over OUT: a full disk leaves OUT as it was.
          WriteReplacing(doc, options_.outputFile, tail);
          break;
        case Output::Save:
          if (detail) bar_.Stage("saving");
          if (const SaveResult saved = SaveWithBackup(doc, page, tail);
              !saved.noBackupReason.empty()) {
            reporter_.Failure(EscapeEntry(page) +
                              ": saved without a backup: " + EscapeEntry(saved.noBackupReason));
          }
          break;
        case Output::Diff: {
          if (detail) bar_.Stage("comparing");
          // The whole file on both sides: the tail, kept by a save, shows as
          // its last lines.
          if (!tail.empty()) {
            for (std::string& line : TailLines(tail)) {
              onDisk.push_back(line);
              doc.push_back(std::move(line));
            }
          }
          // A name is one line of the header, whatever bytes it holds.
          const std::string name = EscapeEntry(page);
          const std::string diff = UnifiedDiff(onDisk, doc, name, name + " (cleaned)");
          Emit([&] { out_.write(diff.data(), static_cast<std::streamsize>(diff.size())); });
          break;
        }
      }
      return true;
    } catch (const IoError& e) {
      reporter_.Failure(e);
    } catch (const std::bad_alloc&) {
      reporter_.Failure(EscapeEntry(page) + ": out of memory");
    } catch (const std::exception& e) {
      reporter_.Failure(EscapeEntry(page) + ": " + e.what());
    }
    return false;
  }

 private:
  // Standard output may be the terminal the bar is drawn on: the bar leaves
  // the screen while a page goes out, and the page is out before it returns.
  template <typename Write>
  void Emit(Write&& write) {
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
  std::ostream& out_;
  Reporter& reporter_;
  ProgressBar& bar_;
};

bool CleanInParallel(const CleanOptions& options, Cleaner& cleaner, ProgressBar& bar) {
  const std::vector<std::vector<std::size_t>> groups = GroupSameFiles(options.pages);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> ok{true};
  bar.PagesDone(0, options.pages.size());
  auto worker = [&] {
    for (std::size_t g = next++; g < groups.size(); g = next++) {
      for (const std::size_t i : groups[g]) {
        if (!cleaner.Page(options.pages[i])) ok = false;
        bar.PagesDone(++done, options.pages.size());
      }
    }
  };
  const std::size_t count = std::min<std::size_t>(options.jobs, groups.size());
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (std::size_t t = 0; t < count; ++t) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // no room for another thread: the ones running share the pages
    }
  }
  if (threads.empty()) worker();
  for (std::thread& thread : threads) thread.join();
  return ok;
}

}  // namespace

ParseOutcome ParseCommandLine(std::span<const std::string> args, std::ostream& out,
                              std::ostream& err) {
  ParseOutcome outcome;
  if (args.empty()) {
    ReportUsage(err, "", "no command given (tags or clean)");
    outcome.exitCode = kExitUsage;
    return outcome;
  }
  const std::string& first = args.front();
  const std::span<const std::string> rest = args.subspan(1);
  if (first == "-h" || first == "--help") {
    out << TopHelp();
    out.flush();
    outcome.exitCode = kExitOk;
  } else if (first == "--version") {
    out << VersionText() << '\n';
    out.flush();
    outcome.exitCode = kExitOk;
  } else if (first == "tags") {
    outcome.commandLine.command = Command::Tags;
    outcome.exitCode = ParseTags(rest, outcome.commandLine.tags, out, err);
  } else if (first == "clean") {
    outcome.commandLine.command = Command::Clean;
    outcome.exitCode = ParseClean(rest, outcome.commandLine.clean, out, err);
  } else {
    ReportUsage(err, "", "unknown command '" + first + "' (tags or clean)");
    outcome.exitCode = kExitUsage;
  }
  return outcome;
}

int RunTags(const TagsOptions& options, std::ostream& out, std::ostream& err,
            const ProgressSetup& progress) {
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
      ScanPage(page, pageTags);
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

  std::string text;
  constexpr std::size_t kChunk = 1 << 16;
  text.reserve(kChunk + 256);
  for (std::size_t i = 0; i < inventory.Count(); ++i) {
    if (options.counts) {
      text += std::to_string(inventory.Occurrences(i));
      text += '\t';
    }
    if (options.nulTerminated) {
      text += inventory.At(i);
      text += '\0';
    } else {
      AppendEscaped(text, inventory.At(i));
      text += '\n';
    }
    if (text.size() >= kChunk) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      text.clear();
    }
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!FlushOutput(out, reporter)) code = kExitIoError;
  return code;
}

int RunClean(const CleanOptions& options, std::ostream& out, std::ostream& err,
             const ProgressSetup& progress) {
  ProgressBar bar(err, progress);
  Reporter reporter(err, &bar);
  Cleaner cleaner(options, out, reporter, bar);
  bool ok = true;
  if (options.output == Output::Save && options.jobs > 1 && options.pages.size() > 1) {
    ok = CleanInParallel(options, cleaner, bar);
  } else {
    for (std::size_t i = 0; i < options.pages.size(); ++i) {
      if (!cleaner.Page(options.pages[i], i, options.pages.size())) ok = false;
    }
  }
  bar.Finish();
  const bool toStdout = options.output == Output::Stdout || options.output == Output::Diff;
  if (toStdout && !FlushOutput(out, reporter)) ok = false;
  return ok ? kExitOk : kExitIoError;
}

int Main(std::span<const std::string> args, std::ostream& out, std::ostream& err,
         const ProgressSetup& progress) {
  // Running out of memory anywhere ends the run with a message and exit 1,
  // never with an abort.
  try {
    const ParseOutcome parsed = ParseCommandLine(args, out, err);
    if (parsed.exitCode) return *parsed.exitCode;
    switch (parsed.commandLine.command) {
      case Command::Tags:
        return RunTags(parsed.commandLine.tags, out, err, progress);
      case Command::Clean:
        return RunClean(parsed.commandLine.clean, out, err, progress);
    }
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    static constexpr char kMessage[] = "tarmelin-cli: out of memory\n";
    err.write(kMessage, sizeof kMessage - 1);
    err.flush();
    return kExitIoError;
  }
}

}  // namespace tarmelin::cli
