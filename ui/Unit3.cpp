/*
 * Builds and runs a modal dialog that replaces tags or free text in a private copy of the page's
 * lines. The constructor creates the widgets, connects them and then copies the lines and tag list
 * of the main window, in that order. The radio buttons choose a mode, which decides the boxes that
 * are enabled and the tags that are listed; selecting a tag fills the boxes, and a replacement
 * pass reads them back as bytes and changes WorkLines in place. Accepted in the main window is the
 * shared flag: it is cleared before the dialog is shown, and the copy is moved back if it is 1
 * afterwards.
 */
#include "ui/Unit3.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "core/files.h"
#include "core/replace.h"
#include "core/tags.h"
#include "core/text.h"
#include "ui/Application.h"
#include "ui/DialogKeys.h"
#include "ui/FormScope.h"
#include "ui/MessageService.h"
#include "ui/ProgressGauge.h"
#include "ui/ShellService.h"
#include "ui/TagListModel.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Widgets.h"

namespace tarmelin::ui {

TForm3* Form3 = nullptr;

namespace {

// Every way of leaving the dialog ends its modal show with this result; the
// main window looks only at Accepted.
constexpr int kClosedResult = 2;

// The prompts shown in Label9. The text follows the mode and, for full tags, the stage: first the
// start tag, then the end tag, then done.
const QString kPromptTag = QStringLiteral("Выберите тег");
const QString kPromptFreeOnly = QStringLiteral("Возможна только произвольная замена");
const QString kPromptStart = QStringLiteral("Выберите начало тега");
const QString kPromptFree = QStringLiteral("Выберите тег из списка или введите с клавиатуры");
const QString kPromptEnd = QStringLiteral("Выберите окончание тега");
const QString kPromptDone = QStringLiteral("Выбраны все части тега");

QFrame* Bevel(QWidget* parent, const char* name) {
  auto* frame = Named(new QFrame(parent), name);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Raised);
  return frame;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* button = Named(new QPushButton(caption, parent), name);
  // Enter presses a button only when that button has the focus.
  button->setAutoDefault(false);
  return button;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* edit = Named(new QLineEdit(parent), name);
  // A tag may be longer than a line edit takes by default; never cut it.
  edit->setMaxLength(std::numeric_limits<int>::max());
  return edit;
}

}  // namespace

// The encoding is taken once here, so the list, the text put into the boxes and the bytes read
// from them agree for the dialog's whole life. FormCreate comes last because it selects a row and
// enables buttons that BuildControls must have made.
TForm3::TForm3(QWidget* owner, TForm1& main)
    : QDialog(owner), main_(main), encoding_(main.DisplayEncoding()) {
  BuildControls();
  ConnectHandlers();
  FormCreate();
}

TForm3::~TForm3() = default;

