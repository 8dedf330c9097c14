#include "ui/Unit2.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "ui/Application.h"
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
  buttonRow->addStretch(1);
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
  next_ = 0;
  QTextDocument* text = Memo1->document();
  text->setUndoRedoEnabled(false);
  Memo1->setPlainText(NextPiece(kFirstPieceBytes));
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
  switch (event->key()) {
    case Qt::Key_Escape:
      // No button of the viewer is its cancel button: Esc closes nothing.
      event->accept();
      return;
    case Qt::Key_Enter:
    case Qt::Key_Return:
      if (auto* button = qobject_cast<QPushButton*>(focusWidget())) button->click();
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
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
                                               const tarmelin::Document& doc) {
  // Freed as soon as the modal show returns, also when an error passes.
  auto viewer = std::make_unique<TForm2>(owner, main);
  FormScope<TForm2> shown(Form2, viewer.get());
  main.Accepted = 0;
  viewer->LoadLines(doc);
  viewer->exec();
  if (main.Accepted != 1) return std::nullopt;
  return viewer->TakeLines();
}

void RunTextView(TForm1& form) {
  std::optional<tarmelin::Document> lines = ShowTextView(&form, form, form.DocLines);
  if (!lines) return;
  form.DocLines = std::move(*lines);
  form.RebuildInventory();
  // The page has changed: it can be saved now.
  form.Button3->setEnabled(true);
}

}  // namespace tarmelin::ui
