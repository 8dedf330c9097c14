// tarmelin-pagegen KIND SIZE_OR_COUNT OUT [--seed N]: writes a generated page.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/pagegen.h"
#include "core/text/errors.h"

namespace {

using namespace tarmelin::pagegen;

void Usage(std::ostream& os) {
  os << "usage: tarmelin-pagegen KIND SIZE_OR_COUNT OUT [--seed N]\n"
        "\n"
        "Writes a generated page to OUT (\"-\" for standard output). The same kind, size and\n"
        "seed give the same bytes. SIZE_OR_COUNT takes the suffixes k, M and G (powers of\n"
        "ten): 100M is 100000000.\n"
        "\n"
        "kinds:\n";
  for (const KindInfo& k : Kinds()) {
    std::string head = "  " + std::string(k.name) + " <" + std::string(k.parameter) + ">";
    // Pads the name column to 24 characters, or by one blank when the head is already 24 or
    // longer, so the description stays apart in either case: a head of 19 characters gets five
    // blanks, one of 30 gets one.
    head.resize(std::max<std::size_t>(head.size() + 1, 24), ' ');
    os << head << k.about << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::uint64_t seed = 1;
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-h" || args[i] == "--help") {
      Usage(std::cout);
      return 0;
    }
    if (args[i] == "--seed") {
      // The seed goes through ParseCount, so "--seed 2k" means 2000. A missing value and a
      // malformed one both end as an empty optional and get the same message.
      const auto n = i + 1 < args.size() ? ParseCount(args[i + 1]) : std::nullopt;
      if (!n) {
        std::cerr << "tarmelin-pagegen: --seed needs a number\n";
        return 2;
      }
      seed = *n;
      // Steps over the value, which would otherwise be taken as a positional word.
      ++i;
      continue;
    }
    positional.push_back(args[i]);
  }
  if (positional.size() != 3) {
    Usage(std::cerr);
    return 2;
  }
  const auto kind = KindFromName(positional[0]);
  if (!kind) {
    std::cerr << "tarmelin-pagegen: unknown kind \"" << positional[0] << "\"\n";
    Usage(std::cerr);
    return 2;
  }
  const auto size = ParseCount(positional[1]);
  if (!size) {
    std::cerr << "tarmelin-pagegen: \"" << positional[1] << "\" is not a size or count\n";
    return 2;
  }
  try {
    if (positional[2] == "-") {
      Generate(*kind, *size, seed, [](std::string_view piece) {
        // A short write throws out of the sink and through Generate to the handlers below, so
        // generation stops at the first failure with exit status 1.
        if (std::fwrite(piece.data(), 1, piece.size(), stdout) != piece.size())
          throw tarmelin::IoError("standard output", "write failed");
      });
      // The last bytes may still sit in stdio's buffer, so a full disk can show up as late as this
      // flush.
      if (std::fflush(stdout) != 0) throw tarmelin::IoError("standard output", "write failed");
    } else {
      WritePage(*kind, *size, seed, std::string(positional[2]));
    }
  } catch (const tarmelin::IoError& e) {
    std::cerr << "tarmelin-pagegen: " << e.what() << '\n';
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tarmelin-pagegen: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