void TForm3::BuildControls() {
  setObjectName(QStringLiteral("Form3"));
  setWindowTitle(QStringLiteral("Замена тегов"));
  // A title bar without a close box: the dialog is left through its buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  resize(565, 489);

  Bevel1 = Bevel(this, "Bevel1");
  Bevel2 = Bevel(this, "Bevel2");
  Bevel3 = Bevel(this, "Bevel3");

  // The list, its gauge and the buttons beside it.
  ListBox = Named(new QListView(Bevel1), "ListBox");
  ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListBox->setUniformItemSizes(true);  // a million tags scroll at once
  // The model is built on items_ itself, so a change to items_ has to happen inside a
  // TagListModel::Refill; otherwise the view would go on showing rows that no longer match.
  model_ = new TagListModel(items_, this);
  model_->setEncoding(encoding_);
  ListBox->setModel(model_);
  Label9 = Named(new QLabel(kPromptTag, Bevel1), "Label9");
  Label9->setBuddy(ListBox);
  Gauge = Named(new QProgressBar(Bevel1), "Gauge");
  Gauge->setOrientation(Qt::Vertical);
  Gauge->setTextVisible(false);
  Gauge->setRange(0, 100);
  Gauge->setValue(0);
  Gauge->setFixedWidth(7);
  {
    QPalette navy = Gauge->palette();
    navy.setColor(QPalette::Highlight, QColor(0, 0, 128));
    Gauge->setPalette(navy);
    QSizePolicy keep = Gauge->sizePolicy();
    keep.setRetainSizeWhenHidden(true);  // the list does not jump when a pass starts
    Gauge->setSizePolicy(keep);
  }
  Gauge->hide();
  Button6 = Button(Bevel1, "Button6", QStringLiteral("Выбрать"));
  Button7 = Button(Bevel1, "Button7", QStringLiteral("Очистить"));
  Button5 = Button(Bevel1, "Button5", QStringLiteral("Просмотр результата"));
  Button4 = Button(Bevel1, "Button4", QStringLiteral("Просмотр текста"));

  // The modes and their edit boxes.
  RadioButton1 =
      Named(new QRadioButton(QStringLiteral("Замена элемента тега"), Bevel2), "RadioButton1");
  RadioButton2 =
      Named(new QRadioButton(QStringLiteral("Замена полного тега"), Bevel2), "RadioButton2");
  RadioButton3 =
      Named(new QRadioButton(QStringLiteral("Произвольная замена"), Bevel2), "RadioButton3");
  modes_ = new QButtonGroup(this);
  modes_->setExclusive(true);
  modes_->addButton(RadioButton1);
  modes_->addButton(RadioButton2);
  modes_->addButton(RadioButton3);
  // Checked before ConnectHandlers runs, so this first check triggers no mode handler. The
  // starting state of the boxes and the list is therefore set by hand, here and in FormCreate.
  RadioButton1->setChecked(true);

  GroupBox1 = Named(new QGroupBox(QStringLiteral("Замена элемента тега"), Bevel2), "GroupBox1");
  SearchEdit = Edit(GroupBox1, "SearchEdit");
  ReplaceEdit = Edit(GroupBox1, "ReplaceEdit");
  Label1 = Named(new QLabel(QStringLiteral("Найти"), GroupBox1), "Label1");
  Label2 = Named(new QLabel(QStringLiteral("Заменить"), GroupBox1), "Label2");
  Label1->setBuddy(SearchEdit);
  Label2->setBuddy(ReplaceEdit);

  GroupBox2 = Named(new QGroupBox(QStringLiteral("Замена элемента тега"), Bevel2), "GroupBox2");
  Edit1 = Edit(GroupBox2, "Edit1");
  Edit2 = Edit(GroupBox2, "Edit2");
  Edit3 = Edit(GroupBox2, "Edit3");
  Edit4 = Edit(GroupBox2, "Edit4");
  // The start tag to find is taken from the list; its replacement in Edit3 can be typed.
  Edit1->setReadOnly(true);
  // Matches the element mode that is checked at the start; SetUpMode enables these four when
  // full-tag replacement is chosen.
  for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4}) e->setEnabled(false);
  Label3 = Named(new QLabel(QStringLiteral("Найти"), GroupBox2), "Label3");
  Label4 = Named(new QLabel(QStringLiteral("Заменить"), GroupBox2), "Label4");
  Label5 = Named(new QLabel(QStringLiteral("Начало тега"), GroupBox2), "Label5");
  Label6 = Named(new QLabel(QStringLiteral("Окончание тега"), GroupBox2), "Label6");
  Label7 = Named(new QLabel(QStringLiteral("Начало тега"), GroupBox2), "Label7");
  Label8 = Named(new QLabel(QStringLiteral("Окончание тега"), GroupBox2), "Label8");
  Label3->setBuddy(Edit1);
  Label4->setBuddy(Edit2);

  // The bottom row.
  Button3 = Button(Bevel3, "Button3", QStringLiteral("Произвести замену"));
  Button1 = Button(Bevel3, "Button1", QStringLiteral("Сохранить изменения и выйти"));
  Button2 = Button(Bevel3, "Button2", QStringLiteral("Выход без сохранения изменений"));

  // These stay off until FormCreate has seen how many tags and lines there are.
  Button6->setEnabled(false);
  Button7->setEnabled(false);
  Button4->setEnabled(false);

  // Layouts: the dialog can be made larger for long tags and big lists.
  auto* listColumn = new QVBoxLayout;
  listColumn->addWidget(Label9);
  listColumn->addWidget(ListBox, 1);
  auto* listButtons = new QVBoxLayout;
  listButtons->addWidget(Button6);
  listButtons->addWidget(Button7);
  listButtons->addStretch(1);
  listButtons->addWidget(Button5);
  listButtons->addWidget(Button4);
  auto* top = new QHBoxLayout(Bevel1);
  top->setContentsMargins(6, 6, 6, 6);
  top->addLayout(listColumn, 1);
  top->addWidget(Gauge);
  top->addLayout(listButtons);

  auto* search = new QGridLayout(GroupBox1);
  search->addWidget(Label1, 0, 0);
  search->addWidget(SearchEdit, 0, 1);
  search->addWidget(Label2, 1, 0);
  search->addWidget(ReplaceEdit, 1, 1);

  auto* full = new QGridLayout(GroupBox2);
  auto* findRow = new QHBoxLayout;
  findRow->addWidget(Label3);
  findRow->addStretch(1);
  findRow->addWidget(Label5);
  auto* replaceRow = new QHBoxLayout;
  replaceRow->addWidget(Label4);
  replaceRow->addStretch(1);
  replaceRow->addWidget(Label7);
  full->addLayout(findRow, 0, 0);
  full->addWidget(Label6, 0, 1, Qt::AlignRight);
  full->addWidget(Edit1, 1, 0);
  full->addWidget(Edit2, 1, 1);
  full->addLayout(replaceRow, 2, 0);
  full->addWidget(Label8, 2, 1, Qt::AlignRight);
  full->addWidget(Edit3, 3, 0);
  full->addWidget(Edit4, 3, 1);
  // Start tags can carry attributes and grow long, so their column gets four parts of the stretch
  // against one for the end tags.
  full->setColumnStretch(0, 4);
  full->setColumnStretch(1, 1);

  auto* modeRow = new QHBoxLayout;
  modeRow->addWidget(RadioButton1);
  modeRow->addStretch(1);
  modeRow->addWidget(RadioButton3);
  auto* middle = new QVBoxLayout(Bevel2);
  middle->setContentsMargins(6, 6, 6, 6);
  middle->addLayout(modeRow);
  middle->addWidget(GroupBox1);
  middle->addWidget(RadioButton2);
  middle->addWidget(GroupBox2);

  auto* bottom = new QHBoxLayout(Bevel3);
  bottom->setContentsMargins(6, 6, 6, 6);
  bottom->addWidget(Button3);
  bottom->addStretch(1);
  bottom->addWidget(Button1);
  bottom->addWidget(Button2);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);
  root->setSpacing(5);
  // The stretch of 1 sends extra height to the list; the other two panels have none.
  root->addWidget(Bevel1, 1);
  root->addWidget(Bevel2);
  root->addWidget(Bevel3);

  QWidget* order[] = {ListBox,      Button1,      Button2, Button3,      SearchEdit, ReplaceEdit,
                      RadioButton1, RadioButton2, Edit1,   Edit2,        Edit3,      Edit4,
                      Button6,      Button7,      Button4, RadioButton3, Button5};
  // Chains neighbours in pairs, so the 17 widgets need 16 calls; the bound i + 1 keeps order[i +
  // 1] inside the array.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  ListBox->setFocus();
}

