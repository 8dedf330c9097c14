// Where a tag stands: a double click on an entry of the main list opens the
// viewer on its first occurrence, and F3 goes on to the next one.
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <functional>

#include "main_window_support.h"
#include "ui/TextCodec.h"
#include "ui/TextViewer.h"

using namespace mainwindowtest;
using tarmelin::ui::Encoding;
using tarmelin::ui::TextViewer;

namespace {

// Where the viewer's selection stands: line, column, and the text selected.
struct Selection {
  int line;
  int column;
  QString text;
  bool operator==(const Selection&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Selection& s) {
  return out << s.line << ":" << s.column << " " << s.text.toStdString();
}

QPlainTextEdit* Memo(const TextViewer& w) { return Child<QPlainTextEdit>(w, "textEdit"); }

Selection SelectionOf(const TextViewer& w) {
  QTextCursor cursor = Memo(w)->textCursor();
  const QString text = cursor.selectedText();
  cursor.setPosition(cursor.selectionStart());
  return {cursor.blockNumber(), cursor.positionInBlock(), text};
}

QString Status(const TextViewer& w) { return Child<QLabel>(w, "statusLabel")->text(); }

void F3(TextViewer& w) { QTest::keyClick(Memo(w), Qt::Key_F3); }

class WhereIsIt : public MainWindowTest {
 protected:
  // Double-clicks the entry in the main list; `act` works the viewer.
  void DoubleClick(const std::string& entry, std::function<void(TextViewer&)> act) {
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    const std::vector<std::string> shown = Shown();
    const auto at = std::find(shown.begin(), shown.end(), entry);
    ASSERT_NE(at, shown.end()) << entry;
    const QModelIndex index = List()->model()->index(static_cast<int>(at - shown.begin()), 0);
    List()->scrollTo(index);
    bool seen = false;
    WhenShown<TextViewer>([&seen, act](TextViewer& w) {
      seen = true;
      // F3 is the viewer's key while the viewer is the active window (the
      // offscreen platform does not pass activation on by itself).
      QApplication::setActiveWindow(&w);
      EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
      act(w);
      if (w.isVisible()) Child<QPushButton>(w, "closeButton")->click();
    });
    // A double click as the system delivers it: a click, then the second
    // press as a double click.
    const QPoint point = List()->visualRect(index).center();
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, point);
    EXPECT_TRUE(seen);
  }
};

TEST_F(WhereIsIt, OpensOnTheFirstOccurrenceAndF3GoesOn) {
  Analyse(Page("a\r\n<b>x</B> <B>y\r\nz<B>\r\n"));
  DoubleClick("<B>", [](TextViewer& w) {
    EXPECT_EQ(SelectionOf(w), (Selection{1, 0, "<b>"}));
    // The status tells the line the search stands on.
    EXPECT_EQ(Status(w), QStringLiteral("«<B>»: строка 2"));
    F3(w);
    EXPECT_EQ(SelectionOf(w), (Selection{1, 9, "<B>"}));
    F3(w);
    EXPECT_EQ(SelectionOf(w), (Selection{2, 1, "<B>"}));
    // Past the last one it starts from the top again, and says so.
    F3(w);
    EXPECT_EQ(SelectionOf(w), (Selection{1, 0, "<b>"}));
    EXPECT_TRUE(Status(w).contains(QStringLiteral("с начала"))) << Status(w).toStdString();
    F3(w);
    EXPECT_EQ(Status(w), QStringLiteral("«<B>»: строка 2"));
  });
  // Only looking: nothing changed, nothing to undo.
  EXPECT_EQ(Doc(), (Document{"a", "<b>x</B> <B>y", "z<B>"}));
  EXPECT_FALSE(Get<QToolButton>("undoButton")->isEnabled());
}

TEST_F(WhereIsIt, BytePositionsBecomeMemoColumns) {
  struct Row {
    const char* name;
    std::string page;
    Encoding shown;
    Selection first;
  };
  const Row rows[] = {
      // "тест" is 4 bytes in windows-1251, 8 in UTF-8: 4 characters either way.
      {"windows-1251", "\xF2\xE5\xF1\xF2<i>", Encoding::Windows1251, {0, 4, "<i>"}},
      {"UTF-8", "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82<i>", Encoding::Utf8, {0, 4, "<i>"}},
      // A lone LF is one character "␊" inside its line.
      {"lone LF", "a\nb<I>", Encoding::Utf8, {0, 3, "<I>"}},
      // Bytes that are no UTF-8 are one character each.
      {"broken UTF-8", "\xD1\xFF<i>", Encoding::Utf8, {0, 2, "<i>"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    ReadByCr();
    Analyse(Page(row.page));
    window_->chooseEncoding(row.shown);
    DoubleClick("<I>", [&](TextViewer& w) { EXPECT_EQ(SelectionOf(w), row.first); });
  }
}

TEST_F(WhereIsIt, TellsWhenThereIsNoOtherOrNoneAtAll) {
  Analyse(Page("<U>x</U>\r\n<I></I>\r\n"));
  DoubleClick("<U>", [](TextViewer& w) {
    F3(w);
    EXPECT_EQ(SelectionOf(w), (Selection{0, 0, "<U>"}));
    EXPECT_EQ(Status(w), QStringLiteral("Других вхождений «<U>» нет"));
  });
  // After removing the empty pairs the list still names "<I>", which the
  // page no longer holds.
  Button("emptyPairsButton")->click();
  DoubleClick("<I>", [](TextViewer& w) {
    EXPECT_EQ(Status(w), QStringLiteral("«<I>» в тексте не найден"));
    EXPECT_TRUE(Memo(w)->textCursor().selectedText().isEmpty());
    F3(w);
    EXPECT_EQ(Status(w), QStringLiteral("«<I>» в тексте не найден"));
  });
}

TEST_F(WhereIsIt, F3SearchesTheTextAsEdited) {
  Analyse(Page("<B>one\r\ntwo <B>\r\n"));
  DoubleClick("<B>", [](TextViewer& w) {
    // Typed before the second occurrence, and a new one typed at the end.
    QTextCursor cursor(Memo(w)->document()->findBlockByNumber(1));
    cursor.insertText(QStringLiteral("тест "));
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("<b>"));
    F3(w);
    EXPECT_EQ(SelectionOf(w), (Selection{1, 9, "<B>"}));
    F3(w);
    EXPECT_EQ(SelectionOf(w), (Selection{2, 0, "<b>"}));
    // Closing asks about the typing; it is dropped.
    MessageService::clear();
    MessageService::setNextAnswer(QMessageBox::No);
  });
  EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("Текст изменён. Принять изменения?")});
  EXPECT_EQ(Doc(), (Document{"<B>one", "two <B>"}));
  EXPECT_FALSE(window_->session().IsModified());
}

TEST_F(WhereIsIt, FarDownALargePageStillBeingShown) {
  std::string page;
  for (int i = 0; i < 40000; ++i)
    page += "line " + std::to_string(i) + " of the page, some words\r\n";
  page += "the end <P>\r\n";
  Analyse(Page(page));
  DoubleClick("<P>", [](TextViewer& w) {
    EXPECT_EQ(SelectionOf(w), (Selection{40000, 8, "<P>"}));
  });
}

TEST_F(WhereIsIt, AcceptedEditsCanBeUndone) {
  Analyse(Page("<B>x</B>\r\n"));
  DoubleClick("</B>", [](TextViewer& w) {
    Memo(w)->textCursor().insertText(QStringLiteral("</I>"));  // replaces the selection
    Child<QPushButton>(w, "acceptButton")->click();
  });
  EXPECT_EQ(Doc(), (Document{"<B>x</I>"}));
  Get<QToolButton>("undoButton")->click();
  EXPECT_EQ(Doc(), (Document{"<B>x</B>"}));
}

}  // namespace
