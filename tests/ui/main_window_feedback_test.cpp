// What the main window tells besides its boxes (the title, the status line,
// the counts beside the entries) and the recipe it keeps of the steps done.
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTextCursor>
#include <cctype>
#include <sstream>

#include "cli/commands.h"
#include "main_window_support.h"
#include "ui/TextCodec.h"

namespace mainwindowtest {
namespace {

const char kPage[] =
    "<HTML><B>bold</B> <I>it</I>\r\n"
    "<FONT SIZE=2></FONT><b></b> text\r\n"
    "<FONT SIZE=2>x</FONT>\r\n";

QString Status(MainWindow& window) {
  return tarmelin::testing::Child<QStatusBar>(window, "statusBar")->currentMessage();
}

// The recipe's lines as the dialog shows them, once it is shown.
std::vector<std::string> ShownLines(QDialog& dialog) {
  std::vector<std::string> lines;
  auto* list = Child<QListWidget>(dialog, "recipeLines");
  for (int row = 0; row < list->count(); ++row)
    lines.push_back(list->item(row)->text().toStdString());
  return lines;
}

// Saves the recipe as the dialog shows it, noting its lines in `lines`.
void AcceptRecipeAsShown(std::vector<std::string>* lines = nullptr) {
  tarmelin::testing::WhenShown<QDialog>([lines](QDialog& dialog) {
    if (lines != nullptr) *lines = ShownLines(dialog);
    Child<QPushButton>(dialog, "saveButton")->click();
  });
}

// The companion's output for the page cleaned by the recipe.
std::string CleanedByCompanion(const std::string& recipe, const std::string& page) {
  std::istringstream in;
  std::ostringstream out, err;
  const std::vector<std::string> args = {"clean", "--recipe", recipe, page};
  EXPECT_EQ(tarmelin::cli::Main(args, in, out, err), 0) << err.str();
  return out.str();
}

bool HoldsFont(std::string bytes) {
  for (char& c : bytes) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return bytes.find("<font") != std::string::npos || bytes.find("</font") != std::string::npos;
}

TEST_F(MainWindowTest, TheTitleNamesTheOpenPageAndItsUnsavedChanges) {
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Тармелин"));
  Analyse(Page(kPage));
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Тармелин — page.htm[*]"));
  EXPECT_FALSE(window_->isWindowModified());
  Delete({"<I>"});
  EXPECT_TRUE(window_->isWindowModified());
  window_->undo();
  EXPECT_FALSE(window_->isWindowModified()) << "back at the page as analysed";
  window_->redo();
  Button("saveButton")->click();
  EXPECT_FALSE(window_->isWindowModified());
  // A failed analysis leaves no page open.
  Analyse(Path("missing.htm"));
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Тармелин"));
}

TEST_F(MainWindowTest, TheStatusLineTellsCountsAndWhyAKeyDidNothing) {
  Analyse(Page(kPage));
  EXPECT_EQ(Status(*window_), QStringLiteral("Строк: 3, тегов: 6"));
  Button("emptyPairsButton")->click();
  EXPECT_EQ(Status(*window_), QStringLiteral("Удалено пустых пар: 2"));
  // The counts follow the document wherever it changes: undo, the viewer.
  window_->undo();
  EXPECT_EQ(Status(*window_), QStringLiteral("Строк: 3, тегов: 6"));
  tarmelin::testing::WhenShown<QDialog>([](QDialog& viewer) {
    auto* text = Child<QPlainTextEdit>(viewer, "textEdit");
    text->moveCursor(QTextCursor::End);
    text->insertPlainText(QStringLiteral("<U>typed</U>\n"));
    Child<QPushButton>(viewer, "acceptButton")->click();
    Child<QPushButton>(viewer, "closeButton")->click();
  });
  Button("viewTextButton")->click();
  EXPECT_EQ(Status(*window_), QStringLiteral("Строк: 4, тегов: 8"));
  // Delete with nothing selected: the key says why nothing happened.
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  List()->setFocus();
  List()->clearSelection();
  QTest::keyClick(List(), Qt::Key_Delete);
  EXPECT_EQ(Status(*window_), QStringLiteral("Выделите в списке теги, которые нужно удалить"));
}

// The entries stay as they were after empty pairs; the counts beside them
// follow the document.
TEST_F(MainWindowTest, CountsFollowTheDocumentAfterEmptyPairs) {
  Analyse(Page(kPage));
  Button("emptyPairsButton")->click();
  const std::vector<std::string> shown = Shown();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "<FONT SIZE=2>"), shown.end());
  auto* model = List()->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    const std::string entry = index.data(TagListModel::BytesRole).toByteArray().toStdString();
    const qulonglong count = index.data(TagListModel::CountRole).toULongLong();
    if (entry == "<FONT SIZE=2>" || entry == "</FONT>") {
      EXPECT_EQ(count, 1u) << entry;
    }
    if (entry == "<B>" || entry == "</B>") {
      EXPECT_EQ(count, 1u) << entry;
    }
  }
}

