#include "core/steps/html_steps.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "core/page/markup.h"
#include "core/text/text.h"
#include "core/text/wildcard.h"

namespace tarmelin {

namespace {

// --- applying removals -----------------------------------------------------

// Applies edits (a stretch of the page replaced by a few bytes or none),
// given in the order of the page, to the document's lines as the reader
// leaves them behind. A changed line goes to its own slot; lines joined to
// it and lines left blank are dropped at the end in one pass, so no line
// moves before the reader is done with it.
//
// A changed line is put together where it stands when its bytes are the
// document's alone (a page as read, never copied): what stays only ever
// moves towards the start, so it is written over the bytes already read,
// and a page of one long line is edited without a second copy of it. Bytes
// another document sees, or lines that do not follow one another in them,
// are put together in a buffer instead and set as the document sets lines.
class LineEditor {
 public:
  explicit LineEditor(Document& doc) : doc_(doc), drop_(doc.size()), keep_(doc.size()) {}

  /// Blank lines starting at `line` are content (PRE, TEXTAREA).
  void KeepBlank(std::size_t line) { keep_[line] = true; }

  /// Replaces [start, stop) by `with`; start is not before the last stop.
  void Edit(MarkupOffset start, MarkupOffset stop, std::string_view with = {}) {
    if (noting_) {
      noted_.push_back({start, stop, with});
      return;
    }
    if (doc_.empty()) return;
    start = std::max(start, lastStop_);
    stop = std::max(stop, start);
    lastStop_ = stop;
    while (line_ + 1 < doc_.size() && start > base_ + Length()) NextLine();
    if (!open_) Open();
    const std::size_t at = std::min<std::size_t>(start - base_, Length());
    Put(doc_[line_].substr(col_, at - col_));
    // Each line end inside the stretch joins the next line to this one.
    while (line_ + 1 < doc_.size() && stop > base_ + Length()) {
      const std::string_view before = doc_[line_];
      base_ += Length() + 1;
      ++line_;
      drop_[line_] = true;
      dropped_ = true;
      if (inPlace_ && !Follows(before, doc_[line_])) Spill();
    }
    col_ = std::min<std::size_t>(stop - std::min(stop, base_), Length());
    if (!with.empty()) {
      // Written over the stretch: the bytes it stood for must be at least as
      // many (an empty line's bytes may be nowhere).
      const std::string_view here = doc_[line_];
      if (inPlace_ && (here.empty() || write_ + with.size() > here.data() + col_)) Spill();
      Put(with);
    }
  }

  /// An edit noted, not made yet; what it writes must last until it is
  /// made (the steps write nothing but a literal space).
  struct Noted {
    MarkupOffset start = 0;
    MarkupOffset stop = 0;
    std::string_view with;
  };

  /// From here on the edits are only noted, until MakeNoted: a reading
  /// that may turn out not to stand changes nothing before it is done.
  void NoteOnly() { noting_ = true; }
  const std::vector<Noted>& noted() const noexcept { return noted_; }
  /// Puts the noted edits in the order of the page, an edit inside a
  /// removal that came later (an element found empty once its end tag came)
  /// going with it; false when two of them overlap otherwise.
  bool NestNoted() {
    const auto before = [](const Noted& a, const Noted& b) {
      return a.start != b.start ? a.start < b.start : a.stop > b.stop;
    };
    // Most pieces found no element empty around edits of its tags.
    bool apart = true;
    for (std::size_t i = 1; i < noted_.size() && apart; ++i)
      apart = noted_[i - 1].stop <= noted_[i].start && before(noted_[i - 1], noted_[i]);
    if (apart) return true;
    std::stable_sort(noted_.begin(), noted_.end(), before);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < noted_.size(); ++i) {
      if (kept > 0 && noted_[i].start < noted_[kept - 1].stop) {
        if (noted_[i].stop <= noted_[kept - 1].stop && noted_[kept - 1].with.empty()) continue;
        return false;
      }
      if (kept != i) noted_[kept] = std::move(noted_[i]);
      ++kept;
    }
    noted_.resize(kept);
    return true;
  }
  void MakeNoted() {
    noting_ = false;
    for (const Noted& e : noted_) Edit(e.start, e.stop, e.with);
    noted_.clear();
  }

  /// Puts the last changed line in place and drops the lines joined to
  /// others or left blank.
  void Finish() {
    if (open_) CloseLine();
    // Most passes drop no line: the table of lines is then left alone.
    if (!dropped_) return;
    std::size_t i = 0;
    doc_.keep_if([&](std::string_view) { return !drop_[i++]; });
  }

 private:
  std::size_t Length() const { return doc_[line_].size(); }

  void Open() {
    open_ = true;
    outLine_ = line_;
    col_ = 0;
    const std::string_view line = doc_[line_];
    firstWasBlank_ = IsBlank(line);
    holder_ = nullptr;
    if (!line.empty())
      for (const SharedBytes& s : doc_.shared())
        if (s.Holds(line.data()) && s.unique()) holder_ = &s;
    inPlace_ = holder_ != nullptr;
    if (inPlace_) {
      start_ = write_ = const_cast<char*>(line.data());
    } else {
      out_.clear();
    }
  }

  // True when the next line stands after the one before in the same bytes.
  bool Follows(std::string_view before, std::string_view next) const {
    return next.empty() ||
           (holder_->Holds(next.data()) && next.data() >= before.data() + before.size());
  }

  void Put(std::string_view piece) {
    if (piece.empty()) return;
    if (!inPlace_) {
      out_.append(piece);
      return;
    }
    std::memmove(write_, piece.data(), piece.size());
    write_ += piece.size();
  }

  // From here on the line is put together in the buffer.
  void Spill() {
    out_.assign(start_, static_cast<std::size_t>(write_ - start_));
    inPlace_ = false;
  }

  void NextLine() {
    // The length as read: closing the line may rewrite it.
    const std::size_t length = Length();
    if (open_) CloseLine();
    base_ += length + 1;
    ++line_;
    col_ = 0;
  }

  void CloseLine() {
    Put(doc_[line_].substr(col_));
    open_ = false;
    const std::string_view text =
        inPlace_ ? std::string_view(start_, static_cast<std::size_t>(write_ - start_)) : out_;
    if (IsBlank(text) && !keep_[outLine_] && !firstWasBlank_) {
      drop_[outLine_] = true;
      dropped_ = true;
      return;
    }
    if (inPlace_)
      doc_.place_view(outLine_, text);
    else
      doc_.set(outLine_, out_);
  }

  Document& doc_;
  std::vector<bool> drop_;
  bool dropped_ = false;  // any line at all
  std::vector<bool> keep_;
  std::size_t line_ = 0;     // the line the next edit is looked for from
  MarkupOffset base_ = 0;    // its offset
  std::size_t col_ = 0;      // its bytes up to here are put together (when open_)
  bool open_ = false;        // a changed line is being put together
  std::size_t outLine_ = 0;  // the slot it goes to: its first line's
  bool firstWasBlank_ = false;
  MarkupOffset lastStop_ = 0;
  // Putting the line together where it stands: from start_, written up to
  // write_, in holder_'s bytes.
  bool inPlace_ = false;
  const SharedBytes* holder_ = nullptr;
  char* start_ = nullptr;
  char* write_ = nullptr;
  std::string out_;  // or here
  bool noting_ = false;
  std::vector<Noted> noted_;
};

// Removal stretches put together before they go to the editor: one that
// overlaps or touches the last joins it.
struct Stretches {
  std::vector<std::pair<MarkupOffset, MarkupOffset>> list;
  void Add(MarkupOffset start, MarkupOffset stop) {
    if (start >= stop) return;
    if (!list.empty() && start <= list.back().second) {
      list.back().first = std::min(list.back().first, start);
      list.back().second = std::max(list.back().second, stop);
      return;
    }
    list.emplace_back(start, stop);
  }
};

// Removal stretches handed to the editor as they come, offsets counted from
// `base`; one that overlaps or touches the last joins it. Without an editor
// it only looks (a first pass that decides what a second one removes).
class EditSink {
 public:
  EditSink(LineEditor* editor, MarkupOffset base) : editor_(editor), base_(base) {}
  void Add(std::size_t start, std::size_t stop) {
    if (start >= stop) return;
    if (has_ && start <= stop_) {
      start_ = std::min(start_, start);
      stop_ = std::max(stop_, stop);
      return;
    }
    Flush();
    has_ = true;
    start_ = start;
    stop_ = stop;
  }
  void Flush() {
    if (has_ && editor_ != nullptr) editor_->Edit(base_ + start_, base_ + stop_);
    has_ = false;
  }

 private:
  LineEditor* editor_;
  MarkupOffset base_;
  bool has_ = false;
  std::size_t start_ = 0;
  std::size_t stop_ = 0;
};

// --- what every step shares ------------------------------------------------

bool IsBlankByte(char c) { return c == ' ' || c == '\t'; }
bool IsSpaceByte(char c) { return IsMarkupSpace(static_cast<unsigned char>(c)); }

void UpperInto(std::string_view name, std::string& out) {
  out.assign(name);
  UpperCaseInPlace(out);
}

// A name of up to seven bytes, lower-cased, in one number with its length
// (0 for a longer one), so that names compare in one comparison. Each
// length has a range of numbers of its own.
constexpr std::uint64_t ShortKey(std::string_view name) noexcept {
  if (name.size() > 7) return 0;
  std::uint64_t key = name.size();
  for (const char c : name) key = (key << 8) | static_cast<unsigned char>(LowerByte(c));
  return key;
}

// True when the name is one of `names`, all of up to seven bytes, in
// either case.
template <std::size_t N>
bool IsShortNameOf(std::string_view name, const std::array<std::uint64_t, N>& keys) noexcept {
  const std::uint64_t key = ShortKey(name);
  if (key == 0) return false;
  for (const std::uint64_t k : keys)
    if (k == key) return true;
  return false;
}

template <typename... Names>
constexpr std::array<std::uint64_t, sizeof...(Names)> ShortKeys(Names... names) noexcept {
  return {ShortKey(names)...};
}

bool IsVoidElement(std::string_view name) {
  static constexpr auto kVoid =
      ShortKeys("area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
                "source", "track", "wbr", "keygen", "frame", "isindex");
  return IsShortNameOf(name, kVoid) || EqualsLowerFolded(name, "basefont");
}

// Runs a step's handler over the document with an editor, keeping the
// blank lines inside PRE and TEXTAREA.
template <typename Step>
struct Driver : MarkupHandler {
  Step& step;
  LineEditor& editor;
  int preDepth = 0;
  bool inTextarea = false;

