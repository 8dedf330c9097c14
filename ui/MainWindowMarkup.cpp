// The main window's lists of the page as HTML reads it, and the commands
// that work on the page's markup: unwrapping tags, dropping attributes and
// the office recipe.
#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/page/page.h"
#include "core/steps/recipe.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"
#include "ui/MarkupLists.h"
#include "ui/MessageService.h"
#include "ui/Shortcuts.h"
#include "ui/TagListModel.h"
#include "ui/Widgets.h"

namespace tarmelin::ui {

namespace {

// The list gets its selection model from setModel, and connectMarkupLists later connects to that
// selection model. A model set after that would bring a new selection model, and the command
// buttons would stop following the selection.
QListView* MakeList(QWidget* parent, const char* name, MarkupListModel* model) {
  auto* list = Named(new QListView(parent), name);
  list->setModel(model);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // With uniform sizes the view measures one row and takes the rest to be alike, which keeps a
  // long list quick to lay out.
  list->setUniformItemSizes(true);
  // The view does not take ownership of its delegate, so the delegate is made a child of the list
  // and goes with it.
  list->setItemDelegate(new OccurrenceDelegate(list));
  return list;
}

// The page of one tab: the list, and under it its count and its command.
QWidget* MakePane(QWidget* parent, QListView* list, QWidget* option, QLabel* count,
                  QPushButton* command) {
  auto* pane = new QWidget(parent);
  auto* row = new QHBoxLayout;
  // The tag pane passes no option; the attribute pane passes its names-only box.
  if (option != nullptr) row->addWidget(option);
  row->addWidget(count);
  row->addStretch(1);
  row->addWidget(command);
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(4, 4, 4, 4);
  // Adding the list to the pane's layout moves it from the tab widget to the pane. shownMarkupList
  // relies on this: it finds the shown list by asking whether the current tab's page is its
  // ancestor.
  column->addWidget(list, 1);
  column->addLayout(row);
  return pane;
}

// The entries' bytes of the selected rows, in the rows' order.
std::vector<std::string> SelectedTexts(const QListView& list, const MarkupListModel& model) {
  // Qt gives the selected rows in no promised order. Sorting them by row makes the steps built
  // from them, and so the recipe logged from those, follow the list from top to bottom.
  QModelIndexList rows = list.selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<std::string> texts;
  for (const QModelIndex& index : rows)
    if (index.row() < model.rowCount()) texts.push_back(model.TextAt(index.row()));
  return texts;
}

std::vector<tarmelin::LoggedStep> Logged(const std::vector<tarmelin::Step>& steps) {
  std::vector<tarmelin::LoggedStep> logged;
  for (const tarmelin::Step& step : steps) logged.push_back({step});
  return logged;
}

// The markup step as the session logs it, so a recipe saved later holds it.
tarmelin::LoggedStep LoggedMarkup(const tarmelin::MarkupStep& step) {
  // The visit unpacks whichever kind of step the markup variant holds and wraps it again as the
  // wider Step, so each markup kind must also be one that Step can hold. A new kind missing there
  // stops the build here.
  return {std::visit([](const auto& kind) { return tarmelin::Step{kind}; }, step)};
}

}  // namespace

// Needs tagList_ to exist already, since it becomes the first tab. Both models and both lists are
// made here and stay empty until fillShownMarkupList runs with their tab in front;
// connectMarkupLists must come after this, as it uses the controls made here.
QWidget* MainWindow::buildMarkupLists() {
  listTabs_ = Named(new QTabWidget(this), "listTabs");

  // The models belong to the window, not to the lists, because the window's commands read the
  // entries' bytes from them directly.
  markupTagModel_ = new MarkupListModel(this);
  attributeModel_ = new MarkupListModel(this);
  markupTagList_ = MakeList(listTabs_, "markupTagList", markupTagModel_);
  attributeList_ = MakeList(listTabs_, "attributeList", attributeModel_);
  markupTagList_->setAccessibleName(tr("Теги страницы как их читает HTML"));
  attributeList_->setAccessibleName(tr("Атрибуты страницы"));

  attributeNamesOnlyCheck_ =
      Named(new QCheckBox(tr("Только имена"), listTabs_), "attributeNamesOnlyCheck");
  attributeNamesOnlyCheck_->setToolTip(tr("Показывать атрибуты без значений"));
  markupTagCountLabel_ = Named(new QLabel(listTabs_), "markupTagCountLabel");
  attributeCountLabel_ = Named(new QLabel(listTabs_), "attributeCountLabel");
  unwrapButton_ = Named(new QPushButton(tr("Снять выделенные теги"), listTabs_), "unwrapButton");
  dropAttributesButton_ =
      Named(new QPushButton(tr("Удалить выделенные атрибуты"), listTabs_), "dropAttributesButton");
  // Nothing is selected yet, so both commands start disabled; markupSelectionChanged turns them
  // on.
  for (QPushButton* button : {unwrapButton_, dropAttributesButton_}) {
    button->setEnabled(false);
    button->setAutoDefault(false);
  }

  // The classic list is the tab's page itself, without a pane. It holds neither markup list, which
  // is how shownMarkupList comes to answer none for this tab.
  listTabs_->addTab(tagList_, tr("Теги"));
  listTabs_->addTab(
      MakePane(listTabs_, markupTagList_, nullptr, markupTagCountLabel_, unwrapButton_),
      tr("Теги (HTML)"));
  listTabs_->addTab(MakePane(listTabs_, attributeList_, attributeNamesOnlyCheck_,
                             attributeCountLabel_, dropAttributesButton_),
                    tr("Атрибуты"));
  // These numbers are the order of the addTab calls above, so a tab inserted or moved there needs
  // its tip moved here too.
  listTabs_->setTabToolTip(0, tr("Теги, как их видит классический список: строки от < до >"));
  listTabs_->setTabToolTip(1, tr("Элементы по именам, как их читает HTML, через строки тоже"));
  listTabs_->setTabToolTip(2, tr("Атрибуты открывающих тегов с их значениями"));
  listTabs_->setTabPosition(QTabWidget::North);
  listTabs_->setDocumentMode(true);
  return listTabs_;
}

// Connects controls that must all exist by now, the office button among them, which
// buildMarkupLists does not make.
void MainWindow::connectMarkupLists() {
  connect(listTabs_, &QTabWidget::currentChanged, this, Guarded([this] { fillShownMarkupList(); }));
  // Names alone and names with values are different inventories with different counts, not two
  // views of one. The attributes are therefore marked stale and listed from the document again,
  // where a change of filter only picks among the items already held.
  connect(attributeNamesOnlyCheck_, &QCheckBox::toggled, this, Guarded([this] {
            attributesStale_ = true;
            fillShownMarkupList();
          }));
  for (QListView* list : {markupTagList_, attributeList_})
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            Guarded([this] { markupSelectionChanged(); }));
  connect(unwrapButton_, &QPushButton::clicked, this, Guarded([this] { unwrapSelectedTags(); }));
  connect(dropAttributesButton_, &QPushButton::clicked, this,
          Guarded([this] { dropSelectedAttributes(); }));
  connect(officeButton_, &QPushButton::clicked, this, Guarded([this] { cleanOfficeMarkup(); }));

