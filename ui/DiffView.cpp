#include "ui/DiffView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "core/diff.h"

namespace tarmelin::ui {

namespace {

void AppendRange(QString& out, std::size_t start, std::size_t count) {
  // As diff writes it: the first line counted from 1, ",count" unless 1; an
  // empty range names the line before it.
  out += QString::number(static_cast<qulonglong>(count == 0 ? start : start + 1));
  if (count != 1) out += QLatin1Char(',') + QString::number(static_cast<qulonglong>(count));
}

}  // namespace

QString DiffToText(const tarmelin::Document& before, const tarmelin::Document& after,
                   const QString& oldName, const QString& newName, Encoding enc,
                   std::size_t context, std::size_t maxLines) {
  const std::vector<tarmelin::Hunk> hunks = tarmelin::DiffLines(before, after);
  if (hunks.empty()) return {};
  QString out =
      QStringLiteral("--- ") + oldName + QStringLiteral("\n+++ ") + newName + QLatin1Char('\n');
  std::size_t lines = 0;
  bool cut = false;
  auto line = [&](QChar mark, const std::string& bytes) {
    if (lines >= maxLines) {
      cut = true;
      return;
    }
    ++lines;
    out += mark;
    AppendDecoded(out, bytes, enc);
    out += QLatin1Char('\n');
  };
  std::size_t h = 0;
  while (h < hunks.size() && !cut) {
    // Changes whose context would touch go into one block.
    std::size_t last = h;
    while (last + 1 < hunks.size() &&
           hunks[last + 1].oldStart - (hunks[last].oldStart + hunks[last].oldCount) <= 2 * context)
      ++last;
    const std::size_t oldLo = hunks[h].oldStart - std::min(context, hunks[h].oldStart);
    const std::size_t newLo = hunks[h].newStart - (hunks[h].oldStart - oldLo);
    const std::size_t oldEnd = hunks[last].oldStart + hunks[last].oldCount;
    const std::size_t oldHi = std::min(before.size(), oldEnd + context);
    const std::size_t newHi = hunks[last].newStart + hunks[last].newCount + (oldHi - oldEnd);
    out += QStringLiteral("@@ -");
    AppendRange(out, oldLo, oldHi - oldLo);
    out += QStringLiteral(" +");
    AppendRange(out, newLo, newHi - newLo);
    out += QStringLiteral(" @@\n");
    std::size_t i = oldLo;
    for (std::size_t k = h; k <= last; ++k) {
      for (; i < hunks[k].oldStart; ++i) line(QLatin1Char(' '), before[i]);
      for (std::size_t d = 0; d < hunks[k].oldCount; ++d)
        line(QLatin1Char('-'), before[hunks[k].oldStart + d]);
      for (std::size_t d = 0; d < hunks[k].newCount; ++d)
        line(QLatin1Char('+'), after[hunks[k].newStart + d]);
      i = hunks[k].oldStart + hunks[k].oldCount;
    }
    for (; i < oldHi; ++i) line(QLatin1Char(' '), before[i]);
    h = last + 1;
  }
  if (cut || h < hunks.size())
    out += QStringLiteral("… дальше различия не показаны: их больше %1 строк\n")
               .arg(static_cast<qulonglong>(maxLines));
  return out;
}

DiffHighlighter::DiffHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void DiffHighlighter::highlightBlock(const QString& text) {
  if (text.isEmpty()) return;
  QTextCharFormat format;
  if (currentBlock().blockNumber() < 2 &&
      (text.startsWith(QLatin1String("--- ")) || text.startsWith(QLatin1String("+++ ")))) {
    format.setFontWeight(QFont::Bold);
  } else {
    switch (text.front().unicode()) {
      case u'-':
        format.setForeground(QColor(170, 0, 0));
        format.setBackground(QColor(255, 235, 235));
        break;
      case u'+':
        format.setForeground(QColor(0, 120, 0));
        format.setBackground(QColor(230, 255, 230));
        break;
      case u'@':
        format.setForeground(QColor(0, 70, 160));
        break;
      default:
        return;
    }
  }
  setFormat(0, static_cast<int>(text.size()), format);
}

DiffView::DiffView(QWidget* owner, const QString& text) : QDialog(owner) {
  setObjectName(QStringLiteral("DiffView"));
  setWindowTitle(QStringLiteral("Что изменится"));
  resize(700, 500);

  Text = new QPlainTextEdit(this);
  Text->setObjectName(QStringLiteral("DiffText"));
  Text->setReadOnly(true);
  Text->setLineWrapMode(QPlainTextEdit::NoWrap);
  Text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* highlighter = new DiffHighlighter(Text->document());
  Text->setPlainText(text);
  // Coloured now, not at the next turn of the event loop.
  highlighter->rehighlight();

  CloseButton = new QPushButton(QStringLiteral("Закрыть"), this);
  CloseButton->setObjectName(QStringLiteral("CloseButton"));
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(CloseButton);
  auto* root = new QVBoxLayout(this);
  root->addWidget(Text, 1);
  root->addLayout(buttons);
  Text->setFocus();
}

}  // namespace tarmelin::ui