  Driver(Step& s, LineEditor& e) : step(s), editor(e) {}
  void OnLine(std::size_t line, MarkupOffset base) {
    if (preDepth > 0 || inTextarea) editor.KeepBlank(line);
    step.OnLine(line, base);
  }
  void OnTagStart(const MarkupTag& tag) { step.OnTagStart(tag); }
  void OnAttribute(const MarkupTag& tag, const MarkupAttribute& a) { step.OnAttribute(tag, a); }
  void OnTagEnd(const MarkupTag& tag) {
    if (EqualsLowerFolded(tag.name, "pre")) {
      if (!tag.isEnd)
        ++preDepth;
      else if (preDepth > 0)
        --preDepth;
    } else if (!tag.isEnd && EqualsLowerFolded(tag.name, "textarea")) {
      inTextarea = true;
    }
    step.OnTagEnd(tag);
  }
  void OnComment(const MarkupComment& c) { step.OnComment(c); }
  void OnRawText(const MarkupRawText& r) {
    inTextarea = false;
    step.OnRawText(r);
  }
  /// Nothing the next line would begin inside of: its blank lines are
  /// judged the same on their own.
  bool AtRest() const { return preDepth == 0 && !inTextarea; }
};

struct StepHandler : MarkupHandler {
  LineEditor* editor = nullptr;
  std::size_t count = 0;
  /// True when nothing the step holds at the end of the document would
  /// change what it does with lines after it: a handler that carries
  /// something from one tag to a later one says when it does.
  bool AtRest() const { return true; }
};

template <typename Step>
std::size_t Run(Document& doc, Step& step, bool* atRest = nullptr) {
  LineEditor editor(doc);
  step.editor = &editor;
  Driver<Step> driver(step, editor);
  const bool readAtRest = ReadMarkupAtRest(doc, driver);
  if (atRest != nullptr) *atRest = readAtRest && driver.AtRest() && step.AtRest();
  step.Finish();
  editor.Finish();
  return step.count;
}

// --- passes that cannot match ---------------------------------------------

// The longest run of bytes a wildcard takes as they are: whatever text it
// matches holds that run somewhere (in either case with Fold). A "?" or a
// "*" ends a run; a "[" ends the looking, what follows it being a class or
// not, and so does a "\" at the very end.
std::string LiteralRun(std::string_view pattern) {
  std::string best;
  std::string run;
  const auto end = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      run += pattern[++i];
    } else if (c == '[' || c == '\\') {
      break;
    } else if (c == '*' || c == '?') {
      end();
    } else {
      run += c;
    }
  }
  end();
  return best;
}

// How often a byte comes in a page of office markup, roughly: the rarest
// byte of what is looked for is the one looked for first.
int Commonness(char c) {
  if (c >= 'A' && c <= 'Z') return 3;
  if (c == 'x' || c == 'j' || c == 'q' || c == 'z') return 3;
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return 6;
  if (std::string_view(" <>=\"'/;:-.").find(c) != std::string_view::npos) return 10;
  return 1;
}

// True when `bytes` hold `run` (ASCII letters in either case with Fold).
bool Holds(std::string_view bytes, std::string_view run, bool fold) {
  if (bytes.size() < run.size()) return false;
  // The byte looked for: with Fold a letter is looked for in both cases.
  std::size_t anchor = 0;
  int best = 1 << 20;
  for (std::size_t k = 0; k < run.size(); ++k) {
    const char c = run[k];
    const bool letter = LowerByte(c) != UpperByte(c);
    const int cost =
        fold && letter ? Commonness(LowerByte(c)) + Commonness(UpperByte(c)) : Commonness(c);
    if (cost < best) {
      best = cost;
      anchor = k;
    }
  }
  const char lower = LowerByte(run[anchor]);
  const char upper = UpperByte(lower);
  const bool both = fold && lower != upper;
  const char first = both ? lower : (fold ? lower : run[anchor]);
  const auto same = [&](const char* at) {
    for (std::size_t k = 0; k < run.size(); ++k)
      if (fold ? LowerByte(at[k]) != LowerByte(run[k]) : at[k] != run[k]) return false;
    return true;
  };
  // Where the anchor may stand: as far in as it is in `run`, and as far from
  // the end as the rest of `run` needs.
  const char* p = bytes.data() + anchor;
  const char* last = bytes.data() + bytes.size() - (run.size() - anchor);
  const auto next = [&](char c) {
    return p <= last ? static_cast<const char*>(std::memchr(p, c, last - p + 1)) : nullptr;
  };
  if (!both) {
    for (const char* at = next(first); at != nullptr; at = next(first)) {
      if (same(at - anchor)) return true;
      p = at + 1;
    }
    return false;
  }
  // Either case of the letter: the next of each, taken in turn.
  const char* a = next(lower);
  const char* b = next(upper);
  while (a != nullptr || b != nullptr) {
    const char* at = b == nullptr || (a != nullptr && a < b) ? a : b;
    if (same(at - anchor)) return true;
    p = at + 1;
    if (at == a)
      a = next(lower);
    else
      b = next(upper);
  }
  return false;
}

// True when some line holds `run`. Lines that follow one another in memory
// but for a line break or two are looked through as one stretch: a find
// that takes in a line break only makes the step run, which is never wrong.
bool SomeLineHoldsNow(const Document& doc, std::string_view run, LetterCase letters) {
  if (run.empty()) return true;
  const bool fold = letters == LetterCase::Fold;
  const char* from = nullptr;
  const char* to = nullptr;
  for (const std::string_view line : doc) {
    if (line.empty()) continue;
    if (from != nullptr && line.data() >= to && line.data() - to <= 2) {
      to = line.data() + line.size();
      continue;
    }
    if (from != nullptr && Holds({from, static_cast<std::size_t>(to - from)}, run, fold))
      return true;
    from = line.data();
    to = line.data() + line.size();
  }
  return from != nullptr && Holds({from, static_cast<std::size_t>(to - from)}, run, fold);
}

// The page looked through, and what earlier looks found in it.
struct PageBytes {
  const Document& doc;
  NeedleMemo* memo = nullptr;
};

bool SomeLineHolds(const PageBytes& page, std::string_view run, LetterCase letters) {
  if (page.memo == nullptr) return SomeLineHoldsNow(page.doc, run, letters);
  if (const std::optional<bool> known = page.memo->Find(run, letters)) return *known;
  const bool holds = SomeLineHoldsNow(page.doc, run, letters);
  page.memo->Keep(run, letters, holds);
  return holds;
}

// A step may be passed over where the page lacks a run of bytes that every
// piece it would act on must hold: a pass that finds nothing removes
// nothing, joins no line and drops no line (the editor drops only lines it
// was given an edit in), so the page comes out of it byte for byte as it went
// in. A run of a tag's or an attribute's name, or of a class name, holds no
// whitespace, so it stands within one line; so does a run of a value or a
// style property that holds no line break (the reader gives a line break in
// them as "\n"). A run with a "\n" is never looked for.
struct Needle {
  std::string run;
  LetterCase letters = LetterCase::Exact;
};

// The bytes a name matching the wildcard begins with ("o:" for "O:*").
std::string LiteralHead(std::string_view pattern) {
  std::string head;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '*' || c == '?' || c == '[' || (c == '\\' && i + 1 == pattern.size())) break;
    head += c == '\\' ? pattern[++i] : c;
  }
  return head;
}

// True when no line holds a start tag (or, with `endTags`, an end tag)
// whose name could match the wildcard: a tag's "<" and the bytes its name
// begins with stand on one line.
bool PageLacksTag(const PageBytes& doc, std::string_view name, bool endTags) {
  const std::string head = LiteralHead(name);
  if (head.empty()) return !SomeLineHolds(doc, LiteralRun(name), LetterCase::Fold);
  return !SomeLineHolds(doc, "<" + head, LetterCase::Fold) &&
         !(endTags && SomeLineHolds(doc, "</" + head, LetterCase::Fold));
}

bool PageLacksAny(const PageBytes& doc, std::initializer_list<Needle> needles) {
  for (const Needle& n : needles)
    if (n.run.find('\n') == std::string::npos && !SomeLineHolds(doc, n.run, n.letters)) return true;
  return false;
}

// --- names and wildcards, quickly -----------------------------------------

// A wildcard with the bytes every text it matches begins with, compared
// first: most names and values differ there, before the matcher is called.
class Glob {
 public:
  Glob() = default;
  Glob(std::string_view pattern, LetterCase letters)
      : pattern_(pattern),
        head_(LiteralHead(pattern)),
        fold_(letters == LetterCase::Fold),
        literal_(pattern.find_first_of("*?[\\") == std::string_view::npos) {
    if (fold_)
      for (char& c : head_) c = LowerByte(c);
    // Without a fixed beginning, the first byte still tells most texts
    // apart ("[ovwxm]:*" against "class", "style", "width").
    if (head_.empty() && !literal_) firstKnown_ = WildcardFirstBytes(pattern, letters, first_);
  }
  /// No wildcard at all: the pattern matches itself only.
  bool IsLiteral() const noexcept { return literal_; }
  /// The bytes every text it matches begins with (lower-cased with Fold):
  /// the whole pattern when it is literal.
  std::string_view Head() const noexcept { return head_; }
  bool Matches(std::string_view text) const {
    if (text.size() < head_.size()) return false;
    for (std::size_t k = 0; k < head_.size(); ++k)
      if ((fold_ ? LowerByte(text[k]) : text[k]) != head_[k]) return false;
    if (literal_) return text.size() == head_.size();
    if (firstKnown_ && (text.empty() || !first_[static_cast<unsigned char>(text[0])])) return false;
    return WildcardMatch(pattern_, text, fold_ ? LetterCase::Fold : LetterCase::Exact);
  }

 private:
  std::string pattern_;
  std::string head_;
  bool fold_ = false;
  bool literal_ = false;  // no wildcard at all: the head is the whole of it
  bool firstKnown_ = false;
  std::array<bool, 256> first_{};  // with firstKnown_, the bytes a match begins with
};

// --- selectors -------------------------------------------------------------

struct Selector {
  std::string name;
  bool hasAttr = false;
  std::string attr;
  bool hasValue = false;
  std::string value;
  Glob nameGlob;
  Glob attrGlob;
  Glob valueGlob;
};

std::optional<Selector> ReadSelector(std::string_view option, std::string_view text,
                                     std::string& error) {
  Selector sel;
  std::size_t bracket = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == '[') {
      bracket = i;
      break;
    }
  }
  sel.name = std::string(text.substr(0, bracket));
  if (sel.name.empty()) {
    error = std::string(option) + ": the selector \"" + std::string(text) + "\" names no element";
    return std::nullopt;
  }
  if (bracket == std::string_view::npos) return sel;
  if (text.back() != ']') {
    error = std::string(option) + ": the attribute condition of \"" + std::string(text) +
            "\" has no closing \"]\"";
    return std::nullopt;
  }
  const std::string_view cond = text.substr(bracket + 1, text.size() - bracket - 2);
  const std::size_t eq = cond.find('=');
  sel.hasAttr = true;
  sel.attr = std::string(cond.substr(0, eq));
  if (eq != std::string_view::npos) {
    sel.hasValue = true;
    sel.value = std::string(cond.substr(eq + 1));
  }
  if (sel.attr.empty()) {
    error = std::string(option) + ": the attribute condition of \"" + std::string(text) +
            "\" names no attribute";
    return std::nullopt;
  }
  return sel;
}

std::optional<Selector> ParseSelector(std::string_view option, std::string_view text,
                                      std::string& error) {
  std::optional<Selector> sel = ReadSelector(option, text, error);
  if (sel) {
    sel->nameGlob = Glob(sel->name, LetterCase::Fold);
    sel->attrGlob = Glob(sel->attr, LetterCase::Fold);
    sel->valueGlob = Glob(sel->value, LetterCase::Exact);
  }
  return sel;
}

bool NameMatches(const Selector& sel, std::string_view name) { return sel.nameGlob.Matches(name); }

