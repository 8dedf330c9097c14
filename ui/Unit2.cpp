#include "ui/Unit2.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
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

#include "core/text.h"
#include "ui/Application.h"
#include "ui/DialogKeys.h"
#include "ui/FormScope.h"
#include "ui/MemoCodec.h"
#include "ui/MessageService.h"
#include "ui/Unit1.h"

namespace tarmelin::ui {

TForm2* Form2 = nullptr;

namespace {

// Every way of closing a modal window ends its show with this result; no
// caller looks at it, acceptance is told by Accepted alone.
constexpr int kClosedResult = 2;

// The text document takes some microseconds per line; a large page is
// shown piece by piece so that the viewer opens at once and stays usable.
constexpr std::size_t kFirstPieceBytes = 1 << 20;
constexpr std::size_t kPieceBytes = 256 << 10;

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
  while (column < text.size() && bytes < byte) {
    const qsizetype width = text[column].isHighSurrogate() && column + 1 < text.size() ? 2 : 1;
    bytes += EncodeText(QStringView(text).mid(column, width), enc).bytes.size();
    column += width;
  }
  return column;
}

QFrame* Bevel(QWidget* parent, const char* name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QString::fromLatin1(name));
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Raised);
  return frame;
}

}  // namespace

TForm2::TForm2(QWidget* owner, TForm1& main)
    : QDialog(owner), main_(main), encoding_(main.DisplayEncoding()) {
  BuildControls();
}

TForm2::~TForm2() = default;

void TForm2::BuildControls() {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Просмотр текста"));
  // A title bar without a close box: the viewer is left through its buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // Resizable, unlike the fixed frame of old, so that large pages can be read.
  resize(634, 485);

  Bevel1 = Bevel(this, "Bevel1");
  Memo1 = new QPlainTextEdit(Bevel1);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Bevel2 = Bevel(this, "Bevel2");
  Button1 = new QPushButton(QStringLiteral("Закрыть"), Bevel2);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Сохранить изменения"), Bevel2);
  Button2->setObjectName(QStringLiteral("Button2"));
  CheckBox1 = new QCheckBox(QStringLiteral("Включить обрыв текста"), Bevel2);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  StatusLabel = new QLabel(Bevel2);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  StatusLabel->setTextFormat(Qt::PlainText);

  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setTabChangesFocus(true);

  // Enter presses a button only when that button has the focus.
  for (QPushButton* b : {Button1, Button2}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  auto* memoBox = new QVBoxLayout(Bevel1);
  memoBox->setContentsMargins(6, 6, 6, 6);
  memoBox->addWidget(Memo1);

  auto* buttonRow = new QHBoxLayout(Bevel2);
  buttonRow->setContentsMargins(6, 6, 6, 6);
  buttonRow->addWidget(CheckBox1);
  buttonRow->addWidget(StatusLabel, 1);
  buttonRow->addWidget(Button2);
  buttonRow->addWidget(Button1);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);
  root->setSpacing(5);
  root->addWidget(Bevel1, 1);
  root->addWidget(Bevel2);

  setTabOrder(Button1, Memo1);
  setTabOrder(Memo1, Button2);
  setTabOrder(Button2, CheckBox1);
  Memo1->setFocus();

  loader_ = new QTimer(this);
  loader_->setInterval(0);
  connect(loader_, &QTimer::timeout, this, Guarded([this] { LoadMore(); }));

  connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
  connect(Button2, &QPushButton::clicked, this, Guarded([this] { Button2Click(); }));
  auto* findNext = new QShortcut(QKeySequence(Qt::Key_F3), this);
  connect(findNext, &QShortcut::activated, this, Guarded([this] { FindNext(); }));
  // Wrapping is for reading only: the lines taken back are always the
  // logical ones.
  connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
    Memo1->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  });
}

QString TForm2::NextPiece(std::size_t maxBytes) {
  const tarmelin::Document& doc = *source_;
  const std::size_t first = next_;
  std::size_t bytes = 0;
  while (next_ < doc.size() && (next_ == first || bytes + doc[next_].size() <= maxBytes))
    bytes += doc[next_++].size() + 1;
  return LinesToMemo(doc, first, next_, encoding_);
}