// Run with the recipe the window saved, tarmelin-cli makes the same bytes of
// the same page as the window's save.
TEST_F(MainWindowTest, ARecipeSavedFromTheWindowReplaysToTheSameBytes) {
  const std::string page = Page(kPage);
  const std::string copy = Page(kPage, "copy.htm");
  Analyse(page);
  Button("emptyPairsButton")->click();
  Delete({"<I>", "</I>"});
  Delete({"<B>"});
  // A replacement through the dialog.
  tarmelin::testing::WhenShown<QDialog>([](QDialog& dialog) {
    Child<QRadioButton>(dialog, "freeMode")->setChecked(true);
    Child<QLineEdit>(dialog, "searchEdit")->setText(QStringLiteral("<font size=2>"));
    Child<QLineEdit>(dialog, "replaceEdit")->setText(QStringLiteral("<FONT SIZE='3'>"));
    Child<QPushButton>(dialog, "performButton")->click();
    Child<QPushButton>(dialog, "acceptButton")->click();
  });
  Button("replaceButton")->click();

  const std::string recipe = Path("steps.recipe");
  tarmelin::ui::FileDialogService::setNextFileName(QString::fromStdString(recipe));
  AcceptRecipeAsShown();
  Get<QPushButton>("saveRecipeButton")->click();
  ASSERT_TRUE(Exists(recipe));
  Button("saveButton")->click();

  std::istringstream in;
  std::ostringstream out, err;
  const std::vector<std::string> args = {"clean", "--recipe", recipe, copy};
  EXPECT_EQ(tarmelin::cli::Main(args, in, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), ReadBytes(page));
  EXPECT_NE(ReadBytes(page), kPage);
}

// Filter, Ctrl+A, Del means "every tag the filter shows": the recipe says so,
// and on a page the user never opened it takes that page's own FONT tags.
// Steps that changed nothing are not written, and two selections in a row
// are kept apart by a line of their own.
TEST_F(MainWindowTest, ARecipeOfTheFilteredSelectionTakesOtherPagesTagsToo) {
  const std::string oldPage = ReadBytes(TARMELIN_EXAMPLES "/old-page.htm");
  const std::string officePage = ReadBytes(TARMELIN_EXAMPLES "/office-page.htm");
  const std::string page = Page(oldPage, "old-page.htm");
  const std::string other =
      Page("<font size=3 face=\"Verdana\">x</font>\r\n<FONT COLOR=red><B></B></FONT><I>y</I>\r\n",
           "other.htm");
  window_->show();
  // What the user does on a page: two filtered selections deleted, empty
  // pairs removed, then once more where none is left; then saved.
  const auto clean = [this](const std::string& path) {
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    Analyse(path);
    auto* filter = Get<QLineEdit>("filterEdit");
    for (const char* typed : {"font", "<I>"}) {
      filter->setText(QString::fromLatin1(typed));
      ASSERT_FALSE(Shown().empty()) << typed;
      List()->setFocus();
      QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(List(), Qt::Key_Delete);
    }
    filter->clear();
    Button("emptyPairsButton")->click();
    Button("emptyPairsButton")->click();
  };
  clean(page);
  const std::string recipe = Path("fonts.recipe");
  tarmelin::ui::FileDialogService::setNextFileName(QString::fromStdString(recipe));
  std::vector<std::string> lines;
  AcceptRecipeAsShown(&lines);
  Button("saveRecipeButton")->click();
  ASSERT_TRUE(Exists(recipe));
  EXPECT_EQ(lines, (std::vector<std::string>{"--delete '*font*'", "--new-selection",
                                             "--delete '*<I>*'", "--empty-pairs"}));
  Button("saveButton")->click();
  EXPECT_FALSE(HoldsFont(ReadBytes(page)));

  // The bundled pages and one the user never opened: the recipe does what
  // the same hands do in the window.
  for (const std::string& bytes : {oldPage, officePage}) {
    const std::string byHand = Page(bytes, "by-hand.htm");
    const std::string copy = Page(bytes, "copy.htm");
    clean(byHand);
    Button("saveButton")->click();
    EXPECT_EQ(CleanedByCompanion(recipe, copy), ReadBytes(byHand));
  }
  const std::string cleaned = CleanedByCompanion(recipe, other);
  EXPECT_FALSE(HoldsFont(cleaned)) << cleaned;
  EXPECT_EQ(cleaned, "x\r\ny</I>\r\n");
}