bool AttributeMatches(const Selector& sel, const MarkupAttribute& a) {
  if (!sel.attrGlob.Matches(a.name)) return false;
  return !sel.hasValue || sel.valueGlob.Matches(a.value);
}

// Whether the tag at hand meets a selector's attribute condition.
struct ConditionTracker {
  const Selector* sel = nullptr;
  bool met = false;
  void Start() { met = !sel->hasAttr; }
  void See(const MarkupAttribute& a) {
    if (!met && AttributeMatches(*sel, a)) met = true;
  }
};

// The open start tags of each name (upper-cased), innermost last, each with
// a number the step gives it.
class OpenElements {
 public:
  void Open(std::string_view name, std::uint64_t value) { Of(name).push_back(value); }
  /// The innermost open one of the name, taken off; nullopt when none is.
  std::optional<std::uint64_t> Close(std::string_view name) {
    std::vector<std::uint64_t>& open = Of(name);
    if (open.empty()) return std::nullopt;
    const std::uint64_t v = open.back();
    open.pop_back();
    return v;
  }
  /// True when an open start tag has the number `value`.
  bool Holds(std::uint64_t value) const {
    const auto holds = [value](const auto& byName) {
      for (const auto& [name, numbers] : byName)
        if (std::find(numbers.begin(), numbers.end(), value) != numbers.end()) return true;
      return false;
    };
    return holds(short_) || holds(open_);
  }

 private:
  std::vector<std::uint64_t>& Of(std::string_view name) {
    if (const std::uint64_t key = ShortKey(name); key != 0) return short_[key];
    UpperInto(name, key_);
    return open_[key_];
  }

  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> short_;
  std::unordered_map<std::string, std::vector<std::uint64_t>> open_;
  std::string key_;
};

// --- --unwrap --------------------------------------------------------------

struct UnwrapHandler : StepHandler {
  Selector sel;
  ConditionTracker cond;
  OpenElements open;

  void OnTagStart(const MarkupTag&) { cond.Start(); }
  void OnAttribute(const MarkupTag&, const MarkupAttribute& a) { cond.See(a); }
  void OnTagEnd(const MarkupTag& tag) {
    if (!NameMatches(sel, tag.name)) return;
    bool remove = false;
    if (!tag.isEnd) {
      remove = cond.met;
      if (!tag.selfClosing && !IsVoidElement(tag.name)) open.Open(tag.name, remove ? 1 : 0);
    } else {
      const std::optional<std::uint64_t> opener = open.Close(tag.name);
      remove = !opener || *opener == 1;
    }
    if (remove) {
      editor->Edit(tag.start, tag.stop);
      ++count;
    }
  }
  // An end tag after the document would go with a start tag still open
  // that stayed, and stay too; one with no start tag open goes, as it does
  // with one open that went.
  bool AtRest() const { return !open.Holds(0); }
  void Finish() {}
};

// --- --drop-element --------------------------------------------------------

// The first pass: which start tags of a matching name get their end tag,
// by their number among those start tags.
struct ClosingPass : MarkupHandler {
  const Selector* sel = nullptr;
  OpenElements open;
  std::vector<bool> closed;
  void OnTagEnd(const MarkupTag& tag) {
    if (!NameMatches(*sel, tag.name)) return;
    if (!tag.isEnd) {
      if (tag.selfClosing || IsVoidElement(tag.name)) return;
      open.Open(tag.name, closed.size());
      closed.push_back(false);
    } else if (const std::optional<std::uint64_t> n = open.Close(tag.name)) {
      closed[*n] = true;
    }
  }
};

struct DropElementHandler : StepHandler {
  Selector sel;
  ConditionTracker cond;
  std::vector<bool> closed;
  OpenElements open;
  std::uint64_t next = 0;  // the number of the next start tag of a matching name
  bool inside = false;     // within an element being dropped
  std::uint64_t dropped = 0;
  MarkupOffset dropStart = 0;
  bool tookUnclosed = false;  // a start tag went alone: nothing closed it (yet)

  void OnTagStart(const MarkupTag&) { cond.Start(); }
  void OnAttribute(const MarkupTag&, const MarkupAttribute& a) { cond.See(a); }
  void OnTagEnd(const MarkupTag& tag) {
    if (!NameMatches(sel, tag.name)) return;
    if (!tag.isEnd) {
      const bool single = tag.selfClosing || IsVoidElement(tag.name);
      const std::uint64_t n = next;
      if (!single) {
        open.Open(tag.name, n);
        ++next;
      }
      if (inside || !cond.met) return;
      if (single || !closed[n]) {
        editor->Edit(tag.start, tag.stop);
        ++count;
        if (!single) tookUnclosed = true;
        return;
      }
      inside = true;
      dropped = n;
      dropStart = tag.start;
      return;
    }
    const std::optional<std::uint64_t> n = open.Close(tag.name);
    if (inside) {
      if (n && *n == dropped) {
        editor->Edit(dropStart, tag.stop);
        ++count;
        inside = false;
      }
    }
  }
  // Start tags still open that do not go change nothing after the
  // document: an end tag there closes them and no element of its own.
  bool AtRest() const { return !inside && !tookUnclosed; }
  void Finish() {}
};

// --- --drop-attr -----------------------------------------------------------

struct AttrPattern {
  bool hasTag = false;
  std::string tag;
  std::string name;
  bool hasValue = false;
  std::string value;
  Glob tagGlob;
  Glob nameGlob;
  Glob valueGlob;
};

std::optional<AttrPattern> ReadAttrPattern(std::string_view text, std::string& error) {
  AttrPattern p;
  std::string_view rest = text;
  // The tag's "/" comes before any "=": a value such as a namespace's URL
  // holds slashes of its own ("xmlns:*=http://schemas.microsoft.com/*").
  std::size_t slash = text.find_first_of("/=");
  if (slash != std::string_view::npos && text[slash] != '/') slash = std::string_view::npos;
  if (slash != std::string_view::npos) {
    p.hasTag = true;
    p.tag = std::string(text.substr(0, slash));
    rest = text.substr(slash + 1);
    if (p.tag.empty()) {
      error = "--drop-attr: \"" + std::string(text) + "\" names no tag before \"/\"";
      return std::nullopt;
    }
  }
  std::size_t eq = std::string_view::npos;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\\') {
      ++i;
      continue;
    }
    // An attribute's name may begin with "=", so the "=" is looked for
    // from its second byte on.
    if (rest[i] == '=' && i > 0) {
      eq = i;
      break;
    }
  }
  p.name = std::string(rest.substr(0, eq));
  if (eq != std::string_view::npos) {
    p.hasValue = true;
    p.value = std::string(rest.substr(eq + 1));
  }
  if (p.name.empty()) {
    error = "--drop-attr: \"" + std::string(text) + "\" names no attribute";
    return std::nullopt;
  }
  return p;
}

std::optional<AttrPattern> ParseAttrPattern(std::string_view text, std::string& error) {
  std::optional<AttrPattern> p = ReadAttrPattern(text, error);
  if (p) {
    p->tagGlob = Glob(p->tag, LetterCase::Fold);
    p->nameGlob = Glob(p->name, LetterCase::Fold);
    p->valueGlob = Glob(p->value, LetterCase::Exact);
  }
  return p;
}

// The patterns of one step or of several in a row: an attribute goes with
// the first that matches it, as the steps after that one never see it.
struct DropAttrHandler : StepHandler {
  std::vector<AttrPattern> patterns;
  std::vector<std::size_t> counts;  // each pattern's
  std::vector<char> tagMatches;
  bool anyTag = false;  // a pattern names the tags it is for

  void OnTagStart(const MarkupTag& tag) {
    if (tagMatches.size() != patterns.size()) {
      tagMatches.assign(patterns.size(), 1);
      anyTag = std::any_of(patterns.begin(), patterns.end(),
                           [](const AttrPattern& p) { return p.hasTag; });
    }
    if (!anyTag) return;
    for (std::size_t k = 0; k < patterns.size(); ++k)
      tagMatches[k] = !patterns[k].hasTag || patterns[k].tagGlob.Matches(tag.name);
  }
  // True when the attribute went.
  bool Take(const MarkupAttribute& a) {
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      const AttrPattern& pattern = patterns[k];
      if (tagMatches[k] == 0 || !pattern.nameGlob.Matches(a.name)) continue;
      if (pattern.hasValue && (!a.hasValue || !pattern.valueGlob.Matches(a.value))) continue;
      editor->Edit(a.blankStart, a.stop);
      ++counts[k];
      ++count;
      return true;
    }
    return false;
  }
  void OnAttribute(const MarkupTag&, const MarkupAttribute& a) { Take(a); }
  void Finish() {}
};

// --- --drop-class ----------------------------------------------------------

// The patterns of one step or of several in a row: a class goes with the
// first that matches it. Taking the names of each pattern's in turn leaves
// what taking them all at once does: each name that stays keeps the blanks
// after it, but the last, and the blanks before the first stay.
struct DropClassHandler : StepHandler {
  std::vector<Glob> patterns;
  std::vector<std::size_t> counts;                         // each pattern's
  std::vector<std::pair<std::size_t, std::size_t>> names;  // reused
  std::vector<bool> gone;

  // The pattern the class name goes with, or patterns.size().
  std::size_t Taker(std::string_view name) const {
    std::size_t k = 0;
    while (k < patterns.size() && !patterns[k].Matches(name)) ++k;
    return k;
  }

  void OnAttribute(const MarkupTag&, const MarkupAttribute& a) { Take(a); }
  // True when the whole attribute went.
  bool Take(const MarkupAttribute& a) {
    if (!a.hasValue || !EqualsLowerFolded(a.name, "class")) return false;
    const std::string_view v = a.value;
    names.clear();
    gone.clear();
    std::size_t removed = 0;
    for (std::size_t i = 0; i < v.size();) {
      if (IsSpaceByte(v[i])) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < v.size() && !IsSpaceByte(v[j])) ++j;
      names.emplace_back(i, j);
      const std::size_t taker = Taker(v.substr(i, j - i));
      const bool match = taker < patterns.size();
      if (match) ++counts[taker];
      gone.push_back(match);
      removed += match ? 1 : 0;
      i = j;
    }
    if (removed == 0) return false;
    count += removed;
    if (removed == names.size()) {
      editor->Edit(a.blankStart, a.stop);
      return true;
    }
    // A run of names that go takes the blanks up to the name after it, or,
    // at the end, the blanks from the name before it.
    for (std::size_t k = 0; k < names.size();) {
      if (!gone[k]) {
        ++k;
        continue;
      }
      std::size_t e = k;
      while (e < names.size() && gone[e]) ++e;
      if (e < names.size())
        editor->Edit(a.valueStart + names[k].first, a.valueStart + names[e].first);
      else
        editor->Edit(a.valueStart + names[k - 1].second, a.valueStart + names[e - 1].second);
      k = e;
    }
    return false;
  }
  void Finish() {}
};

// --- --drop-style ----------------------------------------------------------

// Declarations of a style attribute or a CSS block, split at ";" outside
// quotes, parentheses and comments (and, in an attribute, outside
// character references such as "&quot;", which stand for a quote).
class CssScanner {
 public:
  CssScanner(std::string_view s, bool attribute) : s_(s), attribute_(attribute) {}