void TForm3::ConnectHandlers() {
  // Changing the mode emits toggled twice, once for the button going off and once for the one
  // going on; the test of `on` lets just the second run a handler. Using toggled rather than
  // clicked also covers setChecked from code, which Button7Click relies on.
  auto onMode = [this](QRadioButton* radio, void (TForm3::*handler)()) {
    connect(radio, &QRadioButton::toggled, this, [this, handler](bool on) {
      if (on) RunGuarded([this, handler] { (this->*handler)(); }, this);
    });
  };
  onMode(RadioButton1, &TForm3::RadioButton1Click);
  onMode(RadioButton2, &TForm3::RadioButton2Click);
  onMode(RadioButton3, &TForm3::RadioButton3Click);

  connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
  // "Выход без сохранения изменений" has no handler of its own: it ends the
  // modal show and leaves Accepted as it is.
  connect(Button2, &QPushButton::clicked, this, [this] { done(kClosedResult); });
  connect(Button3, &QPushButton::clicked, this, Guarded([this] { Button3Click(); }));
  connect(Button4, &QPushButton::clicked, this, Guarded([this] { Button4Click(); }));
  connect(Button5, &QPushButton::clicked, this, Guarded([this] { Button5Click(); }));
  connect(Button6, &QPushButton::clicked, this, Guarded([this] { Button6Click(); }));
  connect(Button7, &QPushButton::clicked, this, Guarded([this] { Button7Click(); }));

  SearchEdit->installEventFilter(this);
  Edit1->installEventFilter(this);
  Edit2->installEventFilter(this);
  // Mouse events of an item view arrive at its viewport, not at the view, so the filter for double
  // clicks has to sit there.
  ListBox->viewport()->installEventFilter(this);
}

