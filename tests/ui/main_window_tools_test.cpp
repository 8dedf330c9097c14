// The main window's tools: opening a page by dropping it, the view of what a
// save would change, and the keyboard.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <type_traits>

#include "core/page/diff.h"
#include "main_window_support.h"
#include "ui/DiffView.h"
#include "ui/ReplaceDialog.h"
#include "ui/TextViewer.h"

using namespace mainwindowtest;
using tarmelin::ui::DiffToText;
using tarmelin::ui::DiffView;
using tarmelin::ui::Encoding;
using tarmelin::ui::FileDialogService;
using tarmelin::ui::ReplaceDialog;
using tarmelin::ui::ShellService;
using tarmelin::ui::TextViewer;
using Kind = MessageService::Kind;

namespace {

// ---------------------------------------------------------------------------
// Drag and drop

class Drop : public MainWindowTest {
 protected:
  // Drags `urls` onto the window and drops them; tells whether the window
  // took the drag.
  bool DropUrls(const QList<QUrl>& urls) {
    // The mime data lives on this stack frame while both events merely point at it. That holds
    // because sendEvent delivers each event before it returns.
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = window_->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &enter);
    // A refused enter ends the drag, so no drop is sent after it. False therefore means that
    // either the enter or the drop was refused.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &drop);
    return drop.isAccepted();
  }
};

TEST_F(Drop, ADroppedPageIsAnalysed) {
  const std::string path = Page("<B>x</B>\r\n", "dropped page.htm");
  // The web address stands first in the list, so the window has to pass over it and open the local
  // file behind it.
  ASSERT_TRUE(DropUrls({QUrl(QStringLiteral("https://example.org/a.htm")),
                        QUrl::fromLocalFile(QString::fromStdString(path))}));
  // The page may be opened after the drop event has returned, so the event loop runs until the
  // closing message box turns up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Boxes().empty(); }));
  EXPECT_EQ(FileName()->text(), QString::fromStdString(path));
  EXPECT_EQ(Doc(), (Document{"<B>x</B>"}));
  // The closing tag comes first because "/" sorts before "B" in byte order.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"</B>", "<B>"}));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, QStringLiteral("Анализ документа завершен"));
}

TEST_F(Drop, OnlyLocalFilesAreTaken) {
  EXPECT_FALSE(DropUrls({QUrl(QStringLiteral("https://example.org/a.htm"))}));
  // A drag with an empty list of addresses is refused as well.
  EXPECT_FALSE(DropUrls({}));
  // Gives anything the drags might have queued a chance to run, so that the two checks below can
  // really catch it.
  QCoreApplication::processEvents();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(FileName()->text().isEmpty());
}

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
    // Each row starts in a fresh window, so the page, changes and boxes of the row before cannot
    // leak into it.
    Fresh();
    const std::string first = Page("<B>x</B>\r\n", "first.htm");
    const std::string second = Page("<I>y</I>\r\n", "second.htm");
    Analyse(first);
    // Leaves "x</B>" in the document. This unsaved change is what makes the drop raise the
    // question.
    Delete({"<B>"});
    // Drops the box that the analysis of the first page left, so that Boxes()[0] below is the
    // question.
    MessageService::clear();
    MessageService::setNextAnswer(row.answer);

    ASSERT_TRUE(DropUrls({QUrl::fromLocalFile(QString::fromStdString(second))}));
    // The wait ends at the first box, and nothing is waited for after it. The checks below count
    // on the question, the answer and the opening all having run in that same turn of the event
    // loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Boxes().empty(); }));
    EXPECT_EQ(Boxes()[0].kind, Kind::Confirm);
    EXPECT_EQ(Boxes()[0].text, kLeaveQuestion);
    // An opened page adds the box that ends its analysis to the question, which makes two. After
    // Cancel the question stays alone.
    EXPECT_EQ(Boxes().size(), row.opened ? 2u : 1u);
    EXPECT_EQ(ReadBytes(first), row.saved ? "x</B>\r\n" : "<B>x</B>\r\n");
    // Saving puts the old bytes in a "_bak" file beside the page, so that file exists exactly when
    // the answer was Yes.
    EXPECT_EQ(Exists(first + "_bak"), row.saved);
    EXPECT_EQ(ReadBytes(second), "<I>y</I>\r\n");
    EXPECT_EQ(FileName()->text(), QString::fromStdString(row.opened ? second : first));
    EXPECT_EQ(window_->session().FileName(), row.opened ? second : first);
    EXPECT_EQ(Doc(), row.opened ? Document{"<I>y</I>"} : Document{"x</B>"});
    // A page just opened has nothing to save; a page kept keeps its changes
    // and their undo.
    EXPECT_EQ(Button("saveButton")->isEnabled(), !row.opened);
    EXPECT_EQ(window_->session().IsModified(), !row.opened);
    EXPECT_EQ(Get<QToolButton>("undoButton")->isEnabled(), !row.opened);
  }
}

