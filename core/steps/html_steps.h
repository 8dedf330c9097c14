// Steps that work on the page as HTML reads it (core/page/markup.h): whole
// elements, attributes, class names, style declarations and comments, found
// across lines and removed with exactly the bytes that belong to them.
//
// What every step keeps to:
//  - a removal takes the whitespace that belonged to what it removed (the
//    blank before an attribute; for a class name, the blank between it and
//    its neighbour; for a declaration, its ";" and the blanks after) and
//    nothing else: every other byte stays as it was;
//  - a removal that spans lines joins the head of its first line and the
//    tail of its last;
//  - a line the step leaves blank (bytes <= 0x20 only) goes, except where it
//    begins inside PRE or TEXTAREA, where a blank line is content; a line
//    that was blank already stays;
//  - the insides of comments and the text of SCRIPT, STYLE, TEXTAREA and
//    TITLE are markup to no step but the comments' and the style's;
//  - each step tells how many things it removed (or joined).
//
// A selector SEL is an element-name wildcard (wildcard.h; ASCII letters in
// either case), optionally followed by an attribute condition: NAME[ATTR]
// (the tag has an attribute whose name matches ATTR, either case) or
// NAME[ATTR=VALUE] (and its value as written, without its quotes, matches
// VALUE, case kept). In a selector "[" starts the condition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/page/lines.h"
#include "core/text/wildcard.h"

namespace tarmelin {

/// --unwrap SEL: the start and end tags of matching elements go, what is
/// between them stays. An end tag goes with the nearest open start tag of
/// its name, when that one matched, or when none is open.
struct UnwrapStep {
  std::string selector;
  bool operator==(const UnwrapStep&) const = default;
};

/// --drop-element SEL: matching elements go with everything inside them,
/// up to the end tag that closes them by nesting; a void element (LINK,
/// META...), a start tag ending in "/>" or one that is never closed is just
/// the tag.
struct DropElementStep {
  std::string selector;
  bool operator==(const DropElementStep&) const = default;
};

/// --drop-attr [TAGGLOB/]NAMEGLOB[=VALUEGLOB]: attributes whose name
/// matches (either case), and whose value as written matches when a value
/// wildcard is given, in tags whose name matches TAGGLOB (every tag
/// without it): "lang", "x:*", "TD/height", "lang=EN-US".
struct DropAttrStep {
  std::string pattern;
  bool operator==(const DropAttrStep&) const = default;
};

/// --drop-class GLOB: class names matching the wildcard (case kept) taken
/// out of class attributes one by one; an attribute left with none goes.
struct DropClassStep {
  std::string pattern;
  bool operator==(const DropClassStep&) const = default;
};

/// --drop-style GLOB: declarations whose property matches the wildcard
/// (either case), in style attributes and STYLE elements; an attribute, a
/// rule or an at-rule block left with nothing goes.
struct DropStyleStep {
  std::string pattern;
  bool operator==(const DropStyleStep&) const = default;
};

/// Which comments --drop-comments takes.
enum class CommentSelection {
  Plain,     ///< "plain": ordinary "<!-- -->" comments
  Hidden,    ///< "hidden": "<!--[if ...]> ... <![endif]-->" with all inside
  Revealed,  ///< "revealed": only the markers around what a browser shows
  All,       ///< "all": the three above
};

/// --drop-comments KIND: comments of the kind go; doctypes and "<?...>"
/// stay, and so do "<!--" and "-->" inside STYLE and SCRIPT, which are no
/// comments to HTML.
struct DropCommentsStep {
  CommentSelection kind = CommentSelection::All;
  bool operator==(const DropCommentsStep&) const = default;
};

/// --drop-empty [SEL]: elements of SEL with nothing at all between their
/// start and end tags (not a space, not a line break, not a comment) go,
/// and with them elements left empty by that. Without SEL: B, I, U, S, EM,
/// STRONG, SPAN, FONT, SMALL, BIG, SUB, SUP, STRIKE, TT, O:P, and A with
/// neither href, name nor id; in the default set an element with an id
/// stays, since a link or a script may point at it.
struct DropEmptyStep {
  std::string selector;  ///< "" for the default set
  bool operator==(const DropEmptyStep&) const = default;
};

/// --join-split-tags: each line break inside a tag, with the spaces and
/// tabs around it, becomes one space; blank lines inside a tag join into
/// the same space. A line break inside a quoted value is the value's and
/// stays.
struct JoinSplitTagsStep {
  bool operator==(const JoinSplitTagsStep&) const = default;
};

using MarkupStep = std::variant<UnwrapStep, DropElementStep, DropAttrStep, DropClassStep,
                                DropStyleStep, DropCommentsStep, DropEmptyStep, JoinSplitTagsStep>;

/// The step of a command-line option ("--unwrap" or "unwrap") with its
/// argument text ("" for --join-split-tags and a bare --drop-empty), or
/// nullopt and a message in `error`: ParseMarkupStep("--drop-comments",
/// "some", e) gives nullopt and "--drop-comments: \"some\" is not one of
/// plain, hidden, revealed, all".
std::optional<MarkupStep> ParseMarkupStep(std::string_view option, std::string_view argument,
                                          std::string& error);

/// Why the step cannot run as given ("--unwrap: the selector is empty"), or
/// "" when it can.
std::string MarkupStepProblem(const MarkupStep& step);

/// The option's name of the step: "--unwrap", "--drop-element"...
std::string_view MarkupStepOption(const MarkupStep& step) noexcept;

/// Each runs its step on the document and tells how many it removed; a
/// step with a problem (MarkupStepProblem) changes nothing and gives 0.
/// `atRest`, when given, is set to whether the step ended with nothing
/// carried past the document's end: its run over the document followed by
/// more lines would then do on those lines what it does on them alone
/// (not so after "<pre>", "<!-- ", an unwrapped element's start tag that
/// stayed, an element being dropped...).
std::size_t RunUnwrap(Document& doc, const UnwrapStep& step, bool* atRest = nullptr);
std::size_t RunDropElement(Document& doc, const DropElementStep& step, bool* atRest = nullptr);
std::size_t RunDropAttr(Document& doc, const DropAttrStep& step, bool* atRest = nullptr);
std::size_t RunDropClass(Document& doc, const DropClassStep& step, bool* atRest = nullptr);
std::size_t RunDropStyle(Document& doc, const DropStyleStep& step, bool* atRest = nullptr);
std::size_t RunDropComments(Document& doc, const DropCommentsStep& step, bool* atRest = nullptr);
std::size_t RunDropEmpty(Document& doc, const DropEmptyStep& step, bool* atRest = nullptr);
std::size_t RunJoinSplitTags(Document& doc, const JoinSplitTagsStep& step, bool* atRest = nullptr);

/// Runs whichever step it is.
std::size_t RunMarkupStep(Document& doc, const MarkupStep& step, bool* atRest = nullptr);

/// How many of the steps, from the first on, RunFusedMarkupSteps runs in one
/// reading (1 when the first runs alone): up to 32 unwrap steps of names no
/// tag has under two of them, none of PRE, TEXTAREA, SCRIPT, STYLE or TITLE,
/// with the --drop-empty steps below after them or not; comment steps,
/// after --join-split-tags or not, with the attribute steps below after
/// them (right after them, or after --drop-element steps) or not;
/// --drop-attr, --drop-class and one --drop-style, no --drop-attr pattern
/// taking class or style attributes, with a bare --drop-empty after them or
/// not; a bare --drop-empty and one of a single name without a condition
/// that the bare one never takes (neither one of its inline elements nor A,
/// nor PRE, TEXTAREA, SCRIPT, STYLE or TITLE), as --drop-empty P.
std::size_t FusedMarkupSteps(std::span<const MarkupStep> steps);

/// Runs such a run of steps in one reading, with what running them one
/// after the other gives: each step's count in `counts`, `atRest` for the
/// lot, and true. Where one reading would not give that (a removal after a
/// "<" of the text, an attribute removed with anything but a blank or ">"
/// right after it, or before one whose name begins with "=", an unquoted
/// value cut into, an edit on a line holding a control byte, a
/// --drop-element step that may find its element), the document is left as
/// it is and the answer is false: the steps then run one by one.
bool RunFusedMarkupSteps(Document& doc, std::span<const MarkupStep> steps,
                         std::span<std::size_t> counts, bool* atRest = nullptr);

/// What MarkupStepMayAct found a document to hold or lack, for the calls
/// after it while the document stays as it is.
class NeedleMemo {
 public:
  void Clear() noexcept { found_.clear(); }
  std::optional<bool> Find(std::string_view run, LetterCase letters) const {
    for (const Found& f : found_)
      if (f.letters == letters && f.run == run) return f.holds;
    return std::nullopt;
  }
  void Keep(std::string_view run, LetterCase letters, bool holds) {
    found_.push_back({std::string(run), letters, holds});
  }

