#include "ui/LineMemo.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>

namespace tarmelin::ui {
namespace {

// The mark of a block that goes on with the line of the block before it.
constexpr int kContinuesLine = QTextFormat::UserProperty + 1;

// The characters at which QTextCursor::insertText starts a new block.
constexpr bool IsBlockBreak(QChar c) noexcept {
  return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) ||
         c == QChar(0xFDD1);
}

// Where the segment of `line` that starts at `from` ends: about
// kSegmentChars on, after a space or the end of a tag when one is near,
// never between the halves of a character.
qsizetype SegmentEnd(QStringView line, qsizetype from) {
  const qsizetype end = from + kSegmentChars;
  if (end >= line.size()) return line.size();
  constexpr qsizetype kLookBack = 256;
  for (qsizetype at = end; at > end - kLookBack; --at) {
    const QChar c = line[at - 1];
    if (c == u' ' || c == u'>') return at;
  }
  return line[end - 1].isHighSurrogate() ? end - 1 : end;
}

// True when a line of `text` is long enough to be shown in segments.
bool HasLongLine(QStringView text) {
  qsizetype run = 0;
  for (const QChar c : text) {
    run = IsBlockBreak(c) ? 0 : run + 1;
    if (run > kLongLineChars) return true;
  }
  return false;
}

}  // namespace

LineMemo::LineMemo(QWidget* parent) : QPlainTextEdit(parent) {}

void LineMemo::setLines(const QString& text) {
  segmented_ = false;
  setPlainText(text);
}

void LineMemo::insertLines(QTextCursor& at, QStringView text) {
  // A line break never takes the mark of the block it splits: the new
  // block starts a line of its own.
  QTextBlockFormat lineStart = at.blockFormat();
  lineStart.clearProperty(kContinuesLine);
  QTextBlockFormat segment = lineStart;
  segment.setProperty(kContinuesLine, true);
  // One edit: the widget lays out what is shown, not every segment on the way.
  at.beginEditBlock();
  at.removeSelectedText();
  const qsizetype n = text.size();
  for (qsizetype start = 0;;) {
    qsizetype end = start;
    while (end < n && !IsBlockBreak(text[end])) ++end;
    const QStringView line = text.mid(start, end - start);
    if (line.size() <= kLongLineChars) {
      at.insertText(line.toString());
    } else {
      for (qsizetype from = 0; from < line.size();) {
        const qsizetype to = SegmentEnd(line, from);
        if (from > 0) at.insertBlock(segment);
        at.insertText(line.mid(from, to - from).toString());
        from = to;
      }
      segmented_ = true;
    }
    if (end >= n) break;
    if (text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n') ++end;
    at.insertBlock(lineStart);
    start = end + 1;
  }
  at.endEditBlock();
}

bool LineMemo::ContinuesLine(const QTextBlock& block) {
  return block.blockFormat().boolProperty(kContinuesLine) && block.previous().isValid();
}

QString LineMemo::rawLines() const {
  if (!segmented_) return document()->toRawText();
  QString raw;
  raw.reserve(document()->characterCount());
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    if (block != document()->begin() && !ContinuesLine(block))
      raw.append(QChar(QChar::ParagraphSeparator));
    raw.append(block.text());
  }
  return raw;
}

QTextBlock LineMemo::lineStart(std::size_t line) const {
  if (!segmented_) return document()->findBlockByNumber(static_cast<int>(line));
  QTextBlock block = document()->begin();
  for (std::size_t k = 0; k < line && block.isValid(); ++k) {
    do {
      block = block.next();
    } while (block.isValid() && ContinuesLine(block));
  }
  return block;
}

QTextBlock LineMemo::LineStartOf(QTextBlock block) {
  while (block.isValid() && ContinuesLine(block)) block = block.previous();
  return block;
}

std::size_t LineMemo::lineNumber(const QTextBlock& start) const {
  if (!segmented_) return static_cast<std::size_t>(start.blockNumber());
  std::size_t line = 0;
  for (QTextBlock block = document()->begin(); block.isValid() && block != start;
       block = block.next()) {
    if (!ContinuesLine(block.next())) ++line;
  }
  return line;
}

QString LineMemo::TakeLine(QTextBlock& block) {
  QString text = block.text();
  for (block = block.next(); block.isValid() && ContinuesLine(block); block = block.next())
    text += block.text();
  return text;
}

int LineMemo::PositionInLine(QTextBlock start, qsizetype column, bool afterJoin) {
  for (QTextBlock block = start;;) {
    const qsizetype length = block.length() - 1;
    const QTextBlock next = block.next();
    const bool goesOn = next.isValid() && ContinuesLine(next);
    if (!goesOn || column < length || (column == length && !afterJoin))
      return block.position() + static_cast<int>(std::min(column, length));
    column -= length;
    block = next;
  }
}

void LineMemo::keyPressEvent(QKeyEvent* event) {
  // Enter inside a segment ends the line there, and what follows is a line
  // of its own; Qt's Enter would give the new block the mark of the old.
  if (segmented_ && !isReadOnly() && event->matches(QKeySequence::InsertParagraphSeparator)) {
    QTextCursor cursor = textCursor();
    insertLines(cursor, u"\n");
    setTextCursor(cursor);
    ensureCursorVisible();
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void LineMemo::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  if (!segmented_) return;
  // "⬎" after each segment whose line goes on in the next block.
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::PlaceholderText));
  const QPointF offset = contentOffset();
  const QString mark = QStringLiteral("\u2B0E");
  for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
    const QRectF box = blockBoundingGeometry(block).translated(offset);
    if (box.top() > event->rect().bottom()) break;
    if (!block.isVisible() || !ContinuesLine(block.next())) continue;
    const QTextLayout* layout = block.layout();
    if (layout == nullptr || layout->lineCount() == 0) continue;
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    const QPointF at = box.topLeft() + layout->position() +
                       QPointF(last.naturalTextWidth() + last.x() + 2, last.y() + last.ascent());
    painter.drawText(at, mark);
  }
}

QMimeData* LineMemo::createMimeDataFromSelection() const {
  const QTextCursor cursor = textCursor();
  const int from = cursor.selectionStart();
  const int to = cursor.selectionEnd();
  const QTextBlock first = document()->findBlock(from);
  // The lines as they are taken back: joined where the segments meet, with
  // a line break at each line's end (and at each Shift+Enter). Built from the
  // blocks' own text, not Qt's plain-text export, which turns a no-break
  // space into a space and would change the page's bytes on paste.
  QString text;
  for (QTextBlock block = first; block.isValid() && block.position() <= to; block = block.next()) {
    if (block.position() > from && !ContinuesLine(block)) text += u'\n';
    const int begin = std::max(from, block.position()) - block.position();
    const int end = std::min(to, block.position() + block.length() - 1) - block.position();
    text += block.text().mid(begin, end - begin);
  }
  text.replace(QChar(QChar::LineSeparator), u'\n');
  auto* data = new QMimeData;
  data->setText(text);
  return data;
}

void LineMemo::insertFromMimeData(const QMimeData* source) {
  if (isReadOnly() || !source->hasText() || (!segmented_ && !HasLongLine(source->text()))) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  // Pasted lines start lines of their own, a long one in segments.
  QTextCursor cursor = textCursor();
  insertLines(cursor, source->text());
  setTextCursor(cursor);
  ensureCursorVisible();
}

}  // namespace tarmelin::ui