// The lines can be dropped and edited before they are written; a line that
// no longer reads as a step keeps the dialog open and says why.
TEST_F(MainWindowTest, TheRecipesLinesAreEditedOrDroppedBeforeSaving) {
  Analyse(Page(kPage));
  Delete({"<I>"});
  Delete({"<B>"});
  const std::string recipe = Path("edited.recipe");
  tarmelin::ui::FileDialogService::setNextFileName(QString::fromStdString(recipe));
  bool keptOpen = false;
  QString problem;
  tarmelin::testing::WhenShown<QDialog>([&](QDialog& dialog) {
    auto* list = Child<QListWidget>(dialog, "recipeLines");
    EXPECT_EQ(ShownLines(dialog),
              (std::vector<std::string>{"--delete '<I>'", "--new-selection", "--delete '<B>'"}));
    if (list->count() < 2) return dialog.reject();
    list->item(0)->setText(QStringLiteral("--delete '<i*"));
    Child<QPushButton>(dialog, "saveButton")->click();
    keptOpen = dialog.isVisible();
    problem = Child<QLabel>(dialog, "problemLabel")->text();
    list->item(0)->setText(QStringLiteral("--delete '<i*'"));
    list->item(1)->setCheckState(Qt::Unchecked);
    Child<QPushButton>(dialog, "saveButton")->click();
    if (dialog.isVisible()) {
      ADD_FAILURE() << Child<QLabel>(dialog, "problemLabel")->text().toStdString();
      dialog.reject();
    }
  });
  Button("saveRecipeButton")->click();
  EXPECT_TRUE(keptOpen);
  EXPECT_TRUE(problem.contains(QStringLiteral("unclosed"))) << problem.toStdString();
  EXPECT_EQ(ReadBytes(recipe), "--delete '<i*'\r\n--delete '<B>'\r\n");
}

// "</P> into <BR>" is part of what a selection did: the recipe says --br.
TEST_F(MainWindowTest, ARecipeKeepsTheParagraphBreakOfASelection) {
  Analyse(Page("<P>a</P><B>b</B>\r\n"));
  Get<QCheckBox>("paragraphToBreakCheck")->setChecked(true);
  Delete({"</P>"});
  const std::string recipe = Path("br.recipe");
  tarmelin::ui::FileDialogService::setNextFileName(QString::fromStdString(recipe));
  std::vector<std::string> lines;
  AcceptRecipeAsShown(&lines);
  Button("saveRecipeButton")->click();
  EXPECT_EQ(lines, (std::vector<std::string>{"--br", "--delete '</P>'"}));
  Button("saveButton")->click();
  EXPECT_EQ(CleanedByCompanion(recipe, Page("<P>a</P><B>b</B>\r\n", "copy.htm")),
            ReadBytes(Path("page.htm")));
}

