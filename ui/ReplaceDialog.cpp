/*
 * Replaces tags in a working copy of a document and hands that copy over only if the user accepts
 * it. Tags go from the list (items_) into the edit boxes, and perform() reads the boxes, changes
 * work_ and appends to steps_, which thus keeps the order of the changes. The boxes hold text and
 * the passes need bytes, so values cross through editBytes() and setEditBytes(). The three modes
 * share one list, and turning a mode on refills it and empties the boxes. Accepting, leaving and
 * closing meet in done(); afterwards takeResult() moves the copy and its steps out, once.
 */
#include "ui/ReplaceDialog.h"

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

#include "core/files/files.h"
#include "core/steps/replace.h"
#include "core/text/tags.h"
#include "core/text/text.h"
#include "ui/Application.h"
#include "ui/MessageService.h"
#include "ui/ProgressGauge.h"
#include "ui/TagListModel.h"
#include "ui/Widgets.h"

namespace tarmelin::ui {

namespace {

// The prompts are only marked for translation here; the translated text is looked up by tr() each
// time one is shown, so a new prompt has to go through tr() as well.
const char* const kPromptTag = QT_TRANSLATE_NOOP("tarmelin::ui::ReplaceDialog", "Выберите тег");
const char* const kPromptFreeOnly =
    QT_TRANSLATE_NOOP("tarmelin::ui::ReplaceDialog", "Возможна только произвольная замена");
const char* const kPromptStart =
    QT_TRANSLATE_NOOP("tarmelin::ui::ReplaceDialog", "Выберите начало тега");
const char* const kPromptFree = QT_TRANSLATE_NOOP(
    "tarmelin::ui::ReplaceDialog", "Выберите тег из списка или введите с клавиатуры");
const char* const kPromptEnd =
    QT_TRANSLATE_NOOP("tarmelin::ui::ReplaceDialog", "Выберите окончание тега");
const char* const kPromptDone =
    QT_TRANSLATE_NOOP("tarmelin::ui::ReplaceDialog", "Выбраны все части тега");

}  // namespace

ReplaceDialog::ReplaceDialog(QWidget* parent, const tarmelin::Document& lines,
                             const tarmelin::TagInventory& mainTags, Encoding encoding,
                             Services services)
    : QDialog(parent),
      mainTags_(mainTags),
      original_(lines),
      encoding_(encoding),
      services_(std::move(services)) {
  // The order counts: the handlers need the widgets, and the first fill comes last. Element mode
  // is checked while the controls are built, before its signal is connected, so opening the dialog
  // does not run elementModeOn() on top of startUp().
  buildControls();
  connectHandlers();
  startUp();
}

ReplaceDialog::~ReplaceDialog() = default;

void ReplaceDialog::buildControls() {
  setObjectName(QStringLiteral("replaceDialog"));
  setWindowTitle(tr("Замена тегов"));
  // A title bar without a close box: the dialog is left through its buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  resize(565, 489);

  listFrame_ = MakeFrame(this, "listFrame");
  modeFrame_ = MakeFrame(this, "modeFrame");
  buttonFrame_ = MakeFrame(this, "buttonFrame");

  // The list, its gauge and the buttons beside it.
  tagList_ = Named(new QListView(listFrame_), "tagList");
  tagList_->setSelectionMode(QAbstractItemView::SingleSelection);
  tagList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tagList_->setUniformItemSizes(true);  // a million tags scroll at once
  // The model is built over items_ itself, so changes to items_ are made inside a
  // TagListModel::Refill. Code that adds or clears entries must keep to that.
  model_ = new TagListModel(items_, this);
  model_->setEncoding(encoding_);
  tagList_->setModel(model_);
  promptLabel_ = Named(new QLabel(tr(kPromptTag), listFrame_), "promptLabel");
  promptLabel_->setBuddy(tagList_);
  progressBar_ = MakeGauge(listFrame_, "progressBar", Qt::Vertical);
  progressBar_->setFixedWidth(7);
  selectButton_ = MakeButton(listFrame_, "selectButton", tr("Выбрать"));
  clearButton_ = MakeButton(listFrame_, "clearButton", tr("Очистить"));
  previewButton_ = MakeButton(listFrame_, "previewButton", tr("Просмотр результата"));
  viewTextButton_ = MakeButton(listFrame_, "viewTextButton", tr("Просмотр текста"));

  // The modes and their edit boxes.
  elementMode_ = Named(new QRadioButton(tr("Замена элемента тега"), modeFrame_), "elementMode");
  fullTagMode_ = Named(new QRadioButton(tr("Замена полного тега"), modeFrame_), "fullTagMode");
  freeMode_ = Named(new QRadioButton(tr("Произвольная замена"), modeFrame_), "freeMode");
  modes_ = new QButtonGroup(this);
  modes_->setExclusive(true);
  modes_->addButton(elementMode_);
  modes_->addButton(fullTagMode_);
  modes_->addButton(freeMode_);
  elementMode_->setChecked(true);

  elementGroup_ = Named(new QGroupBox(tr("Замена элемента тега"), modeFrame_), "elementGroup");
  searchEdit_ = MakeEdit(elementGroup_, "searchEdit");
  replaceEdit_ = MakeEdit(elementGroup_, "replaceEdit");
  searchLabel_ = Named(new QLabel(tr("Найти"), elementGroup_), "searchLabel");
  replaceLabel_ = Named(new QLabel(tr("Заменить"), elementGroup_), "replaceLabel");
  searchLabel_->setBuddy(searchEdit_);
  replaceLabel_->setBuddy(replaceEdit_);
  // The dialog opens on element replacement, whose text to find comes from
  // the list.
  SetReadOnlyLook(searchEdit_, true);

  fullTagGroup_ = Named(new QGroupBox(tr("Замена элемента тега"), modeFrame_), "fullTagGroup");
  startTagEdit_ = MakeEdit(fullTagGroup_, "startTagEdit");
  endTagEdit_ = MakeEdit(fullTagGroup_, "endTagEdit");
  startReplacementEdit_ = MakeEdit(fullTagGroup_, "startReplacementEdit");
  endReplacementEdit_ = MakeEdit(fullTagGroup_, "endReplacementEdit");
  // The tags to find come from the list only; the boxes show it, and typing
  // into them does nothing.
  SetReadOnlyLook(startTagEdit_, true);
  SetReadOnlyLook(endTagEdit_, true);
  // Off because the dialog opens in element mode; setUpMode() turns these four on and the search
  // pair off for full-tag replacement.
  for (QLineEdit* e : {startTagEdit_, endTagEdit_, startReplacementEdit_, endReplacementEdit_})
    e->setEnabled(false);
  findTagLabel_ = Named(new QLabel(tr("Найти"), fullTagGroup_), "findTagLabel");
  replaceTagLabel_ = Named(new QLabel(tr("Заменить"), fullTagGroup_), "replaceTagLabel");
  startTagCaption_ = Named(new QLabel(tr("Начало тега"), fullTagGroup_), "startTagCaption");
  endTagCaption_ = Named(new QLabel(tr("Окончание тега"), fullTagGroup_), "endTagCaption");
  startReplacementCaption_ =
      Named(new QLabel(tr("Начало тега"), fullTagGroup_), "startReplacementCaption");
  endReplacementCaption_ =
      Named(new QLabel(tr("Окончание тега"), fullTagGroup_), "endReplacementCaption");
  findTagLabel_->setBuddy(startTagEdit_);
  replaceTagLabel_->setBuddy(endTagEdit_);

  // The bottom row.
  performButton_ = MakeButton(buttonFrame_, "performButton", tr("Произвести замену"));
  acceptButton_ = MakeButton(buttonFrame_, "acceptButton", tr("Сохранить изменения и выйти"));
  leaveButton_ = MakeButton(buttonFrame_, "leaveButton", tr("Выход без сохранения изменений"));

  // Off until startUp() has counted the tags: with two or more it turns all three on, with fewer
  // at most the text view.
  selectButton_->setEnabled(false);
  clearButton_->setEnabled(false);
  viewTextButton_->setEnabled(false);

  // Layouts: the dialog can be made larger for long tags and big lists.
  auto* listColumn = new QVBoxLayout;
  listColumn->addWidget(promptLabel_);
  listColumn->addWidget(tagList_, 1);
  auto* listButtons = new QVBoxLayout;
  listButtons->addWidget(selectButton_);
  listButtons->addWidget(clearButton_);
  listButtons->addStretch(1);
  listButtons->addWidget(previewButton_);
  listButtons->addWidget(viewTextButton_);
  auto* top = new QHBoxLayout(listFrame_);
  top->setContentsMargins(6, 6, 6, 6);
  top->addLayout(listColumn, 1);
  top->addWidget(progressBar_);
  top->addLayout(listButtons);

  auto* search = new QGridLayout(elementGroup_);
  search->addWidget(searchLabel_, 0, 0);
  search->addWidget(searchEdit_, 0, 1);
  search->addWidget(replaceLabel_, 1, 0);
  search->addWidget(replaceEdit_, 1, 1);

  auto* full = new QGridLayout(fullTagGroup_);
  auto* findRow = new QHBoxLayout;
  findRow->addWidget(findTagLabel_);
  findRow->addStretch(1);
  findRow->addWidget(startTagCaption_);
  auto* replaceRow = new QHBoxLayout;
  replaceRow->addWidget(replaceTagLabel_);
  replaceRow->addStretch(1);
  replaceRow->addWidget(startReplacementCaption_);
  full->addLayout(findRow, 0, 0);
  full->addWidget(endTagCaption_, 0, 1, Qt::AlignRight);
  full->addWidget(startTagEdit_, 1, 0);
  full->addWidget(endTagEdit_, 1, 1);
  full->addLayout(replaceRow, 2, 0);
  full->addWidget(endReplacementCaption_, 2, 1, Qt::AlignRight);
  full->addWidget(startReplacementEdit_, 3, 0);
  full->addWidget(endReplacementEdit_, 3, 1);
  // Extra width is shared 4 to 1, since a start tag can carry attributes and an end tag does not.
  full->setColumnStretch(0, 4);
  full->setColumnStretch(1, 1);

  auto* modeRow = new QHBoxLayout;
  modeRow->addWidget(elementMode_);
  modeRow->addStretch(1);
  modeRow->addWidget(freeMode_);
  auto* middle = new QVBoxLayout(modeFrame_);
  middle->setContentsMargins(6, 6, 6, 6);
  middle->addLayout(modeRow);
  middle->addWidget(elementGroup_);
  middle->addWidget(fullTagMode_);
  middle->addWidget(fullTagGroup_);

  auto* bottom = new QHBoxLayout(buttonFrame_);
  bottom->setContentsMargins(6, 6, 6, 6);
  bottom->addWidget(performButton_);
  statusLabel_ = Named(new QLabel(buttonFrame_), "statusLabel");
  statusLabel_->setTextFormat(Qt::PlainText);
  // Room for the longest count from the start, and no say in the dialog's
  // size: a replacement must not make the dialog jump.
  statusLabel_->setMinimumWidth(statusLabel_->fontMetrics().horizontalAdvance(
      tr("Заменено тегов: %1").arg(QStringLiteral("0000000"))));
  statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bottom->addWidget(statusLabel_, 1);
  bottom->addWidget(acceptButton_);
  bottom->addWidget(leaveButton_);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);
  root->setSpacing(5);
  root->addWidget(listFrame_, 1);
  root->addWidget(modeFrame_);
  root->addWidget(buttonFrame_);

