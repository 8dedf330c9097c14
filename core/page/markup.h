// The page as HTML's tokenizer reads it: tags with their attributes,
// comments of each kind and the text of the elements that hold no markup,
// across the document's lines.
//
// Positions are offsets into the document read as one text in which every
// line is followed by one line-break byte, "\n" (whatever the page's own
// line ends): for the lines {"<p", "class=x>"} the "c" is at 3. A line break
// is whitespace to the reader, as it is to HTML.
//
// The reader follows HTML's rules where this program needs them:
//  - "<" and an ASCII letter start a start tag, "</" and a letter an end
//    tag; a quoted attribute value (single or double) may hold ">" and line
//    breaks. A tag whose ">" never comes is text, and so is everything after
//    its "<": a browser shows none of it as markup either, and reading on
//    from the "<" would read the rest of the page once per unclosed "<".
//  - "<!--" starts a comment that ends at the first "-->" (or "--!>"), "<!-->"
//    and "<!--->" are whole comments; "<!DOCTYPE", any other "<!", "<?" and
//    "</" with neither a letter nor nothing after it are read up to the
//    first ">". Any of them without an end runs to the end of the page.
//  - after a start tag SCRIPT, STYLE, TEXTAREA or TITLE (any case) nothing
//    is markup up to "</" and the same name followed by whitespace, "/" or
//    ">", or up to the end of the page.
//  - "<" followed by anything else is text.
//
// The reader keeps nothing but the token at hand: it hands each piece to a
// handler as soon as it is read (a tag once its ">" is found), so a tag of a
// million attributes costs a few dozen attributes of memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/lines.h"
#include "core/text/text.h"

namespace tarmelin {

/// An offset into the document's lines read as one text, each line followed
/// by one "\n".
using MarkupOffset = std::size_t;

/// What a comment-like piece of markup is.
enum class CommentKind {
  Plain,          ///< "<!-- ... -->"
  Hidden,         ///< "<!--[if ...]> ... <![endif]-->": what is inside is hidden too
  RevealedStart,  ///< "<![if ...]>" or "<!--[if !mso]><!-->": what follows is shown
  RevealedEnd,    ///< "<![endif]>" (also "<![endif]-->") or "<!--<![endif]-->"
  Doctype,        ///< "<!DOCTYPE ...>"
  Bogus,          ///< any other "<!...>", "<?...>" or "</...>" that is no end tag
};

/// A start or end tag. `name` is as written, and stays valid until the tag
/// ends.
struct MarkupTag {
  MarkupOffset start = 0;  ///< its "<"
  MarkupOffset stop = 0;   ///< past its ">", known when the tag ends
  bool isEnd = false;
  bool selfClosing = false;  ///< "/>", known when the tag ends
  std::string_view name;
};

/// One attribute of a tag, as written. `name` and `value` are valid during
/// the call that reports it.
struct MarkupAttribute {
  MarkupOffset blankStart = 0;  ///< where the whitespace before the name begins
  MarkupOffset nameStart = 0;
  MarkupOffset nameStop = 0;
  MarkupOffset valueStart = 0;  ///< the value without its quotes
  MarkupOffset valueStop = 0;
  MarkupOffset stop = 0;  ///< past the value and its closing quote, or past the name
  char quote = 0;         ///< '"', '\'', or 0 for an unquoted value or none
  bool hasValue = false;  ///< an "=" followed the name
  std::string_view name;
  std::string_view value;
};

/// A comment, a doctype or a bogus comment, from its "<" to past its ">".
struct MarkupComment {
  MarkupOffset start = 0;
  MarkupOffset stop = 0;
  CommentKind kind = CommentKind::Plain;
};

/// The content of a SCRIPT, STYLE, TEXTAREA or TITLE element (possibly
/// empty). `text` holds its bytes for STYLE only (line breaks as "\n"),
/// valid during the call; `element` is "script", "style", "textarea" or
/// "title".
struct MarkupRawText {
  MarkupOffset start = 0;
  MarkupOffset stop = 0;
  std::string_view element;
  std::string_view text;
};

/// What a handler of ReadMarkup may define; a handler derives from this and
/// hides the calls it cares about. The calls come in the order of the page.
struct MarkupHandler {
  /// A line is about to be read (0 first, then each next line once); `base`
  /// is the offset of its first byte.
  void OnLine(std::size_t /*line*/, MarkupOffset /*base*/) {}
  /// A tag's name was read (its attributes follow).
  void OnTagStart(const MarkupTag& /*tag*/) {}
  void OnAttribute(const MarkupTag& /*tag*/, const MarkupAttribute& /*attribute*/) {}
  /// The tag's ">" was read: `tag.stop` and `tag.selfClosing` are set.
  void OnTagEnd(const MarkupTag& /*tag*/) {}
  void OnComment(const MarkupComment& /*comment*/) {}
  void OnRawText(const MarkupRawText& /*text*/) {}
};

/// The offset just past the last line's "\n": the sum of the lines' lengths
/// plus one per line.
MarkupOffset MarkupLength(const Document& doc) noexcept;

/// True for HTML's whitespace: tab, line feed, form feed, carriage return,
/// space.
constexpr bool IsMarkupSpace(unsigned char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

/// True when `a` equals the lower-case ASCII `lower` in either case.
constexpr bool EqualsLowerFolded(std::string_view a, std::string_view lower) noexcept {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerByte(a[i]) != lower[i]) return false;
  }
  return true;
}

