/*
 * Turns recipe text into a list of steps and writes such a list back as text. Reading goes from
 * the file's bytes to lines, from each line to words by shell-like quoting, and from the words to
 * a step through the table of step kinds, which also supplies the checks. Writing asks the same
 * table for each step's lines and quotes their words so that the reader gets them back unchanged.
 * What a line sets for the step after it is carried from line to line in one flag, and a bad line
 * ends the reading with an error that names the file and line.
 */
#include "core/steps/recipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <utility>

#include "core/steps/kinds.h"
#include "core/text/errors.h"
#include "core/text/handle.h"

namespace tarmelin {

namespace {

constexpr bool IsSpace(char c) noexcept { return c == ' ' || c == '\t'; }

// --br is a setting of the whole recipe, not a step: it takes no argument.
constexpr std::string_view kBreak = "br";
// --keep-blank too: it says how the pages are read.
constexpr std::string_view kKeepBlank = "keep-blank";
// Both settings and the words that keep steps apart share this: with zero required and zero
// optional, CountProblem says "takes no argument".
constexpr StepArguments kBreakArguments{};

// Meant for a count already found wrong; it only chooses the wording. With 2 required, none
// optional and 1 given the text is "needs 2 arguments (...), 1 given"; with 0 required, 1 optional
// and 2 given it is "takes at most 1 argument (...), 2 given".
std::string CountProblem(std::string_view name, const StepArguments& arguments, std::size_t given) {
  std::string text = "--" + std::string(name);
  const std::size_t most = arguments.required + arguments.optional;
  if (most == 0) {
    text += " takes no argument";
  } else {
    const bool few = given < arguments.required;
    std::size_t count = arguments.required;
    if (few) {
      text += arguments.optional > 0 ? " needs at least " : " needs ";
    } else if (arguments.optional > 0) {
      text += " takes at most ";
      count = most;
    } else {
      text += " takes ";
    }
    text += std::to_string(count);
    text += count == 1 ? " argument (" : " arguments (";
    text += arguments.names;
    text += ')';
  }
  return text + ", " + std::to_string(given) + " given";
}

// "--delete, --new-selection, --empty-pairs, ..., --join-split-tags, --br and
// --keep-blank"
std::string KnownWords() {
  std::string text;
  for (const StepKind& kind : StepKinds()) {
    text += "--" + std::string(kind.name) + ", ";
    if (!kind.apart.empty()) text += "--" + std::string(kind.apart) + ", ";
  }
  return text + "--" + std::string(kBreak) + " and --" + std::string(kKeepBlank);
}

// One line's words into the recipe; throws RecipeError without the place.
// `apart` is set by a kind's word that keeps its next step from joining the
// last one, and spent by the next step.
void ParseLine(std::vector<std::string> words, Recipe& recipe, bool& apart) {
  // `words` must not be empty. `name` is a view into the first word, so only the words after it
  // are moved out below; the message for an unknown step still needs the first one whole.
  std::string_view name = words.front();
  std::vector<std::string> args(std::make_move_iterator(words.begin() + 1),
                                std::make_move_iterator(words.end()));
  if (name.starts_with("--")) name.remove_prefix(2);
  // --delete=PATTERN, as the command line takes it
  if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
    // Only the first "=" splits, so "--delete=a=b" gives the argument "a=b", and "--delete=" gives
    // one empty argument rather than none. The copy is made before `name` is cut short.
    args.insert(args.begin(), std::string(name.substr(eq + 1)));
    name = name.substr(0, eq);
  }
  if (name == kBreak) {
    if (!args.empty()) throw RecipeError(CountProblem(name, kBreakArguments, args.size()));
    recipe.paragraphToBreak = true;
    return;
  }
  if (name == kKeepBlank) {
    if (!args.empty()) throw RecipeError(CountProblem(name, kBreakArguments, args.size()));
    recipe.keepBlank = true;
    return;
  }
  if (FindApartWord(name) != nullptr) {
    if (!args.empty()) throw RecipeError(CountProblem(name, kBreakArguments, args.size()));
    // The flag outlasts blank lines, comments and settings, and the next step spends it whatever
    // its kind.
    apart = true;
    return;
  }
  const StepKind* kind = FindStepKind(name);
  if (kind == nullptr) {
    throw RecipeError("unknown step '" + words.front() + "' (a recipe holds " + KnownWords() + ")");
  }
  const StepArguments& arguments = kind->arguments;
  if (args.size() < arguments.required || args.size() > arguments.required + arguments.optional)
    throw RecipeError(CountProblem(name, arguments, args.size()));
  // The order matters: `make` counts on the number of words and the words themselves having been
  // checked, and StepProblem needs the finished step.
  if (kind->wordsProblem != nullptr)
    if (std::string problem = kind->wordsProblem(args); !problem.empty())
      throw RecipeError(problem);
  Step step = kind->make(std::move(args));
  if (std::string problem = StepProblem(step); !problem.empty()) throw RecipeError(problem);
  if (std::exchange(apart, false)) {
    recipe.steps.push_back(std::move(step));
  } else {
    AppendStep(recipe.steps, std::move(step));
  }
}

}  // namespace

