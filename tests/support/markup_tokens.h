// The fast markup reader's report as the reference's list of tokens, a
// page's lines as the one text the reference reads, and documents whose
// lines are views into one buffer, as a page file gives them.
#pragma once

#include <string>
#include <vector>

#include "core/page/lines.h"
#include "core/page/markup.h"
#include "reference/markup_reference.h"

namespace tarmelin::testing {

/// The lines, each followed by "\n".
inline std::string MarkupText(const Document& doc) {
  std::string out;
  for (const std::string_view line : doc) {
    out.append(line);
    out += '\n';
  }
  return out;
}

/// The lines as a page read from a file holds them: views into one buffer
/// of the lines with `end` after each, which the document alone shares, so
/// that steps may rewrite lines where they stand.
inline Document ViewedDocument(const std::vector<std::string>& lines,
                               std::string_view end = "\r\n") {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += end;
  }
  SharedBytes shared = SharedBytes::Copy(bytes);
  const char* at = shared.data();
  Document doc(std::move(shared));
  for (const std::string& line : lines) {
    doc.push_view(std::string_view(at, line.size()));
    at += line.size() + end.size();
  }
  return doc;
}

/// Everything ReadMarkup reports for the document, in order; `lines`, when
/// given, gets "line:base" for each line reported.
inline std::vector<ref::MarkupToken> CollectMarkup(const Document& doc,
                                                   std::string* lines = nullptr) {
  using Type = ref::MarkupToken::Type;
  struct Collector : MarkupHandler {
    std::vector<ref::MarkupToken> out;
    std::string lines;
    void OnLine(std::size_t line, MarkupOffset base) {
      lines += std::to_string(line) + ":" + std::to_string(base) + " ";
    }
    void OnTagStart(const MarkupTag& tag) {
      ref::MarkupToken t;
      t.type = Type::TagStart;
      t.start = tag.start;
      t.isEnd = tag.isEnd;
      t.name = std::string(tag.name);
      out.push_back(t);
    }
    void OnAttribute(const MarkupTag&, const MarkupAttribute& a) {
      ref::MarkupToken t;
      t.type = Type::Attribute;
      t.start = a.nameStart;
      t.stop = a.stop;
      t.blankStart = a.blankStart;
      t.nameStop = a.nameStop;
      t.valueStart = a.valueStart;
      t.valueStop = a.valueStop;
      t.hasValue = a.hasValue;
      t.quote = a.quote;
      t.name = std::string(a.name);
      t.value = std::string(a.value);
      out.push_back(t);
    }
    void OnTagEnd(const MarkupTag& tag) {
      ref::MarkupToken t;
      t.type = Type::TagEnd;
      t.start = tag.start;
      t.stop = tag.stop;
      t.isEnd = tag.isEnd;
      t.selfClosing = tag.selfClosing;
      t.name = std::string(tag.name);
      out.push_back(t);
    }
    void OnComment(const MarkupComment& c) {
      ref::MarkupToken t;
      t.type = Type::Comment;
      t.start = c.start;
      t.stop = c.stop;
      t.kind = static_cast<int>(c.kind);
      out.push_back(t);
    }
    void OnRawText(const MarkupRawText& r) {
      ref::MarkupToken t;
      t.type = Type::RawText;
      t.start = r.start;
      t.stop = r.stop;
      t.name = std::string(r.element);
      t.value = std::string(r.text);
      out.push_back(t);
    }
  } collector;
  ReadMarkup(doc, collector);
  if (lines != nullptr) *lines = collector.lines;
  return collector.out;
}

/// Each line once, in order, with its offset: what CollectMarkup should
/// give in `lines`.
inline std::string ExpectedLines(const Document& doc) {
  std::string out;
  std::size_t base = 0;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    out += std::to_string(i) + ":" + std::to_string(base) + " ";
    base += doc[i].size() + 1;
  }
  return out;
}

/// The tokens, one Describe line each.
inline std::string DescribeMarkup(const std::vector<ref::MarkupToken>& tokens) {
  std::string out;
  for (const ref::MarkupToken& t : tokens) out += ref::Describe(t) + "\n";
  return out;
}

}  // namespace tarmelin::testing
