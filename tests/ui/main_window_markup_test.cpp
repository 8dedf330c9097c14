// The main window's lists of the page as HTML reads it (tags by name,
// attributes) and the commands on its markup: Del in each list, and
// "Очистить разметку офиса" with its question and one undo.
#include <QCheckBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <sstream>

#include "cli/commands.h"
#include "core/steps/recipe.h"
#include "main_window_support.h"
#include "ui/MarkupLists.h"

using namespace mainwindowtest;
using tarmelin::ui::ChangesQuestion;

namespace {

// Saves the recipe as its dialog shows it, once the dialog is shown.
void AcceptRecipeAsShown() {
  tarmelin::testing::WhenShown<QDialog>([](QDialog& dialog) {
    tarmelin::testing::Child<QPushButton>(dialog, "saveButton")->click();
  });
}

TEST(MarkupSteps, SelectedEntriesBecomeStepsThatMatchOnlyThem) {
  using tarmelin::DropAttrStep;
  using tarmelin::MarkupStep;
  using tarmelin::UnwrapStep;
  EXPECT_EQ(tarmelin::ui::UnwrapSteps({"</O:P>", "<O:P>", "<SPAN>", "<A*B>"}),
            (std::vector<MarkupStep>{UnwrapStep{"O:P"}, UnwrapStep{"SPAN"}, UnwrapStep{"A\\*B"}}));
  EXPECT_EQ(tarmelin::ui::DropAttrSteps({"LANG=EN-US", "CHECKED", "HREF=http://x/a?b=[1]"}),
            (std::vector<MarkupStep>{DropAttrStep{"*/LANG=EN-US"}, DropAttrStep{"*/CHECKED"},
                                     DropAttrStep{"*/HREF=http://x/a\\?b=\\[1\\]"}}));
  // Run on a page, each takes exactly what its entry names.
  struct Row {
    const char* entry;
    const char* page;
    const char* left;
  };
  const Row rows[] = {
      {"LANG=EN-US", "<p lang=EN-US><b lang=en-us><i lang=\"EN-US\">", "<p><b lang=en-us><i>"},
      {"HREF=a/b?c", "<a href=a/b?c><a href=a/bxc>", "<a><a href=a/bxc>"},
      {"TITLE=*", "<p title=*><p title=x>", "<p><p title=x>"},
  };
  for (const Row& row : rows) {
    tarmelin::Document doc{row.page};
    for (const MarkupStep& step : tarmelin::ui::DropAttrSteps({row.entry}))
      tarmelin::RunMarkupStep(doc, step);
    EXPECT_EQ(doc, tarmelin::Document{row.left}) << row.entry;
  }
}

TEST(OfficeRecipe, TheProgramCarriesTheShippedOne) {
  // No copy is installed beside a test program: the built-in one is read.
  const tarmelin::ui::OfficeRecipe recipe = tarmelin::ui::LoadOfficeRecipe();
  EXPECT_EQ(recipe.text, ReadBytes(std::string(TARMELIN_EXAMPLES) + "/office.recipe"));
  EXPECT_NO_THROW(tarmelin::ParseRecipe(recipe.text, recipe.fileName));
}

class MarkupLists : public MainWindowTest {
 protected:
  QTabWidget* Tabs() { return Get<QTabWidget>("listTabs"); }
  QListView* TagsList() { return Get<QListView>("markupTagList"); }
  QListView* Attributes() { return Get<QListView>("attributeList"); }
  QLineEdit* Filter() { return Get<QLineEdit>("filterEdit"); }

  void ShowTab(QListView* list) {
    for (int k = 0; k < Tabs()->count(); ++k)
      if (Tabs()->widget(k)->isAncestorOf(list)) Tabs()->setCurrentIndex(k);
  }

  // The entries with their counts, "TEXT:N", in the shown order.
  static std::vector<std::string> Rows(QListView* list) {
    std::vector<std::string> rows;
    auto* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      rows.push_back(index.data(TagListModel::BytesRole).toByteArray().toStdString() + ":" +
                     std::to_string(index.data(TagListModel::CountRole).toULongLong()));
    }
    return rows;
  }

  // A key as the user presses it, in the active window.
  void Keys(QWidget* at, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QApplication::setActiveWindow(window_.get());
    at->setFocus();
    QTest::keyClick(at, key, modifiers);
  }

  // Ctrl+A and Del in the list.
  void SelectAllAndDelete(QListView* list) {
    Keys(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), list->model()->rowCount());
    Keys(list, Qt::Key_Delete);
  }
};

const char kPage[] =
    "<html><body>\r\n<p class=MsoNormal lang=EN-US><span\r\nstyle='color:red'>a</span> "
    "<b>b</b></p>\r\n<p lang=RU>c<o:p></o:p></p>\r\n</body></html>\r\n";