/// Reads the document and reports each piece to `handler`, in order.
template <typename Handler>
void ReadMarkup(const Document& doc, Handler& handler);

/// ReadMarkup, telling whether the reading ended at rest: outside every
/// tag, comment and raw text, so that lines after the document's would be
/// read the same on their own ("<p>x</p>" does, "<!-- x" and "<p" do not).
template <typename Handler>
bool ReadMarkupAtRest(const Document& doc, Handler& handler);

// ---------------------------------------------------------------------------

namespace detail {

template <typename Handler>
class MarkupReader {
 public:
  MarkupReader(const Document& doc, Handler& handler) : doc_(doc), handler_(handler) {}

  void Run() {
    if (doc_.empty()) return;
    Place p = Begin();
    handler_.OnLine(0, 0);
    while (!AtEnd(p)) {
      if (!FindInLine<true>(p, '<')) continue;
      const int c1 = Peek(p, 1);
      if (IsLetter(c1)) {
        if (!ReadTag(p, false)) return ReportRest(p);
      } else if (c1 == '/') {
        const int c2 = Peek(p, 2);
        if (IsLetter(c2)) {
          if (!ReadTag(p, true)) return ReportRest(p);
        } else if (c2 < 0) {
          Step<true>(p);
        } else {
          ReadToGreater(p, 2, CommentKind::Bogus);
        }
      } else if (c1 == '!') {
        if (Peek(p, 2) == '-' && Peek(p, 3) == '-') {
          ReadComment(p);
        } else if (PeekWordFolded(p, 2, "doctype")) {
          ReadToGreater(p, 2, CommentKind::Doctype);
        } else {
          ReadToGreater(p, 2, CommentKind::Bogus);
        }
      } else if (c1 == '?') {
        ReadToGreater(p, 1, CommentKind::Bogus);
      } else {
        Step<true>(p);
      }
      // Only something left open runs into the end of the page: what ends
      // stops before the last line's "\n".
      if (AtEnd(p)) endedOpen_ = true;
    }
  }

  /// True when the reading ended between pieces of markup: nothing it was
  /// inside of (a tag, a comment, an element's raw text) ran to the end of
  /// the page, so more lines after it would be read as a page of their own.
  bool AtRest() const noexcept { return !endedOpen_; }

 private:
  // A place in the text: a line, a column in it (its length stands for the
  // line's "\n"), and the line's offset.
  struct Place {
    std::size_t line = 0;
    std::size_t col = 0;
    MarkupOffset base = 0;
    std::string_view text;
  };

  Place Begin() const {
    Place p;
    p.text = doc_[0];
    return p;
  }
  bool AtEnd(const Place& p) const noexcept { return p.line >= doc_.size(); }

