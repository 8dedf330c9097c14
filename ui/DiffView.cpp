/*
 * Renders the difference between two documents as unified diff text and shows it, coloured, in a
 * read-only window. DiffToText builds the whole string first; MakeDiffText puts it in a text box,
 * where DiffHighlighter picks each line's colours from its first character alone. The marks
 * written at the start of lines are therefore what ties the two halves together.
 */
#include "ui/DiffView.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "core/page/diff.h"

namespace tarmelin::ui {

QString DiffToText(const tarmelin::Document& before, const tarmelin::Document& after,
                   const QString& oldName, const QString& newName, Encoding enc,
                   std::size_t context, std::size_t maxLines) {
  // One encoding serves both sides here; the longer overload does the work.
  return DiffToText(before, after, oldName, newName, enc, enc, context, maxLines);
}

QString DiffToText(const tarmelin::Document& before, const tarmelin::Document& after,
                   const QString& oldName, const QString& newName, Encoding beforeEnc,
                   Encoding afterEnc, std::size_t context, std::size_t maxLines) {
  const std::vector<tarmelin::Hunk> hunks = tarmelin::DiffLines(before, after);
  // Returned before the name lines are written, so callers can take an empty string as "no
  // change".
  if (hunks.empty()) return {};
  QString out =
      QStringLiteral("--- ") + oldName + QStringLiteral("\n+++ ") + newName + QLatin1Char('\n');
  std::size_t lines = 0;
  bool cut = false;
  auto line = [&](QChar mark, std::string_view bytes) {
    // The cut is noticed only when a line beyond the limit arrives. With maxLines 2, two lines
    // give no notice, while a third is dropped and sets the flag. Name lines and block headers do
    // not count towards the limit.
    if (lines >= maxLines) {
      cut = true;
      return;
    }
    ++lines;
    out += mark;
    // A line the two sides share has the same bytes in both.
    AppendDecoded(out, bytes, mark == QLatin1Char('-') ? beforeEnc : afterEnc);
    out += QLatin1Char('\n');
  };
  tarmelin::WalkUnifiedDiff(
      before, after, hunks, context,
      [&](const tarmelin::DiffBlock& block) {
        out += QString::fromLatin1(tarmelin::BlockHeader(block)) + QLatin1Char('\n');
      },
      [&](char mark, std::string_view bytes) {
        line(QLatin1Char(mark), bytes);
        // False tells the walk to stop, so a huge diff is not run through to its end once the
        // limit is passed.
        return !cut;
      });
  if (cut)
    out += QCoreApplication::translate("tarmelin::ui::DiffView",
                                       "… дальше различия не показаны: их больше %1 строк")
               .arg(static_cast<qulonglong>(maxLines)) +
           QLatin1Char('\n');
  return out;
}

DiffHighlighter::DiffHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void DiffHighlighter::highlightBlock(const QString& text) {
  // An empty line has no first character for the switch below to read.
  if (text.isEmpty()) return;
  QTextCharFormat format;
  // Only the first two lines can be name lines. Further down, a removed line whose own text starts
  // with "-- " also reads "--- " and must be coloured as removed.
  if (currentBlock().blockNumber() < 2 &&
      (text.startsWith(QLatin1String("--- ")) || text.startsWith(QLatin1String("+++ ")))) {
    format.setFontWeight(QFont::Bold);
  } else {
    // Tints of the palette's own text and base, so a dark theme stays
    // readable: the hue says removed, added or where.
    const QPalette palette = QGuiApplication::palette();
    const QColor text_ = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    // Linear blend of each channel: t = 0 gives a, t = 1 gives b. On a white base, red at 0.12
    // leaves red at 1 and brings green and blue to 0.88, a pale pink.
    auto mix = [](const QColor& a, const QColor& b, double t) {
      return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t,
                              a.greenF() * (1 - t) + b.greenF() * t,
                              a.blueF() * (1 - t) + b.blueF() * t);
    };
    switch (text.front().unicode()) {
      case u'-':
        format.setForeground(mix(text_, QColor(200, 0, 0), 0.7));
        format.setBackground(mix(base, QColor(255, 0, 0), 0.12));
        break;
      case u'+':
        format.setForeground(mix(text_, QColor(0, 160, 0), 0.7));
        format.setBackground(mix(base, QColor(0, 255, 0), 0.12));
        break;
      case u'@':
        format.setForeground(mix(text_, palette.color(QPalette::Link), 0.8));
        break;
      default:
        // Context lines and the closing notice keep the box's normal colours.
        return;
    }
  }
  setFormat(0, static_cast<int>(text.size()), format);
}

QPlainTextEdit* MakeDiffText(QWidget* parent, const QString& text) {
  auto* box = new QPlainTextEdit(parent);
  box->setObjectName(QStringLiteral("DiffText"));
  box->setReadOnly(true);
  box->setLineWrapMode(QPlainTextEdit::NoWrap);
  box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The document becomes the highlighter's parent and deletes it along with itself, so no pointer
  // needs to be kept.
  auto* highlighter = new DiffHighlighter(box->document());
  box->setPlainText(text);
  // Coloured now, not at the next turn of the event loop.
  highlighter->rehighlight();
  return box;
}

DiffView::DiffView(QWidget* owner, const QString& text) : QDialog(owner) {
  setObjectName(QStringLiteral("DiffView"));
  setWindowTitle(QCoreApplication::translate("tarmelin::ui::DiffView", "Что изменится"));
  resize(700, 500);

  Text = MakeDiffText(this, text);

  CloseButton =
      new QPushButton(QCoreApplication::translate("tarmelin::ui::DiffView", "Закрыть"), this);
  CloseButton->setObjectName(QStringLiteral("CloseButton"));
  // The window only shows text and has nothing to accept, so closing it ends exec() as a
  // rejection.
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(CloseButton);
  auto* root = new QVBoxLayout(this);
  root->addWidget(Text, 1);
  root->addLayout(buttons);
  // With the focus in the text, the arrow and page keys scroll the diff at once.
  Text->setFocus();
}

}  // namespace tarmelin::ui
