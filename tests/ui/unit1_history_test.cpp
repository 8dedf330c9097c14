// Undo and redo in the main window: every command that changes the page can
// be taken back and done again, byte for byte, with the list, the counters
// and the save button following.
#include <QPlainTextEdit>
#include <QToolButton>
#include <functional>

#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "unit1_support.h"

using namespace unit1test;
using tarmelin::ui::TForm2;
using tarmelin::ui::TForm3;

namespace {

class History : public MainWindowTest {
 protected:
  QToolButton* Undo() { return Get<QToolButton>("UndoButton"); }
  QToolButton* Redo() { return Get<QToolButton>("RedoButton"); }

  // The window holds `lines`, and its list and counters tell their tags and
  // lines.
  void ExpectShowing(const Document& lines) {
    EXPECT_EQ(form_->DocLines, lines);
    tarmelin::TagInventory inventory;
    tarmelin::BuildInventory(lines, inventory);
    EXPECT_EQ(Shown(), inventory.Items());
    EXPECT_EQ(Text("Label4"), QString::number(inventory.Count()));
    EXPECT_EQ(Text("Label5"), QString::number(lines.size()));
  }

  // The text viewer, edited and accepted.
  void ViewAndAccept(const QString& text) {
    WhenShown<TForm2>([text](TForm2& w) {
      Child<QPlainTextEdit>(w, "Memo1")->setPlainText(text);
      Child<QPushButton>(w, "Button2")->click();
      Child<QPushButton>(w, "Button1")->click();
    });
    Button(4)->click();
  }

  // The replacement dialog, its working copy changed and accepted.
  void ReplaceAndAccept(std::function<void(Document&)> change) {
    WhenShown<TForm3>([change](TForm3& w) {
      change(w.WorkLines);
      Child<QPushButton>(w, "Button1")->click();
    });
    Button(5)->click();
  }
};

TEST_F(History, EveryCommandIsUndoneAndRedoneByteForByte) {
  Analyse(Page("<B>x</B>\r\n<I></I>\r\n<B>y\r\n"));
  EXPECT_FALSE(Undo()->isEnabled());
  EXPECT_FALSE(Redo()->isEnabled());
  std::vector<Document> states = {form_->DocLines};
  std::vector<QString> labels;

  // Empty pairs: "<I></I>" leaves a blank line, which the delete then drops.
  Button(6)->click();
  states.push_back(form_->DocLines);
  labels.push_back(QStringLiteral("удаление пустых тегов"));
  ASSERT_EQ(form_->DocLines, (Document{"<B>x</B>", "", "<B>y"}));

  // Delete: the lines rewritten and the blank line dropped, one step.
  Select({"<B>"});
  Button(2)->click();
  states.push_back(form_->DocLines);
  labels.push_back(QStringLiteral("удаление тегов"));
  ASSERT_EQ(form_->DocLines, (Document{"x</B>", "y"}));

  ViewAndAccept(QStringLiteral("x</B>\n<U>new</U>\ny\n"));
  states.push_back(form_->DocLines);
  labels.push_back(QStringLiteral("правка текста"));
  ASSERT_EQ(form_->DocLines, (Document{"x</B>", "<U>new</U>", "y"}));

  ReplaceAndAccept([](Document& lines) { lines[1] = "<S>replaced</S>"; });
  states.push_back(form_->DocLines);
  labels.push_back(QStringLiteral("замена тегов"));
  ASSERT_EQ(form_->DocLines, (Document{"x</B>", "<S>replaced</S>", "y"}));

  // Back to the analysed page, one step at a time.
  for (std::size_t k = states.size() - 1; k > 0; --k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(Undo()->isEnabled());
    EXPECT_TRUE(Undo()->toolTip().startsWith(QStringLiteral("Отменить: ") + labels[k - 1]))
        << Undo()->toolTip().toStdString();
    Undo()->click();
    ExpectShowing(states[k - 1]);
    EXPECT_TRUE(Redo()->toolTip().startsWith(QStringLiteral("Повторить: ") + labels[k - 1]));
    // Saving makes sense again only once the page differs from the analysed one.
    EXPECT_EQ(Button(3)->isEnabled(), k - 1 > 0);
  }
  EXPECT_FALSE(Undo()->isEnabled());
  EXPECT_TRUE(Redo()->isEnabled());

  // And forward again to the last state.
  for (std::size_t k = 1; k < states.size(); ++k) {
    SCOPED_TRACE(k);
    Redo()->click();
    ExpectShowing(states[k]);
    EXPECT_TRUE(Button(3)->isEnabled());
  }
  EXPECT_FALSE(Redo()->isEnabled());
  EXPECT_TRUE(Undo()->isEnabled());
}

TEST_F(History, ANewCommandForgetsWhatCouldBeRedone) {
  Analyse(Page("<B>x</B><I>y</I>\r\n"));
  Select({"<B>"});
  Button(2)->click();
  Undo()->click();
  ASSERT_TRUE(Redo()->isEnabled());
  Select({"<I>"});
  Button(2)->click();
  EXPECT_FALSE(Redo()->isEnabled());
  EXPECT_EQ(form_->DocLines, (Document{"<B>x</B>y</I>"}));
  Undo()->click();
  EXPECT_EQ(form_->DocLines, (Document{"<B>x</B><I>y</I>"}));
  EXPECT_FALSE(Undo()->isEnabled());
}

TEST_F(History, CommandsThatChangeNothingLeaveNoStep) {
  Analyse(Page("<B>x</B>\r\n"));
  Button(6)->click();  // no empty pair
  WhenShown<TForm2>([](TForm2& w) { Child<QPushButton>(w, "Button1")->click(); });
  Button(4)->click();     // viewer closed without accepting
  form_->Button2Click();  // nothing selected, no blank line
  EXPECT_FALSE(Undo()->isEnabled());
  EXPECT_EQ(Undo()->toolTip(), QStringLiteral("Нечего отменять (Ctrl+Z)"));
  // The delete enables saving, as it always has.
  EXPECT_TRUE(Button(3)->isEnabled());
}

TEST_F(History, ANewAnalysisOrASaveClearsTheHistory) {
  const std::string path = Page("<B>x</B>\r\n<I>y\r\n");
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "analysis");
    Analyse(path);
    Select({"<B>"});
    Button(2)->click();
    ASSERT_TRUE(Undo()->isEnabled());
    Undo()->click();
    Redo()->click();
    if (save)
      Button(3)->click();
    else
      Analyse(path);
    EXPECT_FALSE(Undo()->isEnabled());
    EXPECT_FALSE(Redo()->isEnabled());
    const Document lines = form_->DocLines;
    form_->UndoButtonClick();
    EXPECT_EQ(form_->DocLines, lines);
  }
}