// Lines typed by hand have no place in a recipe: the user is told which steps
// stay out before the file is written.
TEST_F(MainWindowTest, StepsARecipeCannotHoldAreNamedFirst) {
  Analyse(Page(kPage));
  Delete({"<I>"});
  tarmelin::testing::WhenShown<QDialog>([](QDialog& viewer) {
    auto* text = Child<QPlainTextEdit>(viewer, "textEdit");
    text->moveCursor(QTextCursor::End);
    text->insertPlainText(QStringLiteral("typed\n"));
    Child<QPushButton>(viewer, "acceptButton")->click();
    Child<QPushButton>(viewer, "closeButton")->click();
  });
  Button("viewTextButton")->click();
  MessageService::setNextAnswer(QMessageBox::No);
  Get<QPushButton>("saveRecipeButton")->click();
  ASSERT_FALSE(Boxes().empty());
  EXPECT_TRUE(Boxes().back().text.startsWith(QStringLiteral("Этих шагов в рецепте не будет")))
      << Boxes().back().text.toStdString();
  EXPECT_TRUE(tarmelin::ui::FileDialogService::requests().empty()) << "No writes nothing";
}

// Without a browser the window says so, names the copy and tells how to set
// a browser, in the box and the status line.
TEST_F(MainWindowTest, APreviewWithoutABrowserSaysHowToSetOne) {
  Analyse(Page(kPage));
  tarmelin::ui::ShellService::setOpens(false);
  MessageService::clear();
  Button("previewButton")->click();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes().back().kind, MessageService::Kind::Error);
  EXPECT_TRUE(Boxes().back().text.startsWith(
      QStringLiteral("Не найден веб-браузер, чтобы показать копию для просмотра:")));
  EXPECT_TRUE(Boxes().back().text.contains(QStringLiteral("~page.htm")));
  EXPECT_TRUE(Boxes().back().text.contains(QStringLiteral("xdg-settings set default-web-browser")));
  EXPECT_EQ(Status(*window_),
            QStringLiteral("Не найден веб-браузер: копия для просмотра не показана"));
  tarmelin::ui::ShellService::setOpens(true);
  Button("previewButton")->click();
  EXPECT_TRUE(Status(*window_).startsWith(
      QStringLiteral("Копия для просмотра передана браузеру browser: ")));
}

// "Авто" follows what the page says of itself, and each page starts there.
TEST_F(MainWindowTest, EachPageStartsOnAutoAndItsOwnDeclaration) {
  using tarmelin::ui::Encoding;
  Analyse(Page("<META charset=\"koi8-r\"><B>\xF0\xD2\xC9\xD7\xC5\xD4</B>\r\n"));
  EXPECT_EQ(window_->displayEncoding(), Encoding::Koi8R);
  window_->chooseEncoding(Encoding::Cp866);
  Analyse(
      Page("<meta http-equiv=Content-Type content='text/html; charset=Windows-1251'>\r\n"
           "<B>\xCF\xF0\xE8\xE2\xE5\xF2</B>\r\n",
           "other.htm"));
  EXPECT_FALSE(window_->chosenEncoding());
  EXPECT_EQ(window_->displayEncoding(), Encoding::Windows1251);
}

// "Авто" is where the box starts: a page whose lines end in LF alone is
// read by LF and saved with LF. Read by the classic rule it is one line: the
// window says so and reads it by LF in one click.
TEST_F(MainWindowTest, APageOfLfLinesIsReadByLfAndKeepsLf) {
  const std::string page = Page("<B>a</B>\n\n<I>b</I>\n");
  auto* box = Get<QComboBox>("lineEndsBox");
  EXPECT_EQ(box->currentData().toInt(), static_cast<int>(tarmelin::LineEnds::Auto));
  Analyse(page);
  EXPECT_EQ(Doc(), (Document{"<B>a</B>", "<I>b</I>"}));
  auto* offer = Get<QPushButton>("readByLfButton");
  EXPECT_TRUE(offer->isHidden());

  box->setCurrentIndex(box->findData(static_cast<int>(tarmelin::LineEnds::Cr)));
  emit box->activated(box->currentIndex());
  EXPECT_EQ(Doc().size(), 1u);
  EXPECT_FALSE(offer->isHidden());
  EXPECT_EQ(Status(*window_),
            QStringLiteral("Строки страницы кончаются на LF: она прочитана как одна строка"));
  offer->click();
  EXPECT_EQ(Doc(), (Document{"<B>a</B>", "<I>b</I>"}));
  EXPECT_TRUE(offer->isHidden());
  Delete({"<I>", "</I>"});
  Button("saveButton")->click();
  EXPECT_EQ(ReadBytes(page), "<B>a</B>\nb\n");
}

}  // namespace
}  // namespace mainwindowtest
