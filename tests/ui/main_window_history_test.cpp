// Undo and redo in the main window: every command that changes the page can
// be taken back and done again, byte for byte, with the list, the counters
// and the save button following.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QToolButton>

#include "main_window_support.h"
#include "ui/ReplaceDialog.h"
#include "ui/TextViewer.h"

using namespace mainwindowtest;
using tarmelin::ui::ReplaceDialog;
using tarmelin::ui::TextViewer;

namespace {

class History : public MainWindowTest {
 protected:
  QToolButton* Undo() { return Get<QToolButton>("undoButton"); }
  QToolButton* Redo() { return Get<QToolButton>("redoButton"); }
  bool SaveEnabled() { return Button("saveButton")->isEnabled(); }

  // The window holds `lines`, and its list and counters tell their tags and
  // lines.
  void ExpectShowing(const Document& lines) {
    EXPECT_EQ(Doc(), lines);
    tarmelin::TagInventory inventory;
    tarmelin::BuildInventory(lines, inventory);
    EXPECT_EQ(Shown(), inventory.Items());
    EXPECT_EQ(Tags(), QString::number(inventory.Count()));
    EXPECT_EQ(Lines(), QString::number(lines.size()));
  }

  // The text viewer, edited and accepted.
  void ViewAndAccept(const QString& text) {
    WhenShown<TextViewer>([text](TextViewer& w) {
      Child<QPlainTextEdit>(w, "textEdit")->setPlainText(text);
      Child<QPushButton>(w, "acceptButton")->click();
      Child<QPushButton>(w, "closeButton")->click();
    });
    Button("viewTextButton")->click();
  }

  // The replacement dialog: `search` replaced by `replacement` in free
  // replacement, and the result taken into the page.
  void ReplaceAndAccept(const QString& search, const QString& replacement) {
    WhenShown<ReplaceDialog>([search, replacement](ReplaceDialog& w) {
      Child<QRadioButton>(w, "freeMode")->click();
      Child<QLineEdit>(w, "searchEdit")->setText(search);
      Child<QLineEdit>(w, "replaceEdit")->setText(replacement);
      Child<QPushButton>(w, "performButton")->click();
      Child<QPushButton>(w, "acceptButton")->click();
    });
    Button("replaceButton")->click();
  }
};

TEST_F(History, EveryCommandIsUndoneAndRedoneByteForByte) {
  Analyse(Page("<B>x</B>\r\n<I></I>\r\n<B>y\r\n"));
  EXPECT_FALSE(Undo()->isEnabled());
  EXPECT_FALSE(Redo()->isEnabled());
  std::vector<Document> states = {Doc()};
  std::vector<QString> labels;

  // Empty pairs: "<I></I>" leaves a blank line, which the delete then drops.
  Button("emptyPairsButton")->click();
  states.push_back(Doc());
  labels.push_back(QStringLiteral("удаление пустых тегов"));
  ASSERT_EQ(Doc(), (Document{"<B>x</B>", "", "<B>y"}));

  // Delete: the lines rewritten and the blank line dropped, one step.
  Delete({"<B>"});
  states.push_back(Doc());
  labels.push_back(QStringLiteral("удаление тегов"));
  ASSERT_EQ(Doc(), (Document{"x</B>", "y"}));

  ViewAndAccept(QStringLiteral("x</B>\n<U>new</U>\ny\n"));
  states.push_back(Doc());
  labels.push_back(QStringLiteral("правка текста"));
  ASSERT_EQ(Doc(), (Document{"x</B>", "<U>new</U>", "y"}));

  ReplaceAndAccept(QStringLiteral("<U>new</U>"), QStringLiteral("<S>replaced</S>"));
  states.push_back(Doc());
  labels.push_back(QStringLiteral("замена тегов"));
  ASSERT_EQ(Doc(), (Document{"x</B>", "<S>replaced</S>", "y"}));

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
    EXPECT_EQ(SaveEnabled(), k - 1 > 0);
    EXPECT_EQ(window_->session().IsModified(), k - 1 > 0);
  }
  EXPECT_FALSE(Undo()->isEnabled());
  EXPECT_TRUE(Redo()->isEnabled());
  // Back at the analysed page there is nothing to ask about on leaving.
  MessageService::clear();
  window_->show();
  EXPECT_TRUE(window_->close());
  EXPECT_TRUE(Boxes().empty());

  // And forward again to the last state.
  for (std::size_t k = 1; k < states.size(); ++k) {
    SCOPED_TRACE(k);
    Redo()->click();
    ExpectShowing(states[k]);
    EXPECT_TRUE(SaveEnabled());
    EXPECT_TRUE(window_->session().IsModified());
  }
  EXPECT_FALSE(Redo()->isEnabled());
  EXPECT_TRUE(Undo()->isEnabled());
}