// Turns focus and double-click events into handler calls. Focus events still go on to the base
// class after the handler has moved the focus, while a double click on the list is consumed by
// returning true.
bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == SearchEdit) RunGuarded([this] { SearchEditEnter(); }, this);
    if (watched == Edit1) RunGuarded([this] { Edit1Enter(); }, this);
    if (watched == Edit2) RunGuarded([this] { Edit2Enter(); }, this);
  } else if (event->type() == QEvent::MouseButtonDblClick && watched == ListBox->viewport()) {
    RunGuarded([this] { ListBoxDblClick(); }, this);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TForm3::closeEvent(QCloseEvent* event) {
  // Closing the window is leaving it: Accepted stays as it is.
  event->accept();
  done(kClosedResult);
}

void TForm3::keyPressEvent(QKeyEvent* event) {
  // HandleDialogKey gets the key first; QDialog's own handling sees it when that returns false.
  if (!HandleDialogKey(*this, *event)) QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// The list

void TForm3::FillFromMain(Items which) {
  // Lives to the end of the function, so the clearing and all additions belong to a single refill
  // instead of one per tag.
  TagListModel::Refill reset(*model_);
  items_.Clear();
  const tarmelin::TagInventory& source = main_.Inventory();
  const std::size_t n = source.Count();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view item = source.At(i);
    const bool closing = tarmelin::IsClosingTag(item);
    // Items::All takes everything. Otherwise the two sides must agree: for Opening the left side
    // is false, so an item with closing == false is added and one with closing == true is skipped.
    // Opening thus means "not a closing tag".
    if (which == Items::All || (which == Items::Closing) == closing) items_.AddItem(item);
  }
}

// Writes `item` only on success, so a caller's string keeps its value when nothing is selected.
// The row is checked against items_ before it is used as an index.
bool TForm3::SelectedItem(std::string& item) const {
  const QModelIndexList selected = ListBox->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return false;
  const int row = selected.front().row();
  if (row < 0 || static_cast<std::size_t>(row) >= items_.Count()) return false;
  item = items_.At(static_cast<std::size_t>(row));
  return true;
}

void TForm3::SelectRow(int row) {
  const QModelIndex index = model_->index(row);
  // ClearAndSelect moves the current item and the selection together; SelectedItem reads the
  // selection, so moving the current index alone would not be enough.
  ListBox->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  ListBox->scrollTo(index);
}

std::vector<std::string> TForm3::ListItems() const { return items_.Items(); }

void TForm3::ScanLine(std::string_view line) {
  tarmelin::ForEachTag(line, [this](std::string_view tag) { AddTag(tag); });
}

void TForm3::AddTag(std::string_view tag) {
  // Upper-casing comes before both checks, so <b> and <B> end up as one entry.
  std::string upper = tarmelin::UpperCase(tag);
  // A match anywhere in the tag is enough to leave it out, not just equality with the whole tag.
  for (const std::string& entry : main_.ProtectedTags)
    if (tarmelin::Pos(entry, upper) > 0) return;
  if (items_.Contains(upper)) return;
  // During a scan of the whole text the caller already holds a Refill open, so the item is added
  // directly; a lone call has to open its own.
  if (refilling_) {
    items_.AddItem(upper);
  } else {
    TagListModel::Refill reset(*model_);
    items_.AddItem(upper);
  }
}

// ---------------------------------------------------------------------------
// The edit boxes hold text; the passes work on bytes.

bool TForm3::EditBytes(const QLineEdit* edit, std::string& bytes) {
  // On refusal `bytes` is left untouched and the user has already been told, so callers just
  // return without a second message.
  Encoded encoded = EncodeText(edit->text(), encoding_);
  if (!encoded.ok()) {
    MessageService::Show(this, MessageService::Kind::Error,
                         RefusalMessage(encoded.refused, encoding_), QMessageBox::Ok);
    return false;
  }
  bytes = std::move(encoded.bytes);
  return true;
}

void TForm3::SetEditBytes(QLineEdit* edit, std::string_view bytes) {
  edit->setText(DecodeBytes(bytes, encoding_));
}

void TForm3::ClearEdits() {
  for (QLineEdit* e : {SearchEdit, ReplaceEdit, Edit1, Edit2, Edit3, Edit4}) e->clear();
}

// ---------------------------------------------------------------------------
// Handlers

void TForm3::FormCreate() {
  // A real copy: replacements change WorkLines, and DocLines stays as it was until
  // RunReplacementDialog takes the result over.
  WorkLines = main_.DocLines;
  FillFromMain(Items::All);
  // Choosing from the list needs at least two tags. With one tag and five lines, for example,
  // Select and Clear stay disabled, the text view is enabled because there are two lines or more,
  // and the prompt offers free replacement.
  if (items_.Count() >= 2) {
    SelectRow(0);
    Button6->setEnabled(true);
    Button7->setEnabled(true);
    Button4->setEnabled(true);
  } else {
    Button4->setEnabled(WorkLines.size() >= 2);
    Label9->setText(kPromptFreeOnly);
  }
}

void TForm3::SetUpMode(bool searchBoxes, Items fill, const QString& prompt) {
  // Emptying Edit1 also returns the full-tag selection to its first stage, since Button6Click
  // reads the stage from that box.
  ClearEdits();
  GroupBox1->setEnabled(searchBoxes);
  SearchEdit->setEnabled(searchBoxes);
  ReplaceEdit->setEnabled(searchBoxes);
  for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4}) e->setEnabled(!searchBoxes);
  FillFromMain(fill);
  Label9->setText(prompt);
}

