/*
 * Splits HTML text into tokens with byte positions in one forward pass, and can write a token out
 * as a line of text. The main loop looks at the bytes after a "<" and picks a reader for a tag, a
 * comment or a bogus comment; the reader appends to one shared list and gives back where to go on.
 * Positions are half-open: start is the first byte, stop the one after the last. Text between
 * markup makes no token, but the content of script, style, textarea and title becomes one raw
 * token, so a "<" inside it is not read as markup.
 */
#include "reference/markup_reference.h"

#include <string_view>

namespace tarmelin::ref {

namespace {

// Takes an int so that the -1 from At, past the end of the text, can be passed in; it is neither a
// blank nor a letter.
bool Space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool Letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Folds A to Z only, whatever the locale, so the length stays the same and bytes from 0x80 up are
// kept.
std::string Lower(const std::string& s) {
  std::string out;
  for (const char c : s) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// Only s is folded, so the second argument must be in lower case already.
bool StartsWithFolded(const std::string& s, const std::string& lower) {
  return s.size() >= lower.size() && Lower(s.substr(0, lower.size())) == lower;
}

bool EndsWithFolded(const std::string& s, const std::string& lower) {
  return s.size() >= lower.size() && Lower(s.substr(s.size() - lower.size())) == lower;
}

// The data is what stands between "<!--" and "-->". "<!--[if !IE]><!-->" has the data "[if
// !IE]><!" and is a revealed start; "<!--[if IE]>x<![endif]-->" ends in "[endif]" and is hidden as
// a whole.
int KindOfComment(const std::string& data) {
  if (StartsWithFolded(data, "<![endif")) return kRevealedEnd;
  if (!StartsWithFolded(data, "[if")) return kPlain;
  if (EndsWithFolded(data, "<!")) return kRevealedStart;
  if (EndsWithFolded(data, "[endif]")) return kHidden;
  return kPlain;
}

int KindOfBogus(const std::string& data) {
  if (StartsWithFolded(data, "[if")) return kRevealedStart;
  if (StartsWithFolded(data, "[endif")) return kRevealedEnd;
  return kBogus;
}

class Tokenizer {
 public:
  explicit Tokenizer(const std::string& s) : s_(s) {}

  std::vector<MarkupToken> Run() {
    std::size_t i = 0;
    while (i < s_.size()) {
      if (s_[i] != '<') {
        ++i;
        continue;
      }
      const int c1 = At(i + 1);
      if (Letter(c1)) {
        // Tag moves i itself. False means the text ended inside the tag, and then the rest of the
        // text gives no tokens, even if it holds another "<".
        if (!Tag(i, false)) break;
      } else if (c1 == '/') {
        const int c2 = At(i + 2);
        if (Letter(c2))
          if (!Tag(i, true)) break;
        if (Letter(c2)) continue;
        // "</" as the last two bytes counts as text, while "</>" gives a bogus comment with empty
        // data.
        if (c2 < 0)
          ++i;
        else
          i = UpToGreater(i, 2, kBogus);
      } else if (c1 == '!') {
        if (At(i + 2) == '-' && At(i + 3) == '-')
          i = Comment(i);
        else if (Lower(s_.substr(i + 2, 7)) == "doctype")
          i = UpToGreater(i, 2, kDoctype);
        else
          i = UpToGreater(i, 2, kBogus);
      } else if (c1 == '?') {
        i = UpToGreater(i, 1, kBogus);
      } else {
        ++i;
      }
    }
    return out_;
  }

 private:
  // The cast keeps byte 0xFF at 255, so that -1 can only mean the end.
  int At(std::size_t k) const { return k < s_.size() ? static_cast<unsigned char>(s_[k]) : -1; }

  std::size_t Comment(std::size_t lt) {
    MarkupToken t;
    t.type = MarkupToken::Type::Comment;
    t.start = lt;
    const std::size_t data = lt + 4;
    std::size_t dataStop = data;
    // "<!-->" and "<!--->" are complete comments with empty data. The search below would run past
    // both, because it wants its dashes inside the data.
    if (At(data) == '>') {
      t.stop = data + 1;
    } else if (At(data) == '-' && At(data + 1) == '>') {
      t.stop = data + 2;
    } else {
      t.stop = s_.size();
      dataStop = s_.size();
      for (std::size_t k = data; k < s_.size(); ++k) {
        if (s_[k] != '>') continue;
        // In "<!--a-->" the data starts at 4 and ">" is at 7, so the data stops at 5 and the token
        // at 8. The lower bound keeps the dashes of the opening from counting as the closing ones.
        if (k >= data + 2 && s_[k - 2] == '-' && s_[k - 1] == '-') {
          dataStop = k - 2;
          t.stop = k + 1;
          break;
        }
        if (k >= data + 3 && s_[k - 3] == '-' && s_[k - 2] == '-' && s_[k - 1] == '!') {
          dataStop = k - 3;
          t.stop = k + 1;
          break;
        }
      }
    }
    t.kind = KindOfComment(s_.substr(data, dataStop - data));
    out_.push_back(t);
    return t.stop;
  }

  // Covers the markup that ends at the first ">", quoted or not, or at the end of the text. Only
  // kBogus is looked at again: "<![if !IE]>" has the data "[if !IE]" and becomes a revealed start.
  std::size_t UpToGreater(std::size_t lt, std::size_t skip, int kind) {
    MarkupToken t;
    t.type = MarkupToken::Type::Comment;
    t.start = lt;
    const std::size_t data = lt + skip;
    std::size_t k = data;
    while (k < s_.size() && s_[k] != '>') ++k;
    t.stop = k < s_.size() ? k + 1 : k;
    t.kind = kind == kBogus ? KindOfBogus(s_.substr(data, k - data)) : kind;
    out_.push_back(t);
    return t.stop;
  }

  enum class State {
    TagName,
    BeforeAttrName,
    AttrName,
    AfterAttrName,
    BeforeAttrValue,
    ValueDouble,
    ValueSingle,
    ValueUnquoted,
    AfterValueQuoted,
    SelfClosingStart,
  };

  // The tag's tokens go out only when its ">" is found.
  bool Tag(std::size_t& i, bool isEnd) {
    std::vector<MarkupToken> pieces;
    MarkupToken tag;
    tag.type = MarkupToken::Type::TagStart;
    tag.start = i;
    tag.isEnd = isEnd;
    MarkupToken attr;
    bool inAttr = false;
    auto finishAttr = [&](std::size_t stop) {
      attr.stop = stop;
      attr.name = s_.substr(attr.start, attr.nameStop - attr.start);
      attr.value = s_.substr(attr.valueStart, attr.valueStop - attr.valueStart);
      // Blanks before the attribute are measured back from its start; in '<a b="c">' it starts at
      // 3 and the blanks at 2.
      attr.blankStart = attr.start;
      while (attr.blankStart > 0 && Space(At(attr.blankStart - 1))) --attr.blankStart;
      pieces.push_back(attr);
      inAttr = false;
    };
    auto newAttr = [&](std::size_t k) {
      attr = MarkupToken();
      attr.type = MarkupToken::Type::Attribute;
      attr.start = k;
      // The first byte belongs to the name whatever it is, so "<a =b>" has an attribute named
      // "=b".
      attr.nameStop = attr.valueStart = attr.valueStop = k + 1;
      inAttr = true;
    };
    std::size_t k = i + (isEnd ? 2 : 1);
    const std::size_t nameStart = k;
    State state = State::TagName;
    bool done = false;
    while (!done) {
      // In the switch, "break" consumes this byte through the ++k below, while "continue" gives
      // the same byte to the new state.
      const int c = At(k);
      if (c < 0) return false;
      switch (state) {
        case State::TagName:
          if (Space(c) || c == '/' || c == '>') {
            tag.name = s_.substr(nameStart, k - nameStart);
            pieces.push_back(tag);
            state = State::BeforeAttrName;
            continue;  // the same byte again
          }
          break;
        case State::BeforeAttrName:
          if (Space(c)) break;
          if (c == '/') {
            state = State::SelfClosingStart;
            break;
          }
          if (c == '>') {
            done = true;
            break;
          }
          newAttr(k);
          state = State::AttrName;
          break;
        case State::AttrName:
          if (Space(c) || c == '/' || c == '>' || c == '=') {
            attr.nameStop = attr.valueStart = attr.valueStop = k;
            state = State::AfterAttrName;
            continue;
          }
          break;
        case State::AfterAttrName:
          if (Space(c)) break;
          if (c == '=') {
            attr.hasValue = true;
            state = State::BeforeAttrValue;
            break;
          }
          // Blanks after a name without a value stay outside the attribute, hence the stop at the
          // name's end.
          finishAttr(attr.nameStop);
          state = State::BeforeAttrName;
          continue;
        case State::BeforeAttrValue:
          if (Space(c)) break;
          if (c == '"' || c == '\'') {
            attr.quote = static_cast<char>(c);
            attr.valueStart = k + 1;
            state = c == '"' ? State::ValueDouble : State::ValueSingle;
            break;
          }
          // For "<a b=>" the ">" goes on to the unquoted state, which ends at once: an empty
          // value, with hasValue set.
          attr.valueStart = k;
          state = State::ValueUnquoted;
          continue;
        case State::ValueDouble:
        case State::ValueSingle:
          // Only the quote that opened the value closes it; ">" and the other quote are part of
          // the value. The attribute's stop includes the closing quote, the value's does not.
          if (c == attr.quote) {
            attr.valueStop = k;
            finishAttr(k + 1);
            state = State::AfterValueQuoted;
          }
          break;
        case State::ValueUnquoted:
          // A "/" does not end an unquoted value, so "<a b=c/>" has the value "c/" and is not
          // self-closing.
          if (Space(c) || c == '>') {
            attr.valueStop = k;
            finishAttr(k);
            state = State::BeforeAttrName;
            continue;
          }
          break;
        case State::AfterValueQuoted:
          // No blank is needed after a closing quote: the next byte may start another attribute.
          state = State::BeforeAttrName;
          continue;
        case State::SelfClosingStart:
          if (c == '>') {
            tag.selfClosing = true;
            done = true;
            break;
          }
          // A "/" without ">" right after it is dropped, and this byte is read as if the slash
          // were not there.
          state = State::BeforeAttrName;
          continue;
      }
      ++k;
    }
    if (inAttr) finishAttr(attr.nameStop);
    // Copied from tag and not from the piece stored earlier, because selfClosing is only known by
    // now; the tag-start token does not carry it.
    MarkupToken end = tag;
    end.type = MarkupToken::Type::TagEnd;
    end.stop = k;  // past the ">"
    pieces.push_back(end);
    for (const MarkupToken& p : pieces) out_.push_back(p);
    i = k;
    // selfClosing is not asked, so "<script/>" opens raw text too.
    if (!isEnd) RawText(i, Lower(tag.name));
    return true;
  }

  // Takes the content up to, but not including, the matching end tag, which Run then reads as an
  // ordinary tag. Without one the token reaches the end of the text. An empty content still gives
  // a token.
  void RawText(std::size_t& i, const std::string& name) {
    if (name != "script" && name != "style" && name != "textarea" && name != "title") return;
    MarkupToken t;
    t.type = MarkupToken::Type::RawText;
    t.start = i;
    t.name = name;
    std::size_t k = i;
    for (; k < s_.size(); ++k) {
      if (s_[k] != '<' || At(k + 1) != '/') continue;
      if (Lower(s_.substr(k + 2, name.size())) != name) continue;
      // The name must end here: "</scripts>" does not close a script, nor does "</script" at the
      // very end of the text.
      const int after = At(k + 2 + name.size());
      if (Space(after) || after == '/' || after == '>') break;
    }
    t.stop = k;
    if (name == "style") t.value = s_.substr(i, k - i);
    out_.push_back(t);
    i = k;
  }

  // Held by reference, so the text must outlive the Tokenizer.
  const std::string& s_;
  std::vector<MarkupToken> out_;
};

}  // namespace

// The attribute in '<a b="c">' comes out as: attribute 3-8 blank@2 name-stop@4 value@6-7 = quote "
// [b] [c].
std::string Describe(const MarkupToken& t) {
  // Indexed by the token's type, so the order must follow MarkupToken::Type.
  static const char* const types[] = {"tag-start", "attribute", "tag-end", "comment", "raw"};
  std::string out = types[static_cast<int>(t.type)];
  auto add = [&out](std::string_view piece) { out.append(piece); };
  auto number = [&out](std::size_t n) { out.append(std::to_string(n)); };
  add(" ");
  number(t.start);
  add("-");
  number(t.stop);
  if (t.type == MarkupToken::Type::Attribute) {
    add(" blank@");
    number(t.blankStart);
    add(" name-stop@");
    number(t.nameStop);
    add(" value@");
    number(t.valueStart);
    add("-");
    number(t.valueStop);
    if (t.hasValue) add(" =");
    if (t.quote != 0) add(t.quote == '"' ? " quote \"" : " quote '");
  }
  if (t.isEnd) add(" end");
  if (t.selfClosing) add(" self-closing");
  if (t.type == MarkupToken::Type::Comment) {
    add(" kind ");
    number(static_cast<std::size_t>(t.kind));
  }
  add(" [");
  add(t.name);
  add("] [");
  add(t.value);
  add("]");
  return out;
}

std::vector<MarkupToken> ReadMarkup(const std::string& text) { return Tokenizer(text).Run(); }

}  // namespace tarmelin::ref
