#include "ui/TextViewer.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

#include "core/text/text.h"
#include "ui/Application.h"
#include "ui/LineMemo.h"
#include "ui/MemoCodec.h"
#include "ui/MessageService.h"
#include "ui/Widgets.h"

namespace tarmelin::ui {

namespace {

// The text document takes some microseconds per line; a large page is
// shown piece by piece so that the viewer opens at once and stays usable.
constexpr std::size_t kFirstPieceBytes = 1 << 20;
constexpr std::size_t kPieceBytes = 256 << 10;

// A line the memo may show in segments (its text has no more characters
// than it has bytes): it is loaded on its own.
bool IsLong(std::string_view line) {
  return line.size() > static_cast<std::size_t>(kLongLineChars);
}

// The memo column where byte `byte` of a line stands, the line shown as
// LinesToMemo shows it.
qsizetype ColumnOf(std::string_view line, std::size_t byte, Encoding enc) {
  QString shown;
  AppendDecoded(shown, line.substr(0, std::min(byte, line.size())), enc);
  return shown.size();
}

// The same for an edited line: `text` as the memo holds it, `byte` counted
// in its bytes as EncodeText gives them (a character the encoding cannot
// hold counts none).
qsizetype ColumnOfEdited(const QString& text, std::size_t byte, Encoding enc) {
  qsizetype column = 0;
  std::size_t bytes = 0;
  // Stretches that end before it whole (ended where the loop below would
  // step too), then character by character.
  constexpr qsizetype kStretch = 4096;
  while (text.size() - column > kStretch) {
    qsizetype end = column + kStretch;
    while (end > column && text[end - 1].isHighSurrogate()) --end;
    const std::size_t n = EncodeText(QStringView(text).mid(column, end - column), enc).bytes.size();
    if (end == column || bytes + n >= byte) break;
    bytes += n;
    column = end;
  }
  while (column < text.size() && bytes < byte) {
    const qsizetype width = text[column].isHighSurrogate() && column + 1 < text.size() ? 2 : 1;
    bytes += EncodeText(QStringView(text).mid(column, width), enc).bytes.size();
    column += width;
  }
  return column;
}

}  // namespace

TextViewer::TextViewer(QWidget* parent, Encoding encoding) : QDialog(parent), encoding_(encoding) {
  buildControls();
}

TextViewer::~TextViewer() = default;

void TextViewer::buildControls() {
  setObjectName(QStringLiteral("textViewer"));
  setWindowTitle(tr("Просмотр текста"));
  // A title bar without a close box: the viewer is left through its buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // Resizable, unlike the fixed frame of old, so that large pages can be read.
  resize(634, 485);

  textFrame_ = MakeFrame(this, "textFrame");
  textEdit_ = Named(new LineMemo(textFrame_), "textEdit");
  buttonFrame_ = MakeFrame(this, "buttonFrame");
  closeButton_ = MakeButton(buttonFrame_, "closeButton", tr("Закрыть"));
  acceptButton_ = MakeButton(buttonFrame_, "acceptButton", tr("Сохранить изменения"));
  wrapCheck_ = Named(new QCheckBox(tr("Включить обрыв текста"), buttonFrame_), "wrapCheck");
  statusLabel_ = Named(new QLabel(buttonFrame_), "statusLabel");
  statusLabel_->setTextFormat(Qt::PlainText);
  // What a search found must not make the viewer wider: the line takes the
  // room there is.
  statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  statusLabel_->setMinimumWidth(200);
  findEdit_ = Named(new QLineEdit(buttonFrame_), "findEdit");
  findEdit_->setPlaceholderText(tr("Найти в тексте (Ctrl+F)"));
  findEdit_->setClearButtonEnabled(true);
  findEdit_->setToolTip(
      tr("Поиск в тексте, как он показан, без учёта регистра: Enter или F3 — следующее, "
         "Shift+F3 — предыдущее; после последнего поиск идёт с начала. Если окно открыто "
         "на теге из списка, F3 ищет этот тег, пока здесь не введён другой текст"));
  findEdit_->setMinimumWidth(160);

  textEdit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // A page's lines can be megabytes long: text that needs no shaping (most
  // of a page) is laid out without it, which halves the time to show it.
  QFont font = textEdit_->font();
  font.setStyleStrategy(QFont::PreferNoShaping);
  font.setKerning(false);
  textEdit_->setFont(font);
  textEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  textEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  textEdit_->setTabChangesFocus(true);

  auto* textBox = new QVBoxLayout(textFrame_);
  textBox->setContentsMargins(6, 6, 6, 6);
  textBox->addWidget(textEdit_);

  auto* buttonRow = new QHBoxLayout(buttonFrame_);
  buttonRow->setContentsMargins(6, 6, 6, 6);
  buttonRow->addWidget(wrapCheck_);
  buttonRow->addWidget(findEdit_);
  buttonRow->addWidget(statusLabel_, 1);
  buttonRow->addWidget(acceptButton_);
  buttonRow->addWidget(closeButton_);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);
  root->setSpacing(5);
  root->addWidget(textFrame_, 1);
  root->addWidget(buttonFrame_);

