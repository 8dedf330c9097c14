#include "ui/MemoCodec.h"

namespace tarmelin::ui {
namespace {

constexpr bool IsLineBreak(char16_t c) noexcept { return c == u'\n' || c == 0x2029 || c == 0x2028; }

}  // namespace

QString DocumentToMemo(const tarmelin::Document& doc, Encoding enc) {
  qsizetype total = 0;
  for (const std::string& line : doc) total += static_cast<qsizetype>(line.size()) + 1;
  QString text;
  text.reserve(total);
  for (const std::string& line : doc) {
    AppendDecoded(text, line, enc);
    text.append(QChar(u'\n'));
  }
  return text;
}

MemoLines MemoToDocument(QStringView text, Encoding enc) {
  MemoLines result;
  const qsizetype n = text.size();
  qsizetype start = 0;
  while (start < n) {
    qsizetype end = start;
    while (end < n && !IsLineBreak(text[end].unicode())) ++end;
    std::string& line = result.lines.emplace_back();
    line.reserve(static_cast<std::size_t>(end - start));
    AppendEncoded(line, text.mid(start, end - start), enc, result.refused);
    // Past the break; a break that ends the text opens no further line.
    start = end + 1;
  }
  if (!result.ok()) result.lines.clear();
  return result;
}

}  // namespace tarmelin::ui