// ---------------------------------------------------------------------------
// What will change

TEST(DiffToText, IsTheUnifiedDiffOfPlainLines) {
  struct Row {
    const char* name;
    Document before, after;
  };
  // A vector rather than an array, because the row built from the long documents is appended
  // further down.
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
  for (int i = 0; i < 30; ++i) far.push_back("line " + std::to_string(i));
  // The copy has to be taken before the changes, or both sides would be equal.
  farAfter = far;
  // With three lines of context the change at index 2 covers 0 to 5, and those at 25 and 27 cover
  // 22 to 29 together. The last two overlap and share a block, while the first stands apart.
  farAfter.set(2, "changed");
  farAfter.set(25, "changed too");
  farAfter.set(27, "and this");
  rows.push_back({"blocks of context", far, farAfter});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The core's own diff with 3 lines of context is the reference. DiffToText is called without a
    // context count, so this also pins its default.
    const std::string expected = tarmelin::UnifiedDiff(row.before, row.after, "old", "new", 3);
    EXPECT_EQ(DiffToText(row.before, row.after, QStringLiteral("old"), QStringLiteral("new"),
                         Encoding::Utf8),
              QString::fromStdString(expected));
  }
  // Equal documents give an empty string, without even the two name lines.
  EXPECT_TRUE(DiffToText({"a"}, {"a"}, "old", "new", Encoding::Utf8).isEmpty());
}

TEST(DiffToText, DecodesEachLineAndStopsAtItsLimit) {
  // "тест" in windows-1251 with a lone LF inside the line.
  const QString text =
      DiffToText({"\xF2\xE5\n\xF1\xF2"}, {"x"}, "old", "new", Encoding::Windows1251);
  // Bytes F2 E5 become "те", the LF becomes the visible "␊", and F1 F2 become "ст". A raw LF would
  // split the removed line in two and contradict the "-1" in the block header.
  EXPECT_EQ(text, QStringLiteral("--- old\n+++ new\n@@ -1 +1 @@\n-те␊ст\n+x\n"));

  Document before, after;
  // Every pair differs, such as "0a" and "0b", so the full diff would hold 200 changed lines, far
  // beyond the limit of 10.
  for (int i = 0; i < 100; ++i) {
    before.push_back(std::to_string(i) + "a");
    after.push_back(std::to_string(i) + "b");
  }
  const QString cut = DiffToText(before, after, "old", "new", Encoding::Utf8, 3, 10);
  const QStringList lines = cut.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Three header lines (two names and the block's "@@"), ten lines of diff and the closing line
  // with the ellipsis. The limit does not count the headers. SkipEmptyParts discards the empty
  // piece that a final line break would leave.
  ASSERT_EQ(lines.size(), 3 + 10 + 1);
  EXPECT_TRUE(lines.back().startsWith(QStringLiteral("…")));
}

class WhatWillChange : public MainWindowTest {
 protected:
  // Presses "Что изменится" and gives the text of the view it opened.
  QString ShownDiff(std::vector<QColor>* colours = nullptr) {
    QString text;
    // Tells a view that showed empty text from a view that did not open at all.
    bool seen = false;
    // Has to be armed before the click: the view is modal, so click() returns once the view has
    // been closed, which this handler does at its end.
    WhenShown<DiffView>([&](DiffView& view) {
      seen = true;
      auto* edit = Child<QPlainTextEdit>(view, "DiffText");
      EXPECT_TRUE(edit->isReadOnly());
      text = edit->toPlainText();
      if (colours) {
        // The colour of each line, from the highlighter.
        for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
          // A highlighter keeps its colours in the block's layout, not in the document's own
          // formats. A line without any gets an invalid colour, which keeps the index in `colours`
          // equal to the line number.
          const auto formats = b.layout()->formats();
          colours->push_back(formats.isEmpty() ? QColor()
                                               : formats.front().format.foreground().color());
        }
      }
      view.close();
    });
    Button("diffButton")->click();
    EXPECT_TRUE(seen);
    return text;
  }
};

