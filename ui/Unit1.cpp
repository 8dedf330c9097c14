#include "ui/Unit1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "core/errors.h"
#include "core/files.h"
#include "core/rewrite.h"
#include "core/text.h"
#include "ui/Application.h"
#include "ui/MessageService.h"
#include "ui/ProgressGauge.h"
#include "ui/ShellService.h"
#include "ui/TagListModel.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace tarmelin::ui {

TForm1* Form1 = nullptr;

namespace {

// The file-open dialog's filter, patterns exactly as they have always been.
const char kOpenDialogFilter[] = "Internet Files|*.htm; *html; *,asp|All Files|*.*";

QString Number(std::size_t n) { return QString::number(static_cast<qulonglong>(n)); }

template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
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

  for (QPushButton* button : {Button1, Button2, Button3, Button4, Button5, Button6, Button7}) {
    button->setEnabled(false);
    button->setAutoDefault(false);
  }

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

  auto* optionRow = new QHBoxLayout;
  optionRow->addWidget(CheckBox1);
  optionRow->addStretch(1);
  optionRow->addWidget(Gauge, 0, Qt::AlignVCenter);

  auto* commands = new QGridLayout;
  commands->addWidget(Button5, 0, 0);
  commands->addWidget(Button6, 1, 0);
  commands->addWidget(Button2, 2, 0);
  commands->addWidget(Button7, 0, 1);
  commands->addWidget(Button4, 1, 1);
  commands->addWidget(Button3, 2, 1);

  auto* notes = new QVBoxLayout(Bevel2);
  notes->addWidget(Label6);
  notes->addWidget(Label7);

  auto* framed = new QVBoxLayout(Bevel1);
  framed->addWidget(Bevel3);
  framed->addLayout(counterRow);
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
    encoding_ = DetectEncoding(DocLines);
  } catch (...) {
    // Out of memory while looking at the bytes: keep showing them as before.
  }
  model_->setEncoding(encoding_);
}

template <typename Fill>
void TForm1::Refill(Fill&& fill) {
  struct Flag {
    bool& flag;
    explicit Flag(bool& f) : flag(f) { flag = true; }
    ~Flag() { flag = false; }
  } refilling(refilling_);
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
  model_->beginInsertItem(static_cast<int>(lo));
  inventory_.Add(tag);
  model_->endInsertItem();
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
  std::vector<bool> selected(entries.size(), false);
  for (const QItemSelectionRange& range : ListBox1->selectionModel()->selection()) {
    for (int row = std::max(range.top(), 0); row <= range.bottom(); ++row) {
      if (static_cast<std::size_t>(row) < selected.size()) selected[row] = true;
    }
  }
  {
    std::optional<GaugePass> gauge;
    if (!entries.empty()) gauge.emplace(*Gauge, entries.size() - 1);
    tarmelin::DeleteSelectedTags(DocLines, entries, selected, CheckBox1->isChecked(),
                                 [&gauge](std::size_t i) {
                                   if (gauge) gauge->Step(i);
                                 });
  }
  tarmelin::RemoveBlankLines(DocLines);
  RebuildInventory();
  Button3->setEnabled(true);
}

void TForm1::Button6Click() {
  if (inventory_.Empty()) return;
  const std::vector<std::string> entries = inventory_.Items();
  std::size_t removed = 0;
  {
    GaugePass gauge(*Gauge, entries.size() - 1);
    removed =
        tarmelin::RemoveEmptyPairs(DocLines, entries, [&gauge](std::size_t i) { gauge.Step(i); });
  }
  if (removed == 0) return;
  Button3->setEnabled(true);
  MessageService::Show(
      this, MessageService::Kind::Information,
      QStringLiteral("Удаление пустых тегов завершено.\nУдалено - ") + Number(removed),
      QMessageBox::Cancel);
}

// ---------------------------------------------------------------------------
// The other windows

void TForm1::Button4Click() { RunTextView(*this); }

void TForm1::Button5Click() { RunReplacementDialog(*this); }

// ---------------------------------------------------------------------------
// Saving and preview

void TForm1::Button3Click() {
  // A failed save throws before anything below: the window keeps the page,
  // the list and the counters, so the user can try again.
  tarmelin::SaveWithBackup(DocLines, FileNameBytes());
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

void TForm1::closeEvent(QCloseEvent* event) {
  if (!Button3->isEnabled()) {
    event->accept();
    return;
  }
  const QMessageBox::StandardButton answer = MessageService::Show(
      this, MessageService::Kind::Confirm,
      QStringLiteral("Документ изменён, изменения не сохранены.\nСохранить изменения?"),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
  if (answer == QMessageBox::Yes) {
    // Close only once the page is safely written; a failed save is shown
    // and the window stays.
    if (RunGuarded([this] { Button3Click(); }, this))
      event->accept();
    else
      event->ignore();
  } else if (answer == QMessageBox::No) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace tarmelin::ui
