// Runs a fuzz target without libFuzzer: on every file named (a folder stands
// for the files in it) and, with "--mutations=N", on N variants of each file
// made by a fixed sequence of byte edits, so that an ordinary build of the
// tests still tries inputs beyond the seed pages. A difference traps in the
// target; this driver only feeds it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

void Run(const std::string& bytes) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One edit of the kinds that find faults in a tag cleaner: a byte changed,
// dropped or doubled, a piece of markup put in, a stretch copied elsewhere.
void Mutate(std::string& s, std::mt19937& rng) {
  static const std::vector<std::string> pieces = {
      "<",     ">",        "</",   "<B>",  "</B>",
      "<P>",   "</P>",     "<BR>", "<>",   "</>",
      "\r",    "\n",       "\r\n", "\x1A", std::string(1, '\0'),
      " ",     "\xFF\xFE", "<A",   "<b",   "\xC0",
      "<<B>B>"};
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(rng); };
  const std::size_t at = pick(s.size());
  switch (pick(4)) {
    case 0:
      if (at < s.size()) s[at] = static_cast<char>(pick(255));
      break;
    case 1:
      if (at < s.size()) s.erase(at, 1 + pick(3));
      break;
    case 2:
      s.insert(at, pieces[pick(pieces.size() - 1)]);
      break;
    case 3:
      if (at < s.size()) s.insert(pick(s.size()), s.substr(at, 1 + pick(15)));
      break;
    default:
      s.push_back(static_cast<char>(pick(255)));
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  long mutations = 0;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--mutations=", 0) == 0) {
      mutations = std::atol(argv[i] + 12);
      continue;
    }
    if (fs::is_directory(arg)) {
      std::vector<fs::path> inside;
      for (const auto& e : fs::directory_iterator(arg))
        if (e.is_regular_file()) inside.push_back(e.path());
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s [--mutations=N] FILE|FOLDER...\n", argv[0]);
    return 2;
  }
  Run("");
  for (const fs::path& file : files) {
    const std::string bytes = Read(file);
    Run(bytes);
    std::mt19937 rng(
        static_cast<std::uint32_t>(std::hash<std::string>{}(file.filename().string())));
    for (long m = 0; m < mutations; ++m) {
      std::string variant = bytes;
      const int edits = 1 + static_cast<int>(rng() % 8);
      for (int e = 0; e < edits; ++e) Mutate(variant, rng);
      Run(variant);
    }
  }
  std::printf("%zu inputs, %ld variants each: no difference\n", files.size(), mutations);
  return 0;
}