TEST_F(WhatWillChange, ShowsThePageOnDiskAgainstTheDocument) {
  const std::string path = Page("<B>x</B>\r\n\r\nkeep\r\n<I>y");
  Analyse(path);
  EXPECT_TRUE(Button("diffButton")->isEnabled());
  Delete({"<B>", "</B>"});
  std::vector<QColor> colours;
  const QString name = QString::fromStdString(path);
  // The empty line goes too and shows as a lone "-", so four lines become three. The last line has
  // no line break on disk and still counts as unchanged. A single arg() fills both %1.
  EXPECT_EQ(ShownDiff(&colours),
            QStringLiteral("--- %1\n+++ %1 (после сохранения)\n@@ -1,4 +1,3 @@\n"
                           "-<B>x</B>\n-\n+x\n keep\n <I>y\n")
                .arg(name));
  // Three header lines and five lines of diff. The indexing below needs them, hence ASSERT.
  ASSERT_GE(colours.size(), 8u);
  // Tints of the palette's text: removed lines redder, added ones greener.
  auto reddish = [](const QColor& c) {
    // Compares the channels instead of an exact value, since the tint depends on the palette.
    return c.isValid() && c.red() > c.green() && c.red() > c.blue();
  };
  auto greenish = [](const QColor& c) {
    return c.isValid() && c.green() > c.red() && c.green() > c.blue();
  };
  EXPECT_TRUE(reddish(colours[3])) << colours[3].name().toStdString();  // removed
  EXPECT_TRUE(reddish(colours[4])) << colours[4].name().toStdString();
  EXPECT_TRUE(greenish(colours[5])) << colours[5].name().toStdString();  // added
  EXPECT_FALSE(colours[6].isValid());                                    // context
  // The page on disk is not touched.
  EXPECT_EQ(ReadBytes(path), "<B>x</B>\r\n\r\nkeep\r\n<I>y");
}

TEST_F(WhatWillChange, SaysSoWhenNothingChanges) {
  Analyse(Page("<B>x</B>\r\n"));
  // The view opens here as well, with this sentence in place of a diff; ShownDiff would fail
  // otherwise.
  EXPECT_EQ(ShownDiff(), QStringLiteral("Изменений нет"));
}

TEST_F(WhatWillChange, AnUnreadablePageIsReported) {
  const std::string path = Page("<B>x</B>\r\n");
  Analyse(path);
  // The document is still in memory, but the comparison reads the page from disk again, and that
  // read now fails.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
  MessageService::clear();
  // Clicked directly rather than through ShownDiff, which expects a view to open; here an error
  // box is the whole answer.
  Button("diffButton")->click();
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
    MainWindowTest::SetUp();
    // Shortcuts need an active window. If Show fails its ASSERT here, googletest does not run the
    // test body.
    Show();
  }
  void Show() {
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  void Keys(QWidget* at, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The focus decides which shortcuts apply, so it moves before the key is sent. Qt offers the
    // key to the shortcuts first and to the widget after that.
    at->setFocus();
    QTest::keyClick(at, static_cast<Qt::Key>(key), modifiers);
  }
};

TEST_F(Keyboard, EveryCommandTellsItsKeys) {
  const std::pair<const char*, const char*> rows[] = {
      {"analyseButton", "Анализ тегов в документе (F5)"},
      {"deleteButton", "Удалить выделенные теги (Del в списке тегов)"},
      {"saveButton", "Сохранить изменения (Ctrl+S)"},
      {"viewTextButton", "Просмотр исходного текста (F4)"},
      {"replaceButton", "Замена тегов (Ctrl+R)"},
      {"emptyPairsButton", "Удалить пустые теги (F6)"},
      {"previewButton", "Просмотр результата (F9)"},
      {"diffButton", "Что изменится (F7)"},
  };
  // The tips are compared whole, so a command given another key needs its tip changed along with
  // it. Del is tied to the tag list in its tip because it deletes tags just there.
  for (const auto& [name, tip] : rows)
    EXPECT_EQ(Button(name)->toolTip(), QString::fromUtf8(tip)) << name;
}