TEST_F(History, ANewCommandForgetsWhatCouldBeRedone) {
  Analyse(Page("<B>x</B><I>y</I>\r\n"));
  Delete({"<B>"});
  Undo()->click();
  ASSERT_TRUE(Redo()->isEnabled());
  Delete({"<I>"});
  EXPECT_FALSE(Redo()->isEnabled());
  EXPECT_EQ(Doc(), (Document{"<B>x</B>y</I>"}));
  Undo()->click();
  EXPECT_EQ(Doc(), (Document{"<B>x</B><I>y</I>"}));
  EXPECT_FALSE(Undo()->isEnabled());
}

TEST_F(History, CommandsThatChangeNothingLeaveNoStep) {
  Analyse(Page("<B>x</B>\r\n"));
  Button("emptyPairsButton")->click();  // no empty pair
  WhenShown<TextViewer>([](TextViewer& w) { Child<QPushButton>(w, "closeButton")->click(); });
  Button("viewTextButton")->click();  // viewer closed without accepting
  WhenShown<TextViewer>([](TextViewer& w) {
    Child<QPushButton>(w, "acceptButton")->click();
    Child<QPushButton>(w, "closeButton")->click();
  });
  Button("viewTextButton")->click();  // the same text accepted
  window_->deleteSelectedTags();      // nothing selected, no blank line
  EXPECT_FALSE(Undo()->isEnabled());
  EXPECT_EQ(Undo()->toolTip(), QStringLiteral("Нечего отменять (Ctrl+Z)"));
  EXPECT_TRUE(window_->session().Log().empty());
  // The page is as analysed: no change to save or to ask about. (The delete
  // still turns the save button on, as it always has.)
  EXPECT_FALSE(window_->session().IsModified());
  EXPECT_TRUE(SaveEnabled());
}

TEST_F(History, ANewAnalysisClearsTheHistoryASaveKeepsIt) {
  const std::string path = Page("<B>x</B>\r\n<I>y\r\n");
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "analysis");
    Analyse(path);
    Delete({"<B>"});
    ASSERT_TRUE(Undo()->isEnabled());
    Undo()->click();
    Redo()->click();
    const Document lines = Doc();
    if (save) {
      Button("saveButton")->click();
      // The save is no step of its own: undo goes back past it, to a
      // document that differs from the page as saved.
      EXPECT_TRUE(Undo()->isEnabled());
      EXPECT_FALSE(Redo()->isEnabled());
      EXPECT_FALSE(SaveEnabled());
      window_->undo();
      EXPECT_EQ(Doc(), (Document{"<B>x</B>", "<I>y"}));
      EXPECT_TRUE(window_->session().IsModified());
      EXPECT_TRUE(SaveEnabled());
      window_->redo();
      EXPECT_EQ(Doc(), lines);
      EXPECT_FALSE(window_->session().IsModified());
      EXPECT_FALSE(SaveEnabled());
      continue;
    }
    // The changes are dropped on the question the new analysis asks.
    MessageService::clear();
    MessageService::setNextAnswer(QMessageBox::No);
    Analyse(path);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes()[0].text, kLeaveQuestion);
    EXPECT_EQ(ReadBytes(path), "<B>x</B>\r\n<I>y\r\n");
    EXPECT_FALSE(Undo()->isEnabled());
    EXPECT_FALSE(Redo()->isEnabled());
    const Document analysed = Doc();
    window_->undo();
    EXPECT_EQ(Doc(), analysed);
  }
}

TEST_F(History, UndoToTheSavedPageLeavesNothingToSave) {
  const std::string path = Page("<B>x</B>\r\n<I>y\r\n");
  Analyse(path);
  Delete({"<B>"});
  Button("saveButton")->click();  // saved: "x</B>", "<I>y"
  ASSERT_FALSE(SaveEnabled());
  // The dialog still works on the saved page after a save.
  ReplaceAndAccept(QStringLiteral("x</B>"), QStringLiteral("z"));
  ASSERT_EQ(Doc(), (Document{"z", "<I>y"}));
  ASSERT_TRUE(SaveEnabled());
  Undo()->click();
  EXPECT_EQ(Doc(), (Document{"x</B>", "<I>y"}));
  EXPECT_FALSE(SaveEnabled());
  EXPECT_FALSE(window_->session().IsModified());
  Redo()->click();
  EXPECT_TRUE(SaveEnabled());
  EXPECT_TRUE(window_->session().IsModified());
}

TEST_F(History, AStepKeepsWhatChangedNotThePage) {
  // A page of 20 000 lines, of which 10 hold the tag.
  std::string page;
  for (int i = 0; i < 20000; ++i)
    page += (i % 2000 == 0 ? "<B>" : "") + std::string("line of some length ") + std::to_string(i) +
            "\r\n";
  Analyse(Page(page));
  const Document before = Doc();
  std::size_t bytes = 0;
  for (const std::string_view line : before) bytes += line.size();
  Delete({"<B>"});
  EXPECT_GT(window_->session().UndoHistory().BytesKept(), 0u);
  EXPECT_LT(window_->session().UndoHistory().BytesKept(), bytes / 50);
  Undo()->click();
  EXPECT_EQ(Doc(), before);
}

}  // namespace
