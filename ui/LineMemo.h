// The text viewer's memo: a page's lines as plain text to edit, a very long
// line shown in segments.
//
// The text widget lays a block out whole, which takes seconds for a line of
// megabytes. A line longer than kLongLineChars is therefore shown as several
// blocks of about kSegmentChars characters; every block but its first is
// marked as going on with the line of the block before it (a property of
// the block's format, so that undo brings the mark back with the block), and
// a "⬎" is drawn after each block whose line goes on. The marks are no text:
// the lines read back are the page's, byte for byte, whatever was typed at
// the joins. Deleting a join puts two segments into one block and changes no
// line; a line break the user types or pastes always starts a new line; a
// copy holds the lines, joined.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>
#include <QTextBlock>
#include <cstddef>

class QTextCursor;

namespace tarmelin::ui {

/// A line is shown in segments when its text is longer than this.
inline constexpr qsizetype kLongLineChars = 1 << 16;
/// About how long each of those segments is.
inline constexpr qsizetype kSegmentChars = 4096;

class LineMemo : public QPlainTextEdit {
 public:
  explicit LineMemo(QWidget* parent);

  /// Replaces the text (in which no line is long) and forgets the segments.
  void setLines(const QString& text);

  /// Inserts `text` at `at` as typed (line breaks "\n", "\r\n", "\r" and
  /// U+2029 start new lines), a line of it longer than kLongLineChars in
  /// segments; one step for undo.
  void insertLines(QTextCursor& at, QStringView text);

  /// True when some block may go on with the line before it.
  bool segmented() const noexcept { return segmented_; }

  /// The whole text with its lines joined again: toRawText() with each
  /// join taken out.
  QString rawLines() const;

  /// True when `block` goes on with the line of the block before it.
  static bool ContinuesLine(const QTextBlock& block);

  /// The first block of line `line` (counted from 0); invalid past the end.
  QTextBlock lineStart(std::size_t line) const;
  /// The first block of the line that `block` belongs to.
  static QTextBlock LineStartOf(QTextBlock block);
  /// The number of the line that starts at `start`.
  std::size_t lineNumber(const QTextBlock& start) const;
  /// The text of the line that starts at `block`, joined; `block` moves on
  /// to the first block of the next line.
  static QString TakeLine(QTextBlock& block);
  /// The position of column `column` of the line starting at `start`
  /// (counted in the joined text); at a join, the end of the segment before
  /// it, or the start of the one after it when `afterJoin`.
  static int PositionInLine(QTextBlock start, qsizetype column, bool afterJoin);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  QMimeData* createMimeDataFromSelection() const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  bool segmented_ = false;
};

}  // namespace tarmelin::ui