void TForm3::RadioButton1Click() {
  if (RadioButton1->isChecked()) SetUpMode(true, Items::All, kPromptTag);
}

void TForm3::RadioButton2Click() {
  if (RadioButton2->isChecked()) SetUpMode(false, Items::Opening, kPromptStart);
}

void TForm3::RadioButton3Click() {
  if (RadioButton3->isChecked()) SetUpMode(true, Items::All, kPromptFree);
}

void TForm3::SearchEditEnter() {
  // In element replacement the search text comes from the list only.
  if (RadioButton1->isChecked()) ReplaceEdit->setFocus();
}

// Entering a "find" box passes the focus to its replacement, Edit1 to Edit3 and Edit2 to Edit4,
// because the text to find is chosen from the list.
void TForm3::Edit1Enter() { Edit3->setFocus(); }

void TForm3::Edit2Enter() { Edit4->setFocus(); }

// Copies the selected tag into the boxes of the current mode. Find and replacement receive the
// same text, so the user edits just the part that should differ. The modes exclude each other, so
// one of the three blocks applies.
void TForm3::Button6Click() {
  std::string item;
  if (RadioButton1->isChecked()) {
    if (items_.Count() >= 2 && SelectedItem(item)) {
      SetEditBytes(SearchEdit, item);
      SetEditBytes(ReplaceEdit, item);
    }
  }
  if (RadioButton3->isChecked()) {
    if (SelectedItem(item)) {
      SetEditBytes(SearchEdit, item);
      SetEditBytes(ReplaceEdit, item);
    }
  }
  if (RadioButton2->isChecked()) {
    // There is no separate stage flag: an empty Edit1 means the start tag is still to be chosen, a
    // filled one means the end tag is next.
    if (Edit1->text().isEmpty()) {
      // Stage 1: the start tag; then the closing tags, with the one that
      // matches it proposed.
      if (SelectedItem(item)) {
        SetEditBytes(Edit1, item);
        SetEditBytes(Edit3, item);
      }
      FillFromMain(Items::Closing);
      std::string start;
      if (EditBytes(Edit3, start)) {
        const std::string_view name = tarmelin::TagName(start);
        const std::size_t n = items_.Count();
        // n stands for "not found" and also ends the loop at the first hit. With the name TABLE
        // and the items </A>, </B>, </TABLE>, found goes from 3 to 2 and row 2 is selected. The
        // hit is a proposal; the user can select another row before pressing the button again.
        std::size_t found = n;
        for (std::size_t i = 0; i < n && found == n; ++i)
          if (tarmelin::Pos(name, items_.At(i)) > 0) found = i;
        if (found < n)
          SelectRow(static_cast<int>(found));
        else
          MessageService::Show(this, MessageService::Kind::Confirm,
                               QStringLiteral("Возможно тег не является состовным"),
                               QMessageBox::Cancel);
      }
      Label9->setText(kPromptEnd);
    } else if (SelectedItem(item)) {
      // Stage 2: the end tag.
      SetEditBytes(Edit2, item);
      SetEditBytes(Edit4, item);
      {
        // Both tags are chosen, so the list is emptied; with no item left to select, a further
        // press of the button changes nothing. The braces end the refill before the prompt is set.
        TagListModel::Refill reset(*model_);
        items_.Clear();
      }
      Label9->setText(kPromptDone);
    }
  }
}