  setTabOrder(closeButton_, textEdit_);
  setTabOrder(textEdit_, acceptButton_);
  setTabOrder(acceptButton_, wrapCheck_);
  setTabOrder(wrapCheck_, findEdit_);
  textEdit_->setFocus();

  loader_ = new QTimer(this);
  loader_->setInterval(0);
  connect(loader_, &QTimer::timeout, this, Guarded([this] { loadMore(); }));

  connect(closeButton_, &QPushButton::clicked, this, [this] { close(); });
  connect(acceptButton_, &QPushButton::clicked, this, Guarded([this] { accept(); }));
  auto* next = new QShortcut(QKeySequence(Qt::Key_F3), this);
  connect(next, &QShortcut::activated, this, Guarded([this] { findNext(); }));
  auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
  connect(previous, &QShortcut::activated, this, Guarded([this] { findPrevious(); }));
  auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
  connect(find, &QShortcut::activated, this, [this] {
    findEdit_->setFocus(Qt::ShortcutFocusReason);
    findEdit_->selectAll();
  });
  // Text typed into the find box is what F3 looks for from then on.
  connect(findEdit_, &QLineEdit::textEdited, this, [this] { findingTag_ = false; });
  connect(findEdit_, &QLineEdit::returnPressed, this, Guarded([this] { findNext(); }));
  // Wrapping is for reading only: the lines taken back are always the
  // logical ones.
  connect(wrapCheck_, &QCheckBox::toggled, this, [this](bool on) {
    textEdit_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  });
}

void TextViewer::say(const QString& text, const QString& more) {
  statusLabel_->setText(text);
  // The line may be cut short in a narrow viewer.
  statusLabel_->setToolTip(more.isEmpty() ? text : more);
}

// The next lines to show, up to a long one.
QString TextViewer::nextPiece(std::size_t maxBytes) {
  const tarmelin::Document& doc = *source_;
  const std::size_t first = next_;
  std::size_t bytes = 0;
  while (next_ < doc.size() && !IsLong(doc[next_]) &&
         (next_ == first || bytes + doc[next_].size() <= maxBytes))
    bytes += doc[next_++].size() + 1;
  return LinesToMemo(doc, first, next_, encoding_);
}

// Shows the next line, a long one, at the end of the memo.
void TextViewer::appendLongLine() {
  QString shown = DecodeBytes((*source_)[next_++], encoding_);
  shown.append(QChar(u'\n'));
  QTextCursor end(textEdit_->document());
  end.movePosition(QTextCursor::End);
  textEdit_->insertLines(end, shown);
}

void TextViewer::loadLines(const tarmelin::Document& doc) {
  loader_->stop();
  taken_.reset();
  accepted_ = false;
  source_ = &doc;
  lines_ = &doc;
  next_ = 0;
  QTextDocument* text = textEdit_->document();
  // Styled first, so the text is laid out once and not again when the
  // viewer is shown.
  ensurePolished();
  textEdit_->ensurePolished();
  text->setUndoRedoEnabled(false);
  if (doc.empty() || !IsLong(doc.front())) {
    textEdit_->setLines(nextPiece(kFirstPieceBytes));
  } else {
    textEdit_->setLines(QString());
    appendLongLine();
    textEdit_->moveCursor(QTextCursor::Start);
  }
  // Unmodified, the memo holds the document's lines: a search may read them.
  text->setModified(false);
  if (next_ < doc.size()) {
    // Typing while the rest is appended would mix the two.
    textEdit_->setReadOnly(true);
    loader_->start();
  } else {
    source_ = nullptr;
    text->setUndoRedoEnabled(true);
  }
}