// No command's key is one a line edit keeps for itself: each works with the
// focus in the page name box or in the filter box as well as in the list.
TEST_F(Keyboard, CommandKeysWorkFromTheEditBoxes) {
  struct Row {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    std::function<void()> expectShown;  // arms the modal window the key opens
    std::function<bool()> done;         // what the key did
  };
  std::string path;  // the page, in each fresh window's folder
  // The rows hold `path` and `shown` by reference, so the table can be built once, before any page
  // exists, and still see the values of the current round.
  bool shown = false;
  // The argument is a typed null pointer that merely carries the window class to the generic
  // lambda; it is not dereferenced.
  auto closes = [&shown](auto* tag) {
    using W = std::remove_pointer_t<decltype(tag)>;
    return [&shown] {
      // Reset when the row is armed, so a window seen by an earlier row cannot satisfy this one.
      shown = false;
      WhenShown<W>([&shown](W& w) {
        shown = true;
        w.reject();
      });
    };
  };
  // The order matters, as the rows work on one page in turn. F6 turns "<B></B>x<I>y</I>" into
  // "x<I>y</I>", Ctrl+Z restores it, Ctrl+Y removes the pair again, and Ctrl+S writes that result.
  const Row rows[] = {
      {"F4 opens the viewer", Qt::Key_F4, Qt::NoModifier, closes((TextViewer*)nullptr),
       [&] { return shown; }},
      {"Ctrl+R opens the replacement dialog", Qt::Key_R, Qt::ControlModifier,
       closes((ReplaceDialog*)nullptr), [&] { return shown; }},
      {"F7 shows what will change", Qt::Key_F7, Qt::NoModifier, closes((DiffView*)nullptr),
       [&] { return shown; }},
      {"F9 previews", Qt::Key_F9, Qt::NoModifier, [] { ShellService::clear(); },
       [] { return ShellService::requests().size() == 1; }},
      {"Ctrl+O picks a page", Qt::Key_O, Qt::ControlModifier, [] { FileDialogService::clear(); },
       [] { return FileDialogService::requests().size() == 1; }},
      {"F6 removes the empty pairs", Qt::Key_F6, Qt::NoModifier, [] {},
       [&] { return Doc() == Document{"x<I>y</I>"}; }},
      {"Ctrl+Z takes it back", Qt::Key_Z, Qt::ControlModifier, [] {},
       [&] { return Doc() == Document{"<B></B>x<I>y</I>"}; }},
      {"Ctrl+Y does it again", Qt::Key_Y, Qt::ControlModifier, [] {},
       [&] { return Doc() == Document{"x<I>y</I>"}; }},
      {"Ctrl+S saves", Qt::Key_S, Qt::ControlModifier, [] {},
       [&] { return ReadBytes(path) == "x<I>y</I>\r\n"; }},
  };
  for (const char* box : {"fileNameEdit", "filterEdit"}) {
    SCOPED_TRACE(box);
    Fresh();
    // Fresh puts a new window in place, so the one shown in SetUp no longer counts.
    Show();
    const std::string page = "<B></B>x<I>y</I>\r\n";
    path = Page(page);
    Analyse(path);
    MessageService::clear();
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      // The box holds text, as it does when the user types there.
      auto* edit = Get<QLineEdit>(box);
      // The name box needs no text set, since it already holds the path of the analysed page.
      if (std::string(box) == "filterEdit") edit->setText(QStringLiteral("<"));
      // A modal window the last key opened took the activation with it.
      QApplication::setActiveWindow(window_.get());
      ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
      // Armed before the key, because a modal window would otherwise hold up the test inside Keys.
      row.expectShown();
      Keys(edit, row.key, row.modifiers);
      EXPECT_TRUE(QTest::qWaitFor(row.done, 5000));
      // The box still holds its text: the key was not taken as typing.
      if (std::string(box) == "fileNameEdit" && std::string(row.name) != "Ctrl+S saves") {
        EXPECT_EQ(edit->text(), QString::fromStdString(path));
      }
    }
    // The backup is the page as first read: removing, undoing and redoing touched the document,
    // and one save wrote it.
    EXPECT_EQ(ReadBytes(path + "_bak"), page);
  }
}