void TForm3::ListBoxDblClick() { Button6Click(); }

void TForm3::Button7Click() {
  FillFromMain(Items::All);
  // If another mode was on, this emits toggled and runs SetUpMode through RadioButton1Click. If
  // element mode was on already, no signal comes, which is why the list, the prompt and the boxes
  // are also reset explicitly here.
  if (!RadioButton1->isChecked()) RadioButton1->setChecked(true);
  Label9->setText(kPromptTag);
  ClearEdits();
}

// Reads and checks every box it needs before the pass starts, so an early return leaves WorkLines
// unchanged. The pass then works on the copy in place, and repeated passes build on each other.
void TForm3::Button3Click() {
  // A pass over an empty copy examines no line; the gauge is not shown for it.
  std::optional<GaugePass> gauge;
  auto start = [&] {
    // The gauge is given the last line index, so 10 lines make 9. The emptiness test also keeps
    // size() - 1 from wrapping round to a huge unsigned number.
    if (!WorkLines.empty()) gauge.emplace(*Gauge, WorkLines.size() - 1);
  };
  // Captures the optional by reference, because the gauge is created later by start(); without a
  // gauge the steps are ignored.
  const tarmelin::Progress progress = [&gauge](std::size_t k) {
    if (gauge) gauge->Step(k);
  };

  if (RadioButton1->isChecked() || RadioButton3->isChecked()) {
    std::string search, replacement;
    if (!EditBytes(SearchEdit, search)) return;
    // Blank text to find is refused here, whereas the replacement is read without such a check and
    // may be empty.
    if (tarmelin::IsBlank(search)) {
      MessageService::Show(this, MessageService::Kind::Error,
                           QStringLiteral("Заполните поле - <найти>"), QMessageBox::Cancel);
      return;
    }
    if (!EditBytes(ReplaceEdit, replacement)) return;
    start();
    tarmelin::ReplaceInDocument(WorkLines, search, replacement, progress);
  }
  if (RadioButton2->isChecked()) {
    std::string startTag, endTag, startReplacement, endReplacement;
    // The || stops at the first box that cannot be encoded, so the user sees one message and not
    // two.
    if (!EditBytes(Edit1, startTag) || !EditBytes(Edit2, endTag)) return;
    if (tarmelin::IsBlank(startTag) || tarmelin::IsBlank(endTag)) {
      MessageService::Show(this, MessageService::Kind::Error,
                           QStringLiteral("Заполните поля - <начало тега> и <окончание тега>"),
                           QMessageBox::Cancel);
      return;
    }
    if (!EditBytes(Edit3, startReplacement) || !EditBytes(Edit4, endReplacement)) return;
    start();
    tarmelin::ReplaceFullTag(WorkLines, startTag, endTag, startReplacement, endReplacement,
                             progress);
  }
}