void TextViewer::loadMore() {
  if (source_ == nullptr) return;
  if (IsLong((*source_)[next_])) {
    appendLongLine();
  } else {
    QTextCursor end(textEdit_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(nextPiece(kPieceBytes));
  }
  textEdit_->document()->setModified(false);
  if (next_ < source_->size()) return;
  loader_->stop();
  source_ = nullptr;
  textEdit_->setReadOnly(false);
  textEdit_->document()->setUndoRedoEnabled(true);
}

void TextViewer::finishLoading() {
  while (source_ != nullptr) loadMore();
}

bool TextViewer::checkEncodable() {
  finishLoading();
  const std::vector<char32_t> refused = MemoUnencodable(textEdit_->rawLines(), encoding_);
  if (refused.empty()) return true;
  MessageService::Show(this, MessageService::Kind::Error, RefusalMessage(refused, encoding_),
                       QMessageBox::Ok);
  return false;
}

// ---------------------------------------------------------------------------
// Finding a tag: the bytes of the lines are searched with a-z in either case,
// as the cleaning commands match; the place found is shown in the memo.

bool TextViewer::unedited() const {
  return lines_ != nullptr && !textEdit_->document()->isModified();
}

std::optional<TextViewer::Place> TextViewer::search(Place from) {
  if (unedited()) {
    for (std::size_t k = from.line; k < lines_->size(); ++k) {
      const std::size_t at =
          tarmelin::FindFolded((*lines_)[k], tag_, k == from.line ? from.byte : 0);
      if (at != std::string_view::npos) return Place{k, at};
    }
    return std::nullopt;
  }
  QTextBlock block = textEdit_->lineStart(from.line);
  for (std::size_t k = from.line; block.isValid(); ++k) {
    const std::string bytes = EncodeText(LineMemo::TakeLine(block), encoding_).bytes;
    const std::size_t at = tarmelin::FindFolded(bytes, tag_, k == from.line ? from.byte : 0);
    if (at != std::string_view::npos) return Place{k, at};
  }
  return std::nullopt;
}

TextViewer::Place TextViewer::placeOf(int position) const {
  const QTextBlock block = textEdit_->document()->findBlock(position);
  const QTextBlock start = LineMemo::LineStartOf(block);
  QString before;
  for (QTextBlock b = start; b != block; b = b.next()) before += b.text();
  before += block.text().left(position - block.position());
  return {textEdit_->lineNumber(start), EncodeText(before, encoding_).bytes.size()};
}

void TextViewer::select(Place at) {
  // A large page may not be shown that far yet.
  while (source_ != nullptr && next_ <= at.line) loadMore();
  const QTextBlock start = textEdit_->lineStart(at.line);
  qsizetype from = 0;
  qsizetype to = 0;
  if (unedited()) {
    const std::string_view line = (*lines_)[at.line];
    from = ColumnOf(line, at.byte, encoding_);
    to = ColumnOf(line, at.byte + tag_.size(), encoding_);
  } else {
    QTextBlock block = start;
    const QString text = LineMemo::TakeLine(block);
    from = ColumnOfEdited(text, at.byte, encoding_);
    to = ColumnOfEdited(text, at.byte + tag_.size(), encoding_);
  }
  // Found text that starts at a join is selected from the start of the
  // segment after it, text that ends at one up to the end of the segment
  // before it.
  QTextCursor cursor(textEdit_->document());
  cursor.setPosition(LineMemo::PositionInLine(start, from, true));
  cursor.setPosition(LineMemo::PositionInLine(start, to, false), QTextCursor::KeepAnchor);
  textEdit_->setTextCursor(cursor);
  textEdit_->ensureCursorVisible();
}

bool TextViewer::findTag(std::string upperTag) {
  tag_ = std::move(upperTag);
  findingTag_ = true;
  findEdit_->setText(DecodeBytes(tag_, encoding_));
  const std::optional<Place> first = search({});
  if (!first) {
    say(tr("«%1» в тексте не найден").arg(DecodeBytes(tag_, encoding_)));
    return false;
  }
  select(*first);
  say(tr("«%1»: строка %2").arg(DecodeBytes(tag_, encoding_)).arg(first->line + 1));
  return true;
}

bool TextViewer::findNext() {
  if (!findingTag_) return findText(false);
  if (tag_.empty()) return false;
  const QTextCursor cursor = textEdit_->textCursor();
  const Place current = placeOf(cursor.selectionStart());
  const QString shown = DecodeBytes(tag_, encoding_);
  std::optional<Place> next = search(placeOf(cursor.selectionEnd()));
  if (next) {
    select(*next);
    say(tr("«%1»: строка %2").arg(shown).arg(next->line + 1));
    return true;
  }
  // Past the last one: from the top again.
  next = search({});
  if (!next) {
    say(tr("«%1» в тексте не найден").arg(shown));
    return false;
  }
  select(*next);
  if (next->line == current.line && next->byte == current.byte)
    say(tr("Других вхождений «%1» нет").arg(shown));
  else
    say(tr("Дальше «%1» нет, поиск продолжен с начала текста").arg(shown));
  return true;
}

bool TextViewer::findPrevious() { return findText(true); }

bool TextViewer::findText(bool backward) {
  const QString text = findEdit_->text();
  if (text.isEmpty()) {
    say(tr("Введите текст для поиска (Ctrl+F)"));
    return false;
  }
  // The whole text is searched, also the part a large page has not shown
  // yet.
  finishLoading();
  QTextDocument* doc = textEdit_->document();
  const QTextDocument::FindFlags flags =
      backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  QTextCursor found = doc->find(text, textEdit_->textCursor(), flags);
  bool wrapped = false;
  if (found.isNull()) {
    // Past the last one (or before the first): from the other end again.
    QTextCursor from(doc);
    from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    found = doc->find(text, from, flags);
    wrapped = true;
  }
  if (found.isNull()) {
    say(tr("«%1» в тексте не найдено").arg(text));
    return false;
  }
  const bool same = found.selectionStart() == textEdit_->textCursor().selectionStart() &&
                    found.selectionEnd() == textEdit_->textCursor().selectionEnd();
  textEdit_->setTextCursor(found);
  textEdit_->ensureCursorVisible();
  const std::size_t line =
      textEdit_->lineNumber(LineMemo::LineStartOf(doc->findBlock(found.selectionStart()))) + 1;
  if (same)
    say(tr("«%1»: строка %2 (единственное)").arg(text, QString::number(line)));
  else if (wrapped)
    say(backward ? tr("«%1»: строка %2 (снова с конца)").arg(text, QString::number(line))
                 : tr("«%1»: строка %2 (снова с начала)").arg(text, QString::number(line)));
  else
    say(tr("«%1»: строка %2").arg(text, QString::number(line)));
  return true;
}

// ---------------------------------------------------------------------------
// Accepting and closing

void TextViewer::accept() {
  wrapCheck_->setChecked(false);
  textEdit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Text the page cannot hold is never taken, nor silently replaced.
  if (!checkEncodable()) return;
  accepted_ = true;
  // The text goes to the document when the viewer closes; say so now.
  say(tr("Изменения приняты"),
      tr("Изменения приняты: они перейдут в документ, когда окно закроется"));
}

bool TextViewer::hasEditsNotTaken() const {
  return !accepted_ && textEdit_->document()->isModified();
}

void TextViewer::closeEvent(QCloseEvent* event) {
  if (!accepted_) loader_->stop();
  if (hasEditsNotTaken()) {
    const QMessageBox::StandardButton answer = MessageService::Show(
        this, MessageService::Kind::Confirm, tr("Текст изменён. Принять изменения?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Cancel) {
      event->ignore();
      return;
    }
    if (answer == QMessageBox::Yes) {
      accept();
      if (!accepted_) {  // the text holds characters the page cannot keep
        event->ignore();
        return;
      }
    }
  }
  if (accepted_) {
    finishLoading();
    // The lines are taken as the viewer closes, edits made after
    // "Сохранить изменения" included; text the page's encoding cannot hold
    // keeps the viewer open, so that nothing is lost or changed unseen.
    MemoLines lines = MemoToDocument(textEdit_->rawLines(), encoding_);
    if (!lines.ok()) {
      event->ignore();
      MessageService::Show(this, MessageService::Kind::Error,
                           RefusalMessage(lines.refused, encoding_), QMessageBox::Ok);
      return;
    }
    taken_ = std::move(lines.lines);
  }
  event->accept();
  done(QDialog::Rejected);
}

void TextViewer::keyPressEvent(QKeyEvent* event) {
  // Esc leaves nothing: the viewer is left through its buttons.
  if (!HandleDialogKey(*this, *event, [] {})) QDialog::keyPressEvent(event);
}

std::optional<tarmelin::Document> TextViewer::acceptedLines() {
  if (!accepted_) return std::nullopt;
  if (taken_) {
    std::optional<tarmelin::Document> lines = std::move(taken_);
    taken_.reset();
    return lines;
  }
  finishLoading();
  MemoLines lines = MemoToDocument(textEdit_->rawLines(), encoding_);
  if (!lines.ok()) return std::nullopt;
  return std::move(lines.lines);
}

std::optional<tarmelin::Document> TextViewer::View(QWidget* parent, Encoding encoding,
                                                   const tarmelin::Document& doc,
                                                   std::string_view findTag) {
  // Freed as soon as the modal show returns, also when an error passes.
  auto viewer = std::make_unique<TextViewer>(parent, encoding);
  viewer->loadLines(doc);
  if (!findTag.empty()) viewer->findTag(std::string(findTag));
  viewer->exec();
  return viewer->acceptedLines();
}

}  // namespace tarmelin::ui