TEST_F(Keyboard, KeysMoveTheFocusToTheBoxes) {
  Analyse(Page("<B>x</B>\r\n"));
  // Each key is sent from the list, so that the focus visibly moves.
  Keys(List(), Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(FileName()->hasFocus());
  // The whole name is selected, so typing replaces it.
  EXPECT_EQ(FileName()->selectedText(), FileName()->text());
  Keys(List(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(Get<QLineEdit>("filterEdit")->hasFocus());
}

TEST_F(Keyboard, EnterAndF5RunTheAnalysisOnlyWhenItMayRun) {
  const std::string path = Page("<B>x</B>\r\n");
  // No name yet: neither key does anything.
  Keys(FileName(), Qt::Key_Return);
  Keys(List(), Qt::Key_F5);
  EXPECT_TRUE(Boxes().empty());

  // Setting the name is enough to allow the analysis.
  FileName()->setText(QString::fromStdString(path));
  Keys(FileName(), Qt::Key_Return);
  // Checked without waiting: an analysis started from the keyboard has finished by the time Keys
  // returns, unlike one started by a drop.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Shown().size(), 2u);
  Keys(List(), Qt::Key_F5);
  // F5 analyses the same page again, which adds a second box.
  EXPECT_EQ(Boxes().size(), 2u);
}

TEST_F(Keyboard, DelDeletesTheSelectedTagsInTheList) {
  Analyse(Page("<B>x</B>\r\n"));
  // The delete button is off until something is selected: Del does nothing.
  Keys(List(), Qt::Key_Delete);
  EXPECT_EQ(Doc(), (Document{"<B>x</B>"}));
  EXPECT_FALSE(Button("saveButton")->isEnabled());

  Select({"<B>"});
  // Shows that the command is enabled, so when Del in the name box leaves the document alone, the
  // focus is the reason and not a disabled button.
  ASSERT_TRUE(Button("deleteButton")->isEnabled());
  // Del elsewhere is the edit box's own key.
  Keys(FileName(), Qt::Key_Delete);
  EXPECT_EQ(Doc(), (Document{"<B>x</B>"}));
  Keys(List(), Qt::Key_Delete);
  EXPECT_EQ(Doc(), (Document{"x</B>"}));
  EXPECT_TRUE(Button("saveButton")->isEnabled());
}

TEST_F(Keyboard, ShortcutsOfDisabledCommandsDoNothing) {
  // The page holds an empty pair, so F6 would have something to remove if it ran too early.
  const std::string path = Page("<B></B>x\r\n");
  FileName()->setText(QString::fromStdString(path));
  // Before the analysis saving, empty pairs and the dialog are disabled.
  Keys(List(), Qt::Key_S, Qt::ControlModifier);
  Keys(List(), Qt::Key_F6);
  Keys(List(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(Boxes().empty());
  // A save would have left a backup, so its absence shows that Ctrl+S wrote nothing.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path + "_bak")));

  Keys(List(), Qt::Key_F5);
  Keys(List(), Qt::Key_F6);
  EXPECT_EQ(Doc(), (Document{"x"}));
  ASSERT_TRUE(Button("saveButton")->isEnabled());
  Keys(List(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Doc(), (Document{"<B></B>x"}));
  // Back at the analysed page: nothing to save.
  EXPECT_FALSE(Button("saveButton")->isEnabled());
  // Ctrl+Shift+Z is a second key for redo, next to Ctrl+Y.
  Keys(List(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Doc(), (Document{"x"}));
  Keys(List(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(ReadBytes(path), "x\r\n");
  // The key tells what it saved, as the button does.
  EXPECT_EQ(Child<QStatusBar>(*window_, "statusBar")->currentMessage(),
            QStringLiteral("Сохранено: %1 (строк: 1)").arg(QString::fromStdString(path)));
  // Saved: Ctrl+S has nothing to do now, and says so.
  Keys(List(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Doc(), (Document{"x"}));
  EXPECT_EQ(ReadBytes(path), "x\r\n");
  // The backup still holds the page from before the first save. A second save would have replaced
  // it with "x".
  EXPECT_EQ(ReadBytes(path + "_bak"), "<B></B>x\r\n");
}

}  // namespace