void TForm3::Button4Click() {
  // The viewer's acceptance is not the dialog's: whatever the viewer did,
  // Accepted is 0 again afterwards, so that "Выход без сохранения
  // изменений" never hands the working copy to the main window.
  struct ClearAccepted {
    // A reference to the main window's flag, so the destructor resets it on every way out of the
    // function, including the early return and an exception.
    int& flag;
    ~ClearAccepted() { flag = 0; }
  } clearAccepted{main_.Accepted};

  // The dialog is the owner and the working copy is what is shown, so the viewer includes
  // replacements made so far. Without acceptance nothing comes back, and both WorkLines and the
  // list stay as they are.
  std::optional<tarmelin::Document> lines = ShowTextView(this, main_, WorkLines);
  if (!lines) return;
  TagListModel::Refill reset(*model_);
  // Tells AddTag that a refill is open. It is declared after `reset` and so ends first, while the
  // refill still covers all the additions.
  Refilling refilling(refilling_);
  items_.Clear();
  // The accepted lines must be in place before the scan, which rebuilds the list from them in
  // order of first appearance.
  WorkLines = std::move(*lines);
  for (const std::string& line : WorkLines) ScanLine(line);
}

void TForm3::Button5Click() {
  // The preview is written from the working copy, so it shows replacements that have not been
  // accepted yet.
  const std::string path = tarmelin::WritePreview(WorkLines, main_.WorkDir, main_.FileNameBytes());
  ShellService::Open(this, path);
}

void TForm3::Button1Click() {
  // Set before done(), since RunReplacementDialog tests the flag as soon as exec() returns; the
  // dialog's result code is the same for both exit buttons.
  main_.Accepted = 1;
  done(kClosedResult);
}

// ---------------------------------------------------------------------------

void RunReplacementDialog(TForm1& form) {
  // Freed as soon as the modal show returns, also when an error passes.
  auto dialog = std::make_unique<TForm3>(&form, form);
  // Declared after `dialog`, so it is destroyed first and Form3 stops pointing at the dialog
  // before the dialog is freed.
  FormScope<TForm3> shown(Form3, dialog.get());
  // Clears a 1 left by an earlier cycle, which would otherwise make leaving without saving look
  // like acceptance.
  form.Accepted = 0;
  dialog->exec();
  if (form.Accepted != 1) return;
  // Moving is fine because the dialog is about to be freed. The inventory is rebuilt after this,
  // once DocLines holds the new text.
  form.DocLines = std::move(dialog->WorkLines);
  form.RebuildInventory();
  form.Button3->setEnabled(true);
}

}  // namespace tarmelin::ui