  // The lines after a tag that never ends are text, but lines all the same.
  void ReportRest(Place p) {
    endedOpen_ = true;
    while (!AtEnd(p)) {
      p.col = p.text.size();
      Step<true>(p);
    }
  }
  static MarkupOffset At(const Place& p) noexcept { return p.base + p.col; }
  int Byte(const Place& p) const noexcept {
    if (AtEnd(p)) return -1;
    return p.col < p.text.size() ? static_cast<unsigned char>(p.text[p.col]) : '\n';
  }
  static bool IsLetter(int c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
  static bool IsSpace(int c) noexcept {
    return c >= 0 && IsMarkupSpace(static_cast<unsigned char>(c));
  }

  template <bool kReport>
  void Step(Place& p) {
    if (++p.col <= p.text.size()) return;
    p.base += p.text.size() + 1;
    ++p.line;
    p.col = 0;
    p.text = p.line < doc_.size() ? doc_[p.line] : std::string_view();
    if constexpr (kReport) {
      if (p.line < doc_.size()) handler_.OnLine(p.line, p.base);
    }
  }

  // The byte `k` places on, or -1 past the end.
  int Peek(Place p, std::size_t k) {
    for (; k > 0 && !AtEnd(p); --k) Step<false>(p);
    return Byte(p);
  }

  // True when the bytes from `k` places on spell `lower` in either case.
  bool PeekWordFolded(Place p, std::size_t k, std::string_view lower) {
    for (; k > 0 && !AtEnd(p); --k) Step<false>(p);
    for (const char want : lower) {
      const int c = Byte(p);
      if (c < 0 || (c | 0x20) != want) return false;
      Step<false>(p);
    }
    return true;
  }

  // Moves to the next `c` on the line and tells true, or past the line's end
  // and tells false.
  template <bool kReport>
  bool FindInLine(Place& p, char c) {
    const std::size_t at = p.text.find(c, p.col);
    if (at != std::string_view::npos) {
      p.col = at;
      return true;
    }
    p.col = p.text.size();
    Step<kReport>(p);
    return false;
  }

  // The bytes from `from` to `to` (a place on the same or a later line): a
  // view of the line when they stand on one, else a copy into `buf` with
  // "\n" for each line end.
  std::string_view Slice(const Place& from, const Place& to, std::string& buf) const {
    if (from.line == to.line) return from.text.substr(from.col, to.col - from.col);
    buf.clear();
    buf.append(from.text.substr(std::min(from.col, from.text.size())));
    buf += '\n';
    for (std::size_t i = from.line + 1; i < to.line; ++i) {
      buf.append(doc_[i]);
      buf += '\n';
    }
    if (to.line < doc_.size()) buf.append(to.text.substr(0, to.col));
    return buf;
  }

  // A tag at p ("<" or "</" then a letter). A tag without an end leaves the
  // rest of the page as text, and false, so nothing of it may be reported
  // before its ">" is found: a tag of a few attributes is read once, what
  // it holds kept aside and then reported; a longer one is read through
  // first and then read again, reporting, so that its memory stays that of
  // one attribute. What is kept aside points into lines ahead of every
  // edit a handler can make before its turn, so it reads as it was read.
  bool ReadTag(Place& p, bool isEnd) {
    Place q = p;
    kept_ = 0;
    overflow_ = false;
    if (!ScanTag<Mode::Keep>(q, isEnd)) return false;
    if (overflow_)
      ScanTag<Mode::Report>(p, isEnd);
    else
      ReportKept(p, isEnd);
    p = q;
    if (!isEnd) ReadRawText(p);
    return true;
  }

  enum class Mode { Keep, Report };

  // A line start or an attribute met in a tag, kept until the tag ends. A
  // name or a value on one line is kept as a view of it; one across lines
  // by its places, to be put together when it is reported.
  struct Event {
    bool isLine = false;
    bool nameAcross = false;
    bool valueAcross = false;
    std::size_t line = 0;
    MarkupOffset base = 0;
    MarkupAttribute attribute;
    Place nameStart, nameStop, valueStart, valueStop;
  };
  static constexpr std::size_t kKeptEvents = 64;

  // The byte classes a tag's parts end at.
  static constexpr unsigned char kSpaceClass = 1;
  static constexpr unsigned char kSlashClass = 2;
  static constexpr unsigned char kGreaterClass = 4;
  static constexpr unsigned char kEqualsClass = 8;
  static constexpr std::array<unsigned char, 256> kClasses = [] {
    std::array<unsigned char, 256> t{};
    for (const unsigned char c : {' ', '\t', '\n', '\f', '\r'}) t[c] = kSpaceClass;
    t['/'] = kSlashClass;
    t['>'] = kGreaterClass;
    t['='] = kEqualsClass;
    return t;
  }();
  // The column of the first byte from `col` of one of the classes, or the
  // line's length: a line's end is whitespace, so a name or an unquoted
  // value never runs past it.
  static std::size_t RunTo(std::string_view text, std::size_t col, unsigned char classes) {
    while (col < text.size() && (kClasses[static_cast<unsigned char>(text[col])] & classes) == 0)
      ++col;
    return col;
  }

  // Into the next line, past the end of this one.
  template <Mode kMode>
  void CrossLine(Place& p) {
    p.col = p.text.size();
    Step<kMode == Mode::Report>(p);
    if constexpr (kMode == Mode::Keep) {
      if (!AtEnd(p) && Room()) {
        Event& e = events_[kept_++];
        e.isLine = true;
        e.line = p.line;
        e.base = p.base;
      }
    }
  }

  // Whether one more event may be kept; past that the tag is only read.
  bool Room() {
    if (kept_ < kKeptEvents) return true;
    overflow_ = true;
    return false;
  }

  // Past whitespace, lines too; false at the end of the page.
  template <Mode kMode>
  bool SkipTagSpaces(Place& p) {
    for (;;) {
      while (p.col < p.text.size() &&
             kClasses[static_cast<unsigned char>(p.text[p.col])] == kSpaceClass)
        ++p.col;
      if (p.col < p.text.size()) return true;
      CrossLine<kMode>(p);
      if (AtEnd(p)) return false;
    }
  }

  template <Mode kMode>
  bool ScanTag(Place& p, bool isEnd) {
    MarkupTag tag;
    tag.start = At(p);
    tag.isEnd = isEnd;
    // "<", "</" and the name's first letter stand on one line.
    p.col += isEnd ? 2 : 1;
    const std::size_t nameStart = p.col;
    p.col = RunTo(p.text, p.col, kSpaceClass | kSlashClass | kGreaterClass);
    {
      // Kept in a buffer of ours: the line it stands on may be rewritten by
      // the handler before the tag ends.
      const std::string_view name = p.text.substr(nameStart, p.col - nameStart);
      if (name.size() <= shortName_.size()) {
        std::memcpy(shortName_.data(), name.data(), name.size());
        tagName_ = std::string_view(shortName_.data(), name.size());
      } else {
        longName_.assign(name);
        tagName_ = longName_;
      }
      tag.name = tagName_;
    }
    if constexpr (kMode == Mode::Report) handler_.OnTagStart(tag);
    // Where the blanks before the next attribute began, when they follow
    // an attribute without a value and were skipped looking for its "=".
    MarkupOffset carried = kNoOffset;
    for (;;) {
      const MarkupOffset blankStart = carried != kNoOffset ? carried : At(p);
      carried = kNoOffset;
      if (!SkipTagSpaces<kMode>(p)) return false;
      char c = p.text[p.col];
      if (c == '/') {
        ++p.col;
        if (p.col < p.text.size() && p.text[p.col] == '>') {
          tag.selfClosing = true;
          ++p.col;
          break;
        }
        continue;
      }
      if (c == '>') {
        ++p.col;
        break;
      }
      // An attribute's name takes its first byte whatever it is ("=" too).
      MarkupAttribute attr;
      attr.blankStart = blankStart;
      const Place nameStart = p;
      attr.nameStart = At(p);
      p.col = RunTo(p.text, p.col + 1, kSpaceClass | kSlashClass | kGreaterClass | kEqualsClass);
      const Place nameStop = p;
      attr.nameStop = attr.valueStart = attr.valueStop = attr.stop = At(p);
      Place valueStart = p;
      Place valueStop = p;
      if (!SkipTagSpaces<kMode>(p)) return false;
      if (p.text[p.col] == '=') {
        attr.hasValue = true;
        ++p.col;
        if (!SkipTagSpaces<kMode>(p)) return false;
        c = p.text[p.col];
        if (c == '"' || c == '\'') {
          attr.quote = c;
          ++p.col;
          valueStart = p;
          for (;;) {
            const std::size_t at = p.text.find(c, p.col);
            if (at != std::string_view::npos) {
              p.col = at;
              break;
            }
            CrossLine<kMode>(p);
            if (AtEnd(p)) return false;
          }
          valueStop = p;
          ++p.col;
        } else {
          valueStart = p;
          p.col = RunTo(p.text, p.col, kSpaceClass | kGreaterClass);
          valueStop = p;
        }
        attr.valueStart = At(valueStart);
        attr.valueStop = At(valueStop);
        attr.stop = At(p);
      } else {
        // No value: the blanks after the name belong to what comes next.
        carried = attr.nameStop;
      }
      if constexpr (kMode == Mode::Report) {
        attr.name = Slice(nameStart, nameStop, attrName_);
        attr.value = Slice(valueStart, valueStop, attrValue_);
        handler_.OnAttribute(tag, attr);
      } else if (Room()) {
        // Each one set over what an earlier tag left there.
        Event& e = events_[kept_++];
        e.isLine = false;
        e.attribute = attr;
        e.nameAcross = nameStart.line != nameStop.line;
        if (e.nameAcross) {
          e.nameStart = nameStart;
          e.nameStop = nameStop;
        } else {
          e.attribute.name = nameStart.text.substr(nameStart.col, nameStop.col - nameStart.col);
        }
        e.valueAcross = valueStart.line != valueStop.line;
        if (e.valueAcross) {
          e.valueStart = valueStart;
          e.valueStop = valueStop;
        } else {
          e.attribute.value =
              valueStart.text.substr(valueStart.col, valueStop.col - valueStart.col);
        }
      }
    }
    if constexpr (kMode == Mode::Report) {
      tag.stop = At(p);
      handler_.OnTagEnd(tag);
    } else if constexpr (kMode == Mode::Keep) {
      keptStop_ = At(p);
      keptSelfClosing_ = tag.selfClosing;
    }
    return true;
  }

  // The tag read from `from`, with what was kept of it.
  void ReportKept(const Place& from, bool isEnd) {
    MarkupTag tag;
    tag.start = At(from);
    tag.isEnd = isEnd;
    tag.name = tagName_;
    handler_.OnTagStart(tag);
    for (std::size_t k = 0; k < kept_; ++k) {
      Event& e = events_[k];
      if (e.isLine) {
        handler_.OnLine(e.line, e.base);
        continue;
      }
      if (e.nameAcross) e.attribute.name = Slice(e.nameStart, e.nameStop, attrName_);
      if (e.valueAcross) e.attribute.value = Slice(e.valueStart, e.valueStop, attrValue_);
      handler_.OnAttribute(tag, e.attribute);
    }
    tag.stop = keptStop_;
    tag.selfClosing = keptSelfClosing_;
    handler_.OnTagEnd(tag);
  }

  // After a start tag: the text of the elements that hold no markup.
  void ReadRawText(Place& p) {
    static constexpr std::string_view kRawElements[] = {"script", "style", "textarea", "title"};
    if (tagName_.size() < 5 || tagName_.size() > 8) return;
    std::string_view element;
    for (const std::string_view name : kRawElements)
      if (EqualsLowerFolded(tagName_, name)) element = name;
    if (element.empty()) return;
    MarkupRawText raw;
    raw.start = At(p);
    raw.element = element;
    const Place start = p;
    while (!AtEnd(p)) {
      if (!FindInLine<true>(p, '<')) continue;
      if (Peek(p, 1) == '/' && PeekWordFolded(p, 2, element)) {
        const int c = Peek(p, 2 + element.size());
        if (IsSpace(c) || c == '/' || c == '>') break;
      }
      Step<true>(p);
    }
    raw.stop = At(p);
    if (element == "style") raw.text = Slice(start, p, rawText_);
    handler_.OnRawText(raw);
  }

  // "<!--" at p.
  void ReadComment(Place& p) {
    MarkupComment comment;
    comment.start = At(p);
    for (int k = 0; k < 4; ++k) Step<true>(p);
    const MarkupOffset dataStart = At(p);
    const Place data = p;
    MarkupOffset dataStop = dataStart;
    if (Byte(p) == '>') {
      Step<true>(p);
    } else if (Byte(p) == '-' && Peek(p, 1) == '>') {
      Step<true>(p);
      Step<true>(p);
    } else {
      for (;;) {
        if (AtEnd(p)) {
          dataStop = At(p);
          break;
        }
        if (!FindInLine<true>(p, '>')) continue;
        const std::string_view t = p.text;
        const std::size_t c = p.col;
        const MarkupOffset gt = At(p);
        if (c >= 2 && t[c - 1] == '-' && t[c - 2] == '-' && gt - 2 >= dataStart) {
          dataStop = gt - 2;
          Step<true>(p);
          break;
        }
        if (c >= 3 && t[c - 1] == '!' && t[c - 2] == '-' && t[c - 3] == '-' &&
            gt - 3 >= dataStart) {
          dataStop = gt - 3;
          Step<true>(p);
          break;
        }
        Step<true>(p);
      }
    }
    comment.stop = At(p);
    comment.kind = CommentKindOf(data, dataStop - dataStart, false);
    handler_.OnComment(comment);
  }

  // "<!", "<?" or "</" at p, the data starting `skip` bytes on, up to the
  // first ">".
  void ReadToGreater(Place& p, std::size_t skip, CommentKind kind) {
    MarkupComment comment;
    comment.start = At(p);
    for (std::size_t k = 0; k < skip; ++k) Step<true>(p);
    const Place data = p;
    const MarkupOffset dataStart = At(p);
    while (!AtEnd(p) && !FindInLine<true>(p, '>')) {
    }
    const MarkupOffset dataStop = At(p);
    if (!AtEnd(p)) Step<true>(p);
    comment.stop = At(p);
    comment.kind =
        kind == CommentKind::Bogus ? CommentKindOf(data, dataStop - dataStart, true) : kind;
    handler_.OnComment(comment);
  }

  // The kind of a comment (or, with `bogus`, of "<!...>" and its kin) from
  // the head and tail of its data.
  CommentKind CommentKindOf(Place data, std::size_t length, bool bogus) {
    std::string head;
    Place h = data;
    for (std::size_t k = 0; k < length && k < 9; ++k, Step<false>(h))
      head += static_cast<char>(Byte(h));
    const auto startsWith = [&](std::string_view lower) {
      return head.size() >= lower.size() && EqualsLowerFolded(head.substr(0, lower.size()), lower);
    };
    if (bogus) {
      if (startsWith("[if")) return CommentKind::RevealedStart;
      if (startsWith("[endif")) return CommentKind::RevealedEnd;
      return CommentKind::Bogus;
    }
    if (startsWith("<![endif")) return CommentKind::RevealedEnd;
    if (!startsWith("[if")) return CommentKind::Plain;
    const std::string tail = Tail(data, length, 7);
    if (tail.size() >= 2 && tail.substr(tail.size() - 2) == "<!") return CommentKind::RevealedStart;
    if (tail.size() == 7 && EqualsLowerFolded(tail, "[endif]")) return CommentKind::Hidden;
    return CommentKind::Plain;
  }

  // The last `k` bytes of the `length` bytes from `from`, walking back from
  // their end line by line.
  std::string Tail(const Place& from, std::size_t length, std::size_t k) const {
    k = std::min(k, length);
    const MarkupOffset end = At(from) + length;
    std::string out(k, '\0');
    std::size_t line = from.line;
    MarkupOffset base = from.base;
    // Lines from the start forward would be linear in the comment; step
    // back from its end instead, found by walking only while it lies ahead.
    while (line < doc_.size() && base + doc_[line].size() + 1 <= end - k) {
      base += doc_[line].size() + 1;
      ++line;
    }
    for (std::size_t i = 0; i < k; ++i) {
      MarkupOffset at = end - k + i;
      while (line < doc_.size() && at >= base + doc_[line].size() + 1) {
        base += doc_[line].size() + 1;
        ++line;
      }
      const std::string_view t = line < doc_.size() ? doc_[line] : std::string_view();
      out[i] = at - base < t.size() ? t[at - base] : '\n';
    }
    return out;
  }

  static constexpr MarkupOffset kNoOffset = ~MarkupOffset{0};

  const Document& doc_;
  Handler& handler_;
  // The tag's name, in one of two buffers of ours.
  std::string_view tagName_;
  std::array<char, 32> shortName_{};
  std::string longName_;
  std::string attrName_;
  std::string attrValue_;
  std::string rawText_;
  std::vector<Event> events_ = std::vector<Event>(kKeptEvents);
  std::size_t kept_ = 0;
  bool overflow_ = false;
  MarkupOffset keptStop_ = 0;
  bool keptSelfClosing_ = false;
  bool endedOpen_ = false;
};

}  // namespace detail

template <typename Handler>
void ReadMarkup(const Document& doc, Handler& handler) {
  detail::MarkupReader<Handler>(doc, handler).Run();
}

template <typename Handler>
bool ReadMarkupAtRest(const Document& doc, Handler& handler) {
  detail::MarkupReader<Handler> reader(doc, handler);
  reader.Run();
  return reader.AtRest();
}

}  // namespace tarmelin