TEST_F(History, UndoToTheSavedPageLeavesNothingToSave) {
  const std::string path = Page("<B>x</B>\r\n<I>y\r\n");
  Analyse(path);
  Select({"<B>"});
  Button(2)->click();
  Button(3)->click();  // saved: "x</B>", "<I>y"
  ASSERT_FALSE(Button(3)->isEnabled());
  // The dialog still works on the saved page after a save.
  ReplaceAndAccept([](Document& lines) { lines[0] = "z"; });
  ASSERT_TRUE(Button(3)->isEnabled());
  Undo()->click();
  EXPECT_EQ(form_->DocLines, (Document{"x</B>", "<I>y"}));
  EXPECT_FALSE(Button(3)->isEnabled());
  Redo()->click();
  EXPECT_TRUE(Button(3)->isEnabled());
}

TEST_F(History, AStepKeepsWhatChangedNotThePage) {
  // A page of 20 000 lines, of which 10 hold the tag.
  std::string page;
  for (int i = 0; i < 20000; ++i)
    page += (i % 2000 == 0 ? "<B>" : "") + std::string("line of some length ") + std::to_string(i) +
            "\r\n";
  Analyse(Page(page));
  const Document before = form_->DocLines;
  std::size_t bytes = 0;
  for (const std::string& line : before) bytes += line.size();
  Select({"<B>"});
  Button(2)->click();
  EXPECT_GT(form_->UndoHistory().BytesKept(), 0u);
  EXPECT_LT(form_->UndoHistory().BytesKept(), bytes / 50);
  Undo()->click();
  EXPECT_EQ(form_->DocLines, before);
}

}  // namespace
