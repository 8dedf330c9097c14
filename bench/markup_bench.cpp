// Timings and memory of the markup steps on pathological pages, each at n
// and 2n: the table printed after the run gives the ratio of the two times,
// which stays near 2 for work that grows linearly.
//
// The pages: an unclosed "<" and a letter at every line end; a comment that
// never ends; one tag with n attributes; one style attribute with n
// declarations; n hidden conditional comments nested in each other; n
// one-line elements; n empty elements nested; n tags split over three
// lines. Each iteration reads the page as a page file is read (one buffer,
// the lines views into it), the reading left out of the time.
//
// --memory runs each step once more on the 2n page, each in a process of its
// own, and prints the peak of the process's resident memory while the step
// ran against the page's size.
//
// Extra flags (the Google Benchmark flags work as well):
//   --scale=F       factor on every n (default 1)
//   --iterations=N  iterations of each benchmark (default 3)
//   --memory        print the memory table (and run no timings)
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/steps/html_steps.h"

namespace {

using tarmelin::Document;
using tarmelin::MarkupStep;

struct Shape {
  const char* name;
  std::uint64_t n;
  std::string (*make)(std::uint64_t n);
  const char* option;
  const char* argument;
};

std::string Repeat(std::string_view piece, std::uint64_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::uint64_t i = 0; i < n; ++i) out.append(piece);
  return out;
}

std::string Unclosed(std::uint64_t n) { return Repeat("some text <a\r\n", n); }
std::string EndlessComment(std::uint64_t n) { return "<!--\r\n" + Repeat("text <b>x</b>\r\n", n); }
std::string ManyAttributes(std::uint64_t n) {
  std::string out = "<p";
  for (std::uint64_t i = 0; i < n; ++i) out += " x" + std::to_string(i % 1000) + "=1";
  return out + ">text</p>\r\n";
}
std::string ManyDeclarations(std::uint64_t n) {
  return "<p style='" + Repeat("mso-a:1;color:red;", n) + "'>text</p>\r\n";
}
std::string NestedConditionals(std::uint64_t n) {
  return Repeat("<!--[if gte mso 9]>\r\n", n) + "x\r\n" + Repeat("<![endif]-->\r\n", n);
}
std::string OneLineElements(std::uint64_t n) {
  return Repeat("<span class=\"MsoNormal c4\" style='mso-x:1;color:red'>a</span><b></b>\r\n", n);
}
std::string NestedEmpty(std::uint64_t n) { return Repeat("<b>", n) + Repeat("</b>", n) + "\r\n"; }
std::string SplitTags(std::uint64_t n) {
  return Repeat("<td\r\n   width=1  \r\n height=2>x</td>\r\n", n);
}