  // The end of a comment starting at i ("/*"), or s.size().
  std::size_t SkipComment(std::size_t i) const {
    const std::size_t e = s_.find("*/", i + 2);
    return e == std::string_view::npos ? s_.size() : e + 2;
  }

  // Length of a character reference at i ("&quot;"), 0 when none; `quote`
  // is set to the quote it stands for, if it is one.
  std::size_t Reference(std::size_t i, char& quote) const {
    quote = 0;
    if (!attribute_ || s_[i] != '&') return 0;
    std::size_t j = i + 1;
    while (j < s_.size() && j - i < 12 &&
           (std::isalnum(static_cast<unsigned char>(s_[j])) != 0 || s_[j] == '#'))
      ++j;
    if (j >= s_.size() || s_[j] != ';' || j == i + 1) return 0;
    const std::string_view name = s_.substr(i + 1, j - i - 1);
    if (name == "quot" || name == "#34" || name == "#x22" || name == "#X22") quote = '"';
    if (name == "apos" || name == "#39" || name == "#x27" || name == "#X27") quote = '\'';
    return j - i + 1;
  }

  // One of a few bytes: a loop, not memchr, which costs more than it saves
  // on each byte of a long style.
  static bool IsStop(char c, std::string_view stops) noexcept {
    for (const char stop : stops)
      if (c == stop) return true;
    return false;
  }

  // From i, the end of a stretch up to (not into) the first of `stops` (of
  // ";", ":", "{" and "}") at the outer level, or `end`.
  std::size_t Until(std::size_t i, std::size_t end, std::string_view stops) const {
    // The bytes that can change what the bytes after them are, or stop;
    // the others are passed over a table look each.
    static constexpr std::array<bool, 256> kSpecial = [] {
      std::array<bool, 256> t{};
      for (const unsigned char c : std::string_view("&\"'/()\\;:{}")) t[c] = true;
      return t;
    }();
    char quote = 0;
    int depth = 0;
    while (i < end) {
      const char c = s_[i];
      if (!kSpecial[static_cast<unsigned char>(c)]) {
        ++i;
        continue;
      }
      char refQuote = 0;
      const std::size_t ref = Reference(i, refQuote);
      if (ref > 0) {
        if (refQuote != 0) {
          if (quote == 0)
            quote = refQuote;
          else if (quote == refQuote)
            quote = 0;
        }
        i += ref;
        continue;
      }
      if (quote != 0) {
        if (c == '\\')
          i += 2;
        else {
          if (c == quote) quote = 0;
          ++i;
        }
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '/' && i + 1 < end && s_[i + 1] == '*') {
        i = SkipComment(i);
        continue;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (depth > 0) --depth;
      } else if (depth == 0 && IsStop(c, stops)) {
        return i;
      }
      ++i;
    }
    return std::min(i, end);
  }

  // Skips whitespace, comments and (in a STYLE element) "<!--" and "-->";
  // `sawComment` is set when a comment was skipped.
  std::size_t SkipFiller(std::size_t i, std::size_t end, bool& sawComment) const {
    while (i < end) {
      if (IsSpaceByte(s_[i])) {
        ++i;
      } else if (s_.substr(i, 2) == "/*") {
        sawComment = true;
        i = std::min(SkipComment(i), end);
      } else if (!attribute_ && s_.substr(i, 4) == "<!--") {
        i += 4;
      } else if (!attribute_ && s_.substr(i, 3) == "-->") {
        i += 3;
      } else {
        break;
      }
    }
    return i;
  }

  // The declarations in [from, to): hands `out` (when given) the stretches
  // of those whose property matches `pattern`; tells how many match, and
  // whether nothing would be left of the list.
  struct Result {
    std::size_t removed = 0;
    bool emptied = false;
  };
  template <typename Out>
  Result Declarations(std::size_t from, std::size_t to, const Glob& pattern, Out* out) const {
    Result r;
    bool kept = false;
    bool sawComment = false;
    std::size_t prevEnd = from;  // just past the last ";" (or the start)
    std::size_t i = from;
    while (i < to) {
      i = SkipFiller(i, to, sawComment);
      if (i >= to) break;
      const std::size_t start = i;
      const std::size_t semi = Until(i, to, ";");
      const std::size_t colon = Until(i, semi, ":");
      std::string_view property = Trim(s_.substr(start, colon - start));
      const bool isEmpty = semi == start;
      const bool match = !isEmpty && colon < semi && pattern.Matches(property);
      std::size_t next = semi < to ? semi + 1 : to;
      if (match) {
        ++r.removed;
        std::size_t stop = next;
        while (stop < to && IsSpaceByte(s_[stop])) ++stop;
        if (out == nullptr) {
        } else if (semi < to && stop < to) {
          out->Add(start, stop);
        } else {
          // The last one takes the blanks before it instead, so that the
          // list ends where the one before it ended.
          std::size_t begin = start;
          while (begin > prevEnd && IsSpaceByte(s_[begin - 1])) --begin;
          out->Add(begin, stop);
        }
      } else if (!isEmpty) {
        kept = true;
      }
      prevEnd = next;
      i = next;
    }
    r.emptied = r.removed > 0 && !kept && !sawComment;
    return r;
  }

  // The rules of a STYLE element (or of an at-rule's block) from i; stops
  // at the "}" that closes the block (returned) or `end`. `removed` counts
  // the declarations that match; `emptied` tells whether nothing would be
  // left. A rule is looked at once without `out` to know whether it goes
  // whole, then once more with it when only some of it goes.
  std::size_t Rules(std::size_t i, std::size_t end, const Glob& pattern, EditSink* out,
                    std::size_t& removed, bool& emptied) const {
    bool kept = false;
    bool sawComment = false;
    bool any = false;
    for (;;) {
      i = SkipFiller(i, end, sawComment);
      if (i >= end) break;
      if (s_[i] == '}') break;
      const std::size_t start = i;
      const std::size_t open = Until(i, end, "{;}");
      if (open >= end || s_[open] != '{') {
        // "@import ...;" and the like, or a stray piece: kept as it is.
        kept = true;
        if (open >= end || s_[open] == '}') {
          i = std::min(open, end);
          break;
        }
        i = open + 1;
        continue;
      }
      std::string_view at;
      if (s_[start] == '@') {
        std::size_t j = start + 1;
        while (j < open && (std::isalnum(static_cast<unsigned char>(s_[j])) != 0 || s_[j] == '-'))
          ++j;
        at = s_.substr(start + 1, j - start - 1);
      }
      std::size_t close = 0;
      bool gone = false;
      std::size_t matched = 0;
      if (EqualsLowerFolded(at, "media") || EqualsLowerFolded(at, "supports") ||
          EqualsLowerFolded(at, "document") || EqualsLowerFolded(at, "-moz-document") ||
          EqualsLowerFolded(at, "layer") || EqualsLowerFolded(at, "container")) {
        close = Rules(open + 1, end, pattern, static_cast<EditSink*>(nullptr), matched, gone);
        if (!gone && out != nullptr && matched > 0) {
          std::size_t ignored = 0;
          bool ignoredToo = false;
          Rules(open + 1, end, pattern, out, ignored, ignoredToo);
        }
      } else {
        close = Until(open + 1, end, "}");
        const Result r = Declarations(open + 1, close, pattern, static_cast<EditSink*>(nullptr));
        matched = r.removed;
        gone = r.emptied;
        if (!gone && out != nullptr && matched > 0) Declarations(open + 1, close, pattern, out);
      }
      removed += matched;
      any = any || matched > 0;
      const std::size_t after = close < end ? close + 1 : end;
      if (gone) {
        std::size_t stop = after;
        while (stop < end && IsBlankByte(s_[stop])) ++stop;
        if (out != nullptr) out->Add(start, stop);
      } else {
        kept = true;
      }
      i = after;
    }
    emptied = any && !kept && !sawComment;
    return i;
  }

 private:
  std::string_view s_;
  bool attribute_;
};

struct DropStyleHandler : StepHandler {
  Glob pattern;
  std::string run;  // what every property it matches holds, in either case
  Stretches found;  // reused

  void SetPattern(std::string_view text) {
    pattern = Glob(text, LetterCase::Fold);
    run = LiteralRun(text);
  }
  // False when no property in `css` can match: it lacks the run.
  bool MayHold(std::string_view css) const { return run.empty() || Holds(css, run, true); }

  void OnAttribute(const MarkupTag&, const MarkupAttribute& a) { Take(a); }
  // True when the whole attribute went.
  bool Take(const MarkupAttribute& a) {
    if (!a.hasValue || !EqualsLowerFolded(a.name, "style") || !MayHold(a.value)) return false;
    // One look gives both what goes and whether anything is left: the
    // stretches wait until that is known.
    const CssScanner css(a.value, true);
    found.list.clear();
    const CssScanner::Result r = css.Declarations(0, a.value.size(), pattern, &found);
    count += r.removed;
    if (r.emptied) {
      editor->Edit(a.blankStart, a.stop);
      return true;
    }
    if (r.removed > 0) {
      EditSink sink(editor, a.valueStart);
      for (const auto& [start, stop] : found.list) sink.Add(start, stop);
      sink.Flush();
    }
    return false;
  }
  void OnRawText(const MarkupRawText& raw) {
    if (raw.element != "style" || !MayHold(raw.text)) return;
    const CssScanner css(raw.text, false);
    EditSink sink(editor, raw.start);
    std::size_t i = 0;
    while (i < raw.text.size()) {
      std::size_t removed = 0;
      bool emptied = false;
      i = css.Rules(i, raw.text.size(), pattern, &sink, removed, emptied);
      count += removed;
      ++i;  // past a stray "}"
    }
    sink.Flush();
  }
  void Finish() {}
};

// --- --drop-comments -------------------------------------------------------

struct DropCommentsHandler : StepHandler {
  CommentSelection kind = CommentSelection::All;
  void OnComment(const MarkupComment& c) {
    if (!Takes(c)) return;
    editor->Edit(c.start, c.stop);
    ++count;
  }
  bool Takes(const MarkupComment& c) const {
    const bool plain = c.kind == CommentKind::Plain;
    const bool hidden = c.kind == CommentKind::Hidden;
    const bool revealed =
        c.kind == CommentKind::RevealedStart || c.kind == CommentKind::RevealedEnd;
    bool take = false;
    switch (kind) {
      case CommentSelection::Plain:
        take = plain;
        break;
      case CommentSelection::Hidden:
        take = hidden;
        break;
      case CommentSelection::Revealed:
        take = revealed;
        break;
      case CommentSelection::All:
        take = plain || hidden || revealed;
        break;
    }
    return take;
  }
  void Finish() {}
};

// --- --drop-empty ----------------------------------------------------------

bool InDefaultEmptySet(std::string_view name) {
  static constexpr auto kInline = ShortKeys("b", "i", "u", "s", "em", "strong", "span", "font",
                                            "small", "big", "sub", "sup", "strike", "tt", "o:p");
  return IsShortNameOf(name, kInline);
}

struct DropEmptyHandler : StepHandler {
  bool byDefault = true;
  Selector sel;
  ConditionTracker cond;
  bool pointedAt = false;  // an id (or for A, a name or href)
  // The start tags with nothing after them yet, innermost last: a number
  // for each one's upper-cased name, and where it starts.
  std::vector<std::uint64_t> openNames;
  std::vector<MarkupOffset> openStarts;
  std::unordered_map<std::string, std::uint32_t> nameIds;
  Stretches pending;  // empty elements found inside them
  MarkupOffset lastStop = 0;
  std::string key;