TEST_F(MarkupLists, EachListFollowsTheDocumentThroughDelUndoAndRedo) {
  window_->show();
  Analyse(Page(kPage));
  ShowTab(TagsList());
  const std::vector<std::string> tags = {"</B>:1",   "</BODY>:1", "</HTML>:1", "</O:P>:1",
                                         "</P>:2",   "</SPAN>:1", "<B>:1",     "<BODY>:1",
                                         "<HTML>:1", "<O:P>:1",   "<P>:2",     "<SPAN>:1"};
  EXPECT_EQ(Rows(TagsList()), tags);

  // The filter shows part of the list; Ctrl+A and Del take only what it shows.
  Filter()->setText(QStringLiteral("span"));
  EXPECT_EQ(Rows(TagsList()), (std::vector<std::string>{"</SPAN>:1", "<SPAN>:1"}));
  SelectAllAndDelete(TagsList());
  EXPECT_EQ(Doc()[1], "<p class=MsoNormal lang=EN-US>a <b>b</b></p>");
  EXPECT_TRUE(Rows(TagsList()).empty());
  Filter()->clear();
  EXPECT_EQ(Rows(TagsList()).size(), tags.size() - 2);

  ShowTab(Attributes());
  EXPECT_EQ(Rows(Attributes()),
            (std::vector<std::string>{"CLASS=MsoNormal:1", "LANG=EN-US:1", "LANG=RU:1"}));
  Get<QCheckBox>("attributeNamesOnlyCheck")->setChecked(true);
  EXPECT_EQ(Rows(Attributes()), (std::vector<std::string>{"CLASS:1", "LANG:2"}));
  Filter()->setText(QStringLiteral("lang"));
  SelectAllAndDelete(Attributes());
  EXPECT_EQ(Doc()[1], "<p class=MsoNormal>a <b>b</b></p>");
  EXPECT_EQ(Doc()[2], "<p>c<o:p></o:p></p>");
  Filter()->clear();
  EXPECT_EQ(Rows(Attributes()), (std::vector<std::string>{"CLASS:1"}));

  // Each Del is one change; the lists follow undo and redo.
  Keys(Tabs(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Rows(Attributes()), (std::vector<std::string>{"CLASS:1", "LANG:2"}));
  Keys(Tabs(), Qt::Key_Z, Qt::ControlModifier);
  ShowTab(TagsList());
  EXPECT_EQ(Rows(TagsList()), tags);
  EXPECT_FALSE(window_->session().IsModified());
  Keys(Tabs(), Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(Rows(TagsList()).size(), tags.size() - 2);
  EXPECT_TRUE(window_->session().IsModified());
}

TEST_F(MarkupLists, DelWithNothingSelectedChangesNothing) {
  window_->show();
  Analyse(Page(kPage));
  ShowTab(Attributes());
  Keys(Attributes(), Qt::Key_Delete);
  EXPECT_EQ(Doc()[1].substr(0, 30), "<p class=MsoNormal lang=EN-US>");
  EXPECT_FALSE(window_->session().UndoHistory().CanUndo());
  // The status bar says why.
  EXPECT_EQ(Get<QStatusBar>("statusBar")->currentMessage(),
            QStringLiteral("Выделите в списке атрибуты, которые нужно удалить"));
}

// The office recipe as the command line runs it on the same page.
std::string CleanedByCli(const std::string& recipe, const std::string& page) {
  std::istringstream in;
  std::ostringstream out, err;
  const std::vector<std::string> args = {"clean", "--recipe", recipe, "--eol", "auto", page};
  EXPECT_EQ(tarmelin::cli::Main(args, in, out, err), 0) << err.str();
  return out.str();
}

TEST_F(MarkupLists, OfficeCommandShowsTheChangeFirstAndIsOneUndo) {
  const std::string original =
      ReadBytes(std::string(TARMELIN_TEST_DATA) + "/office/word2003-letter-1251.htm");
  const std::string page = Page(original);
  const std::string copy = Page(original, "copy.htm");
  window_->show();
  Analyse(page);

  // The recipe keeps blank lines: the page, unchanged so far, is read again
  // with them first. Cancelled, the question leaves it as read.
  QString diff;
  tarmelin::testing::WhenShown<ChangesQuestion>([&](ChangesQuestion& question) {
    diff = question.Text->toPlainText();
    question.CancelButton->click();
  });
  MessageService::clear();
  Keys(List(), Qt::Key_F8);
  // Read again on the way, with no analysis box of its own.
  for (const QString& box : BoxTexts()) EXPECT_NE(box, QStringLiteral("Анализ документа завершен"));
  EXPECT_TRUE(diff.startsWith(QStringLiteral("--- "))) << diff.left(200).toStdString();
  EXPECT_TRUE(diff.contains(QStringLiteral("\n-"))) << diff.left(200).toStdString();
  EXPECT_TRUE(window_->session().KeepsBlank());
  EXPECT_TRUE(Get<QCheckBox>("keepBlankCheck")->isChecked());
  EXPECT_FALSE(window_->session().IsModified());
  const Document before = Doc();

  tarmelin::testing::WhenShown<ChangesQuestion>(
      [](ChangesQuestion& question) { question.ApplyButton->click(); });
  Button("officeButton")->click();
  EXPECT_NE(Doc(), before);
  EXPECT_TRUE(window_->session().IsModified());

  // Saved as a recipe and replayed by the command line, the steps give the
  // bytes the window saves.
  const std::string recipe = Path("office-steps.recipe");
  tarmelin::ui::FileDialogService::setNextFileName(QString::fromStdString(recipe));
  AcceptRecipeAsShown();
  Button("saveRecipeButton")->click();
  ASSERT_TRUE(Exists(recipe));
  Button("saveButton")->click();
  EXPECT_EQ(CleanedByCli(recipe, copy), ReadBytes(page));
  EXPECT_EQ(CleanedByCli(std::string(TARMELIN_EXAMPLES) + "/office.recipe", copy), ReadBytes(page));

  // One undo takes the whole recipe back.
  Get<QToolButton>("undoButton")->click();
  EXPECT_EQ(Doc(), before);
  EXPECT_FALSE(window_->session().UndoHistory().CanUndo());
}

// Read with its blank lines, a page keeps them through the steps, and a
// recipe saved from it says so, so the command line gives the same bytes.
TEST_F(MarkupLists, BlankLinesKeptFromReadingToTheSavedRecipe) {
  const std::string text = "<p>\r\n\r\n<span lang=RU>a</span>\r\n   \r\n</p>\r\n";
  const std::string page = Page(text);
  const std::string copy = Page(text, "copy.htm");
  window_->show();
  Analyse(page);
  EXPECT_EQ(Doc().size(), 3u);
  Get<QCheckBox>("keepBlankCheck")->setChecked(true);  // reads the page again
  EXPECT_EQ(Doc(), (Document{"<p>", "", "<span lang=RU>a</span>", "   ", "</p>"}));

  ShowTab(TagsList());
  Filter()->setText(QStringLiteral("<span>"));
  SelectAllAndDelete(TagsList());
  EXPECT_EQ(Doc(), (Document{"<p>", "", "a", "   ", "</p>"}));

  const std::string recipe = Path("blank.recipe");
  tarmelin::ui::FileDialogService::setNextFileName(QString::fromStdString(recipe));
  AcceptRecipeAsShown();
  Button("saveRecipeButton")->click();
  EXPECT_NE(ReadBytes(recipe).find("--keep-blank"), std::string::npos) << ReadBytes(recipe);
  Button("saveButton")->click();
  EXPECT_EQ(CleanedByCli(recipe, copy), ReadBytes(page));
}

// The page is read again only while the name box still names it: another
// name typed meanwhile never brings another page under the command.
TEST_F(MarkupLists, OfficeCommandNeverReadsThePageTheNameBoxNamesNow) {
  const std::string page = Page("<p>\r\n\r\n<span lang=RU>a</span>\r\n");
  Page("<p>other</p>\r\n", "other.htm");
  Analyse(page);
  const Document before = Doc();
  FileName()->setText(QString::fromStdString(Path("other.htm")));
  tarmelin::testing::WhenShown<ChangesQuestion>(
      [](ChangesQuestion& question) { question.ApplyButton->click(); });
  Button("officeButton")->click();
  EXPECT_EQ(window_->session().FileName(), page);
  EXPECT_FALSE(window_->session().KeepsBlank());
  EXPECT_EQ(Doc(), (Document{"<p>", "a"}));
  Get<QToolButton>("undoButton")->click();
  EXPECT_EQ(Doc(), before);
}

// A value that runs across lines is dropped in the window, but no recipe
// line can hold it: the user is told before the recipe is written.
TEST_F(MarkupLists, AValueAcrossLinesIsNamedBeforeARecipeIsSaved) {
  window_->show();
  Analyse(Page("<p title='one\r\ntwo' lang=RU>x</p>\r\n"));
  ShowTab(Attributes());
  Filter()->setText(QStringLiteral("title"));
  SelectAllAndDelete(Attributes());
  EXPECT_EQ(Doc(), (Document{"<p lang=RU>x</p>"}));
  MessageService::clear();
  MessageService::setNextAnswer(QMessageBox::No);
  Button("saveRecipeButton")->click();
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_TRUE(BoxTexts()[0].contains(QStringLiteral("шаг с переводом строки в образце")))
      << BoxTexts()[0].toStdString();
}

TEST_F(MarkupLists, OfficeCommandOnACleanPageSaysSoAndRecordsNothing) {
  Analyse(Page("<html><body>\r\n<p>plain</p>\r\n</body></html>\r\n"));
  MessageService::clear();
  Button("officeButton")->click();
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts().back(), QStringLiteral("Страница не изменится: в ней нечего убирать"));
  EXPECT_FALSE(window_->session().UndoHistory().CanUndo());
}

}  // namespace
