#include "ui/Unit1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <new>
#include <optional>

#include "core/errors.h"
#include "core/files.h"
#include "core/reading.h"
#include "core/rewrite.h"
#include "core/text.h"
#include "ui/Application.h"
#include "ui/DiffView.h"
#include "ui/MessageService.h"
#include "ui/ProgressGauge.h"
#include "ui/ShellService.h"
#include "ui/Shortcuts.h"
#include "ui/TagListModel.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Widgets.h"

namespace tarmelin::ui {

TForm1* Form1 = nullptr;

namespace {

// The file-open dialog's filter, patterns exactly as they have always been.
const char kOpenDialogFilter[] = "Internet Files|*.htm; *html; *,asp|All Files|*.*";

QString Number(std::size_t n) { return QString::number(static_cast<qulonglong>(n)); }

// What Undo and Redo name a step by.
const char kDeleteLabel[] = "удаление тегов";
const char kEmptyPairsLabel[] = "удаление пустых тегов";
const char kTextViewLabel[] = "правка текста";
const char kReplaceLabel[] = "замена тегов";

const QKeySequence kUndoKeys(Qt::CTRL | Qt::Key_Z);
const QKeySequence kRedoKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);

// The name of the local file a drag brings, or "" when it brings none.
QString DroppedFileName(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return {};
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

QFrame* MakeBevel(QWidget* parent, const char* name, QFrame::Shadow shadow) {
  auto* frame = Named(new QFrame(parent), name);
  frame->setFrameShape(QFrame::Panel);
  frame->setFrameShadow(shadow);
  frame->setLineWidth(1);
  return frame;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  BuildControls();
  ConnectHandlers();
  FormCreate();
  Form1 = this;
}

TForm1::~TForm1() {
  FormDestroy();
  // The list reads the inventory, which goes before the child widgets do.
  QListView* list = ListBox1;
  ListBox1 = nullptr;
  list->viewport()->removeEventFilter(this);
  delete list;
  delete model_;
  model_ = nullptr;
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::BuildControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Тармелин"));

  Button1 = Named(new QPushButton(QStringLiteral("Анализ тегов в документе"), this), "Button1");

  ListBox1 = Named(new QListView(this), "ListBox1");
  model_ = new TagListModel(inventory_, this);
  ListBox1->setModel(model_);
  ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every row has the same height, so a million entries need no measuring.
  ListBox1->setUniformItemSizes(true);
  ListBox1->setMinimumHeight(120);
  ListBox1->setItemDelegate(new OccurrenceDelegate(ListBox1));
  ListBox1->viewport()->installEventFilter(this);

  OpenDialog = std::make_unique<FileDialogService>(QString::fromLatin1(kOpenDialogFilter));

  EFileName = Named(new QLineEdit(this), "EFileName");
  EFileName->setMinimumWidth(240);
  Label1 = Named(new QLabel(QStringLiteral("Имя файла:"), this), "Label1");
  Label1->setBuddy(EFileName);

  SpeedButton1 = Named(new QToolButton(this), "SpeedButton1");
  SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  SpeedButton1->setIconSize(QSize(18, 18));
  SpeedButton1->setAutoRaise(true);
  SpeedButton1->setFocusPolicy(Qt::NoFocus);

  Label2 = Named(new QLabel(QStringLiteral("Количество строк в документе: "), this), "Label2");
  Button2 = Named(new QPushButton(QStringLiteral("Удалить выделенные теги"), this), "Button2");
  CheckBox1 = Named(new QCheckBox(QStringLiteral("Замена </p> на <br>"), this), "CheckBox1");
  Button3 = Named(new QPushButton(QStringLiteral("Сохранить изменения"), this), "Button3");
  Label3 = Named(new QLabel(QStringLiteral("Количество уникальных тегов : "), this), "Label3");
  Label4 = Named(new QLabel(QStringLiteral("0"), this), "Label4");
  Label5 = Named(new QLabel(QStringLiteral("0"), this), "Label5");
  // Room for a large count, so the numbers need no new layout while a long
  // analysis updates them.
  for (QLabel* counter : {Label4, Label5}) {
    counter->setMinimumWidth(counter->fontMetrics().horizontalAdvance(QStringLiteral("00000000")));
    counter->setTextFormat(Qt::PlainText);
  }

  Bevel1 = MakeBevel(this, "Bevel1", QFrame::Raised);
  Bevel2 = MakeBevel(this, "Bevel2", QFrame::Sunken);
  Bevel3 = MakeBevel(this, "Bevel3", QFrame::Sunken);

  Label6 = Named(new QLabel(QStringLiteral("Все предложения и пожелания по поводу "
                                           "усовершенствования принимаются "),
                            this),
                 "Label6");
  Label7 = Named(new QLabel(QStringLiteral("Пишите нам: https://tarmelin.example/ · "
                                           "tarmelin@tarmelin.example"),
                            this),
                 "Label7");
  for (QLabel* label : {Label6, Label7}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(128, 0, 255));
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
  }

  Bevel4 = MakeBevel(this, "Bevel4", QFrame::Raised);
  Label8 = Named(new QLabel(QStringLiteral("Тармелин 1.0 · 2026"), this), "Label8");

  Button4 = Named(new QPushButton(QStringLiteral("Просмотр исходного текста"), this), "Button4");
  Button5 = Named(new QPushButton(QStringLiteral("Замена тегов"), this), "Button5");
  Button6 = Named(new QPushButton(QStringLiteral("Удалить пустые теги"), this), "Button6");
  Button7 = Named(new QPushButton(QStringLiteral("Просмотр результата"), this), "Button7");

  Gauge = Named(new QProgressBar(this), "Gauge");
  Gauge->setRange(0, 100);
  Gauge->setValue(0);
  Gauge->setTextVisible(false);
  Gauge->setMinimumWidth(183);
  Gauge->setFixedHeight(9);
  {
    QPalette palette = Gauge->palette();
    palette.setColor(QPalette::Highlight, QColor(0, 0, 128));
    Gauge->setPalette(palette);
    // Keep its place while hidden: a pass shows it and paints it at once,
    // without waiting for the layout.
    QSizePolicy policy = Gauge->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    Gauge->setSizePolicy(policy);
  }
  Gauge->setVisible(false);

  FilterLabel = Named(new QLabel(QStringLiteral("Фильтр:"), this), "FilterLabel");
  FilterEdit = Named(new QLineEdit(this), "FilterEdit");
  FilterEdit->setPlaceholderText(QStringLiteral("часть тега, * или ?"));
  FilterEdit->setClearButtonEnabled(true);
  FilterEdit->setToolTip(
      QStringLiteral("Показывать только теги с этой частью; * — любые знаки, ? — один знак "
                     "(Ctrl+F)"));
  FilterLabel->setBuddy(FilterEdit);
  SortToggle = Named(new QToolButton(this), "SortToggle");
  SortToggle->setText(QStringLiteral("По частоте"));
  SortToggle->setCheckable(true);
  SortToggle->setToolTip(QStringLiteral("Сначала самые частые теги; без отметки — по алфавиту"));

  EncodingLabel = Named(new QLabel(QStringLiteral("Кодировка:"), this), "EncodingLabel");
  EncodingBox = Named(new QComboBox(this), "EncodingBox");
  EncodingBox->addItem(QStringLiteral("Авто"), -1);
  for (std::size_t k = 0; k < AllEncodings.size(); ++k)
    EncodingBox->addItem(EncodingName(AllEncodings[k]), static_cast<int>(k));
  EncodingBox->setToolTip(QStringLiteral("Как показывать байты страницы; сами байты не меняются"));
  EncodingLabel->setBuddy(EncodingBox);

  UndoButton = Named(new QToolButton(this), "UndoButton");
  UndoButton->setText(QStringLiteral("↶ Отменить"));
  RedoButton = Named(new QToolButton(this), "RedoButton");
  RedoButton->setText(QStringLiteral("↷ Повторить"));
  for (QToolButton* button : {UndoButton, RedoButton}) {
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setEnabled(false);
  }

  DiffButton = Named(new QPushButton(QStringLiteral("Что изменится"), this), "DiffButton");

  for (QPushButton* button :
       {Button1, Button2, Button3, Button4, Button5, Button6, Button7, DiffButton}) {
    button->setEnabled(false);
    button->setAutoDefault(false);
  }
  // A file dropped onto any part of the window opens it, the boxes too.
  setAcceptDrops(true);
  EFileName->setAcceptDrops(false);
  FilterEdit->setAcceptDrops(false);

  // Layout, top to bottom.
  auto* fileRow = new QHBoxLayout(Bevel3);
  fileRow->addWidget(Label1);
  fileRow->addWidget(EFileName, 1);
  fileRow->addWidget(SpeedButton1);

  auto* counters = new QGridLayout;
  counters->addWidget(Label3, 0, 0);
  counters->addWidget(Label4, 0, 1);
  counters->addWidget(Label2, 1, 0);
  counters->addWidget(Label5, 1, 1);
  auto* counterRow = new QHBoxLayout;
  counterRow->addLayout(counters);
  counterRow->addStretch(1);
  counterRow->addWidget(Button1, 0, Qt::AlignVCenter);

  auto* filterRow = new QHBoxLayout;
  filterRow->addWidget(FilterLabel);
  filterRow->addWidget(FilterEdit, 1);
  filterRow->addWidget(SortToggle);
  filterRow->addSpacing(8);
  filterRow->addWidget(EncodingLabel);
  filterRow->addWidget(EncodingBox);

  auto* optionRow = new QHBoxLayout;
  optionRow->addWidget(CheckBox1);
  optionRow->addSpacing(8);
  optionRow->addWidget(UndoButton);
  optionRow->addWidget(RedoButton);
  optionRow->addStretch(1);
  optionRow->addWidget(Gauge, 0, Qt::AlignVCenter);

  auto* commands = new QGridLayout;
  commands->addWidget(Button5, 0, 0);
  commands->addWidget(Button6, 1, 0);
  commands->addWidget(Button2, 2, 0);
  commands->addWidget(Button7, 0, 1);
  commands->addWidget(Button4, 1, 1);
  commands->addWidget(Button3, 2, 1);
  commands->addWidget(DiffButton, 3, 1);

  auto* notes = new QVBoxLayout(Bevel2);
  notes->addWidget(Label6);
  notes->addWidget(Label7);

  auto* framed = new QVBoxLayout(Bevel1);
  framed->addWidget(Bevel3);
  framed->addLayout(counterRow);
  framed->addLayout(filterRow);
  framed->addWidget(ListBox1, 1);
  framed->addLayout(optionRow);
  framed->addLayout(commands);
  framed->addWidget(Bevel2);

  auto* strip = new QHBoxLayout(Bevel4);
  strip->addWidget(Label8);

  auto* root = new QVBoxLayout(this);
  root->addWidget(Bevel1, 1);
  root->addWidget(Bevel4);

  QWidget::setTabOrder(Button1, ListBox1);
  QWidget::setTabOrder(ListBox1, EFileName);
  QWidget::setTabOrder(EFileName, Button2);
  QWidget::setTabOrder(Button2, CheckBox1);
  QWidget::setTabOrder(CheckBox1, Button3);
  QWidget::setTabOrder(Button3, Button4);
  QWidget::setTabOrder(Button4, Button5);
  QWidget::setTabOrder(Button5, Button6);
  QWidget::setTabOrder(Button6, Button7);
  QWidget::setTabOrder(Button7, DiffButton);
  QWidget::setTabOrder(DiffButton, FilterEdit);
  QWidget::setTabOrder(FilterEdit, SortToggle);
  QWidget::setTabOrder(SortToggle, EncodingBox);
  QWidget::setTabOrder(EncodingBox, UndoButton);
  QWidget::setTabOrder(UndoButton, RedoButton);

  resize(sizeHint().expandedTo(QSize(458, 467)));
}

void TForm1::ConnectHandlers() {
  connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
  connect(Button2, &QPushButton::clicked, this, Guarded([this] { Button2Click(); }));
  connect(Button3, &QPushButton::clicked, this, Guarded([this] { Button3Click(); }));
  connect(Button4, &QPushButton::clicked, this, Guarded([this] { Button4Click(); }));
  connect(Button5, &QPushButton::clicked, this, Guarded([this] { Button5Click(); }));
  connect(Button6, &QPushButton::clicked, this, Guarded([this] { Button6Click(); }));
  connect(Button7, &QPushButton::clicked, this, Guarded([this] { Button7Click(); }));
  connect(SpeedButton1, &QToolButton::clicked, this, Guarded([this] { SpeedButton1Click(); }));
  connect(EFileName, &QLineEdit::textChanged, this, Guarded([this] { EFileNameChange(); }));
  // A change of the selection by the keyboard or the mouse; a refill of the
  // list by the program does not count.
  connect(ListBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this, Guarded([this] {
            if (!refilling_) ListBox1Click();
          }));
  connect(ListBox1, &QListView::doubleClicked, this, Guarded([this] { ListBox1DblClick(); }));
  connect(UndoButton, &QToolButton::clicked, this, Guarded([this] { UndoButtonClick(); }));
  connect(RedoButton, &QToolButton::clicked, this, Guarded([this] { RedoButtonClick(); }));
  connect(DiffButton, &QPushButton::clicked, this, Guarded([this] { DiffButtonClick(); }));
  connect(FilterEdit, &QLineEdit::textChanged, this, Guarded([this] { FilterEditChange(); }));
  connect(SortToggle, &QToolButton::toggled, this, Guarded([this] { SortToggleClick(); }));
  connect(EncodingBox, &QComboBox::activated, this, Guarded([this] { EncodingBoxChange(); }));
  // Enter in the file name box runs the analysis, when it may run.
  connect(EFileName, &QLineEdit::returnPressed, this, Guarded([this] {
            if (Button1->isEnabled()) Button1->click();
          }));
  BindShortcuts();
}

void TForm1::BindShortcuts() {
  BindShortcut(this, Button1, QKeySequence(Qt::Key_F5));
  // Del deletes only where the selection is: in the list.
  BindShortcut(ListBox1, Button2, QKeySequence(Qt::Key_Delete), Qt::WidgetShortcut);
  BindShortcut(this, Button3, QKeySequence(Qt::CTRL | Qt::Key_S));
  BindShortcut(this, Button4, QKeySequence(Qt::CTRL | Qt::Key_U));
  BindShortcut(this, Button5, QKeySequence(Qt::CTRL | Qt::Key_H));
  BindShortcut(this, Button6, QKeySequence(Qt::CTRL | Qt::Key_E));
  BindShortcut(this, Button7, QKeySequence(Qt::Key_F9));
  BindShortcut(this, DiffButton, QKeySequence(Qt::CTRL | Qt::Key_D));
  BindShortcut(this, SpeedButton1, QKeySequence(Qt::CTRL | Qt::Key_O), Qt::WindowShortcut,
               QStringLiteral("Выбрать файл"));
  BindShortcut(this, UndoButton, kUndoKeys);
  BindShortcut(this, RedoButton, kRedoKeys);
  BindShortcut(this, RedoButton, QKeySequence(Qt::CTRL | Qt::Key_Y));
  UpdateUndoButtons();

  auto* findTags = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
  connect(findTags, &QShortcut::activated, this, [this] {
    FilterEdit->setFocus(Qt::ShortcutFocusReason);
    FilterEdit->selectAll();
  });
  // The edit boxes keep Ctrl+A for their text.
  auto* selectAll = new QShortcut(QKeySequence::SelectAll, this);
  connect(selectAll, &QShortcut::activated, this, Guarded([this] { SelectAllShown(); }));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // A click into the list, also one that changes no selection (on the empty
  // part below the last entry).
  if (ListBox1 != nullptr && watched == ListBox1->viewport() &&
      event->type() == QEvent::MouseButtonRelease)
    RunGuarded([this] { ListBox1Click(); });
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Creation and destruction

void TForm1::FormCreate() {
  WorkDir = tarmelin::WorkingFolder();
  tarmelin::EnsureTempFolder(WorkDir);
  DocLines.clear();
  ProtectedTags.assign(tarmelin::ProtectedTags.begin(), tarmelin::ProtectedTags.end());
}

void TForm1::FormDestroy() {
  DocLines.clear();
  DocLines.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// The inventory behind ListBox1

std::string TForm1::FileNameBytes() const {
  return QFile::encodeName(EFileName->text()).toStdString();
}

std::vector<std::string> TForm1::InventoryItems() const { return inventory_.Items(); }

void TForm1::UpdateEncoding() noexcept {
  try {
    if (chosen_) {
      encoding_ = *chosen_;
    } else {
      encoding_ = DetectEncoding(DocLines);
      // "Авто" tells what it found.
      EncodingBox->setItemText(0, QStringLiteral("Авто (%1)").arg(EncodingName(encoding_)));
    }
  } catch (...) {
    // Out of memory while looking at the bytes: keep showing them as before.
  }
  model_->setEncoding(encoding_);
}

void TForm1::ChooseEncoding(std::optional<Encoding> enc) {
  chosen_ = enc;
  // Item 0 is "Авто", then the encodings in their order.
  const auto at =
      enc ? std::find(AllEncodings.begin(), AllEncodings.end(), *enc) : AllEncodings.end();
  EncodingBox->setCurrentIndex(
      at == AllEncodings.end() ? 0 : 1 + static_cast<int>(at - AllEncodings.begin()));
  UpdateEncoding();
  model_->Redisplay();
  // The filter's text stands for other bytes now.
  ApplyFilter();
}

void TForm1::EncodingBoxChange() {
  const int k = EncodingBox->currentData().toInt();
  if (k < 0 || static_cast<std::size_t>(k) >= AllEncodings.size())
    ChooseEncoding(std::nullopt);
  else
    ChooseEncoding(AllEncodings[static_cast<std::size_t>(k)]);
}

// ---------------------------------------------------------------------------
// What the list shows

std::vector<std::size_t> TForm1::SelectedEntries() const {
  std::vector<std::size_t> entries;
  const int rows = model_->rowCount();
  for (const QItemSelectionRange& range : ListBox1->selectionModel()->selection()) {
    for (int row = std::max(range.top(), 0); row <= range.bottom() && row < rows; ++row)
      entries.push_back(model_->InventoryIndex(row));
  }
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}

void TForm1::ShowEntries(std::string pattern, bool none, bool byCount) {
  const std::vector<std::size_t> selected = SelectedEntries();
  {
    Refilling refilling(refilling_);
    model_->Show(std::move(pattern), byCount, none);
    if (!selected.empty()) {
      // The entries still shown stay selected, in runs of rows.
      std::vector<bool> wanted(inventory_.Count(), false);
      for (std::size_t entry : selected) wanted[entry] = true;
      QItemSelection keep;
      const int rows = model_->rowCount();
      for (int row = 0; row < rows;) {
        if (!wanted[model_->InventoryIndex(row)]) {
          ++row;
          continue;
        }
        int last = row;
        while (last + 1 < rows && wanted[model_->InventoryIndex(last + 1)]) ++last;
        keep.select(model_->index(row), model_->index(last));
        row = last + 1;
      }
      ListBox1->selectionModel()->select(keep, QItemSelectionModel::Select);
    }
  }
  // Entries the filter hides are selected no longer: Button2 follows what
  // is left, as after a click.
  if (!selected.empty()) ListBox1Click();
}

void TForm1::ApplyFilter() {
  const Encoded pattern = EncodeText(FilterEdit->text(), encoding_);
  // A character the page's encoding cannot hold stands in no entry.
  ShowEntries(pattern.bytes, !pattern.ok(), SortToggle->isChecked());
}

void TForm1::FilterEditChange() { ApplyFilter(); }

void TForm1::SortToggleClick() { ApplyFilter(); }

void TForm1::SelectAllShown() {
  if (model_->rowCount() == 0) return;
  ListBox1->selectAll();
}

template <typename Fill>
void TForm1::Refill(Fill&& fill) {
  Refilling refilling(refilling_);
  TagListModel::Refill reset(*model_);
  try {
    fill();
  } catch (...) {
    UpdateEncoding();
    throw;
  }
  UpdateEncoding();
}

void TForm1::ShowCounters() {
  Label4->setText(Number(inventory_.Count()));
  Label5->setText(Number(DocLines.size()));
}

void TForm1::ClearInventory() {
  Refill([this] { inventory_.Clear(); });
}

void TForm1::RebuildInventory() {
  Refill([this] { tarmelin::BuildInventory(DocLines, inventory_); });
  // The counters tell the number of entries and of lines, also for an
  // empty document.
  ShowCounters();
}

void TForm1::ScanLine(std::string_view line) {
  tarmelin::ForEachTag(line, [this](std::string_view tag) { AddTag(tag); });
}

void TForm1::AddTag(std::string_view tag) {
  if (tarmelin::IsProtectedTag(tag)) return;
  const std::string item = tarmelin::UpperCase(tag);
  if (inventory_.Contains(item)) {
    inventory_.Add(tag);  // counts the occurrence, adds nothing
    return;
  }
  // The new entry's place in the sorted list: after every smaller entry.
  std::size_t lo = 0;
  std::size_t hi = inventory_.Count();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (inventory_.At(mid) < item)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (model_->ShowsAll()) {
    model_->beginInsertItem(static_cast<int>(lo));
    inventory_.Add(tag);
    model_->endInsertItem();
  } else {
    // Where the new entry shows depends on the filter and the order.
    Refilling refilling(refilling_);
    TagListModel::Refill reset(*model_);
    inventory_.Add(tag);
  }
  Label4->setText(Number(inventory_.Count()));
}

// ---------------------------------------------------------------------------
// Small handlers

void TForm1::SpeedButton1Click() {
  if (OpenDialog->Execute(this)) EFileName->setText(OpenDialog->FileName);
}

void TForm1::EFileNameChange() {
  const bool named = !tarmelin::IsBlank(FileNameBytes());
  Button1->setEnabled(named);
  Button7->setEnabled(named);
  Button4->setEnabled(named);
  // What a save would change needs a page to save to.
  DiffButton->setEnabled(named);
}

void TForm1::ListBox1Click() {
  const bool any = model_->rowCount() > 0 && ListBox1->selectionModel()->hasSelection();
  Button2->setEnabled(any);
}

// ---------------------------------------------------------------------------
// The analysis

void TForm1::Button1Click() {
  const std::string fileName = FileNameBytes();
  bool ioFailed = false;

  Refill([&] {
    Label4->setText(QStringLiteral("0"));
    Label5->setText(QStringLiteral("0"));
    // A page of millions of lines must not spend its time painting numbers:
    // show them about ten times a second.
    QElapsedTimer sinceShown;
    sinceShown.start();
    tarmelin::AnalyseProgress progress;
    progress.onLine = [&](std::size_t lines) {
      if ((lines & 1023) != 0 || !sinceShown.hasExpired(100)) return;
      ShowCounters();
      Label4->repaint();
      Label5->repaint();
      sinceShown.restart();
    };
    try {
      tarmelin::AnalysePage(fileName, DocLines, inventory_, progress);
    } catch (const tarmelin::IoError&) {
      ioFailed = true;
    }
  });
  ShowCounters();
  // A new page: nothing of the last one can be undone on it.
  ResetHistory();

  if (ioFailed) {
    MessageService::Show(this, MessageService::Kind::Error, QStringLiteral("Ошибка ввода вывода"),
                         QMessageBox::Cancel);
    return;
  }
  if (!inventory_.Empty()) {
    Button5->setEnabled(true);
    Button6->setEnabled(true);
    Button4->setEnabled(true);
    Button7->setEnabled(true);
  }
  MessageService::Show(this, MessageService::Kind::Information,
                       QStringLiteral("Анализ документа завершен"), QMessageBox::Ok);
}

// ---------------------------------------------------------------------------
// Rewriting

void TForm1::Button2Click() {
  const std::vector<std::string> entries = inventory_.Items();
  // One flag per inventory entry, whatever order the list shows them in;
  // entries the filter hides are never selected.
  std::vector<bool> selected(entries.size(), false);
  for (std::size_t entry : SelectedEntries())
    if (entry < selected.size()) selected[entry] = true;
  // Two passes, one step to undo: the lines rewritten, then the blank ones
  // dropped (each pass is compared on its own, which keeps the step small).
  tarmelin::Document before = DocLines;
  try {
    std::optional<GaugePass> gauge;
    if (!entries.empty()) gauge.emplace(*Gauge, entries.size() - 1);
    tarmelin::DeleteSelectedTags(DocLines, entries, selected, CheckBox1->isChecked(),
                                 [&gauge](std::size_t i) {
                                   if (gauge) gauge->Step(i);
                                 });
  } catch (...) {
    Recorded(before, kDeleteLabel);
    throw;
  }
  const bool rewritten = Recorded(before, kDeleteLabel);
  before = DocLines;
  tarmelin::RemoveBlankLines(DocLines);
  Recorded(before, kDeleteLabel, rewritten);
  RebuildInventory();
  Button3->setEnabled(true);
}

void TForm1::Button6Click() {
  if (inventory_.Empty()) return;
  const std::vector<std::string> entries = inventory_.Items();
  std::size_t removed = 0;
  Undoable(kEmptyPairsLabel, [&] {
    GaugePass gauge(*Gauge, entries.size() - 1);
    removed =
        tarmelin::RemoveEmptyPairs(DocLines, entries, [&gauge](std::size_t i) { gauge.Step(i); });
  });
  if (removed == 0) return;
  Button3->setEnabled(true);
  MessageService::Show(
      this, MessageService::Kind::Information,
      QStringLiteral("Удаление пустых тегов завершено.\nУдалено - ") + Number(removed),
      QMessageBox::Cancel);
}

// ---------------------------------------------------------------------------
// The other windows

void TForm1::Button4Click() {
  Undoable(kTextViewLabel, [this] { RunTextView(*this); });
}

void TForm1::Button5Click() {
  Undoable(kReplaceLabel, [this] { RunReplacementDialog(*this); });
}

void TForm1::ListBox1DblClick() {
  // Where the entry stands: the viewer opens on its first occurrence, as
  // "Просмотр исходного текста" would open it.
  const QModelIndex index = ListBox1->currentIndex();
  if (!index.isValid() || !Button4->isEnabled()) return;
  const std::string entry(inventory_.At(model_->InventoryIndex(index.row())));
  Undoable(kTextViewLabel, [&] { RunTextView(*this, entry); });
}

// ---------------------------------------------------------------------------
// Undo and redo

void TForm1::ForgetHistory() {
  history_.Clear();
  generations_.assign(1, nextGeneration_++);
  generation_ = 0;
}

void TForm1::ResetHistory() {
  ForgetHistory();
  savedGeneration_ = generations_[0];
  UpdateUndoButtons();
}

bool TForm1::Recorded(const tarmelin::Document& before, const char* label, bool joinLast) {
  bool changed = false;
  try {
    changed = joinLast ? history_.Extend(before, DocLines, label)
                       : history_.Record(before, DocLines, label);
  } catch (const std::bad_alloc&) {
    // No room to keep the step: the page has changed all the same, but
    // nothing before it can be undone any more.
    ForgetHistory();
    UpdateUndoButtons();
    return false;
  }
  if (changed) {
    if (joinLast) {
      generations_[generation_] = nextGeneration_++;
    } else {
      generations_.resize(generation_ + 1);
      generations_.push_back(nextGeneration_++);
      ++generation_;
    }
  }
  UpdateUndoButtons();
  return changed;
}

template <typename Command>
void TForm1::Undoable(const char* label, Command&& command) {
  const tarmelin::Document before = DocLines;
  try {
    command();
  } catch (...) {
    // What the command changed before it failed can be undone too.
    Recorded(before, label);
    throw;
  }
  Recorded(before, label);
}

void TForm1::UndoButtonClick() {
  if (!history_.CanUndo() || generation_ == 0) return;
  try {
    history_.Undo(DocLines);
  } catch (...) {
    // The step could not be taken back whole: keep no history that no
    // longer fits the page.
    ForgetHistory();
    AfterHistoryMove();
    throw;
  }
  --generation_;
  AfterHistoryMove();
}

void TForm1::RedoButtonClick() {
  if (!history_.CanRedo() || generation_ + 1 >= generations_.size()) return;
  try {
    history_.Redo(DocLines);
  } catch (...) {
    ForgetHistory();
    AfterHistoryMove();
    throw;
  }
  ++generation_;
  AfterHistoryMove();
}

void TForm1::AfterHistoryMove() {
  RebuildInventory();
  // Back at the page as analysed or saved last, there is nothing to save.
  Button3->setEnabled(generations_[generation_] != savedGeneration_);
  UpdateUndoButtons();
}

void TForm1::UpdateUndoButtons() {
  const bool undo = history_.CanUndo();
  const bool redo = history_.CanRedo();
  UndoButton->setEnabled(undo);
  RedoButton->setEnabled(redo);
  UndoButton->setToolTip(
      WithKeys(undo ? QStringLiteral("Отменить: ") + QString::fromStdString(history_.UndoLabel())
                    : QStringLiteral("Нечего отменять"),
               kUndoKeys));
  RedoButton->setToolTip(
      WithKeys(redo ? QStringLiteral("Повторить: ") + QString::fromStdString(history_.RedoLabel())
                    : QStringLiteral("Нечего повторять"),
               kRedoKeys));
}

// ---------------------------------------------------------------------------
// Saving and preview

void TForm1::Button3Click() {
  // A failed save throws before anything below: the window keeps the page,
  // the list and the counters, so the user can try again.
  tarmelin::SaveWithBackup(DocLines, FileNameBytes());
  // The page on disk is this document now; undo starts afresh from it.
  ResetHistory();
  Button3->setEnabled(false);
  Button2->setEnabled(false);
  Button7->setEnabled(false);
  Button1->setEnabled(false);
  Button4->setEnabled(false);
  Label4->setText(QStringLiteral("0"));
  Label5->setText(QStringLiteral("0"));
  EFileName->setText(QString());
  ClearInventory();
}

void TForm1::Button7Click() {
  const std::string path = tarmelin::WritePreview(DocLines, WorkDir, FileNameBytes());
  ShellService::Open(this, path);
}

// ---------------------------------------------------------------------------
// What a save would change

void TForm1::DiffButtonClick() {
  // An unreadable page fails here, through the error box.
  const tarmelin::Document onDisk = tarmelin::ReadAllLines(FileNameBytes());
  const QString name = EFileName->text();
  QString text =
      DiffToText(onDisk, DocLines, name, name + QStringLiteral(" (после сохранения)"), encoding_);
  if (text.isEmpty()) text = QStringLiteral("Изменений нет");
  DiffView view(this, text);
  view.exec();
}

// ---------------------------------------------------------------------------
// Leaving the page: closing, or opening another one

bool TForm1::MayLeavePage() {
  if (!Button3->isEnabled()) return true;
  const QMessageBox::StandardButton answer = MessageService::Show(
      this, MessageService::Kind::Confirm,
      QStringLiteral("Документ изменён, изменения не сохранены.\nСохранить изменения?"),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
  // Leave only once the page is safely written; a failed save is shown and
  // the page stays.
  if (answer == QMessageBox::Yes) return RunGuarded([this] { Button3Click(); }, this);
  return answer == QMessageBox::No;
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (MayLeavePage())
    event->accept();
  else
    event->ignore();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFileName(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
  if (!DroppedFileName(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString fileName = DroppedFileName(event->mimeData());
  if (fileName.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The questions and boxes come once the drop is over, so that the program
  // the file came from is not kept waiting.
  QTimer::singleShot(0, this, Guarded([this, fileName] { OpenDroppedFile(fileName); }));
}

void TForm1::OpenDroppedFile(const QString& fileName) {
  if (!MayLeavePage()) return;
  EFileName->setText(fileName);
  if (Button1->isEnabled()) Button1Click();
}

}  // namespace tarmelin::ui