  QWidget* order[] = {tagList_,      acceptButton_, leaveButton_,          performButton_,
                      searchEdit_,   replaceEdit_,  elementMode_,          fullTagMode_,
                      startTagEdit_, endTagEdit_,   startReplacementEdit_, endReplacementEdit_,
                      selectButton_, clearButton_,  viewTextButton_,       freeMode_,
                      previewButton_};
  // Each call links one widget to the next, so the 17 widgets take 16 calls; i + 1 < size keeps
  // the last pair inside the array. The order of the array is the order of the Tab key, and it
  // differs from the layout.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  tagList_->setFocus();
}

void ReplaceDialog::connectHandlers() {
  // A change of mode sends two toggled signals, off for the old radio button and on for the new
  // one. Only the "on" runs a handler, so the list is filled once per change.
  auto onMode = [this](QRadioButton* radio, void (ReplaceDialog::*handler)()) {
    connect(radio, &QRadioButton::toggled, this, [this, handler](bool on) {
      if (on) RunGuarded([this, handler] { (this->*handler)(); }, this);
    });
  };
  onMode(elementMode_, &ReplaceDialog::elementModeOn);
  onMode(fullTagMode_, &ReplaceDialog::fullTagModeOn);
  onMode(freeMode_, &ReplaceDialog::freeModeOn);

  connect(acceptButton_, &QPushButton::clicked, this, Guarded([this] { acceptChanges(); }));
  // "Выход без сохранения изменений" has no handler of its own: it ends the
  // modal show and leaves Accepted as it is.
  connect(leaveButton_, &QPushButton::clicked, this, Guarded([this] { leave(); }));
  connect(performButton_, &QPushButton::clicked, this, Guarded([this] { perform(); }));
  connect(viewTextButton_, &QPushButton::clicked, this, Guarded([this] { viewText(); }));
  connect(previewButton_, &QPushButton::clicked, this, Guarded([this] { preview(); }));
  connect(selectButton_, &QPushButton::clicked, this, Guarded([this] { select(); }));
  connect(clearButton_, &QPushButton::clicked, this, Guarded([this] { clear(); }));

  // Mouse events of an item view go to its viewport, so the filter has to sit there; eventFilter()
  // compares with the same object.
  tagList_->viewport()->installEventFilter(this);
}