// Quoted and bare parts that touch make one word: a'b c'd gives "ab cd". An empty pair of quotes
// still gives a word, an empty one.
std::vector<std::string> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    while (i < n && IsSpace(line[i])) ++i;
    // A "#" starts a comment only where a word would begin; in a#b it is part of the word.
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
          // Inside double quotes a backslash escapes only these four characters; before any other
          // it stays, so "\d" keeps both its characters.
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
  bool apart = false;
  std::size_t number = 0;
  // The last line needs no newline: `end` is then the text's size and `from` goes one past it,
  // which ends the loop. Empty text, or a newline at the very end, gives one more empty line,
  // which adds nothing.
  for (std::size_t from = 0; from <= text.size();) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(from, end - from);
    from = end + 1;
    ++number;
    // IsSpace does not count a carriage return, so one left from a CRLF ending would become part
    // of the last word.
    if (line.ends_with('\r')) line.remove_suffix(1);
    try {
      std::vector<std::string> words = SplitWords(line);
      if (!words.empty()) ParseLine(std::move(words), recipe, apart);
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
      // The word don't comes out as 'don'\''t', which SplitWords joins back into one word.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// Two steps that the reader would join into one.
bool Joined(const Step& a, const Step& b) {
  const StepKind& kind = KindOf(a);
  // Kinds are compared by the address of their table row.
  return kind.join != nullptr && &KindOf(b) == &kind;
}

}  // namespace

// ParseRecipe cuts the text at newlines before it looks at quotes, so no quoting can carry one.
// RecipeText does not check this itself.
bool RecipeCanHold(const Step& step) {
  for (const RecipeLine& line : KindOf(step).recipeLines(step))
    for (const std::string& word : line.words)
      if (word.find_first_of("\r\n") != std::string::npos) return false;
  return true;
}

std::string RecipeText(const Recipe& recipe) {
  std::string out;
  if (recipe.paragraphToBreak) out += "--" + std::string(kBreak) + "\n";
  if (recipe.keepBlank) out += "--" + std::string(kKeepBlank) + "\n";
  for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
    const Step& step = recipe.steps[i];
    const StepKind& kind = KindOf(step);
    for (const RecipeLine& line : kind.recipeLines(step)) {
      if (!line.comment.empty()) out += "# " + std::string(line.comment) + "\n";
      out += "--" + std::string(kind.name);
      for (const std::string& word : line.words) {
        out += ' ';
        out += line.bare ? word : Quoted(word);
      }
      out += '\n';
    }
    // Consecutive steps of a kind that joins would be read back as one.
    if (i + 1 < recipe.steps.size() && Joined(step, recipe.steps[i + 1]))
      out += "--" + std::string(kind.apart) + "\n";
  }
  return out;
}

Recipe ReadRecipe(const std::string& fileName) {
  // A recipe is a small regular file: a FIFO, a device (/dev/zero) or a huge
  // file would block the run or fill the memory before a page is read.
  auto fail = [&](int err) { return RecipeError(IoError::FromErrno(fileName, err).what()); };
  // c_str() would end at the NUL, and open would get a shorter name than the one given.
  if (fileName.find('\0') != std::string::npos)
    throw RecipeError(fileName + ": the file name holds a NUL byte");
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The type and size are then
  // taken from the open descriptor, so they belong to the very file that is read.
  const FileHandle file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  const int fd = file.get();
  if (fd < 0) throw fail(errno);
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
      // A read interrupted by a signal (EINTR) is tried again; any other failure ends here.
      throw fail(errno);
    }
  }
  return ParseRecipe(text, fileName);
}

}  // namespace tarmelin