  // A short name is its own number; a longer one gets one with the top bit
  // set, which no short name's has.
  std::uint64_t NameId(std::string_view name) {
    if (const std::uint64_t k = ShortKey(name); k != 0) return k;
    UpperInto(name, key);
    const auto [it, added] = nameIds.try_emplace(key, static_cast<std::uint32_t>(nameIds.size()));
    return it->second | (std::uint64_t{1} << 63);
  }

  // Something that is not an empty element: the open candidates are not
  // empty, and what was found inside them goes now.
  void Content() {
    for (const auto& [s, e] : pending.list) editor->Edit(s, e);
    pending.list.clear();
    openNames.clear();
    openStarts.clear();
  }
  void Piece(MarkupOffset start) {
    if (start > lastStop) Content();
  }

  void OnTagStart(const MarkupTag& tag) {
    Piece(tag.start);
    if (!byDefault) cond.Start();
    pointedAt = false;
  }
  void OnAttribute(const MarkupTag& tag, const MarkupAttribute& a) {
    if (!byDefault) {
      cond.See(a);
      return;
    }
    if (EqualsLowerFolded(a.name, "id")) pointedAt = true;
    if (EqualsLowerFolded(tag.name, "a") &&
        (EqualsLowerFolded(a.name, "href") || EqualsLowerFolded(a.name, "name")))
      pointedAt = true;
  }
  void OnTagEnd(const MarkupTag& tag) {
    lastStop = tag.stop;
    if (!tag.isEnd) {
      const bool chosen =
          byDefault
              ? (InDefaultEmptySet(tag.name) || EqualsLowerFolded(tag.name, "a")) && !pointedAt
              : NameMatches(sel, tag.name) && cond.met;
      if (!chosen || tag.selfClosing || IsVoidElement(tag.name)) {
        Content();
        return;
      }
      openNames.push_back(NameId(tag.name));
      openStarts.push_back(tag.start);
      return;
    }
    if (openNames.empty() || openNames.back() != NameId(tag.name)) {
      Content();
      return;
    }
    const MarkupOffset start = openStarts.back();
    openNames.pop_back();
    openStarts.pop_back();
    while (!pending.list.empty() && pending.list.back().first >= start) pending.list.pop_back();
    pending.Add(start, tag.stop);
    ++count;
    if (openNames.empty()) Content();
  }
  void OnComment(const MarkupComment& c) {
    Content();
    lastStop = c.stop;
  }
  void OnRawText(const MarkupRawText& r) {
    if (r.stop > r.start) Content();
    lastStop = r.stop;
  }
  // A tag that a step before this one removed, in a reading they share:
  // the markup on both sides of it touches where it touched it.
  void Skip(MarkupOffset start, MarkupOffset stop) {
    if (lastStop == start) lastStop = stop;
  }
  void Skip(const MarkupTag& tag) { Skip(tag.start, tag.stop); }
  // Open candidates need nothing after the document: the first piece of
  // markup on a later line starts past the line break after the last one,
  // which makes them content, as Finish does.
  bool AtRest() const { return true; }
  void Finish() { Content(); }
};

// --- --join-split-tags -----------------------------------------------------

// Joins as the reader enters each line of a tag, the blanks at the end of
// the line before and at the start of this one with the line end: nothing
// is kept per tag. It looks at no attribute, whose text the editor may
// already have rewritten behind the reader.
// A line break inside a quoted value is the value's own (a form field's
// text, a title's lines): it stays. The breaks of a tag are gathered until
// its attributes are known, then joined.
struct JoinHandler : StepHandler {
  struct Join {
    MarkupOffset start = 0;  // past the blanks that end the line before
    MarkupOffset stop = 0;   // past the blanks that begin the line after
    MarkupOffset lineEnd = 0;
    bool inValue = false;
  };
  const Document* doc = nullptr;
  bool inTag = false;
  MarkupOffset tagStart = 0;
  MarkupOffset prevBase = 0;
  std::vector<Join> joins;

  void OnLine(std::size_t line, MarkupOffset base) {
    if (inTag && line > 0) {
      const std::string_view before = (*doc)[line - 1];
      const std::string_view here = (*doc)[line];
      std::size_t tail = before.size();
      while (tail > 0 && IsBlankByte(before[tail - 1])) --tail;
      std::size_t head = 0;
      while (head < here.size() && IsBlankByte(here[head])) ++head;
      joins.push_back(
          {std::max(prevBase + tail, tagStart), base + head, prevBase + before.size(), false});
    }
    prevBase = base;
  }
  void OnTagStart(const MarkupTag& tag) {
    inTag = true;
    tagStart = tag.start + 1;
  }
  void OnAttribute(const MarkupTag&, const MarkupAttribute& a) {
    if (a.quote == 0 || joins.empty()) return;
    for (Join& j : joins)
      if (j.lineEnd >= a.valueStart && j.lineEnd < a.valueStop) j.inValue = true;
  }
  void Flush() {
    bool pending = false;
    MarkupOffset start = 0;
    MarkupOffset stop = 0;
    for (const Join& j : joins) {
      if (j.inValue) continue;
      ++count;
      if (pending && j.start <= stop) {
        stop = j.stop;
        continue;
      }
      if (pending) editor->Edit(start, stop, " ");
      pending = true;
      start = j.start;
      stop = j.stop;
    }
    if (pending) editor->Edit(start, stop, " ");
    joins.clear();
  }
  void OnTagEnd(const MarkupTag&) {
    inTag = false;
    Flush();
  }
  bool AtRest() const { return !inTag && joins.empty(); }
  void Finish() { Flush(); }
};

// --- several steps in one reading -----------------------------------------

// Steps in a row that each act on a tag, an attribute or a comment on its
// own can share one reading: what one of them removes, the ones after it
// would not have seen, and what it leaves they read as it was. That holds
// as long as no removal lets the bytes around it read otherwise, which the
// reading checks as it goes (and the edits wait until it is done):
//  - a tag or a comment that goes after a "<" of the text: "<" and what
//    followed the removed stretch could make a tag;
//  - an attribute that goes with anything but a blank or the tag's ">"
//    right after it (<p a="1"b=2>, <p a=1 b="2"/>): the tag would read as
//    "<pb=2>", or the value of a would be "1/";
//  - an attribute that goes before one whose name begins with "="
//    (<p id lang=x =b>): without lang, "=b" would be the value of id;
//  - an attribute removal on a line that holds a control byte, which makes
//    up a name of its own but counts as blank to the line's removal.
// A tag a step unwraps is never one the others look at (no two of the
// names can be the same), nor one that changes how what follows it reads
// (PRE, TEXTAREA, SCRIPT, STYLE, TITLE).

// The bytes of a document read as one text, looked at in order.
class ByteCursor {
 public:
  explicit ByteCursor(const Document& doc) : doc_(doc) {}
  // The line `at` stands on (its "\n" too), the document's size past the
  // end; `at` never goes back.
  std::size_t LineOf(MarkupOffset at) {
    while (line_ < doc_.size() && at > base_ + doc_[line_].size()) {
      base_ += doc_[line_].size() + 1;
      ++line_;
    }
    return line_;
  }
  // The byte at `at` ("\n" at a line's end), -1 past the end.
  int At(MarkupOffset at) {
    if (LineOf(at) >= doc_.size()) return -1;
    const std::string_view text = doc_[line_];
    return at - base_ < text.size() ? static_cast<unsigned char>(text[at - base_]) : '\n';
  }

 private:
  const Document& doc_;
  std::size_t line_ = 0;
  MarkupOffset base_ = 0;
};

// True when some removal of whole tags or comments among `noted` follows a
// "<" that stays. What a joined tag's line breaks become (a space) is in
// the tag, whose "<" comes before them.
bool FollowsLessThan(const Document& doc, const std::vector<LineEditor::Noted>& noted) {
  ByteCursor bytes(doc);
  for (std::size_t i = 0; i < noted.size();) {
    if (!noted[i].with.empty()) {
      ++i;
      continue;
    }
    const MarkupOffset start = noted[i].start;
    MarkupOffset stop = noted[i].stop;
    // Removals that touch are one.
    while (++i < noted.size() && noted[i].with.empty() && noted[i].start <= stop)
      stop = std::max(stop, noted[i].stop);
    if (start > 0 && bytes.At(start - 1) == '<') return true;
  }
  return false;
}

// True when a line that some removal among `noted` starts on, runs through
// or ends on holds a control byte. Such bytes make up names and values of
// their own, yet a line of them alone counts as blank: whether a step
// leaves it blank, or found it so, then hangs on what the steps before it
// left of the line, which one reading does not see.
bool TouchesControlBytes(const Document& doc, const std::vector<LineEditor::Noted>& noted) {
  const auto control = [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && !IsSpaceByte(c);
  };
  // Eight bytes at a time: most lines hold no byte below 0x20 at all.
  const auto holdsControl = [&control](std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, 8);
      if (((word - 0x20 * kOnes) & ~word & 0x80 * kOnes) == 0) continue;
      for (std::size_t k = i; k < i + 8; ++k)
        if (control(text[k])) return true;
    }
    for (; i < text.size(); ++i)
      if (control(text[i])) return true;
    return false;
  };
  if (doc.empty()) return false;
  ByteCursor lines(doc);
  std::size_t checked = 0;  // the lines before it are looked at
  for (const LineEditor::Noted& e : noted) {
    // The stretch's first line to its last: a stop past a line's "\n" is
    // on a later one.
    const std::size_t first = lines.LineOf(e.start);
    const std::size_t last = std::min(lines.LineOf(e.stop), doc.size() - 1);
    for (std::size_t line = std::max(first, checked); line <= last; ++line)
      if (holdsControl(doc[line])) return true;
    checked = std::max(checked, last + 1);
  }
  return false;
}

// A bare --drop-empty and then one whose selector names, without a
// condition, an element the bare one never takes (--drop-empty P). The
// second reads the page without what the first removes, so it is told
// nothing of the elements the first has under way until they are known
// to stay or to go. When they stay, what the first met is content to the
// second (none of those tags is one it takes); when they go, the markup
// before and after them touches for the second where it touched them. A
// line end between pieces of markup is content either way, and the lines
// the first leaves blank only ever stood between line ends.
struct FusedEmpties : StepHandler {
  DropEmptyHandler first;
  bool two = true;  // the second is there
  DropEmptyHandler second;
  bool openAtStart = false;   // the first had elements under way as this tag began
  MarkupOffset underWay = 0;  // where the outermost of them starts