void TForm2::LoadLines(const tarmelin::Document& doc) {
  loader_->stop();
  taken_.reset();
  source_ = &doc;
  lines_ = &doc;
  next_ = 0;
  QTextDocument* text = Memo1->document();
  text->setUndoRedoEnabled(false);
  Memo1->setPlainText(NextPiece(kFirstPieceBytes));
  // Unmodified, the memo holds the document's lines: a search may read them.
  text->setModified(false);
  if (next_ < doc.size()) {
    // Typing while the rest is appended would mix the two.
    Memo1->setReadOnly(true);
    loader_->start();
  } else {
    source_ = nullptr;
    text->setUndoRedoEnabled(true);
  }
}

void TForm2::LoadMore() {
  if (source_ == nullptr) return;
  QTextCursor end(Memo1->document());
  end.movePosition(QTextCursor::End);
  end.insertText(NextPiece(kPieceBytes));
  Memo1->document()->setModified(false);
  if (next_ < source_->size()) return;
  loader_->stop();
  source_ = nullptr;
  Memo1->setReadOnly(false);
  Memo1->document()->setUndoRedoEnabled(true);
}

void TForm2::FinishLoading() {
  while (source_ != nullptr) LoadMore();
}

bool TForm2::CheckEncodable() {
  FinishLoading();
  const std::vector<char32_t> refused = MemoUnencodable(Memo1->document()->toRawText(), encoding_);
  if (refused.empty()) return true;
  MessageService::Show(this, MessageService::Kind::Error, RefusalMessage(refused, encoding_),
                       QMessageBox::Ok);
  return false;
}

// ---------------------------------------------------------------------------
// Finding a tag: the bytes of the lines are searched with a-z in either case,
// as the cleaning commands match; the place found is shown in the memo.

std::size_t TForm2::LineCount() const {
  if (lines_ != nullptr && !Memo1->document()->isModified()) return lines_->size();
  return static_cast<std::size_t>(Memo1->document()->blockCount());
}

std::string_view TForm2::LineBytes(std::size_t k, std::string& scratch) const {
  if (lines_ != nullptr && !Memo1->document()->isModified()) return (*lines_)[k];
  scratch =
      EncodeText(Memo1->document()->findBlockByNumber(static_cast<int>(k)).text(), encoding_).bytes;
  return scratch;
}

std::optional<TForm2::Place> TForm2::Search(Place from) {
  std::string scratch;
  const std::size_t n = LineCount();
  for (std::size_t k = from.line; k < n; ++k) {
    const std::size_t at =
        tarmelin::FindFolded(LineBytes(k, scratch), tag_, k == from.line ? from.byte : 0);
    if (at != std::string_view::npos) return Place{k, at};
  }
  return std::nullopt;
}

TForm2::Place TForm2::PlaceOf(int position) const {
  const QTextBlock block = Memo1->document()->findBlock(position);
  const QString before = block.text().left(position - block.position());
  return {static_cast<std::size_t>(block.blockNumber()),
          EncodeText(before, encoding_).bytes.size()};
}

void TForm2::Select(Place at) {
  // A large page may not be shown that far yet.
  while (source_ != nullptr && next_ <= at.line) LoadMore();
  const QTextBlock block = Memo1->document()->findBlockByNumber(static_cast<int>(at.line));
  qsizetype from = 0;
  qsizetype to = 0;
  if (lines_ != nullptr && !Memo1->document()->isModified()) {
    const std::string& line = (*lines_)[at.line];
    from = ColumnOf(line, at.byte, encoding_);
    to = ColumnOf(line, at.byte + tag_.size(), encoding_);
  } else {
    const QString text = block.text();
    from = ColumnOfEdited(text, at.byte, encoding_);
    to = ColumnOfEdited(text, at.byte + tag_.size(), encoding_);
  }
  QTextCursor cursor(Memo1->document());
  cursor.setPosition(block.position() + static_cast<int>(from));
  cursor.setPosition(block.position() + static_cast<int>(to), QTextCursor::KeepAnchor);
  Memo1->setTextCursor(cursor);
  Memo1->ensureCursorVisible();
}