 private:
  struct Found {
    std::string run;
    LetterCase letters;
    bool holds;
  };
  std::vector<Found> found_;
};

/// False when the document lacks bytes that everything the step acts on
/// must hold (--drop-element LINK[rel=x] needs "<link" in either case,
/// --drop-class Mso* needs "class" and "Mso", --drop-empty needs "></"), so
/// that the step would leave it byte for byte as it is; true otherwise, and
/// for a step whose argument tells nothing ("*", --join-split-tags).
/// With `memo`, what earlier calls found the document to hold or lack is
/// looked up there, and what this one finds is kept there: clear it when
/// the document changes.
bool MarkupStepMayAct(const Document& doc, const MarkupStep& step, NeedleMemo* memo = nullptr);

/// An inventory item with how often it was met.
struct MarkupCount {
  std::string text;
  std::uint64_t count = 0;
  bool operator==(const MarkupCount&) const = default;
};

/// The tags as the markup reader sees them, by name: "<P>" for each start
/// tag, "</P>" for each end tag, names upper-cased, sorted by bytes.
std::vector<MarkupCount> ListMarkupTags(const Document& doc);

/// The attributes of start tags: with `values`, "NAME=VALUE" (the name
/// upper-cased, the value as written without its quotes; "NAME" alone for
/// one without "="), else names only; sorted by bytes.
std::vector<MarkupCount> ListMarkupAttributes(const Document& doc, bool values);

}  // namespace tarmelin
