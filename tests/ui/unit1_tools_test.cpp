// The main window's tools: opening a page by dropping it, the view of what a
// save would change, and the keyboard.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QUrl>

#include "core/diff.h"
#include "ui/DiffView.h"
#include "unit1_support.h"

using namespace unit1test;
using tarmelin::ui::DiffToText;
using tarmelin::ui::DiffView;
using tarmelin::ui::Encoding;
using Kind = MessageService::Kind;

namespace {

// ---------------------------------------------------------------------------
// Drag and drop

class Drop : public MainWindowTest {
 protected:
  // Drags `urls` onto the window and drops them; tells whether the window
  // took the drag.
  bool DropUrls(const QList<QUrl>& urls) {
    // Both events keep a pointer to this object instead of a copy, so it has to stay alive until
    // the drop has been sent.
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = form_->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the window's answer can be read from the
    // same object right away. The same holds for the drop below.
    QCoreApplication::sendEvent(form_.get(), &enter);
    // A refused drag ends here and no drop is sent, as in a real drag. A false result can
    // therefore also mean that the drag was taken but the drop was not; the two cases look alike
    // to the caller.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form_.get(), &drop);
    return drop.isAccepted();
  }
};

// The web address comes first in the list and the local file second, so the drop has to pick the
// local file and not simply the first entry.
TEST_F(Drop, ADroppedPageIsAnalysed) {
  const std::string path = Page("<B>x</B>\r\n", "dropped page.htm");
  ASSERT_TRUE(DropUrls({QUrl(QStringLiteral("https://example.org/a.htm")),
                        QUrl::fromLocalFile(QString::fromStdString(path))}));
  // Waiting for a box keeps the event loop running, so the test also holds when the page is opened
  // after the drop has returned. The box closes the analysis, so the document and the list can be
  // read from here on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Boxes().empty(); }));
  EXPECT_EQ(FileName()->text(), QString::fromStdString(path));
  EXPECT_EQ(form_->DocLines, (Document{"<B>x</B>"}));
  // The list is sorted by character: "/" comes before "B", which puts the closing tag ahead of the
  // opening one although the page has them the other way round.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"</B>", "<B>"}));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, QStringLiteral("Анализ документа завершен"));
}

// Two drags are refused at the enter stage: one with just a web address and one with no address at
// all.
TEST_F(Drop, OnlyLocalFilesAreTaken) {
  EXPECT_FALSE(DropUrls({QUrl(QStringLiteral("https://example.org/a.htm"))}));
  EXPECT_FALSE(DropUrls({}));
  // An opening that was merely queued would run here. Without this the checks below could pass
  // before the window had a chance to do anything wrong.
  QCoreApplication::processEvents();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(FileName()->text().isEmpty());
}

// Each row makes an unsaved change in the first page, drops the second one and answers the
// question differently. What is then on disk, in the name box and in the document tells the three
// answers apart.
TEST_F(Drop, UnsavedChangesAreAskedAboutFirst) {
  struct Row {
    const char* name;
    QMessageBox::StandardButton answer;
    bool opened;
    bool saved;
  };
  const Row rows[] = {
      {"cancel keeps the page", QMessageBox::Cancel, false, false},
      {"no opens without saving", QMessageBox::No, true, false},
      {"yes saves, then opens", QMessageBox::Yes, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    const std::string first = Page("<B>x</B>\r\n", "first.htm");
    const std::string second = Page("<I>y</I>\r\n", "second.htm");
    Analyse(first);
    // Deleting the selected "<B>" turns the document into "x</B>" while the disk still holds
    // "<B>x</B>". That difference is the unsaved change the question is about.
    Select({"<B>"});
    Button(2)->click();
    // Boxes left by the first analysis are dropped, so that Boxes()[0] below is the question. The
    // answer has to be in place before the drop, since the question is asked while the drop is
    // handled.
    MessageService::clear();
    MessageService::setNextAnswer(row.answer);

    ASSERT_TRUE(DropUrls({QUrl::fromLocalFile(QString::fromStdString(second))}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Boxes().empty(); }));
    EXPECT_EQ(Boxes()[0].kind, Kind::Confirm);
    // After No or Yes there are two boxes, the question and the end of the second analysis. After
    // Cancel the question stays alone.
    EXPECT_EQ(Boxes().size(), row.opened ? 2u : 1u);
    // The first page changes on disk for Yes alone, and the saved line keeps its CR LF.
    EXPECT_EQ(ReadBytes(first), row.saved ? "x</B>\r\n" : "<B>x</B>\r\n");
    EXPECT_EQ(FileName()->text(), QString::fromStdString(row.opened ? second : first));
    // Cancel must keep the edited document, not the one on disk: "x</B>" shows that the deletion
    // survived the refused drop.
    EXPECT_EQ(form_->DocLines, row.opened ? Document{"<I>y</I>"} : Document{"x</B>"});
    // As after typing a name and analysing: only the save disables saving.
    EXPECT_EQ(Button(3)->isEnabled(), !row.saved);
  }
}

// ---------------------------------------------------------------------------
// What will change

TEST(DiffToText, IsTheUnifiedDiffOfPlainLines) {
  struct Row {
    const char* name;
    Document before, after;
  };
  std::vector<Row> rows = {
      {"one line changed", {"a", "b", "c"}, {"a", "B", "c"}},
      {"blank lines dropped", {"a", "", "b", "", ""}, {"a", "b"}},
      {"first and last lines",
       {"x", "1", "2", "3", "4", "5", "6", "7", "8", "y"},
       {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"everything new", {}, {"a", "b"}},
      {"everything gone", {"a", "b"}, {}},
  };
  // Two changes far apart make two blocks, near ones one.
  Document far, farAfter;
  // With three lines of context the change at index 2 covers 0 to 5, the one at 25 covers 22 to 28
  // and the one at 27 covers 24 to 29. The last two overlap and share a block, so the diff has two
  // blocks.
  for (int i = 0; i < 30; ++i) far.push_back("line " + std::to_string(i));
  farAfter = far;
  farAfter[2] = "changed";
  farAfter[25] = "changed too";
  farAfter[27] = "and this";
  rows.push_back({"blocks of context", far, farAfter});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The core diff is the reference and gets its context of 3 spelled out, while DiffToText is
    // called without one. Equal texts therefore also pin the default context of DiffToText.
    const std::string expected = tarmelin::UnifiedDiff(row.before, row.after, "old", "new", 3);
    EXPECT_EQ(DiffToText(row.before, row.after, QStringLiteral("old"), QStringLiteral("new"),
                         Encoding::Utf8),
              QString::fromStdString(expected));
  }
  // Equal documents give no text at all, not even the two header lines. A caller can use the empty
  // result as "nothing changes".
  EXPECT_TRUE(DiffToText({"a"}, {"a"}, "old", "new", Encoding::Utf8).isEmpty());
}

TEST(DiffToText, DecodesEachLineAndStopsAtItsLimit) {
  // "тест" in windows-1251 with a lone LF inside the line.
  const QString text =
      DiffToText({"\xF2\xE5\n\xF1\xF2"}, {"x"}, "old", "new", Encoding::Windows1251);
  // Each line is decoded by itself and its inner LF is drawn as ␊. A raw LF there would split the
  // removed line in two, and its second half would have no "-" in front.
  EXPECT_EQ(text, QStringLiteral("--- old\n+++ new\n@@ -1 +1 @@\n-те␊ст\n+x\n"));

  Document before, after;
  // All 100 lines differ, so the uncut diff would have 100 removed and 100 added lines in one
  // block, far more than the limit of 10 passed below.
  for (int i = 0; i < 100; ++i) {
    before.push_back(std::to_string(i) + "a");
    after.push_back(std::to_string(i) + "b");
  }
  const QString cut = DiffToText(before, after, "old", "new", Encoding::Utf8, 3, 10);
  // The text ends with a line feed; skipping empty parts keeps the piece after it out of the
  // count. What remains is three heading lines, ten diff lines and the closing "…" line, 14 in
  // all.
  const QStringList lines = cut.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3 + 10 + 1);
  EXPECT_TRUE(lines.back().startsWith(QStringLiteral("…")));
}