  // The inner lambda copies the button pointer, so it stays good after this function returns. The
  // reason is asked for when the key is pressed, not when the shortcut is bound.
  auto whenDisabled = [this](QAbstractButton* button) {
    return [this, button] { showStatus(whyDisabled(button)); };
  };
  // Del works where the selection is, as in the classic list.
  BindShortcut(markupTagList_, unwrapButton_, QKeySequence(Qt::Key_Delete), Qt::WidgetShortcut,
               tr("Снять выделенные теги (Del в списке)"), whenDisabled(unwrapButton_));
  BindShortcut(attributeList_, dropAttributesButton_, QKeySequence(Qt::Key_Delete),
               Qt::WidgetShortcut, tr("Удалить выделенные атрибуты (Del в списке)"),
               whenDisabled(dropAttributesButton_));
  // F8 works anywhere in the window, unlike the two Del keys, which need the focus in their own
  // list. The tip passed here is empty because the full one is set just below.
  BindShortcut(this, officeButton_, QKeySequence(Qt::Key_F8), Qt::WindowShortcut, {},
               whenDisabled(officeButton_));
  officeButton_->setToolTip(
      WithKeys(tr("Очистить разметку офиса: рецепт office.recipe, сначала показав изменения"),
               QKeySequence(Qt::Key_F8)));
}

