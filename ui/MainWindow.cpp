#include "ui/MainWindow.h"

#include <unistd.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "core/files/files.h"
#include "core/page/reading.h"
#include "core/steps/convert.h"
#include "core/steps/recipe.h"
#include "core/text/errors.h"
#include "core/text/text.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/FileDialogService.h"
#include "ui/MessageService.h"
#include "ui/PreviewCopy.h"
#include "ui/ProgressGauge.h"
#include "ui/ShellService.h"
#include "ui/Shortcuts.h"
#include "ui/TagListModel.h"
#include "ui/Widgets.h"

namespace tarmelin::ui {

namespace {

// The file-open dialog's filter. "All Files" is "*": on Linux "*.*" would
// hide every name without a dot.
const char kOpenDialogFilter[] = "Internet Files|*.htm; *html; *,asp|All Files|*";

QString Number(std::size_t n) { return QString::number(static_cast<qulonglong>(n)); }

const QKeySequence kUndoKeys(Qt::CTRL | Qt::Key_Z);
const QKeySequence kRedoKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);

// The name of the local file a drag brings, or "" when it brings none.
QString DroppedFileName(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return {};
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

// A file name (local 8-bit bytes) as the boxes show it.
QString ShownName(const std::string& fileName) {
  return QFile::decodeName(QByteArray::fromStdString(fileName));
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  workDir_ = tarmelin::WorkingFolder();
  tarmelin::EnsureTempFolder(workDir_);
  buildControls();
  connectHandlers();
}

MainWindow::~MainWindow() {
  removePreviews();
  // Taking the tag list out of its tab shows the next tab, which would list
  // the markup of the whole page only to be thrown away.
  if (listTabs_ != nullptr) listTabs_->disconnect(this);
  // The list reads the session's inventory, which goes before the child
  // widgets do.
  QListView* list = tagList_;
  tagList_ = nullptr;
  list->viewport()->removeEventFilter(this);
  delete list;
  delete model_;
  model_ = nullptr;
}

void MainWindow::buildControls() {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(tr("Тармелин"));

  analyseButton_ = Named(new QPushButton(tr("Анализ тегов в документе"), this), "analyseButton");

  tagList_ = Named(new QListView(this), "tagList");
  model_ = new TagListModel(session_.Inventory(), this);
  // The counts beside the entries follow the document, after empty pairs too.
  model_->setOccurrences([this](std::size_t entry) { return session_.Occurrences(entry); });
  tagList_->setModel(model_);
  tagList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tagList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every row has the same height, so a million entries need no measuring.
  tagList_->setUniformItemSizes(true);
  tagList_->setMinimumHeight(120);
  tagList_->setItemDelegate(new OccurrenceDelegate(tagList_));
  tagList_->viewport()->installEventFilter(this);

  fileDialog_ = std::make_unique<FileDialogService>(QString::fromLatin1(kOpenDialogFilter));

  fileNameEdit_ = Named(new QLineEdit(this), "fileNameEdit");
  fileNameEdit_->setMinimumWidth(240);
  fileNameLabel_ = Named(new QLabel(tr("Имя файла:"), this), "fileNameLabel");
  fileNameLabel_->setBuddy(fileNameEdit_);
  fileNameEdit_->installEventFilter(this);

  browseButton_ = Named(new QToolButton(this), "browseButton");
  browseButton_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  browseButton_->setIconSize(QSize(18, 18));
  browseButton_->setAutoRaise(true);
  browseButton_->setFocusPolicy(Qt::StrongFocus);
  browseButton_->setAccessibleName(tr("Выбрать файл"));

  lineCountCaption_ =
      Named(new QLabel(tr("Количество строк в документе: "), this), "lineCountCaption");
  deleteButton_ = Named(new QPushButton(tr("Удалить выделенные теги"), this), "deleteButton");
  paragraphToBreakCheck_ =
      Named(new QCheckBox(tr("Замена </p> на <br>"), this), "paragraphToBreakCheck");
  saveButton_ = Named(new QPushButton(tr("Сохранить изменения"), this), "saveButton");
  tagCountCaption_ =
      Named(new QLabel(tr("Количество уникальных тегов : "), this), "tagCountCaption");
  tagCountLabel_ = Named(new QLabel(QStringLiteral("0"), this), "tagCountLabel");
  lineCountLabel_ = Named(new QLabel(QStringLiteral("0"), this), "lineCountLabel");
  // Room for a large count, so the numbers need no new layout while a long
  // analysis updates them.
  for (QLabel* counter : {tagCountLabel_, lineCountLabel_}) {
    counter->setMinimumWidth(counter->fontMetrics().horizontalAdvance(QStringLiteral("00000000")));
    counter->setTextFormat(Qt::PlainText);
  }

  mainFrame_ = MakeFrame(this, "mainFrame", QFrame::Raised);
  notesFrame_ = MakeFrame(this, "notesFrame", QFrame::Sunken);
  fileFrame_ = MakeFrame(this, "fileFrame", QFrame::Sunken);

  suggestionsLabel_ = Named(new QLabel(tr("Все предложения и пожелания по поводу "
                                          "усовершенствования принимаются "),
                                       this),
                            "suggestionsLabel");
  contactsLabel_ = Named(new QLabel(tr("Пишите нам: https://tarmelin.example/ · "
                                       "tarmelin@tarmelin.example"),
                                    this),
                         "contactsLabel");
  for (QLabel* label : {suggestionsLabel_, contactsLabel_}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(128, 0, 255));
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
  }

  aboutFrame_ = MakeFrame(this, "aboutFrame", QFrame::Raised);
  aboutLabel_ =
      Named(new QLabel(tr("Тармелин %1 · 2026").arg(QStringLiteral(TARMELIN_VERSION)), this),
            "aboutLabel");

  viewTextButton_ = Named(new QPushButton(tr("Просмотр исходного текста"), this), "viewTextButton");
  replaceButton_ = Named(new QPushButton(tr("Замена тегов"), this), "replaceButton");
  emptyPairsButton_ = Named(new QPushButton(tr("Удалить пустые теги"), this), "emptyPairsButton");
  previewButton_ = Named(new QPushButton(tr("Просмотр результата"), this), "previewButton");

  progressBar_ = MakeGauge(this, "progressBar", Qt::Horizontal);
  progressBar_->setMinimumWidth(183);
  progressBar_->setFixedHeight(9);

  filterLabel_ = Named(new QLabel(tr("Фильтр:"), this), "filterLabel");
  filterEdit_ = Named(new QLineEdit(this), "filterEdit");
  filterEdit_->installEventFilter(this);
  filterEdit_->setPlaceholderText(tr("часть тега, * или ?"));
  filterEdit_->setClearButtonEnabled(true);
  filterEdit_->setToolTip(
      tr("Показывать только теги с этой частью; * — любые знаки, ? — один знак "
         "(Ctrl+F)"));
  filterLabel_->setBuddy(filterEdit_);
  sortByCountButton_ = Named(new QToolButton(this), "sortByCountButton");
  sortByCountButton_->setText(tr("По частоте"));
  sortByCountButton_->setCheckable(true);
  sortByCountButton_->setToolTip(tr("Сначала самые частые теги; без отметки — по алфавиту"));

  encodingLabel_ = Named(new QLabel(tr("Кодировка:"), this), "encodingLabel");
  encodingBox_ = Named(new QComboBox(this), "encodingBox");
  // "Авто (windows-1251)" is shown whole.
  encodingBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  encodingBox_->addItem(tr("Авто"), -1);
  for (std::size_t k = 0; k < AllEncodings.size(); ++k)
    encodingBox_->addItem(EncodingName(AllEncodings[k]), static_cast<int>(k));
  encodingBox_->setToolTip(tr("Как показывать байты страницы; сами байты не меняются"));
  encodingLabel_->setBuddy(encodingBox_);

  lineEndsLabel_ = Named(new QLabel(tr("Концы строк:"), this), "lineEndsLabel");
  lineEndsBox_ = Named(new QComboBox(this), "lineEndsBox");
  // The classic rule first: it is how every page has always been read.
  lineEndsBox_->addItem(tr("CR (CR LF)"), static_cast<int>(tarmelin::LineEnds::Cr));
  lineEndsBox_->addItem(tr("LF"), static_cast<int>(tarmelin::LineEnds::Lf));
  lineEndsBox_->addItem(tr("Авто"), static_cast<int>(tarmelin::LineEnds::Auto));
  // "Авто" reads a page with any CR exactly as the classic rule does, and a
  // Unix page by its LFs, so it never gives a page CR LF it did not have.
  lineEndsBox_->setCurrentIndex(lineEndsBox_->findData(static_cast<int>(tarmelin::LineEnds::Auto)));
  lineEndsBox_->setToolTip(
      tr("Где кончаются строки страницы: CR — классическое правило (LF после CR входит в конец "
         "строки), LF — по LF, Авто — LF для страницы без единого CR"));
  lineEndsLabel_->setBuddy(lineEndsBox_);
  keepBlankCheck_ = Named(new QCheckBox(tr("Читать с пустыми строками"), this), "keepBlankCheck");
  keepBlankCheck_->setToolTip(
      tr("Пустые строки страницы остаются строками документа, как --keep-blank"));
  readByLfButton_ = Named(new QPushButton(tr("Читать по LF"), this), "readByLfButton");
  readByLfButton_->setAutoDefault(false);
  readByLfButton_->hide();

  undoButton_ = Named(new QToolButton(this), "undoButton");
  undoButton_->setText(tr("↶ Отменить"));
  redoButton_ = Named(new QToolButton(this), "redoButton");
  redoButton_->setText(tr("↷ Повторить"));
  for (QToolButton* button : {undoButton_, redoButton_}) {
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setEnabled(false);
  }

  diffButton_ = Named(new QPushButton(tr("Что изменится"), this), "diffButton");
  saveRecipeButton_ =
      Named(new QPushButton(tr("Сохранить шаги как рецепт…"), this), "saveRecipeButton");
  cleanFolderButton_ =
      Named(new QPushButton(tr("Применить рецепт к папке…"), this), "cleanFolderButton");
  toUtf8Button_ = Named(new QPushButton(tr("Перекодировать в UTF-8"), this), "toUtf8Button");
  officeButton_ = Named(new QPushButton(tr("Очистить разметку офиса"), this), "officeButton");

  for (QPushButton* button : {analyseButton_, deleteButton_, saveButton_, viewTextButton_,
                              replaceButton_, emptyPairsButton_, previewButton_, diffButton_,
                              saveRecipeButton_, toUtf8Button_, officeButton_}) {
    button->setEnabled(false);
    button->setAutoDefault(false);
  }
  cleanFolderButton_->setAutoDefault(false);
  // A file dropped onto any part of the window opens it, the boxes too.
  setAcceptDrops(true);
  fileNameEdit_->setAcceptDrops(false);
  filterEdit_->setAcceptDrops(false);

  // Layout, top to bottom.
  auto* fileRow = new QHBoxLayout(fileFrame_);
  fileRow->addWidget(fileNameLabel_);
  fileRow->addWidget(fileNameEdit_, 1);
  fileRow->addWidget(browseButton_);

  auto* counters = new QGridLayout;
  counters->addWidget(tagCountCaption_, 0, 0);
  counters->addWidget(tagCountLabel_, 0, 1);
  counters->addWidget(lineCountCaption_, 1, 0);
  counters->addWidget(lineCountLabel_, 1, 1);
  auto* counterRow = new QHBoxLayout;
  counterRow->addLayout(counters);
  counterRow->addStretch(1);
  // A reading option, beside the button that reads and over the line ends.
  counterRow->addWidget(keepBlankCheck_, 0, Qt::AlignVCenter);
  counterRow->addWidget(analyseButton_, 0, Qt::AlignVCenter);

  auto* filterRow = new QHBoxLayout;
  filterRow->addWidget(filterLabel_);
  filterRow->addWidget(filterEdit_, 1);
  filterRow->addWidget(sortByCountButton_);
  filterRow->addSpacing(8);
  filterRow->addWidget(encodingLabel_);
  filterRow->addWidget(encodingBox_);
  filterRow->addSpacing(8);
  filterRow->addWidget(lineEndsLabel_);
  filterRow->addWidget(lineEndsBox_);

  auto* optionRow = new QHBoxLayout;
  optionRow->addWidget(paragraphToBreakCheck_);
  optionRow->addSpacing(8);
  optionRow->addWidget(undoButton_);
  optionRow->addWidget(redoButton_);
  optionRow->addStretch(1);
  optionRow->addWidget(progressBar_, 0, Qt::AlignVCenter);

  auto* commands = new QGridLayout;
  commands->addWidget(replaceButton_, 0, 0);
  commands->addWidget(emptyPairsButton_, 1, 0);
  commands->addWidget(deleteButton_, 2, 0);
  commands->addWidget(previewButton_, 0, 1);
  commands->addWidget(viewTextButton_, 1, 1);
  commands->addWidget(saveButton_, 2, 1);
  commands->addWidget(diffButton_, 3, 1);
  commands->addWidget(saveRecipeButton_, 3, 0);
  commands->addWidget(cleanFolderButton_, 4, 0);
  commands->addWidget(officeButton_, 4, 1);
  commands->addWidget(toUtf8Button_, 5, 0);

  auto* notes = new QVBoxLayout(notesFrame_);
  notes->addWidget(suggestionsLabel_);
  notes->addWidget(contactsLabel_);

  auto* framed = new QVBoxLayout(mainFrame_);
  framed->addWidget(fileFrame_);
  framed->addLayout(counterRow);
  framed->addLayout(filterRow);
  framed->addWidget(buildMarkupLists(), 1);
  framed->addLayout(optionRow);
  framed->addLayout(commands);
  framed->addWidget(notesFrame_);

  auto* strip = new QHBoxLayout(aboutFrame_);
  strip->addWidget(aboutLabel_);

  statusBar_ = Named(new QStatusBar(this), "statusBar");
  statusBar_->setSizeGripEnabled(true);
  statusBar_->addPermanentWidget(readByLfButton_);

  auto* root = new QVBoxLayout(this);
  root->addWidget(mainFrame_, 1);
  root->addWidget(aboutFrame_);
  root->addWidget(statusBar_);

  // The keyboard goes top to bottom, as the window reads.
  QWidget* order[] = {fileNameEdit_,  browseButton_,      analyseButton_,
                      filterEdit_,    sortByCountButton_, encodingBox_,
                      lineEndsBox_,   tagList_,           paragraphToBreakCheck_,
                      undoButton_,    redoButton_,        replaceButton_,
                      previewButton_, emptyPairsButton_,  viewTextButton_,
                      deleteButton_,  saveButton_,        saveRecipeButton_,
                      diffButton_,    cleanFolderButton_, toUtf8Button_};
  for (std::size_t k = 0; k + 1 < std::size(order); ++k)
    QWidget::setTabOrder(order[k], order[k + 1]);
  // The reading option after the line ends, the office command last.
  QWidget::setTabOrder(lineEndsBox_, keepBlankCheck_);
  QWidget::setTabOrder(keepBlankCheck_, tagList_);
  QWidget::setTabOrder(toUtf8Button_, officeButton_);

  // Names for the controls that have no text of their own.
  tagList_->setAccessibleName(tr("Теги страницы"));
  tagCountLabel_->setAccessibleName(tagCountCaption_->text().trimmed());
  lineCountLabel_->setAccessibleName(lineCountCaption_->text().trimmed());
  progressBar_->setAccessibleName(tr("Ход выполнения"));
  fileNameEdit_->setAccessibleName(fileNameLabel_->text());
  filterEdit_->setAccessibleName(filterLabel_->text());
  encodingBox_->setAccessibleName(encodingLabel_->text());
  lineEndsBox_->setAccessibleName(lineEndsLabel_->text());
  statusBar_->setAccessibleName(tr("Строка состояния"));
  fileNameEdit_->setFocus(Qt::OtherFocusReason);

  resize(sizeHint().expandedTo(QSize(458, 467)));
}

void MainWindow::connectHandlers() {
  connect(analyseButton_, &QPushButton::clicked, this, Guarded([this] { analyse(); }));
  connect(deleteButton_, &QPushButton::clicked, this, Guarded([this] { deleteSelectedTags(); }));
  connect(saveButton_, &QPushButton::clicked, this, Guarded([this] { save(); }));
  connect(viewTextButton_, &QPushButton::clicked, this, Guarded([this] { viewText(); }));
  connect(replaceButton_, &QPushButton::clicked, this, Guarded([this] { replaceTags(); }));
  connect(emptyPairsButton_, &QPushButton::clicked, this, Guarded([this] { removeEmptyPairs(); }));
  connect(toUtf8Button_, &QPushButton::clicked, this, Guarded([this] { convertToUtf8(); }));
  connect(previewButton_, &QPushButton::clicked, this, Guarded([this] { preview(); }));
  connect(browseButton_, &QToolButton::clicked, this, Guarded([this] { browse(); }));
  connect(fileNameEdit_, &QLineEdit::textChanged, this, Guarded([this] { fileNameChanged(); }));
  // A change of the selection by the keyboard or the mouse; a refill of the
  // list by the program does not count.
  connect(tagList_->selectionModel(), &QItemSelectionModel::selectionChanged, this, Guarded([this] {
            if (!refilling_) tagListClicked();
          }));
  connect(tagList_, &QListView::doubleClicked, this, Guarded([this] { showEntryInText(); }));
  connect(undoButton_, &QToolButton::clicked, this, Guarded([this] { undo(); }));
  connect(redoButton_, &QToolButton::clicked, this, Guarded([this] { redo(); }));
  connect(diffButton_, &QPushButton::clicked, this, Guarded([this] { showChanges(); }));
  connect(saveRecipeButton_, &QPushButton::clicked, this, Guarded([this] { saveRecipe(); }));
  connect(cleanFolderButton_, &QPushButton::clicked, this, Guarded([this] { cleanFolder(); }));
  connect(filterEdit_, &QLineEdit::textChanged, this, Guarded([this] { applyFilter(); }));
  connect(sortByCountButton_, &QToolButton::toggled, this, Guarded([this] { applyFilter(); }));
  connect(encodingBox_, &QComboBox::activated, this, Guarded([this] { encodingChosen(); }));
  // Another rule gives other lines: the open page is read again by it.
  connect(lineEndsBox_, &QComboBox::activated, this, Guarded([this] {
            if (session_.HasPage() && analyseButton_->isEnabled()) analyse();
          }));
  connect(keepBlankCheck_, &QCheckBox::toggled, this, Guarded([this] {
            if (session_.HasPage() && analyseButton_->isEnabled()) analyse();
          }));
  connect(readByLfButton_, &QPushButton::clicked, this, Guarded([this] {
            lineEndsBox_->setCurrentIndex(
                lineEndsBox_->findData(static_cast<int>(tarmelin::LineEnds::Lf)));
            if (analyseButton_->isEnabled()) analyse();
          }));
  // Enter in the file name box runs the analysis, when it may run.
  connect(fileNameEdit_, &QLineEdit::returnPressed, this, Guarded([this] {
            if (analyseButton_->isEnabled()) analyseButton_->click();
          }));
  connectMarkupLists();
  bindShortcuts();
}

void MainWindow::bindShortcuts() {
  // A key whose command cannot run now says why in the status bar.
  auto bind = [this](QWidget* scope, QAbstractButton* button, const QKeySequence& keys,
                     Qt::ShortcutContext context = Qt::WindowShortcut, const QString& what = {}) {
    BindShortcut(scope, button, keys, context, what,
                 [this, button] { showStatus(whyDisabled(button)); });
  };
  bind(this, analyseButton_, QKeySequence(Qt::Key_F5));
  // Del deletes only where the selection is: in the list.
  bind(tagList_, deleteButton_, QKeySequence(Qt::Key_Delete), Qt::WidgetShortcut);
  // In a text box the key deletes text.
  deleteButton_->setToolTip(tr("Удалить выделенные теги (Del в списке тегов)"));
  bind(this, saveButton_, QKeySequence(Qt::CTRL | Qt::Key_S));
  // No key a line edit keeps for itself (Ctrl+U, Ctrl+E, Ctrl+H, Ctrl+K,
  // Ctrl+D … on Linux), so every key works from the name box too.
  bind(this, viewTextButton_, QKeySequence(Qt::Key_F4));
  bind(this, replaceButton_, QKeySequence(Qt::CTRL | Qt::Key_R));
  bind(this, emptyPairsButton_, QKeySequence(Qt::Key_F6));
  bind(this, previewButton_, QKeySequence(Qt::Key_F9));
  bind(this, diffButton_, QKeySequence(Qt::Key_F7));
  bind(this, toUtf8Button_, QKeySequence(Qt::Key_F10));
  toUtf8Button_->setToolTip(
      WithKeys(tr("Перевести байты страницы в UTF-8; объявление кодировки страницы станет "
                  "utf-8. Что изменится — F7, отменить — Ctrl+Z"),
               QKeySequence(Qt::Key_F10)));
  bind(this, browseButton_, QKeySequence(Qt::CTRL | Qt::Key_O), Qt::WindowShortcut,
       tr("Выбрать файл"));
  bind(this, saveRecipeButton_, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  bind(this, cleanFolderButton_, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  bind(this, undoButton_, kUndoKeys);
  bind(this, redoButton_, kRedoKeys);
  bind(this, redoButton_, QKeySequence(Qt::CTRL | Qt::Key_Y));
  updateUndoButtons();

  auto* toName = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
  connect(toName, &QShortcut::activated, this, [this] {
    fileNameEdit_->setFocus(Qt::ShortcutFocusReason);
    fileNameEdit_->selectAll();
  });
  auto* findTags = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
  connect(findTags, &QShortcut::activated, this, [this] {
    filterEdit_->setFocus(Qt::ShortcutFocusReason);
    filterEdit_->selectAll();
  });
  // The edit boxes keep Ctrl+A for their text.
  auto* selectAll = new QShortcut(QKeySequence::SelectAll, this);
  connect(selectAll, &QShortcut::activated, this, Guarded([this] { selectAllShown(); }));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // A click into the list, also one that changes no selection (on the empty
  // part below the last entry).
  if (tagList_ != nullptr && watched == tagList_->viewport() &&
      event->type() == QEvent::MouseButtonRelease)
    RunGuarded([this] { tagListClicked(); });
  // Undo and redo in a box with no typing of its own to take back are the
  // page's: the box would swallow the keys and do nothing.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (edit != nullptr && ((key->matches(QKeySequence::Undo) && !edit->isUndoAvailable()) ||
                            (key->matches(QKeySequence::Redo) && !edit->isRedoAvailable())))
      return true;
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::setFileName(const QString& fileName) { fileNameEdit_->setText(fileName); }

std::string MainWindow::fileNameBytes() const {
  return QFile::encodeName(fileNameEdit_->text()).toStdString();
}

// ---------------------------------------------------------------------------
// How the bytes are shown

void MainWindow::updateEncoding() noexcept {
  try {
    if (chosen_) {
      encoding_ = *chosen_;
    } else {
      encoding_ = PageEncoding(session_.Doc());
      // "Авто" tells what it found.
      encodingBox_->setItemText(0, tr("Авто (%1)").arg(EncodingName(encoding_)));
    }
  } catch (...) {
    // Out of memory while looking at the bytes: keep showing them as before.
  }
  model_->setEncoding(encoding_);
}

void MainWindow::chooseEncoding(std::optional<Encoding> enc) {
  chosen_ = enc;
  // Item 0 is "Авто", then the encodings in their order.
  const auto at =
      enc ? std::find(AllEncodings.begin(), AllEncodings.end(), *enc) : AllEncodings.end();
  encodingBox_->setCurrentIndex(
      at == AllEncodings.end() ? 0 : 1 + static_cast<int>(at - AllEncodings.begin()));
  updateEncoding();
  model_->Redisplay();
  // The filter's text stands for other bytes now.
  applyFilter();
}

void MainWindow::encodingChosen() {
  const int k = encodingBox_->currentData().toInt();
  if (k < 0 || static_cast<std::size_t>(k) >= AllEncodings.size())
    chooseEncoding(std::nullopt);
  else
    chooseEncoding(AllEncodings[static_cast<std::size_t>(k)]);
}

// ---------------------------------------------------------------------------
// What the list shows

std::vector<std::size_t> MainWindow::selectedEntries() const {
  std::vector<std::size_t> entries;
  const int rows = model_->rowCount();
  for (const QItemSelectionRange& range : tagList_->selectionModel()->selection()) {
    for (int row = std::max(range.top(), 0); row <= range.bottom() && row < rows; ++row)
      entries.push_back(model_->InventoryIndex(row));
  }
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}

void MainWindow::showEntries(std::string pattern, bool none, bool byCount) {
  const std::vector<std::size_t> selected = selectedEntries();
  {
    Refilling refilling(refilling_);
    model_->Show(std::move(pattern), byCount, none);
    if (!selected.empty()) {
      // The entries still shown stay selected, in runs of rows.
      std::vector<bool> wanted(session_.Inventory().Count(), false);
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
      tagList_->selectionModel()->select(keep, QItemSelectionModel::Select);
    }
  }
  // Entries the filter hides are selected no longer: the delete button
  // follows what is left, as after a click.
  if (!selected.empty()) tagListClicked();
}

void MainWindow::applyFilter() {
  const Encoded pattern = EncodeText(filterEdit_->text(), encoding_);
  // A character the page's encoding cannot hold stands in no entry.
  showEntries(pattern.bytes, !pattern.ok(), sortByCountButton_->isChecked());
  showMarkupEntries(pattern.bytes, !pattern.ok(), sortByCountButton_->isChecked());
}

void MainWindow::selectAllShown() {
  if (QListView* list = shownMarkupList()) {
    if (list->model()->rowCount() > 0) list->selectAll();
    return;
  }
  if (model_->rowCount() == 0) return;
  tagList_->selectAll();
}

template <typename Fill>
void MainWindow::refill(Fill&& fill) {
  Refilling refilling(refilling_);
  TagListModel::Refill reset(*model_);
  try {
    fill();
  } catch (...) {
    updateEncoding();
    refreshMarkupLists();
    throw;
  }
  updateEncoding();
  refreshMarkupLists();
}

void MainWindow::showCounters() {
  tagCountLabel_->setText(Number(session_.Inventory().Count()));
  lineCountLabel_->setText(Number(session_.Doc().size()));
}

void MainWindow::showCountsInStatus() {
  showStatus(tr("Строк: %1, тегов: %2")
                 .arg(Number(session_.Doc().size()), Number(session_.Inventory().Count())));
}

// ---------------------------------------------------------------------------
// Small handlers

void MainWindow::browse() {
  // The dialog opens where the open page (or the named one) stands.
  const QString named = fileNameEdit_->text().trimmed();
  const QString page = session_.HasPage() ? ShownName(session_.FileName()) : named;
  fileDialog_->Directory = page.isEmpty() ? QString() : QFileInfo(page).absolutePath();
  if (!fileDialog_->Execute(this)) return;
  // Another page is about to be named: the open one is left now, while the
  // question can still keep it.
  if (tarmelin::SameFile(QFile::encodeName(fileDialog_->FileName).toStdString(),
                         session_.FileName()) ||
      mayLeavePage())
    fileNameEdit_->setText(fileDialog_->FileName);
}

void MainWindow::fileNameChanged() {
  const bool named = !tarmelin::IsBlank(fileNameBytes());
  analyseButton_->setEnabled(named);
  previewButton_->setEnabled(named);
  viewTextButton_->setEnabled(named);
  // What a save would change needs a page to compare with.
  diffButton_->setEnabled(named);
}

void MainWindow::tagListClicked() {
  const bool any = model_->rowCount() > 0 && tagList_->selectionModel()->hasSelection();
  deleteButton_->setEnabled(any);
}

// ---------------------------------------------------------------------------
// The analysis

void MainWindow::analyse(bool announce) {
  if (!mayLeavePage()) return;
  const std::string fileName = fileNameBytes();
  bool ioFailed = false;
  // Each page starts on "Авто": its own declaration or its bytes decide.
  chosen_.reset();
  encodingBox_->setCurrentIndex(0);

  refill([&] {
    tagCountLabel_->setText(QStringLiteral("0"));
    lineCountLabel_->setText(QStringLiteral("0"));
    // A page of millions of lines must not spend its time painting numbers:
    // show them about ten times a second.
    QElapsedTimer sinceShown;
    sinceShown.start();
    tarmelin::AnalyseProgress progress;
    progress.onLine = [&](std::size_t lines) {
      if ((lines & 1023) != 0 || !sinceShown.hasExpired(100)) return;
      showCounters();
      tagCountLabel_->repaint();
      lineCountLabel_->repaint();
      sinceShown.restart();
    };
    try {
      session_.Analyse(fileName,
                       static_cast<tarmelin::LineEnds>(lineEndsBox_->currentData().toInt()),
                       progress, keepBlankCheck_->isChecked());
    } catch (const tarmelin::IoError&) {
      // The session is closed: nothing half read can be saved over a page.
      ioFailed = true;
    }
  });
  showCounters();
  updateUndoButtons();
  updateTitle();
  // A page just analysed, or none at all: nothing to save.
  saveButton_->setEnabled(false);
  saveRecipeButton_->setEnabled(false);

  if (ioFailed) {
    // No page is open now: nothing of the earlier one may be rewritten,
    // replaced or saved over the name in the box.
    replaceButton_->setEnabled(false);
    emptyPairsButton_->setEnabled(false);
    deleteButton_->setEnabled(false);
    showStatus(tr("Страница не прочитана: %1").arg(fileNameEdit_->text()));
    MessageService::Show(this, MessageService::Kind::Error, tr("Ошибка ввода вывода"),
                         QMessageBox::Cancel);
    return;
  }
  diskEncoding_.reset();
  // A page without tags has bytes to convert all the same.
  toUtf8Button_->setEnabled(session_.HasPage());
  if (!session_.Inventory().Empty()) {
    replaceButton_->setEnabled(true);
    emptyPairsButton_->setEnabled(true);
    viewTextButton_->setEnabled(true);
    previewButton_->setEnabled(true);
  }
  showCountsInStatus();
  offerLineEnds();
  if (announce)
    MessageService::Show(this, MessageService::Kind::Information, tr("Анализ документа завершен"),
                         QMessageBox::Ok);
  tagList_->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------
// Changing the document

std::size_t MainWindow::runStep(const tarmelin::Step& step, const QString& label) {
  std::optional<GaugePass> gauge;
  tarmelin::StepsProgress progress;
  progress.onItem = [&](std::size_t done, std::size_t total) {
    if (!gauge && total > 0) gauge.emplace(*progressBar_, total - 1);
    if (gauge) gauge->Step(done);
  };
  std::size_t count = 0;
  try {
    refill([&] { count = session_.Run(step, label.toStdString(), &progress); });
  } catch (...) {
    showCounters();
    updateUndoButtons();
    updateTitle();
    throw;
  }
  updateUndoButtons();
  updateTitle();
  return count;
}

void MainWindow::replaceDocument(tarmelin::Document lines, const QString& label,
                                 std::vector<tarmelin::LoggedStep> steps) {
  refill([&] { session_.Replace(std::move(lines), label.toStdString(), std::move(steps)); });
  showCounters();
  showCountsInStatus();
  updateUndoButtons();
  updateTitle();
}

void MainWindow::deleteSelectedTags() {
  if (!pageIsOpen()) return;
  const tarmelin::TagInventory& inventory = session_.Inventory();
  tarmelin::DeleteEntriesStep step;
  step.paragraphToBreak = paragraphToBreakCheck_->isChecked();
  // Entries the filter hides are never selected.
  for (std::size_t entry : selectedEntries())
    if (entry < inventory.Count()) step.entries.emplace_back(inventory.At(entry));
  if (selectionIsTheFilter()) step.patterns = {filterPattern()};
  runStep(step, tr("удаление тегов"));
  showCounters();
  offerSave(true);
  showCountsInStatus();
}

void MainWindow::removeEmptyPairs() {
  if (!pageIsOpen() || session_.Inventory().Empty()) return;
  // The list and the counters stay as they were.
  const std::size_t removed = runStep(tarmelin::EmptyPairsStep{}, tr("удаление пустых тегов"));
  // The counts beside the entries have changed, the entries have not.
  tagList_->viewport()->update();
  showStatus(tr("Удалено пустых пар: %1").arg(Number(removed)));
  if (removed == 0) return;
  offerSave(true);
  MessageService::Show(this, MessageService::Kind::Information,
                       tr("Удаление пустых тегов завершено.\nУдалено - ") + Number(removed),
                       QMessageBox::Cancel);
}

namespace {

// Why a page cannot be converted, for the error box.
QString ConversionProblem(const tarmelin::ConvertError& e) {
  using Kind = tarmelin::ConvertError::Kind;
  const QString page = EncodingName(e.page());
  switch (e.kind()) {
    case Kind::UndefinedByte:
      return MainWindow::tr("байт 0x%1 не обозначает никакого знака в %2")
          .arg(QString::number(static_cast<uint>(e.value()), 16).toUpper(), page);
    case Kind::MalformedUtf8:
      return MainWindow::tr("байт 0x%1 не входит в знак UTF-8")
          .arg(QString::number(static_cast<uint>(e.value()), 16).toUpper());
    case Kind::Unencodable:
      return MainWindow::tr("знак U+%1 не записать в %2")
          .arg(QString::number(static_cast<uint>(e.value()), 16).toUpper(), page);
    case Kind::UnknownDeclared:
      return MainWindow::tr("страница объявляет кодировку, которой здесь нет");
    case Kind::AlreadyUtf8:
      return MainWindow::tr("страница объявляет %1, но её байты уже в UTF-8").arg(page);
    case Kind::UnknownSource:
      break;
  }
  return MainWindow::tr("страница не объявляет кодировку и записана не в UTF-8");
}

}  // namespace

std::optional<tarmelin::ToUtf8Step> MainWindow::conversionFrom(QString& how) {
  tarmelin::ToUtf8Step step;
  try {
    const tarmelin::ToUtf8Plan plan = tarmelin::PlanToUtf8(session_.Doc(), step);
    how = tr("из %1").arg(EncodingName(plan.from));
    return step;
  } catch (const tarmelin::ConvertError& e) {
    // The user's own choice in the box is the code page the page is read in.
    if (chosen_) {
      step.from = *chosen_;
      how = tr("из %1, выбранной в списке «Кодировка»").arg(EncodingName(*chosen_));
      return step;
    }
    if (e.kind() != tarmelin::ConvertError::Kind::UnknownSource) {
      MessageService::Show(this, MessageService::Kind::Error,
                           tr("Страница не перекодирована: %1.\nВыберите её кодировку в "
                              "списке «Кодировка» и повторите.")
                               .arg(ConversionProblem(e)),
                           QMessageBox::Ok);
      return std::nullopt;
    }
  }
  // Nothing says: the code page the page is shown in now is the best guess,
  // and the user sees whether its letters read right.
  const QString guess = EncodingName(encoding_);
  if (MessageService::Show(this, MessageService::Kind::Confirm,
                           tr("Страница не объявляет кодировку и записана не в UTF-8.\n"
                              "Перекодировать её из %1, как она сейчас показана?\n"
                              "(Другую кодировку можно выбрать в списке «Кодировка».)")
                               .arg(guess),
                           QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::Yes) != QMessageBox::Yes) {
    showStatus(tr("Не перекодировано: выберите кодировку страницы в списке «Кодировка»"));
    return std::nullopt;
  }
  step.from = encoding_;
  how = tr("из %1, как страница была показана").arg(guess);
  return step;
}

void MainWindow::convertToUtf8() {
  if (!pageIsOpen()) return;
  QString how;
  const std::optional<tarmelin::ToUtf8Step> step = conversionFrom(how);
  if (!step) return;
  const tarmelin::CodePage from =
      step->from ? *step->from : tarmelin::PlanToUtf8(session_.Doc(), *step).from;
  const bool wasModified = session_.IsModified();
  const std::size_t logged = session_.Log().size();
  try {
    runStep(*step, tr("перекодирование в UTF-8"));
  } catch (const tarmelin::ConvertError& e) {
    // The document is as it was: a page is converted whole or not at all.
    MessageService::Show(this, MessageService::Kind::Error,
                         tr("Страница не перекодирована: строка %1, столбец %2: %3.")
                             .arg(Number(e.line()), Number(e.column()), ConversionProblem(e)),
                         QMessageBox::Ok);
    showStatus(
        tr("Не перекодировано: строка %1, столбец %2").arg(Number(e.line()), Number(e.column())));
    return;
  }
  if (session_.Log().size() == logged) {
    showStatus(tr("Страница уже в UTF-8: менять нечего"));
    return;
  }
  if (!wasModified || !diskEncoding_) diskEncoding_ = from;
  // The box follows the page: "Авто (UTF-8)" now, and again the page's own
  // code page when the step is undone.
  chooseEncoding(std::nullopt);
  showCounters();
  offerSave(true);
  showStatus(tr("Перекодировано в UTF-8 %1; что изменится — F7").arg(how));
}

void MainWindow::viewText() {
  if (!pageIsOpen()) return;
  std::optional<tarmelin::Document> lines = ViewText(this, encoding_, session_.Doc());
  if (!lines) return;
  replaceDocument(std::move(*lines), tr("правка текста"), {tarmelin::LoggedStep{}});
  // Saving follows the document: an accepted text that changed nothing
  // leaves nothing to save.
  if (session_.IsModified()) offerSave(true);
}

void MainWindow::showEntryInText() {
  // Where the entry stands: the viewer opens on its first occurrence, as
  // "Просмотр исходного текста" would open it.
  const QModelIndex index = tagList_->currentIndex();
  if (!index.isValid() || !viewTextButton_->isEnabled() || !pageIsOpen()) return;
  const std::string entry(session_.Inventory().At(model_->InventoryIndex(index.row())));
  std::optional<tarmelin::Document> lines = ViewText(this, encoding_, session_.Doc(), entry);
  if (!lines) return;
  replaceDocument(std::move(*lines), tr("правка текста"), {tarmelin::LoggedStep{}});
  if (session_.IsModified()) offerSave(true);
}

void MainWindow::replaceTags() {
  // The dialog's result replaces the open page's document, so it needs one.
  if (!pageIsOpen()) return;
  std::optional<Replaced> result = ReplaceInDialog(
      this, session_.Doc(), session_.Inventory(), encoding_,
      [this](QWidget* parent, const tarmelin::Document& lines) { previewLines(parent, lines); });
  if (!result) return;
  replaceDocument(std::move(result->lines), tr("замена тегов"), std::move(result->steps));
  offerSave(true);
}

bool MainWindow::pageIsOpen() {
  if (session_.HasPage()) return true;
  showStatus(tr("Нет открытой страницы: сначала проанализируйте её (F5)"));
  return false;
}

void MainWindow::offerSave(bool on) { saveButton_->setEnabled(on && session_.HasPage()); }

// ---------------------------------------------------------------------------
// Undo and redo

void MainWindow::undo() {
  if (session_.UndoHistory().CanUndo()) moveInHistory([this] { session_.Undo(); });
}

void MainWindow::redo() {
  if (session_.UndoHistory().CanRedo()) moveInHistory([this] { session_.Redo(); });
}

template <typename Move>
void MainWindow::moveInHistory(Move&& move) {
  try {
    refill(move);
  } catch (...) {
    afterHistoryMove();
    throw;
  }
  afterHistoryMove();
}

void MainWindow::afterHistoryMove() {
  showCounters();
  showCountsInStatus();
  // Back at the page as analysed or saved last, there is nothing to save.
  offerSave(session_.IsModified());
  updateUndoButtons();
  updateTitle();
}

void MainWindow::updateUndoButtons() {
  const tarmelin::History& history = session_.UndoHistory();
  const bool undo = history.CanUndo();
  const bool redo = history.CanRedo();
  undoButton_->setEnabled(undo);
  redoButton_->setEnabled(redo);
  undoButton_->setToolTip(WithKeys(
      undo ? tr("Отменить: ") + QString::fromStdString(history.UndoLabel()) : tr("Нечего отменять"),
      kUndoKeys));
  redoButton_->setToolTip(
      WithKeys(redo ? tr("Повторить: ") + QString::fromStdString(history.RedoLabel())
                    : tr("Нечего повторять"),
               kRedoKeys));
}

// ---------------------------------------------------------------------------
// Saving and preview

bool MainWindow::saveDocument(bool leaving) {
  // Only the open page's document is ever written: with none (a failed
  // analysis closes it), there is nothing that could be the page's.
  if (!pageIsOpen()) return false;
  // Leaving the page, the box may already name the next one: the open page
  // is what gets saved then.
  const std::string named = leaving ? std::string() : fileNameBytes();
  const bool elsewhere = !named.empty() && !tarmelin::SameFile(named, session_.FileName());
  if (elsewhere) {
    // The box names another file than the open page: writing there is the
    // user's choice, never a slip of the keyboard.
    const QString text = tr("Записать документ в файл «%1»?\nОткрыта страница «%2».")
                             .arg(ShownName(named), ShownName(session_.FileName()));
    if (MessageService::Show(this, MessageService::Kind::Confirm, text,
                             QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes)
      return false;
    reportBackup(session_.SaveAs(named));
    return true;
  }
  const tarmelin::Session::PageState state = session_.CheckPage();
  if (state != tarmelin::Session::PageState::Same) {
    // Another program's change is not overwritten unseen.
    const QString name = ShownName(session_.FileName());
    const QString text =
        state == tarmelin::Session::PageState::Changed
            ? tr("Страница «%1» изменена другой программой после анализа.\n"
                 "Записать документ поверх этих изменений?")
                  .arg(name)
            : tr("Страница «%1» удалена или переименована другой программой после анализа.\n"
                 "Записать документ заново?")
                  .arg(name);
    if (MessageService::Show(this, MessageService::Kind::Confirm, text,
                             QMessageBox::Yes | QMessageBox::Cancel,
                             QMessageBox::Cancel) != QMessageBox::Yes)
      return false;
  }
  reportBackup(session_.Save());
  return true;
}

void MainWindow::reportBackup(const tarmelin::SaveResult& result) {
  // The page is saved; that its first state could not be kept is told.
  if (!result.noBackupReason.empty())
    MessageService::Show(this, MessageService::Kind::Information,
                         tr("Страница сохранена без резервной копии: %1")
                             .arg(QString::fromLocal8Bit(result.noBackupReason.c_str())),
                         QMessageBox::Ok);
}

void MainWindow::save() {
  // A failed save throws before anything below: the window keeps the page,
  // the list and the counters, so the user can try again. A save that wrote
  // keeps them too: the saved file is the open page now, and its undo
  // history goes on, so the next step needs no new analysis.
  if (!saveDocument(false)) return;
  // The file now holds the document in the code page it is shown in, which
  // "Что изменится" reads it by from here on, even once a conversion is
  // undone.
  diskEncoding_ = encoding_;
  updateUndoButtons();
  offerSave(session_.IsModified());
  updateTitle();
  showStatus(tr("Сохранено: %1 (строк: %2)")
                 .arg(ShownName(session_.FileName()), Number(session_.Doc().size())));
}

void MainWindow::preview() {
  if (pageIsOpen()) previewLines(this, session_.Doc());
}

void MainWindow::previewLines(QWidget* parent, const tarmelin::Document& lines) {
  // The copy stands in the preview folder: its base points the browser at
  // the page's own folder for relative images and styles.
  const QString folder = QFileInfo(ShownName(session_.FileName())).absolutePath();
  const std::string path =
      tarmelin::WritePreview(WithBase(lines, FolderUrl(folder)), workDir_, session_.FileName());
  if (std::find(previews_.begin(), previews_.end(), path) == previews_.end())
    previews_.push_back(path);
  if (const std::optional<QString> browser = ShellService::OpenInBrowser(parent, path)) {
    // Whether the browser shows it is the browser's to say: name it.
    showStatus(tr("Копия для просмотра передана браузеру %1: %2").arg(*browser, ShownName(path)));
    return;
  }
  showStatus(tr("Не найден веб-браузер: копия для просмотра не показана"));
  MessageService::Show(
      parent, MessageService::Kind::Error,
      tr("Не найден веб-браузер, чтобы показать копию для просмотра:\n%1\n\n"
         "Установите браузер или назначьте браузер по умолчанию, например командой\n"
         "xdg-settings set default-web-browser firefox-esr.desktop\n"
         "или переменной окружения BROWSER.")
          .arg(ShownName(path)),
      QMessageBox::Ok);
}

void MainWindow::removePreviews() noexcept {
  // The copies were this window's to show; the browser has read them.
  for (const std::string& path : previews_) ::unlink(path.c_str());
  previews_.clear();
}

// ---------------------------------------------------------------------------
// What a save would change

void MainWindow::showChanges() {
  if (!pageIsOpen()) return;
  // An unreadable page fails here, through the error box.
  // The whole file on both sides: the bytes after 0x1A too, which the save
  // writes back.
  std::string diskTail;
  tarmelin::Document onDisk =
      tarmelin::ReadAllLines(fileNameBytes(), session_.Ends(), nullptr, &diskTail);
  for (std::string& line : tarmelin::TailLines(diskTail)) onDisk.push_back(std::move(line));
  tarmelin::Document saved = session_.Doc();
  for (std::string& line : tarmelin::TailLines(session_.Tail())) saved.push_back(std::move(line));
  const QString name = fileNameEdit_->text();
  ShowChanges(this, onDisk, saved, name, name + tr(" (после сохранения)"), encoding_,
              session_.IsModified() ? diskEncoding_ : std::nullopt);
}

// ---------------------------------------------------------------------------
// Leaving the page: closing, or opening another one

bool MainWindow::mayLeavePage() {
  if (!session_.IsModified()) return true;
  const QMessageBox::StandardButton answer = MessageService::Show(
      this, MessageService::Kind::Confirm,
      tr("Документ изменён, изменения не сохранены.\nСохранить изменения?"),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
  if (answer == QMessageBox::No) {
    // The changes are dropped as the user said: nothing is left to ask about.
    refill([this] { session_.Close(); });
    showCounters();
    updateUndoButtons();
    updateTitle();
    saveButton_->setEnabled(false);
    return true;
  }
  if (answer != QMessageBox::Yes) return false;
  // Leave only once the page is safely written; a failed or refused save is
  // shown and the page stays.
  bool saved = false;
  RunGuarded([&] { saved = saveDocument(true); }, this);
  if (saved) {
    updateUndoButtons();
    updateTitle();
    saveButton_->setEnabled(false);
  }
  return saved;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (mayLeavePage()) {
    removePreviews();
    event->accept();
  } else {
    event->ignore();
  }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFileName(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (!DroppedFileName(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString fileName = DroppedFileName(event->mimeData());
  if (fileName.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The questions and boxes come once the drop is over, so that the program
  // the file came from is not kept waiting.
  QTimer::singleShot(0, this, Guarded([this, fileName] { openPage(fileName); }));
}

void MainWindow::openPage(const QString& fileName) {
  if (!mayLeavePage()) return;
  fileNameEdit_->setText(fileName);
  // The question has been answered: the analysis finds nothing to ask.
  if (analyseButton_->isEnabled()) analyse();
}

// ---------------------------------------------------------------------------
// Feedback: the title and the status bar

void MainWindow::updateTitle() {
  QString title = tr("Тармелин");
  if (session_.HasPage()) {
    title += QStringLiteral(" — ") +
             ShownName(std::string(tarmelin::FileNamePart(session_.FileName()))) +
             QStringLiteral("[*]");
  }
  setWindowTitle(title);
  setWindowModified(session_.HasPage() && session_.IsModified());
  // Only what was done since the analysis can become a recipe.
  saveRecipeButton_->setEnabled(session_.HasPage() && !session_.Log().empty());
}

void MainWindow::showStatus(const QString& text) { statusBar_->showMessage(text); }

QString MainWindow::whyDisabled(const QAbstractButton* button) const {
  if (button == analyseButton_ || button == previewButton_ || button == viewTextButton_ ||
      button == diffButton_)
    return tr("Сначала введите имя файла страницы");
  if (button == deleteButton_) return tr("Выделите в списке теги, которые нужно удалить");
  if (button == saveButton_)
    return session_.HasPage() ? tr("Изменений нет: сохранять нечего")
                              : tr("Нет открытой страницы: сохранять нечего");
  if (button == replaceButton_ || button == emptyPairsButton_)
    return tr("Сначала проанализируйте страницу, в которой есть теги");
  if (button == toUtf8Button_) return tr("Сначала проанализируйте страницу");
  if (button == saveRecipeButton_) return tr("С начала анализа не сделано ни одного шага");
  if (button == unwrapButton_) return tr("Выделите в списке теги, которые нужно снять");
  if (button == dropAttributesButton_)
    return tr("Выделите в списке атрибуты, которые нужно удалить");
  if (button == officeButton_) return tr("Сначала проанализируйте страницу (F5)");
  if (button == undoButton_) return tr("Нечего отменять");
  if (button == redoButton_) return tr("Нечего повторять");
  return {};
}

void MainWindow::offerLineEnds() {
  // Read by the CR rule, a page whose lines end in LF alone is one line that
  // holds every LF: the LF reading is one click away.
  const tarmelin::Document& doc = session_.Doc();
  const bool lfOnly = session_.Ends() == tarmelin::LineEnds::Cr && doc.size() == 1 &&
                      doc.front().find('\n') != std::string::npos;
  readByLfButton_->setVisible(lfOnly);
  if (lfOnly) showStatus(tr("Строки страницы кончаются на LF: она прочитана как одна строка"));
}

// ---------------------------------------------------------------------------
// Recipes

bool MainWindow::selectionIsTheFilter() const {
  if (filterEdit_->text().isEmpty() || !EncodeText(filterEdit_->text(), encoding_).ok())
    return false;
  const std::vector<std::size_t> selected = selectedEntries();
  return !selected.empty() && selected.size() == static_cast<std::size_t>(model_->rowCount());
}

std::string MainWindow::filterPattern() const {
  const std::string typed = EncodeText(filterEdit_->text(), encoding_).bytes;
  // A filter with * or ? is already a pattern of the whole entry; one
  // without is a part of it, its backslashes meant as they stand.
  if (typed.find_first_of("*?") != std::string::npos) return typed;
  std::string pattern = "*";
  for (const char c : typed) {
    if (c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + '*';
}

void MainWindow::saveRecipe() {
  tarmelin::Recipe recipe;
  // Replayed on a page read the same way, the steps give the same bytes.
  recipe.keepBlank = session_.KeepsBlank();
  QStringList left;
  for (const tarmelin::LoggedStep& logged : session_.Log()) {
    if (!logged.step) {
      left << tr("правка текста вручную");
    } else if (!tarmelin::RecipeCanHold(*logged.step)) {
      left << (std::holds_alternative<tarmelin::ReplaceStep>(*logged.step)
                   ? tr("замена текста с переводом строки")
                   // An attribute value or a selection that runs across lines.
                   : tr("шаг с переводом строки в образце"));
    } else {
      // A recipe says "</P> becomes <BR>" for all its deletes at once.
      if (const auto* chosen = std::get_if<tarmelin::DeleteEntriesStep>(&*logged.step))
        recipe.paragraphToBreak = recipe.paragraphToBreak || chosen->paragraphToBreak;
      recipe.steps.push_back(*logged.step);
    }
  }
  if (!left.isEmpty()) {
    left.removeDuplicates();
    const QString text =
        tr("Этих шагов в рецепте не будет: %1.\nСохранить остальные шаги?").arg(left.join(", "));
    if (MessageService::Show(this, MessageService::Kind::Confirm, text,
                             QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes)
      return;
  }
  // The user sees what will be written, and may drop or widen a pattern.
  const std::optional<std::string> edited =
      EditRecipe(this, tarmelin::RecipeText(recipe), encoding_);
  if (!edited) return;
  const std::string& text = *edited;
  const QString name = FileDialogService::SaveFileName(
      this, tr("Сохранить шаги как рецепт"), tr("Рецепты (*.recipe);;Все файлы (*)"),
      QFileInfo(ShownName(session_.FileName())).absolutePath());
  if (name.isEmpty()) return;
  // A recipe is saved as safely as a page: whole or not at all. Its texts
  // hold no line break, so its lines are the text's lines.
  tarmelin::Document lines;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find('\n', from);
    lines.emplace_back(text.substr(from, end - from));
    from = end + 1;
  }
  tarmelin::SaveWithBackup(lines, QFile::encodeName(name).toStdString(), {},
                           tarmelin::LineEnds::Cr);
  showStatus(tr("Рецепт сохранён: %1").arg(name));
}

void MainWindow::cleanFolder() {
  // The folder dialog starts where the open page stands.
  const QString start = session_.HasPage()
                            ? QFileInfo(ShownName(session_.FileName())).absolutePath()
                            : ShownName(workDir_);
  CleanFolder(this, static_cast<tarmelin::LineEnds>(lineEndsBox_->currentData().toInt()), start);
  // The open page may have been one of the cleaned ones: the next save will
  // ask before writing over it, and the status line says so now.
  if (session_.CheckPage() != tarmelin::Session::PageState::Same)
    showStatus(tr("Открытая страница изменена на диске; перед сохранением будет вопрос"));
}

}  // namespace tarmelin::ui
