// HTML's tokenizing rules as the markup reader follows them, written as the
// tokenizer's states one byte at a time over the whole text, slowly and
// literally. The fast reader (core/page/markup.h) is held against it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarmelin::ref {

/// One piece the reader reports, with every position and text it gives.
struct MarkupToken {
  enum class Type { TagStart, Attribute, TagEnd, Comment, RawText };
  Type type = Type::TagStart;
  std::size_t start = 0;  // tag: "<"; attribute: name; comment, raw text: first byte
  std::size_t stop = 0;   // tag end, attribute, comment, raw text: past the last byte
  std::size_t blankStart = 0, nameStop = 0, valueStart = 0, valueStop = 0;  // attribute
  bool isEnd = false, selfClosing = false, hasValue = false;
  char quote = 0;
  int kind = 0;       // comment: the CommentKind's value
  std::string name;   // tag or attribute name as written; raw text: the element
  std::string value;  // attribute value; raw text: the bytes, for STYLE only
  bool operator==(const MarkupToken&) const = default;
};

/// The token written out for a failure message.
std::string Describe(const MarkupToken& token);

/// The kinds of comment, numbered as CommentKind.
enum RefCommentKind { kPlain, kHidden, kRevealedStart, kRevealedEnd, kDoctype, kBogus };

/// The pieces of `text` (the page's lines, each followed by "\n").
std::vector<MarkupToken> ReadMarkup(const std::string& text);

}  // namespace tarmelin::ref
