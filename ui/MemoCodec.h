// A document as the text of the viewer's memo, and the memo's text back as
// lines.
//
// Each line is shown through the text codec (ui/TextCodec.h), so that no byte
// of a line can turn into a line break or get lost: a lone LF inside a line
// is shown as "␊" and stays inside its line. Unedited, the lines come back
// byte for byte.
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

#include "core/page/document.h"
#include "ui/TextCodec.h"

namespace tarmelin::ui {

/// The memo's text of a document: every line shown and followed by "\n",
/// the last one too; "" for an empty document.
QString DocumentToMemo(const tarmelin::Document& doc, Encoding enc);

/// The memo's text of the lines [first, last) of a document, each followed
/// by "\n": pieces of a document joined give the document's text.
QString LinesToMemo(const tarmelin::Document& doc, std::size_t first, std::size_t last,
                    Encoding enc);

/// The memo's text taken back as lines.
struct MemoLines {
  tarmelin::Document lines;
  /// The characters the encoding cannot hold (nothing is taken when any).
  std::vector<char32_t> refused;
  bool ok() const noexcept { return refused.empty(); }
};

/// The lines of a memo's text: the text is cut at each line break ("\n",
/// U+2029 between the memo's paragraphs, U+2028 from Shift+Enter); a break
/// at the very end ends the last line and opens no new one, so "" gives no
/// line and "\n" one empty line.
MemoLines MemoToDocument(QStringView text, Encoding enc);

/// The characters of a memo's text that `enc` cannot hold (line breaks
/// aside), as MemoToDocument would refuse them, without building the lines.
std::vector<char32_t> MemoUnencodable(QStringView text, Encoding enc);

}  // namespace tarmelin::ui