  void Attach(LineEditor* e) { editor = first.editor = second.editor = e; }
  bool Open() const { return !first.openNames.empty(); }
  // What the first had under way stays: content to the second.
  void Stayed(bool wasOpen) {
    if (two && wasOpen && !Open()) second.Content();
  }
  void OnTagStart(const MarkupTag& tag) {
    const bool wasOpen = Open();
    first.OnTagStart(tag);
    Stayed(wasOpen);
    openAtStart = Open();
  }
  void OnAttribute(const MarkupTag& tag, const MarkupAttribute& a) { first.OnAttribute(tag, a); }
  void OnTagEnd(const MarkupTag& tag) {
    const std::size_t removed = first.count;
    first.OnTagEnd(tag);
    if (Open()) {
      if (!openAtStart) underWay = tag.start;
      return;
    }
    if (!two) return;
    if (openAtStart && first.count != removed) {
      // All of it went: what the second read last touches what follows.
      if (second.lastStop == underWay) second.lastStop = tag.stop;
      return;
    }
    Stayed(openAtStart);
    second.OnTagStart(tag);
    second.OnTagEnd(tag);
  }
  // A tag an unwrap in the same reading removed (after OnTagStart).
  void Skip(const MarkupTag& tag) {
    first.Skip(tag);
    if (two && !Open()) second.Skip(tag);
  }
  void OnComment(const MarkupComment& c) {
    const bool wasOpen = Open();
    first.OnComment(c);
    Stayed(wasOpen);
    if (two) second.OnComment(c);
  }
  void OnRawText(const MarkupRawText& r) {
    const bool wasOpen = Open();
    first.OnRawText(r);
    Stayed(wasOpen);
    if (two && !Open()) second.OnRawText(r);
  }
  bool AtRest() const { return true; }
  void Finish() {
    const bool wasOpen = Open();
    first.Finish();
    Stayed(wasOpen);
    if (two) second.Finish();
  }
  // An element found empty takes the edits inside it along. Tags and
  // elements removed whole need no look at control bytes: such a byte
  // stands in a tag as a name of its own, which goes with the tag, or as
  // text on a line that only line ends, content either way, stand around
  // once the removals have left it blank.
  bool Stands(const Document&, LineEditor& editor) const { return editor.NestNoted(); }
};

// Unwraps, and after them --drop-empty steps (a bare one, and one of
// elements it never takes): those read the page without the tags the
// unwraps remove, each known as soon as it ends, so they are told of every
// other tag as it comes and of a removed one only that it took no room.
struct FusedUnwrap : StepHandler {
  std::vector<UnwrapHandler> parts;
  bool empties = false;
  FusedEmpties after;
  void Attach(LineEditor* e) {
    editor = e;
    for (UnwrapHandler& part : parts) part.editor = e;
    if (empties) after.Attach(e);
  }
  void OnTagStart(const MarkupTag& tag) {
    for (UnwrapHandler& part : parts) part.OnTagStart(tag);
    if (empties) after.OnTagStart(tag);
  }
  void OnAttribute(const MarkupTag& tag, const MarkupAttribute& a) {
    for (UnwrapHandler& part : parts) part.OnAttribute(tag, a);
    if (empties) after.OnAttribute(tag, a);
  }
  // At most one of them takes the name; most names begin with a byte no
  // part's name can.
  void OnTagEnd(const MarkupTag& tag) {
    if (partsFor.empty()) Index();
    bool took = false;
    for (std::uint32_t mask = partsFor[static_cast<unsigned char>(tag.name[0])]; mask != 0;
         mask &= mask - 1) {
      UnwrapHandler& part = parts[static_cast<std::size_t>(std::countr_zero(mask))];
      const std::size_t before = part.count;
      part.OnTagEnd(tag);
      took = took || part.count != before;
    }
    if (!empties) return;
    if (took)
      after.Skip(tag);
    else
      after.OnTagEnd(tag);
  }
  void OnComment(const MarkupComment& c) {
    if (empties) after.OnComment(c);
  }
  void OnRawText(const MarkupRawText& r) {
    if (empties) after.OnRawText(r);
  }
  // For each first byte of a name, the parts whose names may begin with it.
  std::vector<std::uint32_t> partsFor;
  void Index() {
    partsFor.assign(256, 0);
    for (std::size_t k = 0; k < parts.size(); ++k) {
      std::array<bool, 256> first{};
      const bool known = WildcardFirstBytes(parts[k].sel.name, LetterCase::Fold, first);
      for (std::size_t c = 0; c < 256; ++c)
        if (!known || first[c]) partsFor[c] |= std::uint32_t{1} << k;
    }
  }
  bool AtRest() const {
    return std::all_of(parts.begin(), parts.end(),
                       [](const UnwrapHandler& p) { return p.AtRest(); });
  }
  void Finish() {
    if (empties) after.Finish();
  }
  bool Stands(const Document& doc, LineEditor& editor) const {
    return !empties || after.Stands(doc, editor);
  }
};

// Comment steps, after --join-split-tags or not: the joins are inside tags,
// the comments outside every tag.
struct FusedComments : StepHandler {
  bool join = false;
  JoinHandler joiner;
  std::vector<DropCommentsHandler> parts;
  void Attach(LineEditor* e) { editor = joiner.editor = e; }
  void OnLine(std::size_t line, MarkupOffset base) {
    if (join) joiner.OnLine(line, base);
  }
  void OnTagStart(const MarkupTag& tag) {
    if (join) joiner.OnTagStart(tag);
  }
  void OnAttribute(const MarkupTag& tag, const MarkupAttribute& a) {
    if (join) joiner.OnAttribute(tag, a);
  }
  void OnTagEnd(const MarkupTag& tag) {
    if (join) joiner.OnTagEnd(tag);
  }
  bool AtRest() const { return !join || joiner.AtRest(); }
  void Finish() {
    if (join) joiner.Finish();
  }
  void OnComment(const MarkupComment& c) { Take(c); }
  // True when one of the steps removed the comment.
  bool Take(const MarkupComment& c) {
    for (DropCommentsHandler& part : parts) {
      if (!part.Takes(c)) continue;
      editor->Edit(c.start, c.stop);
      ++part.count;
      return true;
    }
    return false;
  }
};

// --drop-style (one at most), --drop-class and --drop-attr steps: a style
// attribute is the first's, a class attribute the second's, and any other
// attribute the third's, whose patterns match neither.
// A bare --drop-empty after them sees each tag without what they took: it
// looks at no value, and it finds the same elements empty, since no
// attribute step adds or removes what stands between tags. An element it
// removes takes the edits made inside its tags along.
struct FusedAttributes : StepHandler {
  bool hasStyle = false;
  DropStyleHandler style;
  DropClassHandler classes;
  DropAttrHandler attrs;
  bool empties = false;
  DropEmptyHandler empty;
  std::optional<ByteCursor> bytes;  // the page as it is read
  bool lastWent = false;            // the attribute before this one went
  bool unsure = false;              // a removal would make the tag read otherwise

  void Attach(LineEditor* e) {
    editor = style.editor = classes.editor = attrs.editor = empty.editor = e;
  }
  void OnTagStart(const MarkupTag& tag) {
    lastWent = false;
    attrs.OnTagStart(tag);
    if (empties) empty.OnTagStart(tag);
  }
  void OnAttribute(const MarkupTag& tag, const MarkupAttribute& a) {
    // A name that begins with "=" is a value to an attribute without one
    // that the removal leaves before it (<p id lang=x =b> without lang).
    if (lastWent && a.name.starts_with('=')) unsure = true;
    bool gone = false;
    const std::size_t rewritten = style.count + classes.count;
    if (hasStyle && EqualsLowerFolded(a.name, "style"))
      gone = style.Take(a);
    else if (EqualsLowerFolded(a.name, "class"))
      gone = !classes.patterns.empty() && classes.Take(a);
    else
      gone = attrs.Take(a);
    // An unquoted value cut into may begin with a quote once its head went
    // (style=a:1;"b), and then read on past the tag's end.
    if (!gone && a.quote == 0 && style.count + classes.count != rewritten) unsure = true;
    if (gone) {
      // What followed the attribute now follows what stood before it, which
      // reads on into anything but a blank or the tag's ">": <p a=1 b="2"c>
      // would give a the value "1c", <p a=1 b/> the value "1/".
      const int next = bytes->At(a.stop);
      if (next >= 0 && next != '>' && !IsSpaceByte(static_cast<char>(next))) unsure = true;
    } else if (empties) {
      empty.OnAttribute(tag, a);
    }
    lastWent = gone;
  }
  void OnTagEnd(const MarkupTag& tag) {
    if (empties) empty.OnTagEnd(tag);
  }
  void OnComment(const MarkupComment& c) {
    if (empties) empty.OnComment(c);
  }
  void OnRawText(const MarkupRawText& raw) {
    if (hasStyle) style.OnRawText(raw);
    if (empties) empty.OnRawText(raw);
  }
  void Finish() {
    if (empties) empty.Finish();
  }
  // The lines an edit touches are looked at in the order of the page.
  bool Stands(const Document& doc, LineEditor& editor) const {
    return !unsure && editor.NestNoted() && !TouchesControlBytes(doc, editor.noted());
  }
};

// Comment steps (after --join-split-tags or not) and attribute steps (with
// a bare --drop-empty or not) in one reading: the comments stand outside
// every tag and the joins and attributes inside them, so each reads what
// it would after the others; the --drop-empty is told of a removed comment
// only that it took no room.
struct FusedCommentsAttributes : StepHandler {
  FusedComments comments;
  FusedAttributes attributes;
  void Attach(LineEditor* e) {
    editor = e;
    comments.Attach(e);
    attributes.Attach(e);
  }
  void OnLine(std::size_t line, MarkupOffset base) { comments.OnLine(line, base); }
  void OnTagStart(const MarkupTag& tag) {
    comments.OnTagStart(tag);
    attributes.OnTagStart(tag);
  }
  void OnAttribute(const MarkupTag& tag, const MarkupAttribute& a) {
    comments.OnAttribute(tag, a);
    attributes.OnAttribute(tag, a);
  }
  void OnTagEnd(const MarkupTag& tag) {
    comments.OnTagEnd(tag);
    attributes.OnTagEnd(tag);
  }
  void OnComment(const MarkupComment& c) {
    if (!comments.Take(c))
      attributes.OnComment(c);
    else if (attributes.empties)
      attributes.empty.Skip(c.start, c.stop);
  }
  void OnRawText(const MarkupRawText& r) { attributes.OnRawText(r); }
  bool AtRest() const { return comments.AtRest(); }
  void Finish() {
    comments.Finish();
    attributes.Finish();
  }
  bool Stands(const Document& doc, LineEditor& editor) const {
    return attributes.Stands(doc, editor);
  }
};

// What RunFused runs: the handler and where each step's count is kept.
template <typename Fused>
bool RunFused(Document& doc, Fused& fused, bool removesMarkup, bool* atRest) {
  LineEditor editor(doc);
  editor.NoteOnly();
  fused.Attach(&editor);
  Driver<Fused> driver(fused, editor);
  const bool readAtRest = ReadMarkupAtRest(doc, driver);
  const bool rest = readAtRest && driver.AtRest() && fused.AtRest();
  fused.Finish();
  if (removesMarkup && FollowsLessThan(doc, editor.noted())) return false;
  // What else a reading's edits need of the page, it tells.
  if constexpr (requires { fused.Stands(doc, editor); }) {
    if (!fused.Stands(doc, editor)) return false;
  }
  if (atRest != nullptr) *atRest = rest;
  editor.MakeNoted();
  editor.Finish();
  return true;
}

