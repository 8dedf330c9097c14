// "Перекодировать в UTF-8" in the main window: the page's bytes move to
// UTF-8 as one undoable step, "Что изменится" shows both sides' letters, the
// encoding box follows the page, and a page whose code page nothing settles
// is converted only from a code page the user stands behind.
#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include "main_window_support.h"
#include "ui/DiffView.h"
#include "ui/TextCodec.h"

using namespace mainwindowtest;
using tarmelin::CodePage;
using tarmelin::ui::DiffView;
using tarmelin::ui::Encoding;
using tarmelin::ui::FileDialogService;

namespace {

// "Привет" in windows-1251, koi8-r and UTF-8.
const std::string kCp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string kKoi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";
const std::string kUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

class Convert : public MainWindowTest {
 protected:
  QComboBox* EncodingBox() { return Get<QComboBox>("encodingBox"); }
  QString Status() { return Get<QStatusBar>("statusBar")->currentMessage(); }
  QPushButton* ToUtf8() { return Button("toUtf8Button"); }

  // A key pressed in the list, as the user presses it in the window.
  void Key(Qt::Key key) {
    window_->show();
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    List()->setFocus();
    QTest::keyClick(List(), key);
  }

  QString ShownDiff() {
    QString text;
    WhenShown<DiffView>([&](DiffView& view) {
      text = Child<QPlainTextEdit>(view, "DiffText")->toPlainText();
      view.close();
    });
    Key(Qt::Key_F7);
    return text;
  }
};

TEST_F(Convert, ConvertsUndoesAndShowsTheChangeBeforeItIsSaved) {
  const std::string page =
      "<html><head><meta charset=\"windows-1251\"></head>\r\n<p>" + kCp1251 + " &#1040;</p>\r\n";
  const std::string path = Page(page);
  Analyse(path);
  ASSERT_TRUE(ToUtf8()->isEnabled());
  EXPECT_EQ(EncodingBox()->currentText(), QStringLiteral("Авто (windows-1251)"));

  Key(Qt::Key_F10);
  const Document converted = {"<html><head><meta charset=\"utf-8\"></head>",
                              "<p>" + kUtf8 + " &#1040;</p>"};
  ASSERT_EQ(Doc(), converted);
  EXPECT_EQ(window_->displayEncoding(), CodePage::Utf8);
  EXPECT_EQ(EncodingBox()->currentText(), QStringLiteral("Авто (UTF-8)"));
  EXPECT_TRUE(Status().contains(QStringLiteral("из windows-1251"))) << Status().toStdString();
  EXPECT_TRUE(Button("saveButton")->isEnabled());
  EXPECT_EQ(ReadBytes(path), page);  // nothing written yet

  // Both sides read as letters: the page on disk in its code page, the
  // document in UTF-8.
  const QString diff = ShownDiff();
  EXPECT_TRUE(diff.contains(QStringLiteral("-<p>Привет &#1040;</p>"))) << diff.toStdString();
  EXPECT_TRUE(diff.contains(QStringLiteral("+<p>Привет &#1040;</p>"))) << diff.toStdString();
  EXPECT_TRUE(diff.contains(QStringLiteral("+<html><head><meta charset=\"utf-8\"></head>")));

  auto* undo = Get<QToolButton>("undoButton");
  EXPECT_TRUE(undo->toolTip().startsWith(QStringLiteral("Отменить: перекодирование в UTF-8")));
  undo->click();
  EXPECT_EQ(Doc(), (Document{"<html><head><meta charset=\"windows-1251\"></head>",
                             "<p>" + kCp1251 + " &#1040;</p>"}));
  EXPECT_EQ(EncodingBox()->currentText(), QStringLiteral("Авто (windows-1251)"));
  Get<QToolButton>("redoButton")->click();
  EXPECT_EQ(Doc(), converted);
  EXPECT_EQ(EncodingBox()->currentText(), QStringLiteral("Авто (UTF-8)"));

  // The step is in the log, and a recipe written from it replays it.
  const std::string recipe = Path("steps.recipe");
  FileDialogService::setNextFileName(QString::fromStdString(recipe));
  WhenShown<QDialog>([](QDialog& dialog) { Child<QPushButton>(dialog, "saveButton")->click(); });
  Button("saveRecipeButton")->click();
  EXPECT_EQ(ReadBytes(recipe), "--to-utf8 auto\r\n");

  // Once converted, converting again changes nothing and records nothing.
  ToUtf8()->click();
  EXPECT_EQ(Doc(), converted);
  EXPECT_EQ(Status(), QStringLiteral("Страница уже в UTF-8: менять нечего"));
  EXPECT_TRUE(undo->toolTip().startsWith(QStringLiteral("Отменить: перекодирование в UTF-8")));

  // Saved, the page is UTF-8 on disk, the old bytes in the backup.
  Button("saveButton")->click();
  EXPECT_EQ(ReadBytes(path),
            "<html><head><meta charset=\"utf-8\"></head>\r\n<p>" + kUtf8 + " &#1040;</p>\r\n");
  EXPECT_EQ(ReadBytes(path + "_bak"), page);

  // The page stays open with its commands on. The conversion undone after
  // the save, both sides still read as letters: the file on disk is UTF-8
  // now, the document windows-1251 again.
  EXPECT_TRUE(ToUtf8()->isEnabled());
  undo->click();
  const QString back = ShownDiff();
  EXPECT_TRUE(back.contains(QStringLiteral("-<p>Привет &#1040;</p>"))) << back.toStdString();
  EXPECT_TRUE(back.contains(QStringLiteral("+<p>Привет &#1040;</p>"))) << back.toStdString();
}

// A page that declares nothing and is not UTF-8: the box's own choice is
// taken as it stands; on "Авто" the user is asked about the code page the
// page is shown in, and a "no" changes nothing.
TEST_F(Convert, APageWithoutADeclarationIsConvertedFromACodePageTheUserStandsBehind) {
  struct Row {
    std::string page;
    std::optional<Encoding> chosen;
    QMessageBox::StandardButton answer;  // to the question, when one comes
    bool asked;
    std::string after;  // the only line
  };
  const Row rows[] = {
      {"<p>" + kCp1251, std::nullopt, QMessageBox::Yes, true, "<p>" + kUtf8},
      {"<p>" + kCp1251, std::nullopt, QMessageBox::No, true, "<p>" + kCp1251},
      {"<p>" + kKoi8, CodePage::Koi8R, QMessageBox::No, false, "<p>" + kUtf8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.page + " " + std::to_string(row.asked));
    Fresh();
    Analyse(Page(row.page + "\r\n"));
    window_->chooseEncoding(row.chosen);
    MessageService::clear();
    MessageService::setNextAnswer(row.answer);
    ToUtf8()->click();
    EXPECT_EQ(Doc(), Document{row.after});
    EXPECT_EQ(Boxes().size(), row.asked ? 1u : 0u);
    const bool converted = row.after != row.page;
    EXPECT_EQ(window_->session().UndoHistory().CanUndo(), converted);
    if (converted) {
      EXPECT_EQ(window_->displayEncoding(), CodePage::Utf8);
    }
  }
}

// A byte the code page does not define: a box names its line and column,
// and the page stays as it was, with nothing to undo.
TEST_F(Convert, AConversionErrorNamesTheLineAndColumnAndChangesNothing) {
  Analyse(Page("<meta charset=windows-1251>\r\n<p>ok\r\n<b>x\x98y</b>\r\n"));
  const Document before = Doc();
  MessageService::clear();
  ToUtf8()->click();
  EXPECT_EQ(Doc(), before);
  EXPECT_FALSE(window_->session().UndoHistory().CanUndo());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes().front().kind, MessageService::Kind::Error);
  EXPECT_EQ(Boxes().front().text,
            QStringLiteral("Страница не перекодирована: строка 3, столбец 5: байт 0x98 не "
                           "обозначает никакого знака в windows-1251."));
  EXPECT_EQ(window_->displayEncoding(), CodePage::Windows1251);
}

}  // namespace
