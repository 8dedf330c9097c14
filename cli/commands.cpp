#include "cli/commands.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "cli/escape.h"
#include "core/document.h"
#include "core/errors.h"
#include "core/files.h"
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
  err << ": " << message << "\nRun 'tarmelin-cli";
  if (!command.empty()) err << ' ' << command;
  err << " --help' for more information.\n";
  err.flush();
}

// Lines on stderr from several workers at once: each goes out whole.
class Reporter {
 public:
  explicit Reporter(std::ostream& err) : err_(err) {}

  void Line(std::string text) {
    text += '\n';
    std::lock_guard<std::mutex> lock(mutex_);
    err_.write(text.data(), static_cast<std::streamsize>(text.size()));
    err_.flush();
  }

  void Failure(std::string_view what) { Line(std::string(kProgram) + ": " + std::string(what)); }

 private:
  std::ostream& err_;
  std::mutex mutex_;
};

// A failure to write standard output is a failure of the run, not a success.
bool FlushOutput(std::ostream& out, Reporter& reporter) {
  out.flush();
  if (out) return true;
  reporter.Failure("standard output: write error");
  return false;
}

void WriteLines(const Document& doc, std::ostream& out) {
  for (const std::string& line : doc) {
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.write("\r\n", 2);
  }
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

// A step option's texts must not be blank where the step would look for them.
void RequireNonBlank(std::string_view option, std::string_view what, std::string_view text) {
  if (IsBlank(text)) {
    throw UsageError(std::string(option) + ": the " + std::string(what) + " is blank");
  }
}

std::optional<int> ParseClean(std::span<const std::string> args, CleanOptions& options,
                              std::ostream& out, std::ostream& err) {
  CLI::App app(
      "Rewrites each page by the steps given, in their command-line order, and writes "
      "the result (CR LF after each line) to standard output, to -o OUT, or over the "
      "page with --save. With no step the page comes out with its blank lines dropped.",
      "tarmelin-cli clean");
  app.set_version_flag("--version", VersionText(), "print the version and exit");
  app.set_help_flag("-h,--help", "print this help and exit");
  app.footer(
      "Steps run in the order given. Before --delete and --empty-pairs the list of tags is "
      "built anew from the page as the earlier steps left it. Consecutive --delete options "
      "form one selection. In patterns * stands for any bytes, ? for one byte, \\ makes the next "
      "byte literal; letters a-z match in either case.");

  std::vector<Step>& steps = options.steps;
  // Options of the same name are gathered per option by the parser; the steps
  // are appended as each one is met, which keeps their command-line order.
  app.add_option(
         "--delete",
         [&steps](const CLI::results_t& r) {
           AppendStep(steps, DeleteStep{{r.at(0)}});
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
           RequireNonBlank("--replace", "text to find", r.at(0));
           AppendStep(steps, ReplaceStep{r.at(0), r.at(1)});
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
           RequireNonBlank("--full-tag", "start tag", r.at(0));
           RequireNonBlank("--full-tag", "end tag", r.at(1));
           AppendStep(steps, FullTagStep{r.at(0), r.at(1), r.at(2), r.at(3)});
           return true;
         },
         "step: in each line replace the first START with NEW_START and the first END after it "
         "(there or on a later line) with NEW_END")
      ->type_name("START END NEW_START NEW_END")
      ->type_size(4)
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
  app.add_option("-j,--jobs", options.jobs, "with --save: clean up to N pages at once")
      ->type_name("N")
      ->check(CLI::Range(1u, kMaxJobs));
  AddPages(app, options.pages);

  return ParseApp(app, "clean", args, out, err, [&] {
    RequirePages(options.pages);
    if (output->count() > 0) {
      if (options.pages.size() > 1) {
        throw UsageError("--output takes one page; " + std::to_string(options.pages.size()) +
                         " were given");
      }
      options.output = Output::File;
    } else if (save) {
      options.output = Output::Save;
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
  Cleaner(const CleanOptions& options, std::ostream& out, Reporter& reporter)
      : options_(options), out_(out), reporter_(reporter) {}

  // Cleans one page and puts it where asked; false when it failed.
  bool Page(const std::string& page) {
    try {
      Document doc;
      TagInventory analysed(InventoryOrder::Sorted);
      AnalysePage(page, doc, analysed);
      RunSteps(
          doc, options_.steps, options_.paragraphToBreak,
          [&](std::size_t removed) {
            reporter_.Line(page + ": " + std::to_string(removed) + " empty pairs removed");
          },
          &analysed);
      switch (options_.output) {
        case Output::Stdout:
          WriteLines(doc, out_);
          break;
        case Output::File:
          WriteDocument(doc, options_.outputFile);
          break;
        case Output::Save:
          SaveWithBackup(doc, page);
          break;
      }
      return true;
    } catch (const IoError& e) {
      reporter_.Failure(e.what());
    } catch (const std::exception& e) {
      reporter_.Failure(page + ": " + e.what());
    }
    return false;
  }

 private:
  const CleanOptions& options_;
  std::ostream& out_;
  Reporter& reporter_;
};

bool CleanInParallel(const CleanOptions& options, Cleaner& cleaner) {
  const std::vector<std::vector<std::size_t>> groups = GroupSameFiles(options.pages);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  auto worker = [&] {
    for (std::size_t g = next++; g < groups.size(); g = next++) {
      for (const std::size_t i : groups[g]) {
        if (!cleaner.Page(options.pages[i])) ok = false;
      }
    }
  };
  const std::size_t count = std::min<std::size_t>(options.jobs, groups.size());
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (std::size_t t = 0; t < count; ++t) threads.emplace_back(worker);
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

int RunTags(const TagsOptions& options, std::ostream& out, std::ostream& err) {
  Reporter reporter(err);
  TagInventory inventory(InventoryOrder::Sorted);
  int code = kExitOk;
  for (const std::string& page : options.pages) {
    try {
      // Each page goes into an inventory of its own first, so a page that
      // fails half-way adds nothing to the union.
      TagInventory pageTags(InventoryOrder::Sorted);
      ScanPage(page, pageTags);
      inventory.Merge(pageTags);
    } catch (const IoError& e) {
      reporter.Failure(e.what());
      code = kExitIoError;
    }
  }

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

int RunClean(const CleanOptions& options, std::ostream& out, std::ostream& err) {
  Reporter reporter(err);
  Cleaner cleaner(options, out, reporter);
  bool ok = true;
  if (options.output == Output::Save && options.jobs > 1 && options.pages.size() > 1) {
    ok = CleanInParallel(options, cleaner);
  } else {
    for (const std::string& page : options.pages) {
      if (!cleaner.Page(page)) ok = false;
    }
  }
  if (options.output == Output::Stdout && !FlushOutput(out, reporter)) ok = false;
  return ok ? kExitOk : kExitIoError;
}

int Main(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const ParseOutcome parsed = ParseCommandLine(args, out, err);
  if (parsed.exitCode) return *parsed.exitCode;
  switch (parsed.commandLine.command) {
    case Command::Tags:
      return RunTags(parsed.commandLine.tags, out, err);
    case Command::Clean:
      return RunClean(parsed.commandLine.clean, out, err);
  }
  return kExitUsage;
}

}  // namespace tarmelin::cli