// Names no tag can have under both wildcards (either case): two names, a
// name that the other's wildcard does not match, or wildcards whose fixed
// beginnings differ. The names' wildcards fold, so their heads are
// lower-cased.
bool NamesApart(const Selector& a, const Selector& b) {
  const Glob& ga = a.nameGlob;
  const Glob& gb = b.nameGlob;
  if (ga.IsLiteral() && gb.IsLiteral()) return ga.Head() != gb.Head();
  if (ga.IsLiteral()) return !gb.Matches(a.name);
  if (gb.IsLiteral()) return !ga.Matches(b.name);
  const std::size_t k = std::min(ga.Head().size(), gb.Head().size());
  return ga.Head().substr(0, k) != gb.Head().substr(0, k);
}

// The elements whose tags change how the page around them reads.
bool NamesReadingElement(const Selector& sel) {
  for (const std::string_view name : {"pre", "textarea", "script", "style", "title"})
    if (sel.nameGlob.Matches(name)) return true;
  return false;
}

// A step that runs as given: one with a problem reads nothing, and runs on
// its own.
bool RunsAsGiven(const MarkupStep& step) { return MarkupStepProblem(step).empty(); }

// Whether the --drop-empty step takes only elements a bare one never does:
// one name, without a condition, that is neither an inline element of the
// bare one's nor A, nor one whose tags change how the page around it reads.
bool EmptiesApart(const DropEmptyStep& step) {
  std::string error;
  const std::optional<Selector> sel = ParseSelector("--drop-empty", step.selector, error);
  if (!sel || sel->hasAttr || !sel->nameGlob.IsLiteral() || NamesReadingElement(*sel)) return false;
  const std::string_view name = sel->nameGlob.Head();
  return !InDefaultEmptySet(name) && name != "a";
}

// How many of the steps from the first share a reading as FusedAttributes:
// attribute steps, no --drop-attr pattern that may take a class or a style
// attribute (it would see what the others made of it) and one --drop-style
// at most, and a bare --drop-empty after them or not; 0 when the first is
// none of them.
std::size_t AttributeSteps(std::span<const MarkupStep> steps) {
  std::string error;
  bool style = false;
  const auto attributeStep = [&](const MarkupStep& step) {
    if (!RunsAsGiven(step)) return false;
    if (std::holds_alternative<DropClassStep>(step)) return true;
    if (std::holds_alternative<DropStyleStep>(step)) return !std::exchange(style, true);
    if (const auto* s = std::get_if<DropAttrStep>(&step)) {
      const AttrPattern p = *ParseAttrPattern(s->pattern, error);
      return !p.nameGlob.Matches("class") && !p.nameGlob.Matches("style");
    }
    return false;
  };
  std::size_t n = 0;
  while (n < steps.size() && attributeStep(steps[n])) ++n;
  if (n == 0) return 0;
  // A bare --drop-empty may end them.
  if (n < steps.size() && RunsAsGiven(steps[n]))
    if (const auto* s = std::get_if<DropEmptyStep>(&steps[n]); s != nullptr && s->selector.empty())
      ++n;
  return n;
}

// How many of the steps from the first share a reading as FusedEmpties:
// 2 for a bare --drop-empty and one of elements it never takes, 1 for a
// bare one alone, else 0.
std::size_t EmptiesAfter(std::span<const MarkupStep> steps) {
  if (steps.empty() || !RunsAsGiven(steps[0])) return 0;
  const auto* s = std::get_if<DropEmptyStep>(&steps[0]);
  if (s == nullptr || !s->selector.empty()) return 0;
  if (steps.size() < 2 || !RunsAsGiven(steps[1])) return 1;
  const auto* t = std::get_if<DropEmptyStep>(&steps[1]);
  return t != nullptr && EmptiesApart(*t) ? 2 : 1;
}

// The --drop-empty steps FusedEmpties runs: a bare one, and another or not.
void SetUpEmpties(FusedEmpties& fused, std::span<const MarkupStep> steps) {
  fused.two = steps.size() > 1;
  if (!fused.two) return;
  std::string error;
  fused.second.byDefault = false;
  fused.second.sel =
      *ParseSelector("--drop-empty", std::get<DropEmptyStep>(steps[1]).selector, error);
  fused.second.cond.sel = &fused.second.sel;
}

// The attribute steps FusedAttributes runs, each step's patterns in the
// order of the steps.
void SetUpAttributes(FusedAttributes& fused, const Document& doc,
                     std::span<const MarkupStep> steps) {
  std::string error;
  fused.bytes.emplace(doc);
  for (const MarkupStep& step : steps) {
    if (const auto* s = std::get_if<DropStyleStep>(&step)) {
      fused.hasStyle = true;
      fused.style.SetPattern(s->pattern);
    } else if (const auto* s = std::get_if<DropClassStep>(&step)) {
      fused.classes.patterns.emplace_back(s->pattern, LetterCase::Exact);
    } else if (const auto* s = std::get_if<DropAttrStep>(&step)) {
      fused.attrs.patterns.push_back(*ParseAttrPattern(s->pattern, error));
    } else if (std::holds_alternative<DropEmptyStep>(step)) {
      fused.empties = true;
    }
  }
  fused.classes.counts.assign(fused.classes.patterns.size(), 0);
  fused.attrs.counts.assign(fused.attrs.patterns.size(), 0);
}

// Each attribute step's count, from the patterns SetUpAttributes gave it.
void CountAttributes(const FusedAttributes& fused, std::span<const MarkupStep> steps,
                     std::span<std::size_t> counts) {
  std::size_t classes = 0;
  std::size_t attrs = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const MarkupStep& step = steps[i];
    if (std::holds_alternative<DropStyleStep>(step))
      counts[i] = fused.style.count;
    else if (std::holds_alternative<DropClassStep>(step))
      counts[i] = fused.classes.counts[classes++];
    else if (std::holds_alternative<DropAttrStep>(step))
      counts[i] = fused.attrs.counts[attrs++];
    else
      counts[i] = fused.empty.count;
  }
}

// --- parsing the arguments -------------------------------------------------

std::string_view OptionName(std::string_view option) {
  while (!option.empty() && option.front() == '-') option.remove_prefix(1);
  return option;
}

}  // namespace

std::optional<MarkupStep> ParseMarkupStep(std::string_view option, std::string_view argument,
                                          std::string& error) {
  const std::string_view name = OptionName(option);
  MarkupStep step;
  if (name == "unwrap")
    step = UnwrapStep{std::string(argument)};
  else if (name == "drop-element")
    step = DropElementStep{std::string(argument)};
  else if (name == "drop-attr")
    step = DropAttrStep{std::string(argument)};
  else if (name == "drop-class")
    step = DropClassStep{std::string(argument)};
  else if (name == "drop-style")
    step = DropStyleStep{std::string(argument)};
  else if (name == "drop-empty")
    step = DropEmptyStep{std::string(argument)};
  else if (name == "join-split-tags") {
    if (!argument.empty()) {
      error = "--join-split-tags takes no argument";
      return std::nullopt;
    }
    step = JoinSplitTagsStep{};
  } else if (name == "drop-comments") {
    if (argument == "plain")
      step = DropCommentsStep{CommentSelection::Plain};
    else if (argument == "hidden")
      step = DropCommentsStep{CommentSelection::Hidden};
    else if (argument == "revealed")
      step = DropCommentsStep{CommentSelection::Revealed};
    else if (argument == "all")
      step = DropCommentsStep{CommentSelection::All};
    else {
      error = "--drop-comments: \"" + std::string(argument) +
              "\" is not one of plain, hidden, revealed, all";
      return std::nullopt;
    }
  } else {
    error = "--" + std::string(name) + " is not a markup step";
    return std::nullopt;
  }
  error = MarkupStepProblem(step);
  if (!error.empty()) return std::nullopt;
  return step;
}

std::string MarkupStepProblem(const MarkupStep& step) {
  std::string error;
  if (const auto* s = std::get_if<UnwrapStep>(&step)) {
    ParseSelector("--unwrap", s->selector, error);
  } else if (const auto* s = std::get_if<DropElementStep>(&step)) {
    ParseSelector("--drop-element", s->selector, error);
  } else if (const auto* s = std::get_if<DropEmptyStep>(&step)) {
    if (!s->selector.empty()) ParseSelector("--drop-empty", s->selector, error);
  } else if (const auto* s = std::get_if<DropAttrStep>(&step)) {
    ParseAttrPattern(s->pattern, error);
  } else if (const auto* s = std::get_if<DropClassStep>(&step)) {
    if (s->pattern.empty()) error = "--drop-class: the class pattern is empty";
  } else if (const auto* s = std::get_if<DropStyleStep>(&step)) {
    if (s->pattern.empty()) error = "--drop-style: the property pattern is empty";
  }
  return error;
}

std::string_view MarkupStepOption(const MarkupStep& step) noexcept {
  // In the order of the variant's kinds.
  static constexpr std::string_view kOptions[] = {
      "--unwrap",     "--drop-element",  "--drop-attr",  "--drop-class",
      "--drop-style", "--drop-comments", "--drop-empty", "--join-split-tags"};
  static_assert(std::size(kOptions) == std::variant_size_v<MarkupStep>);
  return kOptions[step.index()];
}

std::size_t RunUnwrap(Document& doc, const UnwrapStep& step, bool* atRest) {
  std::string error;
  const std::optional<Selector> sel = ParseSelector("--unwrap", step.selector, error);
  if (!sel) return 0;
  if (atRest == nullptr && !MarkupStepMayAct(doc, step)) return 0;
  UnwrapHandler h;
  h.sel = *sel;
  h.cond.sel = &h.sel;
  return Run(doc, h, atRest);
}

std::size_t RunDropElement(Document& doc, const DropElementStep& step, bool* atRest) {
  std::string error;
  const std::optional<Selector> sel = ParseSelector("--drop-element", step.selector, error);
  if (!sel) return 0;
  if (atRest == nullptr && !MarkupStepMayAct(doc, step)) return 0;
  ClosingPass pass;
  pass.sel = &*sel;
  // A name without wildcards that is a void element's (LINK, META...) is
  // only ever a tag on its own: the first pass would find no end tags.
  if (!sel->nameGlob.IsLiteral() || !IsVoidElement(sel->name)) ReadMarkup(doc, pass);
  DropElementHandler h;
  h.sel = *sel;
  h.cond.sel = &h.sel;
  h.closed = std::move(pass.closed);
  return Run(doc, h, atRest);
}

std::size_t RunDropAttr(Document& doc, const DropAttrStep& step, bool* atRest) {
  std::string error;
  const std::optional<AttrPattern> pattern = ParseAttrPattern(step.pattern, error);
  if (!pattern) return 0;
  if (atRest == nullptr && !MarkupStepMayAct(doc, step)) return 0;
  DropAttrHandler h;
  h.patterns.push_back(*pattern);
  h.counts.assign(1, 0);
  return Run(doc, h, atRest);
}

std::size_t RunDropClass(Document& doc, const DropClassStep& step, bool* atRest) {
  if (step.pattern.empty()) return 0;
  if (atRest == nullptr && !MarkupStepMayAct(doc, step)) return 0;
  DropClassHandler h;
  h.patterns.emplace_back(step.pattern, LetterCase::Exact);
  h.counts.assign(1, 0);
  return Run(doc, h, atRest);
}

std::size_t RunDropStyle(Document& doc, const DropStyleStep& step, bool* atRest) {
  if (step.pattern.empty()) return 0;
  if (atRest == nullptr && !MarkupStepMayAct(doc, step)) return 0;
  DropStyleHandler h;
  h.SetPattern(step.pattern);
  return Run(doc, h, atRest);
}