class WhatWillChange : public MainWindowTest {
 protected:
  // Presses "Что изменится" and gives the text of the view it opened.
  QString ShownDiff(std::vector<QColor>* colours = nullptr) {
    QString text;
    bool seen = false;
    // The callback is registered before the click that opens the view. It writes to locals by
    // reference, and they are read as soon as click() returns, so it has to run and close the view
    // within the click.
    WhenShown<DiffView>([&](DiffView& view) {
      seen = true;
      auto* edit = Child<QPlainTextEdit>(view, "DiffText");
      EXPECT_TRUE(edit->isReadOnly());
      text = edit->toPlainText();
      if (colours) {
        // The colour of each line, from the highlighter.
        for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
          // A highlighter keeps its colours in the layout of the block, not in the character
          // format of the text, so asking a cursor for the format would find no colour.
          const auto formats = b.layout()->formats();
          // A line without any format is recorded as a default QColor, which is invalid. This
          // keeps one entry per line, so an index in the vector is a line number of the text.
          colours->push_back(formats.isEmpty() ? QColor()
                                               : formats.front().format.foreground().color());
        }
      }
      view.close();
    });
    Get<QPushButton>("DiffButton")->click();
    // If no view opened, the returned text is empty; this check makes the cause visible.
    EXPECT_TRUE(seen);
    return text;
  }
};

