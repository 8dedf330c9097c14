// Timings of the cleaner's operations on big and on pathological pages.
//
// Analyse is the window's analysis (lines kept), ScanPage the same scan
// without keeping the lines (what listing tags needs). DeleteFontTags selects
// every FONT entry, as bench/compare's clean command does. The rewriting rows
// work on a fresh copy of the analysed lines, the copy left out of the time.
//
// Every operation runs on a normal old-style page and on each pathological
// page at two sizes, n and 2n; the table printed after the run gives the
// ratio of the two times, which stays near 2 for work that grows linearly.
//
// Extra flags (the Google Benchmark flags work as well):
//   --page-mb=N     size of the normal page in megabytes (default 20)
//   --scale=F       factor on every pathological n (default 1)
//   --iterations=N  iterations of each benchmark (default 3)
// or the environment variables TARMELIN_BENCH_PAGE_MB, TARMELIN_BENCH_SCALE
// and TARMELIN_BENCH_ITERATIONS.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/pagegen.h"
#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/page/scanning.h"
#include "core/steps/replace.h"
#include "core/steps/rewrite.h"
#include "core/text/tags.h"

namespace {

using tarmelin::Document;
using tarmelin::TagInventory;
using tarmelin::pagegen::PageKind;

struct Settings {
  double pageMegabytes = 20;
  double scale = 1;
  int iterations = 3;
};

// One generated page, written to a file and read back once.
struct Input {
  PageKind kind;
  std::uint64_t size;
  std::string path;
  std::uint64_t bytes = 0;
  Document doc;
  std::vector<std::string> entries;  // the inventory, in its sorted order
};

std::filesystem::path g_dir;

// Only one page is held at a time: the benchmarks of one page run one after
// the other, and the long lines would not fit in memory many times over.
std::unique_ptr<Input> g_input;

void DropInput() {
  if (!g_input) return;
  std::error_code ignored;
  std::filesystem::remove(g_input->path, ignored);
  g_input.reset();
}

Input& Page(PageKind kind, std::uint64_t size) {
  if (g_input && g_input->kind == kind && g_input->size == size) return *g_input;
  DropInput();
  auto input = std::make_unique<Input>();
  input->kind = kind;
  input->size = size;
  input->path = (g_dir / (std::string(tarmelin::pagegen::Info(kind).name) + "-" +
                          std::to_string(size) + ".htm"))
                    .string();
  input->bytes = tarmelin::pagegen::WritePage(kind, size, 1, input->path);
  TagInventory inventory;
  tarmelin::AnalysePage(input->path, input->doc, inventory, tarmelin::LineEnds::Cr);
  input->entries = inventory.Items();
  g_input = std::move(input);
  return *g_input;
}

// The windows always pass a progress callback; so do the benchmarks.
struct Gauge {
  std::size_t position = 0;
  tarmelin::Progress callback() {
    return [this](std::size_t i) { position = i; };
  }
};

// `count` entries to select: the given ones where the inventory has them,
// the rest spread evenly over the inventory.
std::vector<bool> Select(const std::vector<std::string>& entries, std::size_t count) {
  static const std::vector<std::string> kPreferred = {"<B>", "</B>", "<I>", "</I>", "</FONT>"};
  std::vector<bool> selected(entries.size(), false);
  std::size_t chosen = 0;
  for (const std::string& want : kPreferred) {
    if (chosen == count) break;
    const auto it = std::lower_bound(entries.begin(), entries.end(), want);
    if (it != entries.end() && *it == want) {
      selected[static_cast<std::size_t>(it - entries.begin())] = true;
      ++chosen;
    }
  }
  for (std::size_t k = 0; chosen < count && k < entries.size(); ++k) {
    const std::size_t i = (k * 7919 + entries.size() / 2) % entries.size();
    if (!selected[i]) {
      selected[i] = true;
      ++chosen;
    }
  }
  return selected;
}

// Every <FONT ...> entry and </FONT>, as "clean --delete '<FONT*' --delete
// '</FONT>'" selects them.
std::vector<bool> SelectFont(const std::vector<std::string>& entries) {
  std::vector<bool> selected(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i)
    selected[i] = entries[i].starts_with("<FONT") || entries[i] == "</FONT>";
  return selected;
}

struct ReplaceTexts {
  std::string_view search, replacement;
};

ReplaceTexts ReplaceFor(PageKind kind) {
  switch (kind) {
    case PageKind::OldStyle:
      return {"<font size=2>", "<FONT SIZE=3>"};
    case PageKind::Distinct:
      return {"<span", "<DIV"};
    case PageKind::LongLine:
      return {"&nbsp;", " "};
    default:
      return {"<b>", "<STRONG>"};
  }
}

enum class Op { Analyse, Scan, DeleteOne, DeleteFive, DeleteFont, EmptyPairs, Replace, FullTag };

constexpr std::string_view OpName(Op op) {
  switch (op) {
    case Op::Analyse:
      return "Analyse";
    case Op::Scan:
      return "ScanPage";
    case Op::DeleteOne:
      return "DeleteOneTag";
    case Op::DeleteFive:
      return "DeleteFiveTags";
    case Op::DeleteFont:
      return "DeleteFontTags";
    case Op::EmptyPairs:
      return "RemoveEmptyPairs";
    case Op::Replace:
      return "ReplaceInDocument";
    case Op::FullTag:
      return "ReplaceFullTag";
  }
  return "";
}

void Run(benchmark::State& state, Op op, PageKind kind, std::uint64_t size) {
  Input& in = Page(kind, size);
  Gauge gauge;
  const tarmelin::Progress progress = gauge.callback();
  std::vector<bool> selected;
  if (op == Op::DeleteOne) selected = Select(in.entries, 1);
  if (op == Op::DeleteFive) selected = Select(in.entries, 5);
  if (op == Op::DeleteFont) selected = SelectFont(in.entries);
  const ReplaceTexts texts = ReplaceFor(kind);

  Document work;
  for (auto _ : state) {
    if (op == Op::Analyse) {
      Document doc;
      TagInventory inventory;
      tarmelin::AnalysePage(in.path, doc, inventory, tarmelin::LineEnds::Cr);
      benchmark::DoNotOptimize(inventory.Count());
      state.PauseTiming();
      doc = {};
      inventory.Clear();
      state.ResumeTiming();
      continue;
    }
    if (op == Op::Scan) {  // the analysis without keeping the lines
      TagInventory inventory;
      tarmelin::ScanPageFile(in.path, inventory, tarmelin::LineEnds::Cr);
      benchmark::DoNotOptimize(inventory.Count());
      continue;
    }
    state.PauseTiming();
    work = in.doc;
    state.ResumeTiming();
    switch (op) {
      case Op::DeleteOne:
      case Op::DeleteFive:
      case Op::DeleteFont:
        tarmelin::DeleteSelectedTags(work, in.entries, selected, false, progress);
        tarmelin::RemoveBlankLines(work);
        break;
      case Op::EmptyPairs:
        benchmark::DoNotOptimize(tarmelin::RemoveEmptyPairs(work, in.entries, progress));
        break;
      case Op::Replace:
        tarmelin::ReplaceInDocument(work, texts.search, texts.replacement, progress);
        break;
      case Op::FullTag:
        tarmelin::ReplaceFullTag(work, "<B>", "</B>", "<STRONG>", "</STRONG>", progress);
        break;
      case Op::Analyse:
      case Op::Scan:
        break;
    }
    benchmark::DoNotOptimize(work.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.bytes));
  state.counters["lines"] = static_cast<double>(in.doc.size());
  state.counters["entries"] = static_cast<double>(in.entries.size());
  benchmark::DoNotOptimize(gauge.position);
}

// --- the n / 2n table ----------------------------------------------------

struct Pair {
  std::string label;  // "Analyse one-line"
  std::string nName, twoNName;
};

std::vector<Pair> g_pairs;

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      // "Analyse/one-line:1M/iterations:2/real_time" is kept as "Analyse/one-line:1M"
      std::string name = run.benchmark_name();
      name = name.substr(0, name.find("/iterations:"));
      seconds_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    bool header = false;
    for (const Pair& p : g_pairs) {
      const auto n = seconds_.find(p.nName), twoN = seconds_.find(p.twoNName);
      if (n == seconds_.end() || twoN == seconds_.end()) continue;
      if (!header) {
        std::printf("\n%-36s %12s %12s %8s\n", "time at 2n / time at n (goal <= 2.5)", "n [ms]",
                    "2n [ms]", "ratio");
        header = true;
      }
      const double ratio = n->second > 0 ? twoN->second / n->second : 0;
      // below a millisecond the ratio is mostly noise
      const char* verdict = n->second < 1e-3 ? "  (too short to tell)"
                            : ratio > 2.5    ? "  NOT LINEAR"
                                             : "";
      std::printf("%-36s %12.2f %12.2f %8.2f%s\n", p.label.c_str(), n->second * 1e3,
                  twoN->second * 1e3, ratio, verdict);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

// --- settings --------------------------------------------------------------

std::optional<double> Number(std::string_view text) {
  char* end = nullptr;
  const std::string s(text);
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0' || !std::isfinite(v) || v <= 0) return std::nullopt;
  return v;
}

// Takes the flags of this program out of argv, leaving the rest for the
// benchmark library; gives false (after a message) on a bad value.
bool ReadSettings(int& argc, char** argv, Settings& settings) {
  auto apply = [&settings](std::string_view name, std::string_view value) {
    const auto v = Number(value);
    if (!v) {
      std::fprintf(stderr, "tarmelin_bench: bad value \"%.*s\" for %.*s\n",
                   static_cast<int>(value.size()), value.data(), static_cast<int>(name.size()),
                   name.data());
      return false;
    }
    if (name == "page-mb") settings.pageMegabytes = *v;
    if (name == "scale") settings.scale = *v;
    if (name == "iterations") settings.iterations = std::max(1, static_cast<int>(*v));
    return true;
  };
  const std::pair<const char*, const char*> env[] = {{"TARMELIN_BENCH_PAGE_MB", "page-mb"},
                                                     {"TARMELIN_BENCH_SCALE", "scale"},
                                                     {"TARMELIN_BENCH_ITERATIONS", "iterations"}};
  for (const auto& [var, name] : env)
    if (const char* value = std::getenv(var))
      if (!apply(name, value)) return false;

  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    bool ours = false;
    for (std::string_view name : {"page-mb", "scale", "iterations"}) {
      const std::string prefix = "--" + std::string(name) + "=";
      if (arg.substr(0, prefix.size()) == prefix) {
        if (!apply(name, arg.substr(prefix.size()))) return false;
        ours = true;
      }
    }
    if (!ours) argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  return true;
}

void Register(const Settings& settings) {
  constexpr Op kOps[] = {Op::Analyse,    Op::Scan,       Op::DeleteOne, Op::DeleteFive,
                         Op::DeleteFont, Op::EmptyPairs, Op::Replace,   Op::FullTag};
  struct Page {
    PageKind kind;
    std::uint64_t n;
    bool twoSizes;
  };
  auto scaled = [&settings](double n) {
    return static_cast<std::uint64_t>(std::max(1.0, std::round(n * settings.scale)));
  };
  const Page pages[] = {
      {PageKind::OldStyle, static_cast<std::uint64_t>(settings.pageMegabytes * 1e6), false},
      {PageKind::OneLine, scaled(1'000'000), true},
      {PageKind::Unclosed, scaled(200'000), true},
      {PageKind::Distinct, scaled(1'000'000), true},
      {PageKind::LongLine, scaled(200'000'000), true},
      {PageKind::Interacting, scaled(200'000), true},
  };
  auto shortSize = [](std::uint64_t n) {
    char text[32];
    if (n % 1'000'000 == 0)
      std::snprintf(text, sizeof text, "%lluM", static_cast<unsigned long long>(n / 1'000'000));
    else if (n % 1'000 == 0)
      std::snprintf(text, sizeof text, "%lluk", static_cast<unsigned long long>(n / 1'000));
    else
      std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(n));
    return std::string(text);
  };
  // Grouped by page, so each page is made once and dropped after its last
  // benchmark.
  for (const Page& page : pages) {
    const std::string kindName(tarmelin::pagegen::Info(page.kind).name);
    const std::vector<std::uint64_t> sizes = page.twoSizes
                                                 ? std::vector<std::uint64_t>{page.n, 2 * page.n}
                                                 : std::vector<std::uint64_t>{page.n};
    for (const std::uint64_t size : sizes) {
      for (const Op op : kOps) {
        const std::string name = std::string(OpName(op)) + "/" + kindName + ":" + shortSize(size);
        benchmark::RegisterBenchmark(
            name.c_str(),
            [op, kind = page.kind, size](benchmark::State& state) { Run(state, op, kind, size); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(settings.iterations)
            ->UseRealTime();
      }
    }
    if (page.twoSizes)
      for (const Op op : kOps)
        g_pairs.push_back({std::string(OpName(op)) + " " + kindName,
                           std::string(OpName(op)) + "/" + kindName + ":" + shortSize(page.n),
                           std::string(OpName(op)) + "/" + kindName + ":" + shortSize(2 * page.n)});
  }
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ReadSettings(argc, argv, settings)) return 2;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  const char* base = std::getenv("TMPDIR");
  std::string templ =
      (base && *base ? std::string(base) : std::string("/tmp")) + "/tarmelin-bench-XXXXXX";
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    std::perror("tarmelin_bench: cannot make a folder for the pages");
    return 1;
  }
  g_dir = buffer.data();

  Register(settings);
  RatioReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  DropInput();
  std::error_code ignored;
  std::filesystem::remove_all(g_dir, ignored);
  benchmark::Shutdown();
  return 0;
}