bool TForm2::FindTag(std::string upperTag) {
  tag_ = std::move(upperTag);
  const std::optional<Place> first = Search({});
  if (!first) {
    StatusLabel->setText(
        QStringLiteral("«%1» в тексте не найден").arg(DecodeBytes(tag_, encoding_)));
    return false;
  }
  Select(*first);
  StatusLabel->clear();
  return true;
}

bool TForm2::FindNext() {
  if (tag_.empty()) return false;
  const QTextCursor cursor = Memo1->textCursor();
  const Place current = PlaceOf(cursor.selectionStart());
  const QString shown = DecodeBytes(tag_, encoding_);
  std::optional<Place> next = Search(PlaceOf(cursor.selectionEnd()));
  if (next) {
    Select(*next);
    StatusLabel->clear();
    return true;
  }
  // Past the last one: from the top again.
  next = Search({});
  if (!next) {
    StatusLabel->setText(QStringLiteral("«%1» в тексте не найден").arg(shown));
    return false;
  }
  Select(*next);
  if (next->line == current.line && next->byte == current.byte)
    StatusLabel->setText(QStringLiteral("Других вхождений «%1» нет").arg(shown));
  else
    StatusLabel->setText(
        QStringLiteral("Дальше «%1» нет, поиск продолжен с начала текста").arg(shown));
  return true;
}

// ---------------------------------------------------------------------------

void TForm2::Button1Click() { close(); }

void TForm2::Button2Click() {
  CheckBox1->setChecked(false);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Text the page cannot hold is never taken, nor silently replaced.
  if (!CheckEncodable()) return;
  main_.Accepted = 1;
}

void TForm2::closeEvent(QCloseEvent* event) {
  if (main_.Accepted != 1) loader_->stop();
  if (main_.Accepted == 1) {
    FinishLoading();
    // The lines are taken as the viewer closes, edits made after
    // "Сохранить изменения" included; text the page's encoding cannot hold
    // keeps the viewer open, so that nothing is lost or changed unseen.
    MemoLines lines = MemoToDocument(Memo1->document()->toRawText(), encoding_);
    if (!lines.ok()) {
      event->ignore();
      MessageService::Show(this, MessageService::Kind::Error,
                           RefusalMessage(lines.refused, encoding_), QMessageBox::Ok);
      return;
    }
    taken_ = std::move(lines.lines);
  }
  event->accept();
  done(kClosedResult);
}

void TForm2::keyPressEvent(QKeyEvent* event) {
  if (!HandleDialogKey(*this, *event)) QDialog::keyPressEvent(event);
}

std::optional<tarmelin::Document> TForm2::TakeLines() {
  if (taken_) {
    std::optional<tarmelin::Document> lines = std::move(taken_);
    taken_.reset();
    return lines;
  }
  FinishLoading();
  MemoLines lines = MemoToDocument(Memo1->document()->toRawText(), encoding_);
  if (!lines.ok()) return std::nullopt;
  return std::move(lines.lines);
}

std::optional<tarmelin::Document> ShowTextView(QWidget* owner, TForm1& main,
                                               const tarmelin::Document& doc,
                                               std::string_view findTag) {
  // Freed as soon as the modal show returns, also when an error passes.
  auto viewer = std::make_unique<TForm2>(owner, main);
  FormScope<TForm2> shown(Form2, viewer.get());
  main.Accepted = 0;
  viewer->LoadLines(doc);
  if (!findTag.empty()) viewer->FindTag(std::string(findTag));
  viewer->exec();
  if (main.Accepted != 1) return std::nullopt;
  return viewer->TakeLines();
}

void RunTextView(TForm1& form, std::string_view findTag) {
  std::optional<tarmelin::Document> lines = ShowTextView(&form, form, form.DocLines, findTag);
  if (!lines) return;
  form.DocLines = std::move(*lines);
  form.RebuildInventory();
  // The page has changed: it can be saved now.
  form.Button3->setEnabled(true);
}

}  // namespace tarmelin::ui