// The page has a blank second line and no line break at its end. Saving drops the blank line, so
// the diff shows it as removed although nobody deleted it: four lines on disk become three.
TEST_F(WhatWillChange, ShowsThePageOnDiskAgainstTheDocument) {
  const std::string path = Page("<B>x</B>\r\n\r\nkeep\r\n<I>y");
  Analyse(path);
  EXPECT_TRUE(Get<QPushButton>("DiffButton")->isEnabled());
  Select({"<B>", "</B>"});
  Button(2)->click();
  std::vector<QColor> colours;
  const QString name = QString::fromStdString(path);
  EXPECT_EQ(ShownDiff(&colours),
            QStringLiteral("--- %1\n+++ %1 (после сохранения)\n@@ -1,4 +1,3 @@\n"
                           "-<B>x</B>\n-\n+x\n keep\n <I>y\n")
                .arg(name));
  // Entries 0 to 2 are the "---", "+++" and "@@" lines. Entry 3 is the old first line, 4 the blank
  // line, 5 the new "x", and 6 and 7 the unchanged lines.
  ASSERT_GE(colours.size(), 8u);
  EXPECT_EQ(colours[3], QColor(170, 0, 0));  // removed
  EXPECT_EQ(colours[4], QColor(170, 0, 0));
  EXPECT_EQ(colours[5], QColor(0, 120, 0));  // added
  EXPECT_FALSE(colours[6].isValid());        // context
  // The page on disk is not touched.
  EXPECT_EQ(ReadBytes(path), "<B>x</B>\r\n\r\nkeep\r\n<I>y");
}

// The view still opens and its text box holds the message, which is why the same helper can read
// it.
TEST_F(WhatWillChange, SaysSoWhenNothingChanges) {
  Analyse(Page("<B>x</B>\r\n"));
  EXPECT_EQ(ShownDiff(), QStringLiteral("Изменений нет"));
}

TEST_F(WhatWillChange, AnUnreadablePageIsReported) {
  const std::string path = Page("<B>x</B>\r\n");
  Analyse(path);
  // The page is read from disk again at the click, so removing it after the analysis makes the
  // command fail although the document is still in memory.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
  MessageService::clear();
  Get<QPushButton>("DiffButton")->click();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].kind, Kind::Error);
  EXPECT_TRUE(Boxes()[0].text.contains(QString::fromStdString(path)))
      << Boxes()[0].text.toStdString();
}

// ---------------------------------------------------------------------------
// The keyboard