std::vector<Shape> Shapes(double scale) {
  auto s = [scale](double n) {
    return static_cast<std::uint64_t>(std::max(1.0, std::round(n * scale)));
  };
  return {
      {"unclosed", s(500'000), Unclosed, "--unwrap", "a"},
      {"endless-comment", s(500'000), EndlessComment, "--drop-comments", "plain"},
      {"endless-comment", s(500'000), EndlessComment, "--unwrap", "b"},
      {"attributes", s(1'000'000), ManyAttributes, "--drop-attr", "x1*"},
      {"declarations", s(1'000'000), ManyDeclarations, "--drop-style", "mso-*"},
      {"conditionals", s(200'000), NestedConditionals, "--drop-comments", "all"},
      {"elements", s(500'000), OneLineElements, "--unwrap", "span"},
      {"elements", s(500'000), OneLineElements, "--drop-element", "span[class]"},
      {"elements", s(500'000), OneLineElements, "--drop-class", "Mso*"},
      {"elements", s(500'000), OneLineElements, "--drop-style", "mso-*"},
      {"elements", s(500'000), OneLineElements, "--drop-empty", ""},
      {"nested-empty", s(500'000), NestedEmpty, "--drop-empty", ""},
      {"split-tags", s(300'000), SplitTags, "--join-split-tags", ""},
  };
}

MarkupStep StepOf(const Shape& shape) {
  std::string error;
  const std::optional<MarkupStep> step =
      tarmelin::ParseMarkupStep(shape.option, shape.argument, error);
  if (!step) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  return *step;
}

// The page's lines as a page file gives them: one buffer, lines viewing it.
Document Read(const std::string& bytes) {
  return tarmelin::PageOfBytes("page", tarmelin::SharedBytes::Copy(bytes), tarmelin::LineEnds::Cr,
                               nullptr, false)
      .lines;
}

std::string Label(const Shape& shape, std::uint64_t n) {
  return std::string(shape.option + 2) +
         (*shape.argument ? std::string(" ") + shape.argument : "") + "/" + shape.name + ":" +
         std::to_string(n);
}

struct Pair {
  std::string label, nName, twoNName;
};
std::vector<Pair> g_pairs;

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      std::string name = run.benchmark_name();
      name = name.substr(0, name.find("/iterations:"));
      seconds_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\n%-44s %10s %10s %7s\n", "time at 2n / time at n (goal <= 2.5)", "n [ms]",
                "2n [ms]", "ratio");
    for (const Pair& p : g_pairs) {
      const auto n = seconds_.find(p.nName), twoN = seconds_.find(p.twoNName);
      if (n == seconds_.end() || twoN == seconds_.end()) continue;
      const double ratio = n->second > 0 ? twoN->second / n->second : 0;
      const char* verdict = n->second < 1e-3 ? "  (too short to tell)"
                            : ratio > 2.5    ? "  NOT LINEAR"
                                             : "";
      std::printf("%-44s %10.2f %10.2f %7.2f%s\n", p.label.c_str(), n->second * 1e3,
                  twoN->second * 1e3, ratio, verdict);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

long StatusKilobytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return 0;
}

// In a child: reads the page, forgets the peak so far, runs the step, and
// prints the peak it reached against the page's size.
void MeasureMemory(const Shape& shape, std::uint64_t n) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    const MarkupStep step = StepOf(shape);
    std::size_t pageBytes = 0;
    Document doc;
    {
      const std::string bytes = shape.make(n);
      pageBytes = bytes.size();
      doc = Read(bytes);
    }
    const long before = StatusKilobytes("VmRSS");
    {
      std::ofstream reset("/proc/self/clear_refs");
      reset << "5";  // the peak starts again from here
    }
    const std::size_t count = tarmelin::RunMarkupStep(doc, step);
    const long peak = StatusKilobytes("VmHWM");
    const double page = static_cast<double>(pageBytes) / 1024.0;
    std::printf("%-44s %9.1f %9.1f %9.1f %7.2f %7.2f %9zu\n", Label(shape, n).c_str(), page / 1024,
                before / 1024.0, peak / 1024.0, before / page, peak / page, count);
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  double scale = 1;
  int iterations = 3;
  bool memory = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--scale=", 0) == 0)
      scale = std::atof(argv[i] + 8);
    else if (arg.rfind("--iterations=", 0) == 0)
      iterations = std::max(1, std::atoi(argv[i] + 13));
    else if (arg == "--memory")
      memory = true;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  const std::vector<Shape> shapes = Shapes(scale);
  if (memory) {
    std::printf("%-44s %9s %9s %9s %7s %7s %9s\n", "step/page:n (MiB)", "page", "read", "peak",
                "read/p", "peak/p", "removed");
    for (const Shape& shape : shapes) MeasureMemory(shape, 2 * shape.n);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  for (const Shape& shape : shapes) {
    for (const std::uint64_t n : {shape.n, 2 * shape.n}) {
      benchmark::RegisterBenchmark(
          Label(shape, n).c_str(),
          [shape, n](benchmark::State& state) {
            const MarkupStep step = StepOf(shape);
            const std::string bytes = shape.make(n);
            for (auto _ : state) {
              state.PauseTiming();
              Document work = Read(bytes);
              state.ResumeTiming();
              benchmark::DoNotOptimize(tarmelin::RunMarkupStep(work, step));
              state.PauseTiming();
              work = {};
              state.ResumeTiming();
            }
          })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(iterations)
          ->UseRealTime();
    }
    g_pairs.push_back({Label(shape, shape.n).substr(0, Label(shape, shape.n).rfind(':')),
                       Label(shape, shape.n), Label(shape, 2 * shape.n)});
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
