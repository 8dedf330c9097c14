/*
 * Turns a range of document lines into one text with a break after each, and cuts such a text back
 * into byte lines. Both cutting loops use the same break test, so refused characters are gathered
 * over the same pieces as the lines themselves.
 */
#include "ui/MemoCodec.h"

#include <algorithm>

namespace tarmelin::ui {
namespace {

constexpr bool IsLineBreak(char16_t c) noexcept { return c == u'\n' || c == 0x2029 || c == 0x2028; }

}  // namespace

QString LinesToMemo(const tarmelin::Document& doc, std::size_t first, std::size_t last,
                    Encoding enc) {
  qsizetype total = 0;
  for (std::size_t k = first; k < last; ++k) total += static_cast<qsizetype>(doc[k].size()) + 1;
  QString text;
  text.reserve(total);
  for (std::size_t k = first; k < last; ++k) {
    AppendDecoded(text, doc[k], enc);
    text.append(QChar(u'\n'));
  }
  return text;
}

QString DocumentToMemo(const tarmelin::Document& doc, Encoding enc) {
  return LinesToMemo(doc, 0, doc.size(), enc);
}

MemoLines MemoToDocument(QStringView text, Encoding enc) {
  MemoLines result;
  const qsizetype n = text.size();
  qsizetype start = 0;
  std::string line;
  while (start < n) {
    qsizetype end = start;
    while (end < n && !IsLineBreak(text[end].unicode())) ++end;
    line.clear();
    AppendEncoded(line, text.mid(start, end - start), enc, result.refused);
    result.lines.push_back(line);
    // Past the break; a break that ends the text opens no further line.
    start = end + 1;
  }
  // One refused character empties the whole result, so a caller cannot take over a document with
  // gaps in it.
  if (!result.ok()) result.lines.clear();
  return result;
}

// The limit is tested between lines, not inside one, so a line with many new characters can carry
// the result past 100.
std::vector<char32_t> MemoUnencodable(QStringView text, Encoding enc) {
  std::vector<char32_t> refused;
  const qsizetype n = text.size();
  qsizetype start = 0;
  while (start < n && refused.size() < 100) {
    qsizetype end = start;
    while (end < n && !IsLineBreak(text[end].unicode())) ++end;
    for (char32_t c : Unencodable(text.mid(start, end - start), enc))
      if (std::find(refused.begin(), refused.end(), c) == refused.end()) refused.push_back(c);
    start = end + 1;
  }
  return refused;
}

}  // namespace tarmelin::ui