// Answers none before the tabs are built as well as on the classic tab, so callers must be ready
// for a null pointer.
QListView* MainWindow::shownMarkupList() const {
  if (listTabs_ == nullptr) return nullptr;
  QWidget* shown = listTabs_->currentWidget();
  if (shown != nullptr && shown->isAncestorOf(markupTagList_)) return markupTagList_;
  if (shown != nullptr && shown->isAncestorOf(attributeList_)) return attributeList_;
  return nullptr;
}

// To be called once the document has been replaced. Both lists are marked, but only the one in
// front is read again now; the other keeps its old entries until its tab is chosen and
// currentChanged leads to fillShownMarkupList.
void MainWindow::refreshMarkupLists() {
  markupTagsStale_ = true;
  attributesStale_ = true;
  officeButton_->setEnabled(session_.HasPage());
  fillShownMarkupList();
}

// Listing goes through the whole document, so it is done just for the list in front and only while
// its stale flag is set. With the classic tab in front neither branch runs, and the labels and
// buttons are still brought up to date.
void MainWindow::fillShownMarkupList() {
  QListView* shown = shownMarkupList();
  if (shown == markupTagList_ && markupTagsStale_) {
    // The encoding goes in before the items, so the reset in SetItems already shows them decoded
    // the right way.
    markupTagModel_->setEncoding(encoding_);
    markupTagModel_->SetItems(tarmelin::ListMarkupTags(session_.Doc()));
    markupTagsStale_ = false;
  } else if (shown == attributeList_ && attributesStale_) {
    attributeModel_->setEncoding(encoding_);
    // The second argument asks for the values too, so it is the opposite of the names-only box.
    attributeModel_->SetItems(
        tarmelin::ListMarkupAttributes(session_.Doc(), !attributeNamesOnlyCheck_->isChecked()));
    attributesStale_ = false;
  }
  // Both labels count the rows the filter lets through, not the items held. The hidden list's
  // label may still give the count from its last filling.
  markupTagCountLabel_->setText(
      tr("Имён тегов: %1").arg(static_cast<qulonglong>(markupTagModel_->rowCount())));
  attributeCountLabel_->setText(
      tr("Атрибутов: %1").arg(static_cast<qulonglong>(attributeModel_->rowCount())));
  // A model reset clears the selection without sending selectionChanged, so the buttons have to be
  // set by hand here, or they would stay enabled with nothing selected.
  markupSelectionChanged();
}

// Hands the filter and the order to both models, the hidden one included, so a tab chosen later
// already shows the right entries. Rows move when the filter or the order changes, so the
// selection is carried over by the entries' bytes instead of their row numbers.
void MainWindow::showMarkupEntries(const std::string& pattern, bool none, bool byCount) {
  for (MarkupListModel* model : {markupTagModel_, attributeModel_}) {
    // The entries still shown stay selected.
    QListView* list = model == markupTagModel_ ? markupTagList_ : attributeList_;
    // Must be read before Show, whose reset empties the selection.
    const std::vector<std::string> texts = SelectedTexts(*list, *model);
    const std::unordered_set<std::string> selected(texts.begin(), texts.end());
    model->setEncoding(encoding_);
    model->Show(pattern, byCount, none);
    // Show returns early when the filter and the order are the same as before, so a change of
    // encoding alone reaches the view only through this call.
    model->Redisplay();
    QItemSelection keep;
    // An entry selected on row 3 that the new filter moves to row 0 is found again by its text.
    // One that is filtered out matches no row and loses its selection.
    for (int row = 0; row < model->rowCount(); ++row)
      if (selected.count(model->TextAt(row)) != 0)
        keep.select(model->index(row), model->index(row));
    list->selectionModel()->select(keep, QItemSelectionModel::Select);
  }
  fillShownMarkupList();
}

// Each button follows its own list, whichever tab is in front.
void MainWindow::markupSelectionChanged() {
  const bool page = session_.HasPage();
  unwrapButton_->setEnabled(page && markupTagList_->selectionModel()->hasSelection());
  dropAttributesButton_->setEnabled(page && attributeList_->selectionModel()->hasSelection());
}