class Keyboard : public MainWindowTest {
 protected:
  void SetUp() override {
    // The base class runs first because Show() works on the form_ it provides.
    MainWindowTest::SetUp();
    Show();
  }
  void Show() {
    form_->show();
    form_->activateWindow();
    // Keyboard focus and shortcuts work in the active window only, so keys sent before activation
    // could get lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }
  void Keys(QWidget* at, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Focus moves first because the same key can mean different things in different widgets: Del
    // deletes tags in the list but belongs to the text in the name box.
    at->setFocus();
    QTest::keyClick(at, static_cast<Qt::Key>(key), modifiers);
  }
};

TEST_F(Keyboard, EveryCommandTellsItsKeys) {
  const std::pair<int, const char*> rows[] = {
      {1, "Анализ тегов в документе (F5)"}, {2, "Удалить выделенные теги (Del)"},
      {3, "Сохранить изменения (Ctrl+S)"},  {4, "Просмотр исходного текста (Ctrl+U)"},
      {5, "Замена тегов (Ctrl+H)"},         {6, "Удалить пустые теги (Ctrl+E)"},
      {7, "Просмотр результата (F9)"},
  };
  for (const auto& [n, tip] : rows) EXPECT_EQ(Button(n)->toolTip(), QString::fromUtf8(tip));
  EXPECT_EQ(Get<QPushButton>("DiffButton")->toolTip(), QStringLiteral("Что изменится (Ctrl+D)"));
}

TEST_F(Keyboard, EnterAndF5RunTheAnalysisOnlyWhenItMayRun) {
  const std::string path = Page("<B>x</B>\r\n");
  // No name yet: neither key does anything.
  Keys(FileName(), Qt::Key_Return);
  // F5 is sent from the list and Enter from the name box, so both ways into the analysis are tried
  // without a name and then again with one.
  Keys(List(), Qt::Key_F5);
  EXPECT_TRUE(Boxes().empty());

  FileName()->setText(QString::fromStdString(path));
  Keys(FileName(), Qt::Key_Return);
  // Each run ends with one box, so the count of boxes is the count of runs: one after Enter, two
  // after F5.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Shown().size(), 2u);
  Keys(List(), Qt::Key_F5);
  EXPECT_EQ(Boxes().size(), 2u);
}

TEST_F(Keyboard, DelDeletesTheSelectedTagsInTheList) {
  Analyse(Page("<B>x</B>\r\n"));
  // Button2 is disabled until something is selected: Del does nothing.
  Keys(List(), Qt::Key_Delete);
  EXPECT_EQ(form_->DocLines, (Document{"<B>x</B>"}));
  EXPECT_FALSE(Button(3)->isEnabled());

  Select({"<B>"});
  ASSERT_TRUE(Button(2)->isEnabled());
  // Del elsewhere is the edit box's own key.
  Keys(FileName(), Qt::Key_Delete);
  EXPECT_EQ(form_->DocLines, (Document{"<B>x</B>"}));
  Keys(List(), Qt::Key_Delete);
  EXPECT_EQ(form_->DocLines, (Document{"x</B>"}));
  EXPECT_TRUE(Button(3)->isEnabled());
}

TEST_F(Keyboard, ShortcutsOfDisabledCommandsDoNothing) {
  const std::string path = Page("<B></B>x\r\n");
  // Typing a name opens no page. The commands tried next have no document yet, and their shortcuts
  // must be as dead as their buttons.
  FileName()->setText(QString::fromStdString(path));
  // Before the analysis saving, empty pairs and the dialog are disabled.
  Keys(List(), Qt::Key_S, Qt::ControlModifier);
  Keys(List(), Qt::Key_E, Qt::ControlModifier);
  Keys(List(), Qt::Key_H, Qt::ControlModifier);
  EXPECT_TRUE(Boxes().empty());
  // A save would leave a copy of the old page under this name, so its absence shows that Ctrl+S
  // did not write.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path + "_bak")));

  Keys(List(), Qt::Key_F5);
  // "<B></B>" has nothing between its tags, so Ctrl+E removes the pair and leaves "x". Undo and
  // redo then step between these two states.
  Keys(List(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(form_->DocLines, (Document{"x"}));
  ASSERT_TRUE(Button(3)->isEnabled());
  Keys(List(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(form_->DocLines, (Document{"<B></B>x"}));
  Keys(List(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(form_->DocLines, (Document{"x"}));
  Keys(List(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(ReadBytes(path), "x\r\n");
  // Saved: Ctrl+S and Ctrl+Z have nothing to do now.
  Keys(List(), Qt::Key_Z, Qt::ControlModifier);
  Keys(List(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(form_->DocLines, (Document{"x"}));
  // A second save would have copied the already changed "x" over this file. The original text
  // still in it shows that the repeated Ctrl+S did nothing.
  EXPECT_EQ(ReadBytes(path + "_bak"), "<B></B>x\r\n");
}

}  // namespace