bool ReplaceDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && watched == tagList_->viewport()) {
    // A double click comes here even while selectButton_ is disabled, so select() has to test the
    // list and the selection itself. Returning true keeps the event from the list.
    RunGuarded([this] { select(); }, this);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void ReplaceDialog::closeEvent(QCloseEvent* event) {
  // Closing the window is leaving it without the changes, after the same
  // question as "Выход без сохранения изменений".
  if (!accepted_ && !mayLeave()) {
    event->ignore();
    return;
  }
  event->accept();
  // Read after mayLeave(), which sets accepted_ when the user answers Yes: closing the window can
  // then still end as Accepted.
  done(accepted_ ? QDialog::Accepted : QDialog::Rejected);
}

void ReplaceDialog::keyPressEvent(QKeyEvent* event) {
  // Esc leaves as "Выход без сохранения изменений" does, with its question.
  if (!HandleDialogKey(*this, *event, [this] { RunGuarded([this] { leave(); }, this); }))
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// The list

void ReplaceDialog::fillFromMain(Items which) {
  // Declared before the first change to items_ and kept until the end, so it spans both the
  // clearing and the adding.
  TagListModel::Refill reset(*model_);
  items_.Clear();
  const tarmelin::TagInventory& source = mainTags_;
  const std::size_t n = source.Count();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view item = source.At(i);
    const bool closing = tarmelin::IsClosingTag(item);
    // Comparing the two truth values covers both remaining kinds. For Opening, "<B>" gives false
    // == false and is added, "</B>" gives false == true and is left out. The order of the source
    // is kept.
    if (which == Items::All || (which == Items::Closing) == closing) items_.AddItem(item);
  }
}

// Gives false with item untouched when nothing is selected or the row lies beyond the list. The
// entry is copied into item, so it stays good after items_ is refilled.
bool ReplaceDialog::selectedItem(std::string& item) const {
  const QModelIndexList selected = tagList_->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return false;
  const int row = selected.front().row();
  if (row < 0 || static_cast<std::size_t>(row) >= items_.Count()) return false;
  item = items_.At(static_cast<std::size_t>(row));
  return true;
}

void ReplaceDialog::selectRow(int row) {
  const QModelIndex index = model_->index(row);
  // Sets the current row and the selection together: selectedItem() reads the selection, while the
  // arrow keys go on from the current row.
  tagList_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  tagList_->scrollTo(index);
}

std::vector<std::string> ReplaceDialog::listItems() const { return items_.Items(); }

void ReplaceDialog::scanLine(std::string_view line) {
  tarmelin::ForEachTag(line, [this](std::string_view tag) { addTag(tag); });
}

// Adds a tag in upper case unless it is there already, so "<b>" and "<B>" share one entry. A tag
// in which a protected entry is found, at whatever place, is left out.
void ReplaceDialog::addTag(std::string_view tag) {
  std::string upper = tarmelin::UpperCase(tag);
  for (const std::string_view entry : tarmelin::ProtectedTags)
    if (tarmelin::Pos(entry, upper) > 0) return;
  if (items_.Contains(upper)) return;
  // viewText() sets refilling_ while its own Refill covers the whole scan, so no second one is
  // opened inside it for each tag. A tag added outside such a scan gets its own.
  if (refilling_) {
    items_.AddItem(upper);
  } else {
    TagListModel::Refill reset(*model_);
    items_.AddItem(upper);
  }
}

// ---------------------------------------------------------------------------
// The edit boxes hold text; the passes work on bytes.

bool ReplaceDialog::editBytes(const QLineEdit* edit, std::string& bytes) {
  // The refusal is shown here, so a caller only has to stop on false; bytes is then unchanged.
  Encoded encoded = EncodeText(edit->text(), encoding_);
  if (!encoded.ok()) {
    MessageService::Show(this, MessageService::Kind::Error,
                         RefusalMessage(encoded.refused, encoding_), QMessageBox::Ok);
    return false;
  }
  bytes = std::move(encoded.bytes);
  return true;
}

void ReplaceDialog::setEditBytes(QLineEdit* edit, std::string_view bytes) {
  edit->setText(DecodeBytes(bytes, encoding_));
}

// Emptying startTagEdit_ also takes full-tag selection back to its first stage, because select()
// tells the stage by that box alone.
void ReplaceDialog::clearEdits() {
  for (QLineEdit* e : {searchEdit_, replaceEdit_, startTagEdit_, endTagEdit_, startReplacementEdit_,
                       endReplacementEdit_})
    e->clear();
}

// ---------------------------------------------------------------------------
// Handlers

void ReplaceDialog::startUp() {
  // The passes and the text view work on this copy, so the lines the dialog was given are not
  // touched by a replacement.
  work_ = original_;
  fillFromMain(Items::All);
  // Choosing from the list needs at least two tags. Below that, the text view is still offered if
  // there are two lines or more: one tag in a page of ten lines leaves only that button on, one
  // tag in a single line leaves all three off.
  if (items_.Count() >= 2) {
    selectRow(0);
    selectButton_->setEnabled(true);
    clearButton_->setEnabled(true);
    viewTextButton_->setEnabled(true);
  } else {
    viewTextButton_->setEnabled(work_.size() >= 2);
    promptLabel_->setText(tr(kPromptFreeOnly));
  }
}

// Brings the dialog into a mode: searchBoxes true turns on the search and replace pair, false the
// four tag boxes, so one set is on at a time. The boxes are emptied first, so nothing chosen in
// the old mode reaches a pass of the new one.
void ReplaceDialog::setUpMode(bool searchBoxes, Items fill, const QString& prompt) {
  clearEdits();
  elementGroup_->setEnabled(searchBoxes);
  searchEdit_->setEnabled(searchBoxes);
  // In element replacement the text to find comes from the list only.
  SetReadOnlyLook(searchEdit_, elementMode_->isChecked());
  replaceEdit_->setEnabled(searchBoxes);
  for (QLineEdit* e : {startTagEdit_, endTagEdit_, startReplacementEdit_, endReplacementEdit_})
    e->setEnabled(!searchBoxes);
  fillFromMain(fill);
  promptLabel_->setText(prompt);
}

void ReplaceDialog::elementModeOn() {
  if (elementMode_->isChecked()) setUpMode(true, Items::All, tr(kPromptTag));
}

// Starts with the opening tags alone; select() puts the closing tags into the list after the first
// choice.
void ReplaceDialog::fullTagModeOn() {
  if (fullTagMode_->isChecked()) setUpMode(false, Items::Opening, tr(kPromptStart));
}

// Differs from element mode in its prompt and in the search box, which setUpMode() locks for
// element mode only. perform() treats the two alike.
void ReplaceDialog::freeModeOn() {
  if (freeMode_->isChecked()) setUpMode(true, Items::All, tr(kPromptFree));
}

// Copies the selected tag into the boxes of the current mode, both as the text to find and as the
// replacement, which the user then edits. A full tag takes two calls: with startTagEdit_ empty the
// entry is taken as the start tag, say "<B>", and the next call takes the end tag, "</B>".
void ReplaceDialog::select() {
  std::string item;
  if (elementMode_->isChecked()) {
    // The same limit of two tags as in startUp(), tested again because a double click does not
    // depend on the button. Free replacement has no such limit.
    if (items_.Count() >= 2 && selectedItem(item)) {
      setEditBytes(searchEdit_, item);
      setEditBytes(replaceEdit_, item);
    }
  }
  if (freeMode_->isChecked()) {
    if (selectedItem(item)) {
      setEditBytes(searchEdit_, item);
      setEditBytes(replaceEdit_, item);
    }
  }
  if (fullTagMode_->isChecked()) {
    if (startTagEdit_->text().isEmpty()) {
      // Stage 1: the start tag; then the closing tags, with the one that
      // matches it proposed.
      if (selectedItem(item)) {
        setEditBytes(startTagEdit_, item);
        setEditBytes(startReplacementEdit_, item);
      }
      fillFromMain(Items::Closing);
      std::string start;
      if (editBytes(startReplacementEdit_, start)) {
        const std::string_view name = tarmelin::TagName(start);
        const std::size_t n = items_.Count();
        // n stands for "none yet": the loop stops at the first entry that holds the name, and
        // found < n then tells whether there was one. The row is only proposed, and the user may
        // select another.
        std::size_t found = n;
        for (std::size_t i = 0; i < n && found == n; ++i)
          if (tarmelin::Pos(name, items_.At(i)) > 0) found = i;
        // When no entry matches, the box only informs: its answer is not used, and the dialog goes
        // on to ask for the end tag.
        if (found < n)
          selectRow(static_cast<int>(found));
        else
          MessageService::Show(this, MessageService::Kind::Confirm,
                               tr("Возможно тег не является состовным"), QMessageBox::Cancel);
      }
      promptLabel_->setText(tr(kPromptEnd));
    } else if (selectedItem(item)) {
      // Stage 2: the end tag.
      setEditBytes(endTagEdit_, item);
      setEditBytes(endReplacementEdit_, item);
      {
        // With the list empty, a further select() finds no entry and leaves the chosen pair alone.
        // The inner block ends the Refill before the prompt changes.
        TagListModel::Refill reset(*model_);
        items_.Clear();
      }
      promptLabel_->setText(tr(kPromptDone));
    }
  }
}

// Returns to element mode with the main list and empty boxes. Replacements already made stay in
// work_ and steps_; this is no undo.
void ReplaceDialog::clear() {
  fillFromMain(Items::All);
  // Checking the radio button runs elementModeOn() at once, but one that is already checked sends
  // no signal, so the filling, the prompt and the clearing are also done here directly.
  if (!elementMode_->isChecked()) elementMode_->setChecked(true);
  promptLabel_->setText(tr(kPromptTag));
  clearEdits();
}

// Runs one replacement over work_ in place, so a second run works on the outcome of the first. The
// boxes are read and checked before the pass begins: a refusal leaves both work_ and steps_ as
// they were.
void ReplaceDialog::perform() {
  // A pass over an empty copy examines no line; the gauge is not shown for it.
  std::optional<GaugePass> gauge;
  // Called only after the checks, as creating the GaugePass shows the bar; the bar is hidden when
  // gauge goes out of scope. The test for an empty copy also keeps size() - 1 from wrapping round
  // to a huge last index.
  auto start = [&] {
    if (!work_.empty()) gauge.emplace(*progressBar_, work_.size() - 1);
  };
  // Holds a reference to the optional, which is still empty at this point; start() fills it before
  // a pass makes its first call.
  const tarmelin::Progress progress = [&gauge](std::size_t k) {
    if (gauge) gauge->Step(k);
  };

  if (elementMode_->isChecked() || freeMode_->isChecked()) {
    std::string search, replacement;
    if (!editBytes(searchEdit_, search)) return;
    // Only the text to find must not be blank. The replacement is not tested, so it may be empty.
    if (tarmelin::IsBlank(search)) {
      MessageService::Show(this, MessageService::Kind::Error, tr("Заполните поле - <найти>"),
                           QMessageBox::Cancel);
      return;
    }
    if (!editBytes(replaceEdit_, replacement)) return;
    start();
    const std::size_t replaced = tarmelin::ReplaceInDocument(work_, search, replacement, progress);
    statusLabel_->setText(tr("Заменено: %1").arg(static_cast<qulonglong>(replaced)));
    // The strings are moved only now, after the pass has read them. The step is recorded even when
    // the count is 0.
    steps_.push_back({tarmelin::ReplaceStep{std::move(search), std::move(replacement)}});
  }
  if (fullTagMode_->isChecked()) {
    std::string startTag, endTag, startReplacement, endReplacement;
    // The second box is read only if the first could be encoded, so one click shows one refusal at
    // most.
    if (!editBytes(startTagEdit_, startTag) || !editBytes(endTagEdit_, endTag)) return;
    if (tarmelin::IsBlank(startTag) || tarmelin::IsBlank(endTag)) {
      MessageService::Show(this, MessageService::Kind::Error,
                           tr("Заполните поля - <начало тега> и <окончание тега>"),
                           QMessageBox::Cancel);
      return;
    }
    if (!editBytes(startReplacementEdit_, startReplacement) ||
        !editBytes(endReplacementEdit_, endReplacement))
      return;
    start();
    const std::size_t replaced = tarmelin::ReplaceFullTag(work_, startTag, endTag, startReplacement,
                                                          endReplacement, progress);
    statusLabel_->setText(tr("Заменено тегов: %1").arg(static_cast<qulonglong>(replaced)));
    steps_.push_back(
        {tarmelin::FullTagStep{std::move(startTag), std::move(endTag), std::move(startReplacement),
                               std::move(endReplacement)}});
  }
}

void ReplaceDialog::viewText() {
  // No value means the text was not taken over: list, copy and steps then stay as they are.
  std::optional<tarmelin::Document> lines = services_.viewText(this, work_);
  if (!lines) return;
  TagListModel::Refill reset(*model_);
  // Lowered again before the Refill above ends, since locals are destroyed in reverse order. The
  // flag is thus never up without a Refill in force.
  Refilling refilling(refilling_);
  items_.Clear();
  // Has to stand before the move below, which overwrites the old text. The entry without a value
  // marks a change that no replacement step describes; an unchanged text adds none.
  if (*lines != work_) steps_.push_back({std::nullopt});  // edited by hand
  work_ = std::move(*lines);
  // The list now comes from the edited text instead of the main list, and it holds start and end
  // tags together whatever the mode.
  for (const std::string_view line : work_) scanLine(line);
}

void ReplaceDialog::preview() { services_.preview(this, work_); }

void ReplaceDialog::acceptChanges() {
  // The flag, not the dialog's result code, is what takeResult() goes by, so it must be set as
  // well as Accepted.
  accepted_ = true;
  done(QDialog::Accepted);
}

// Tells whether the dialog may end, and settles how. Yes sets accepted_, so leaving turns into
// saving; No lets the dialog end without the changes; Cancel gives false and keeps it open with
// nothing altered.
bool ReplaceDialog::mayLeave() {
  if (!hasChanges()) return true;
  const QMessageBox::StandardButton answer = MessageService::Show(
      this, MessageService::Kind::Confirm,
      tr("Замены выполнены, но не сохранены.\nПередать изменения в документ?"),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
  if (answer == QMessageBox::Cancel) return false;
  accepted_ = answer == QMessageBox::Yes;
  return true;
}

void ReplaceDialog::leave() {
  if (!mayLeave()) return;
  // As in closeEvent(), the flag is read after the question, which may have changed it.
  done(accepted_ ? QDialog::Accepted : QDialog::Rejected);
}

// Gives the result once: the flag is lowered and the copy and steps are moved out, so a second
// call gives nothing. Call it after the dialog has ended, since work_ is not usable for another
// pass afterwards.
std::optional<ReplaceDialog::Result> ReplaceDialog::takeResult() {
  if (!accepted_) return std::nullopt;
  accepted_ = false;
  return Result{std::move(work_), std::move(steps_)};
}

}  // namespace tarmelin::ui
