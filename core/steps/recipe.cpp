#include "core/steps/recipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "core/text/errors.h"

namespace tarmelin {

namespace {

constexpr bool IsSpace(char c) noexcept { return c == ' ' || c == '\t'; }

// The steps a recipe may hold, with the words each one takes.
struct StepWord {
  std::string_view name;
  std::size_t arguments;
  std::string_view argumentNames;
};

constexpr std::array<StepWord, 5> kStepWords = {{
    {"delete", 1, "PATTERN"},
    {"empty-pairs", 0, ""},
    {"replace", 2, "FIND REPL"},
    {"full-tag", 4, "START END NEW_START NEW_END"},
    {"br", 0, ""},
}};

const StepWord* FindStepWord(std::string_view name) noexcept {
  for (const StepWord& word : kStepWords) {
    if (word.name == name) return &word;
  }
  return nullptr;
}

std::string CountProblem(const StepWord& word, std::size_t given) {
  std::string text = "--" + std::string(word.name);
  if (word.arguments == 0) {
    text += " takes no argument";
  } else {
    text += given < word.arguments ? " needs " : " takes ";
    text += std::to_string(word.arguments);
    text += word.arguments == 1 ? " argument (" : " arguments (";
    text += word.argumentNames;
    text += ')';
  }
  return text + ", " + std::to_string(given) + " given";
}

Step MakeStep(const StepWord& word, std::vector<std::string>& args) {
  if (word.name == "delete") return DeleteStep{{std::move(args[0])}};
  if (word.name == "empty-pairs") return EmptyPairsStep{};
  if (word.name == "replace") return ReplaceStep{std::move(args[0]), std::move(args[1])};
  return FullTagStep{std::move(args[0]), std::move(args[1]), std::move(args[2]),
                     std::move(args[3])};
}

// One line's words into the recipe; throws RecipeError without the place.
void ParseLine(std::vector<std::string> words, Recipe& recipe) {
  std::string_view name = words.front();
  std::vector<std::string> args(std::make_move_iterator(words.begin() + 1),
                                std::make_move_iterator(words.end()));
  if (name.starts_with("--")) name.remove_prefix(2);
  // --delete=PATTERN, as the command line takes it
  if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
    args.insert(args.begin(), std::string(name.substr(eq + 1)));
    name = name.substr(0, eq);
  }
  const StepWord* word = FindStepWord(name);
  if (word == nullptr) {
    throw RecipeError("unknown step '" + words.front() +
                      "' (a recipe holds --delete, --empty-pairs, --replace, --full-tag and --br)");
  }
  if (args.size() != word->arguments) throw RecipeError(CountProblem(*word, args.size()));
  if (word->name == "br") {
    recipe.paragraphToBreak = true;
    return;
  }
  Step step = MakeStep(*word, args);
  if (std::string problem = StepProblem(step); !problem.empty()) throw RecipeError(problem);
  AppendStep(recipe.steps, std::move(step));
}

}  // namespace