std::size_t RunDropComments(Document& doc, const DropCommentsStep& step, bool* atRest) {
  if (atRest == nullptr && !MarkupStepMayAct(doc, step)) return 0;
  DropCommentsHandler h;
  h.kind = step.kind;
  return Run(doc, h, atRest);
}

std::size_t RunDropEmpty(Document& doc, const DropEmptyStep& step, bool* atRest) {
  if (atRest == nullptr && !MarkupStepMayAct(doc, step)) return 0;
  DropEmptyHandler h;
  if (!step.selector.empty()) {
    std::string error;
    const std::optional<Selector> sel = ParseSelector("--drop-empty", step.selector, error);
    if (!sel) return 0;
    h.byDefault = false;
    h.sel = *sel;
    h.cond.sel = &h.sel;
  }
  return Run(doc, h, atRest);
}

std::size_t RunJoinSplitTags(Document& doc, const JoinSplitTagsStep&, bool* atRest) {
  JoinHandler h;
  h.doc = &doc;
  return Run(doc, h, atRest);
}

std::size_t RunMarkupStep(Document& doc, const MarkupStep& step, bool* atRest) {
  if (atRest != nullptr) *atRest = true;  // a step with a problem reads nothing
  return std::visit(
      [&doc, atRest](const auto& s) -> std::size_t {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, UnwrapStep>) return RunUnwrap(doc, s, atRest);
        if constexpr (std::is_same_v<T, DropElementStep>) return RunDropElement(doc, s, atRest);
        if constexpr (std::is_same_v<T, DropAttrStep>) return RunDropAttr(doc, s, atRest);
        if constexpr (std::is_same_v<T, DropClassStep>) return RunDropClass(doc, s, atRest);
        if constexpr (std::is_same_v<T, DropStyleStep>) return RunDropStyle(doc, s, atRest);
        if constexpr (std::is_same_v<T, DropCommentsStep>) return RunDropComments(doc, s, atRest);
        if constexpr (std::is_same_v<T, DropEmptyStep>) return RunDropEmpty(doc, s, atRest);
        if constexpr (std::is_same_v<T, JoinSplitTagsStep>) return RunJoinSplitTags(doc, s, atRest);
      },
      step);
}

std::size_t FusedMarkupSteps(std::span<const MarkupStep> steps) {
  if (steps.empty()) return 0;
  std::string error;
  if (!RunsAsGiven(steps[0])) return 1;
  std::size_t n = 1;
  if (std::holds_alternative<UnwrapStep>(steps[0])) {
    std::vector<Selector> names;
    // Up to 32 of them, one bit each in FusedUnwrap's index.
    for (const MarkupStep& step : steps.first(std::min<std::size_t>(steps.size(), 32))) {
      const auto* s = std::get_if<UnwrapStep>(&step);
      if (s == nullptr || !RunsAsGiven(step)) break;
      const Selector sel = *ParseSelector("--unwrap", s->selector, error);
      if (NamesReadingElement(sel) ||
          !std::all_of(names.begin(), names.end(),
                       [&sel](const Selector& other) { return NamesApart(sel, other); }))
        break;
      names.push_back(sel);
    }
    // One that cannot go with the others runs as it is.
    if (names.empty()) return 1;
    return names.size() + EmptiesAfter(steps.subspan(names.size()));
  }
  // A bare --drop-empty, and one of elements it never takes.
  if (EmptiesAfter(steps) == 2) return 2;
  // Comment steps, and --join-split-tags before them; then attribute steps,
  // right after them or after --drop-element steps (which the reading
  // leaves to the steps one by one where they find anything).
  if (std::holds_alternative<JoinSplitTagsStep>(steps[0]) ||
      std::holds_alternative<DropCommentsStep>(steps[0])) {
    while (n < steps.size() && std::holds_alternative<DropCommentsStep>(steps[n])) ++n;
    std::size_t m = n;
    while (m < steps.size() && RunsAsGiven(steps[m]) &&
           std::holds_alternative<DropElementStep>(steps[m]))
      ++m;
    const std::size_t attributes = AttributeSteps(steps.subspan(m));
    return attributes > 0 ? m + attributes : n;
  }
  return std::max<std::size_t>(1, AttributeSteps(steps));
}

bool RunFusedMarkupSteps(Document& doc, std::span<const MarkupStep> steps,
                         std::span<std::size_t> counts, bool* atRest) {
  std::string error;
  if (steps.empty() || FusedMarkupSteps(steps) != steps.size()) return false;
  if (std::holds_alternative<DropEmptyStep>(steps[0])) {
    FusedEmpties fused;
    SetUpEmpties(fused, steps);
    if (!RunFused(doc, fused, true, atRest)) return false;
    counts[0] = fused.first.count;
    counts[1] = fused.second.count;
    return true;
  }
  if (std::holds_alternative<UnwrapStep>(steps[0])) {
    FusedUnwrap fused;
    std::size_t n = 0;  // the unwraps
    while (n < steps.size() && std::holds_alternative<UnwrapStep>(steps[n])) ++n;
    fused.parts.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      UnwrapHandler& part = fused.parts[i];
      part.sel = *ParseSelector("--unwrap", std::get<UnwrapStep>(steps[i]).selector, error);
      part.cond.sel = &part.sel;
    }
    const std::size_t empties = steps.size() - n;
    if (empties > 0) {
      fused.empties = true;
      SetUpEmpties(fused.after, steps.subspan(n));
    }
    if (!RunFused(doc, fused, true, atRest)) return false;
    for (std::size_t i = 0; i < n; ++i) counts[i] = fused.parts[i].count;
    if (empties > 0) counts[n] = fused.after.first.count;
    if (empties > 1) counts[n + 1] = fused.after.second.count;
    return true;
  }
  if (std::holds_alternative<JoinSplitTagsStep>(steps[0]) ||
      std::holds_alternative<DropCommentsStep>(steps[0])) {
    FusedCommentsAttributes fused;
    FusedComments& comments = fused.comments;
    comments.join = std::holds_alternative<JoinSplitTagsStep>(steps[0]);
    comments.joiner.doc = &doc;
    const std::size_t first = comments.join ? 1 : 0;
    std::size_t n = first;  // past the comment steps
    while (n < steps.size() && std::holds_alternative<DropCommentsStep>(steps[n])) ++n;
    comments.parts.resize(n - first);
    for (std::size_t i = first; i < n; ++i)
      comments.parts[i - first].kind = std::get<DropCommentsStep>(steps[i]).kind;
    const auto countComments = [&] {
      if (comments.join) counts[0] = comments.joiner.count;
      for (std::size_t i = first; i < n; ++i) counts[i] = comments.parts[i - first].count;
    };
    if (n == steps.size()) {
      if (!RunFused(doc, comments, true, atRest)) return false;
      countComments();
      return true;
    }
    // The --drop-element steps between must find nothing: what the comment
    // steps remove never makes a tag of what stands around it.
    std::size_t m = n;
    NeedleMemo memo;
    for (; std::holds_alternative<DropElementStep>(steps[m]); ++m)
      if (MarkupStepMayAct(doc, steps[m], &memo)) return false;
    SetUpAttributes(fused.attributes, doc, steps.subspan(m));
    if (!RunFused(doc, fused, true, atRest)) return false;
    countComments();
    for (std::size_t i = n; i < m; ++i) counts[i] = 0;
    CountAttributes(fused.attributes, steps.subspan(m), counts.subspan(m));
    return true;
  }
  FusedAttributes fused;
  SetUpAttributes(fused, doc, steps);
  if (!RunFused(doc, fused, false, atRest)) return false;
  CountAttributes(fused, steps, counts);
  return true;
}

bool MarkupStepMayAct(const Document& page, const MarkupStep& step, NeedleMemo* memo) {
  const PageBytes doc{page, memo};
  std::string error;
  if (const auto* s = std::get_if<UnwrapStep>(&step)) {
    const std::optional<Selector> sel = ParseSelector("--unwrap", s->selector, error);
    // An end tag of the name goes even where no start tag met the
    // condition: only the name is sure to be there.
    return !sel || !PageLacksTag(doc, sel->name, true);
  }
  if (const auto* s = std::get_if<DropElementStep>(&step)) {
    const std::optional<Selector> sel = ParseSelector("--drop-element", s->selector, error);
    return !sel ||
           !(PageLacksTag(doc, sel->name, false) ||
             PageLacksAny(doc, {{sel->hasAttr ? LiteralRun(sel->attr) : "", LetterCase::Fold},
                                {sel->hasValue ? LiteralRun(sel->value) : "", LetterCase::Exact}}));
  }
  if (const auto* s = std::get_if<DropAttrStep>(&step)) {
    const std::optional<AttrPattern> p = ParseAttrPattern(s->pattern, error);
    return !p || !PageLacksAny(doc, {{p->hasTag ? LiteralRun(p->tag) : "", LetterCase::Fold},
                                     {LiteralRun(p->name), LetterCase::Fold},
                                     {p->hasValue ? LiteralRun(p->value) : "", LetterCase::Exact}});
  }
  if (const auto* s = std::get_if<DropClassStep>(&step))
    return !PageLacksAny(
        doc, {{"class", LetterCase::Fold}, {LiteralRun(s->pattern), LetterCase::Exact}});
  if (const auto* s = std::get_if<DropStyleStep>(&step))
    // Both the attribute and the element are named "style".
    return !PageLacksAny(doc,
                         {{"style", LetterCase::Fold}, {LiteralRun(s->pattern), LetterCase::Fold}});
  // Every comment begins with "<!", and an empty element's end tag follows
  // its start tag's ">" at once.
  if (std::holds_alternative<DropCommentsStep>(step)) return !PageLacksAny(doc, {{"<!"}});
  if (std::holds_alternative<DropEmptyStep>(step)) return !PageLacksAny(doc, {{"></"}});
  return true;
}

namespace {

std::vector<MarkupCount> Counted(const std::map<std::string, std::uint64_t>& counts) {
  std::vector<MarkupCount> out;
  out.reserve(counts.size());
  for (const auto& [text, n] : counts) out.push_back({text, n});
  return out;
}

}  // namespace

std::vector<MarkupCount> ListMarkupTags(const Document& doc) {
  struct Lister : MarkupHandler {
    std::map<std::string, std::uint64_t> counts;
    std::string key;
    void OnTagEnd(const MarkupTag& tag) {
      key.assign(tag.isEnd ? "</" : "<");
      key.append(tag.name);
      key += '>';
      UpperCaseInPlace(key);
      ++counts[key];
    }
  } lister;
  ReadMarkup(doc, lister);
  return Counted(lister.counts);
}

std::vector<MarkupCount> ListMarkupAttributes(const Document& doc, bool values) {
  struct Lister : MarkupHandler {
    bool values = false;
    std::map<std::string, std::uint64_t> counts;
    std::string key;
    void OnAttribute(const MarkupTag& tag, const MarkupAttribute& a) {
      if (tag.isEnd) return;
      UpperInto(a.name, key);
      if (values && a.hasValue) {
        key += '=';
        key.append(a.value);
      }
      ++counts[key];
    }
  } lister;
  lister.values = values;
  ReadMarkup(doc, lister);
  return Counted(lister.counts);
}

}  // namespace tarmelin