// Each step works on what the steps before it left in a copy, and the session sees the result only
// once. Counts of 3 and 0 from two steps make 3 removed, and both steps are logged.
void MainWindow::runMarkupSteps(const std::vector<tarmelin::MarkupStep>& steps,
                                const QString& label) {
  if (steps.empty()) return;
  // One change for the whole selection: one undo takes it all back.
  tarmelin::Document lines = session_.Doc();
  std::size_t removed = 0;
  std::vector<tarmelin::LoggedStep> logged;
  for (const tarmelin::MarkupStep& step : steps) {
    removed += tarmelin::RunMarkupStep(lines, step);
    logged.push_back(LoggedMarkup(step));
  }
  // The copy is dropped here, so a run that removes nothing leaves no entry to undo and no logged
  // step.
  if (removed == 0) {
    showStatus(tr("Ничего не изменилось"));
    return;
  }
  replaceDocument(std::move(lines), label, std::move(logged));
  offerSave(session_.IsModified());
  showStatus(tr("Убрано: %1").arg(static_cast<qulonglong>(removed)));
}

// The selected entries become steps by way of UnwrapSteps. With nothing selected the step list is
// empty, and runMarkupSteps returns without a message.
void MainWindow::unwrapSelectedTags() {
  if (!pageIsOpen()) return;
  runMarkupSteps(UnwrapSteps(SelectedTexts(*markupTagList_, *markupTagModel_)), tr("снятие тегов"));
}

void MainWindow::dropSelectedAttributes() {
  if (!pageIsOpen()) return;
  runMarkupSteps(DropAttrSteps(SelectedTexts(*attributeList_, *attributeModel_)),
                 tr("удаление атрибутов"));
}

// The recipe is found and parsed before the page is touched, so a missing or unreadable one
// changes nothing. After that the steps run on a copy, the user sees the difference, and only a
// yes puts the copy in the session.
void MainWindow::cleanOfficeMarkup() {
  if (!pageIsOpen()) return;
  const OfficeRecipe source = LoadOfficeRecipe();
  // An empty file name is how LoadOfficeRecipe says it found none; the text cannot tell, as a
  // recipe file may itself be empty.
  if (source.fileName.empty()) {
    MessageService::Show(this, MessageService::Kind::Error, tr("Рецепт разметки офиса не найден"),
                         QMessageBox::Ok);
    return;
  }
  tarmelin::Recipe recipe;
  try {
    recipe = tarmelin::ParseRecipe(source.text, source.fileName);
  } catch (const tarmelin::RecipeError& error) {
    MessageService::Show(
        this, MessageService::Kind::Error,
        tr("Рецепт разметки офиса не прочитан: %1").arg(QString::fromLocal8Bit(error.what())),
        QMessageBox::Ok);
    return;
  }
  if (recipe.keepBlank && !session_.KeepsBlank()) {
    // The recipe counts on the page's blank lines (in PRE they are its
    // text): a page read without them is read again with them, while that
    // loses nothing; a changed one is cleaned as it stands, and told so, as
    // is one whose name box names another page by now.
    if (session_.IsModified() || !tarmelin::SameFile(fileNameBytes(), session_.FileName())) {
      showStatus(tr("Рецепт сохраняет пустые строки, а страница прочитана без них"));
    } else {
      {
        // Ticking the box would otherwise run whatever is connected to it. The inner block ends
        // the silence before analyse starts.
        const QSignalBlocker quiet(keepBlankCheck_);
        keepBlankCheck_->setChecked(true);
      }
      // The user asked for the cleanup, not for an analysis: no box of its own.
      analyse(false);
      // The reading may end without an open page, and then there is nothing to clean.
      if (!session_.HasPage()) return;
    }
  }
  // Copied only now because analyse may have replaced the document; a copy taken earlier would
  // lack the blank lines.
  tarmelin::Document lines = session_.Doc();
  // The choice about paragraphs comes from the recipe, not from the window's own check box.
  tarmelin::RunSteps(lines, recipe.steps, recipe.paragraphToBreak);
  // False means either that the user declined or that the steps changed nothing. The document
  // stays as it is in both cases, though a page read again above keeps its blank lines.
  if (!AskToApply(this, tr("Очистить разметку офиса"), session_.Doc(), lines, fileNameEdit_->text(),
                  encoding_))
    return;
  replaceDocument(std::move(lines), tr("очистка разметки офиса"), Logged(recipe.steps));
  offerSave(session_.IsModified());
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // name begins with ":/", the mark of a Qt resource. ":/recipes/office.recipe" is built in; a
  // path on disk is shown to the user in full.
  const bool builtIn = source.fileName.rfind(":/", 0) == 0;
  showStatus(tr("Разметка офиса очищена; рецепт: %1")
                 .arg(builtIn ? tr("встроенный в программу")
                              : QFile::decodeName(QByteArray::fromStdString(source.fileName))));
}

}  // namespace tarmelin::ui