std::vector<std::string> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    while (i < n && IsSpace(line[i])) ++i;
    if (i == n || line[i] == '#') break;
    std::string word;
    while (i < n && !IsSpace(line[i])) {
      const char c = line[i++];
      if (c == '\'') {
        const std::size_t close = line.find('\'', i);
        if (close == std::string_view::npos) throw RecipeError("unclosed ' quote");
        word.append(line.substr(i, close - i));
        i = close + 1;
      } else if (c == '"') {
        while (true) {
          if (i == n) throw RecipeError("unclosed \" quote");
          const char d = line[i++];
          if (d == '"') break;
          if (d == '\\' && i < n &&
              (line[i] == '"' || line[i] == '\\' || line[i] == '$' || line[i] == '`')) {
            word += line[i++];
          } else {
            word += d;
          }
        }
      } else if (c == '\\') {
        if (i == n) throw RecipeError("the line ends in a backslash");
        word += line[i++];
      } else {
        word += c;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

Recipe ParseRecipe(std::string_view text, const std::string& fileName) {
  Recipe recipe;
  std::size_t number = 0;
  for (std::size_t from = 0; from <= text.size();) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(from, end - from);
    from = end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    try {
      std::vector<std::string> words = SplitWords(line);
      if (!words.empty()) ParseLine(std::move(words), recipe);
    } catch (const RecipeError& e) {
      throw RecipeError(fileName + ":" + std::to_string(number) + ": " + e.what());
    }
  }
  return recipe;
}

namespace {

// A word as the recipe reader takes it back byte for byte: in '...', with
// each ' written as '\'' (close, a literal quote, open again).
std::string Quoted(std::string_view word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// The pattern that matches exactly `entry`: the glob's own bytes escaped.
std::string ExactPattern(std::string_view entry) {
  std::string out;
  for (const char c : entry) {
    if (c == '*' || c == '?' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

struct StepLines {
  std::string& out;
  void operator()(const DeleteStep& step) const {
    for (const std::string& pattern : step.patterns) out += "--delete " + Quoted(pattern) + "\n";
  }
  void operator()(const DeleteEntriesStep& step) const {
    for (const std::string& entry : step.entries)
      out += "--delete " + Quoted(ExactPattern(entry)) + "\n";
  }
  void operator()(const EmptyPairsStep&) const { out += "--empty-pairs\n"; }
  void operator()(const ReplaceStep& step) const {
    out += "--replace " + Quoted(step.find) + " " + Quoted(step.replacement) + "\n";
  }
  void operator()(const FullTagStep& step) const {
    out += "--full-tag " + Quoted(step.startTag) + " " + Quoted(step.endTag) + " " +
           Quoted(step.startReplacement) + " " + Quoted(step.endReplacement) + "\n";
  }
};

bool IsDelete(const Step& step) {
  return std::holds_alternative<DeleteStep>(step) ||
         std::holds_alternative<DeleteEntriesStep>(step);
}

}  // namespace

bool RecipeCanHold(const Step& step) {
  auto fits = [](std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
  };
  return std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, DeleteStep>) {
          return std::all_of(s.patterns.begin(), s.patterns.end(), fits);
        } else if constexpr (std::is_same_v<S, DeleteEntriesStep>) {
          return std::all_of(s.entries.begin(), s.entries.end(), fits);
        } else if constexpr (std::is_same_v<S, ReplaceStep>) {
          return fits(s.find) && fits(s.replacement);
        } else if constexpr (std::is_same_v<S, FullTagStep>) {
          return fits(s.startTag) && fits(s.endTag) && fits(s.startReplacement) &&
                 fits(s.endReplacement);
        } else {
          return true;
        }
      },
      step);
}

std::string RecipeText(const Recipe& recipe) {
  std::string out;
  if (recipe.paragraphToBreak) out += "--br\n";
  for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
    const Step& step = recipe.steps[i];
    // A selection with nothing in it still drops the blank lines: every
    // entry starts with "<", so a pattern that does not selects none.
    const auto* entries = std::get_if<DeleteEntriesStep>(&step);
    const auto* patterns = std::get_if<DeleteStep>(&step);
    if ((entries != nullptr && entries->entries.empty()) ||
        (patterns != nullptr && patterns->patterns.empty()))
      out += "# no tag: only the blank lines go\n--delete none\n";
    else
      std::visit(StepLines{out}, step);
    // Consecutive --delete lines make one selection; a replacement of "<" by
    // itself, which changes no byte, keeps two selections in a row apart.
    if (IsDelete(step) && i + 1 < recipe.steps.size() && IsDelete(recipe.steps[i + 1]))
      out +=
          "# the next selection is a step of its own; this line changes no byte\n"
          "--replace '<' '<'\n";
  }
  return out;
}

Recipe ReadRecipe(const std::string& fileName) {
  // A recipe is a small regular file: a FIFO, a device (/dev/zero) or a huge
  // file would block the run or fill the memory before a page is read.
  auto fail = [&](int err) { return RecipeError(IoError::FromErrno(fileName, err).what()); };
  if (fileName.find('\0') != std::string::npos)
    throw RecipeError(fileName + ": the file name holds a NUL byte");
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw fail(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw fail(errno);
  if (S_ISDIR(st.st_mode)) throw fail(EISDIR);
  if (!S_ISREG(st.st_mode)) throw RecipeError(fileName + ": not a regular file");
  auto tooBig = [&] {
    return RecipeError(fileName + ": larger than " + std::to_string(kMaxRecipeBytes >> 20) +
                       " MiB; a recipe holds steps, not pages");
  };
  if (st.st_size > static_cast<off_t>(kMaxRecipeBytes)) throw tooBig();
  std::string text;
  std::array<char, 1 << 14> buffer{};
  while (true) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got > 0) {
      text.append(buffer.data(), static_cast<std::size_t>(got));
      if (text.size() > kMaxRecipeBytes) throw tooBig();  // it grew while read
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      throw fail(errno);
    }
  }
  return ParseRecipe(text, fileName);
}

}  // namespace tarmelin
