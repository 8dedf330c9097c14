// The main window, driven through its controls as a user would, offscreen.
// Message boxes, the file dialog and the shell go through their seams, which
// answer in advance and record what the window asked for.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cerrno>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/files/files_testing.h"
#include "main_window_support.h"
#include "ui/Application.h"
#include "ui/FileDialogService.h"
#include "ui/MessageService.h"
#include "ui/PreviewCopy.h"
#include "ui/ShellService.h"
#include "ui/TagListModel.h"
#include "ui/TextCodec.h"

namespace {

using tarmelin::ui::FileDialogService;
using tarmelin::ui::MessageService;
using tarmelin::ui::ShellService;
using Kind = MessageService::Kind;

using mainwindowtest::Document;
using mainwindowtest::Exists;
using mainwindowtest::kLeaveQuestion;
using mainwindowtest::ReadBytes;

// The suite adds no members of its own. Its tests start with the window that SetUp builds through
// Fresh(), and table tests that call Fresh() again per row get a new folder, a new window and
// cleared seams, so one row cannot lean on another.
class MainWindowControls : public mainwindowtest::MainWindowTest {};

// ---------------------------------------------------------------------------

TEST_F(MainWindowControls, StartWithTheirRoleNamesCaptionsAndDisabled) {
  EXPECT_EQ(window_->objectName(), QStringLiteral("mainWindow"));
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Тармелин"));

  // The captions are compared through the "text" property, so labels, buttons and the check box go
  // through one loop without a cast to each class. Colons and trailing spaces count, as in
  // "Количество уникальных тегов : ".
  const std::map<std::string, QString> captions = {
      {"analyseButton", QStringLiteral("Анализ тегов в документе")},
      {"deleteButton", QStringLiteral("Удалить выделенные теги")},
      {"saveButton", QStringLiteral("Сохранить изменения")},
      {"viewTextButton", QStringLiteral("Просмотр исходного текста")},
      {"replaceButton", QStringLiteral("Замена тегов")},
      {"emptyPairsButton", QStringLiteral("Удалить пустые теги")},
      {"previewButton", QStringLiteral("Просмотр результата")},
      {"diffButton", QStringLiteral("Что изменится")},
      {"paragraphToBreakCheck", QStringLiteral("Замена </p> на <br>")},
      {"fileNameLabel", QStringLiteral("Имя файла:")},
      {"lineCountCaption", QStringLiteral("Количество строк в документе: ")},
      {"tagCountCaption", QStringLiteral("Количество уникальных тегов : ")},
      {"tagCountLabel", QStringLiteral("0")},
      {"lineCountLabel", QStringLiteral("0")},
      {"suggestionsLabel",
       QStringLiteral("Все предложения и пожелания по поводу усовершенствования принимаются ")},
  };
  for (const auto& [name, caption] : captions) {
    SCOPED_TRACE(name);
    QObject* control = window_->findChild<QObject*>(QString::fromStdString(name));
    // ASSERT rather than EXPECT, because the next line dereferences the control and a renamed one
    // would crash the run instead of failing it.
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->property("text").toString(), caption);
  }
  // These controls are checked for presence only; their wording can change without breaking this
  // test, but their object names cannot.
  for (const char* name :
       {"contactsLabel", "aboutLabel", "mainFrame", "notesFrame", "fileFrame", "aboutFrame",
        "browseButton", "progressBar", "tagList", "fileNameEdit", "filterLabel", "filterEdit",
        "sortByCountButton", "encodingLabel", "encodingBox", "undoButton", "redoButton"}) {
    EXPECT_NE(window_->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
  }

  EXPECT_EQ(Enabled(), "-------");
  // The diff button has no letter in kCommands, so the seven dashes above say nothing about it and
  // it needs its own check.
  EXPECT_FALSE(Button("diffButton")->isEnabled());
  EXPECT_TRUE(FileName()->text().isEmpty());
  EXPECT_EQ(List()->model()->rowCount(), 0);
  EXPECT_EQ(List()->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_TRUE(List()->uniformItemSizes());
  EXPECT_FALSE(Get<QCheckBox>("paragraphToBreakCheck")->isChecked());
  auto* gauge = Get<QProgressBar>("progressBar");
  // isHidden() is used because the window has not been shown here: isVisible() would be false for
  // every child, while isHidden() tells that the gauge itself was hidden.
  EXPECT_TRUE(gauge->isHidden());
  EXPECT_FALSE(gauge->isTextVisible());
  for (const char* name : {"suggestionsLabel", "contactsLabel"})
    EXPECT_EQ(Get<QLabel>(name)->palette().color(QPalette::WindowText), QColor(128, 0, 255))
        << name;

  // No page yet: nothing open, nothing to save.
  EXPECT_FALSE(window_->session().HasPage());
  EXPECT_FALSE(window_->session().IsModified());
  EXPECT_TRUE(Doc().empty());
  // Fresh() made the temporary folder current before it built the window, so this shows that the
  // window took its working folder from there. The next check shows that building the window is
  // enough to have "temp" in it.
  EXPECT_EQ(window_->workDir(), QDir::currentPath().toStdString());
  EXPECT_TRUE(QFileInfo(QString::fromStdString(window_->workDir() + "/temp")).isDir());
}

// The keyboard goes top to bottom as the window reads, starting in the page
// name; the folder button is on the way.
TEST_F(MainWindowControls, FocusMovesTopToBottom) {
  // The names are listed in the expected Tab order. A control that is moved in the window has to
  // be moved here as well, or the comparison at the end fails.
  const std::vector<std::string> order = {
      "fileNameEdit",  "browseButton",      "analyseButton",
      "filterEdit",    "sortByCountButton", "encodingBox",
      "lineEndsBox",   "tagList",           "paragraphToBreakCheck",
      "undoButton",    "redoButton",        "replaceButton",
      "previewButton", "emptyPairsButton",  "viewTextButton",
      "deleteButton",  "saveButton",        "saveRecipeButton",
      "diffButton",    "cleanFolderButton"};
  std::vector<std::string> seen;
  QWidget* w = Get<QWidget>("fileNameEdit");
  // The focus chain is a ring without an end, so the walk stops once it has collected as many
  // names as expected. The limit of 400 steps ends it when too few of them are in the ring.
  for (int guard = 0; guard < 400 && seen.size() < order.size(); ++guard) {
    const std::string name = w->objectName().toStdString();
    // The ring also holds widgets that are not in the list, such as frames and labels, and these
    // are skipped. A listed control out of place is still collected, at the wrong position, and so
    // shows up in the comparison.
    if (std::find(order.begin(), order.end(), name) != order.end() &&
        (seen.empty() || seen.back() != name))
      seen.push_back(name);
    w = w->nextInFocusChain();
  }
  EXPECT_EQ(seen, order);
  // Being in the focus chain does not mean that Tab stops at a widget; that depends on its focus
  // policy, so the folder button's policy is checked separately.
  EXPECT_NE(Get<QToolButton>("browseButton")->focusPolicy() & Qt::TabFocus, 0);
  // QWidget::focusWidget() tells which child has or would get the focus, so this holds although
  // the window is neither shown nor active.
  EXPECT_EQ(window_->focusWidget(), Get<QWidget>("fileNameEdit")) << "started without a page";
}

TEST_F(MainWindowControls, FileNameEnablesAnalysisViewAndPreview) {
  struct Row {
    const char* text;
    const char* enabled;
  };
  // The rows run in one window without a reset, so the order matters: the blank names after "
  // page.htm " show the commands going off again, and the last row shows that they come back.
  // Blanks round a name do not matter here, but a name of nothing but blanks counts as none.
  const Row rows[] = {
      {"a", "A--V--P"}, {"  page.htm ", "A--V--P"}, {"   ", "-------"}, {"\t", "-------"},
      {"", "-------"},  {"x", "A--V--P"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    FileName()->setText(QString::fromUtf8(row.text));
    EXPECT_EQ(Enabled(), row.enabled);
    // Typing a name asks nothing and opens nothing.
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(window_->session().HasPage());
  }
}

TEST_F(MainWindowControls, OpenDialogPutsTheChosenNameIntoTheBox) {
  auto* browse = Get<QToolButton>("browseButton");
  FileName()->setText(QStringLiteral("old.htm"));

  // Cancel: nothing changes.
  FileDialogService::setNextFileName(QString());
  // A null name set in advance is how the dialog seam plays a cancelled dialog. The box must keep
  // "old.htm", and the request is recorded all the same, which lets the filter be checked below.
  browse->click();
  EXPECT_EQ(FileName()->text(), QStringLiteral("old.htm"));
  ASSERT_EQ(FileDialogService::requests().size(), 1u);
  // "All Files" shows every file: "*.*" would hide names without a dot.
  EXPECT_EQ(FileDialogService::requests()[0],
            QStringLiteral("Internet Files (*.htm *html *,asp);;All Files (*)"));

  // The box is emptied first, so that the commands found enabled below owe it to the picked name
  // and not to "old.htm".
  FileName()->clear();
  FileDialogService::setNextFileName(QStringLiteral("/site/страница.htm"));
  browse->click();
  EXPECT_EQ(FileName()->text(), QStringLiteral("/site/страница.htm"));
  EXPECT_EQ(Enabled(), "A--V--P");
  // Picking a name opens nothing yet: the analysis does.
  EXPECT_FALSE(window_->session().HasPage());
}

// The input alternates captions and pattern lists, split by "|". Semicolons inside a list, with or
// without a space after them, become single spaces, and the pairs are joined by ";;". Thus
// "Texts|*.txt;*.log" gives "Texts (*.txt *.log)". The patterns themselves are not altered:
// "*,asp" stays one pattern and "*.*" is not turned into "*", so that choice lies with the caller.
TEST(FileDialogFilter, KeepsEveryPatternAsWritten) {
  struct Row {
    const char* pairs;
    const char* qt;
  };
  const Row rows[] = {
      {"Internet Files|*.htm; *html; *,asp|All Files|*.*",
       "Internet Files (*.htm *html *,asp);;All Files (*.*)"},
      {"Internet Files|*.htm; *html; *,asp|All Files|*",
       "Internet Files (*.htm *html *,asp);;All Files (*)"},
      {"Pages|*.htm", "Pages (*.htm)"},
      {"Texts|*.txt;*.log", "Texts (*.txt *.log)"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tarmelin::ui::QtFilterFromPairs(QString::fromLatin1(row.pairs)),
              QString::fromLatin1(row.qt));
  }
}

// ---------------------------------------------------------------------------
// The analysis

TEST_F(MainWindowControls, AnalysisShowsLinesTagsAndEnablesTheCommands) {
  struct Row {
    const char* name;
    std::string page;
    std::vector<std::string> lines;
    std::vector<std::string> items;
    const char* enabled;
  };
  // The items come in upper case and sorted by byte, so "</B>" precedes "<B>" because "/" sorts
  // before the letters. In the enabled strings D is off since nothing is selected and S is off
  // since nothing has changed; R and E are on only in the rows that have items.
  const Row rows[] = {
      {"tags in byte order, blank lines dropped",
       "<U>x</U>\r\n\r\n  <b>bold</B>  \r\n \t \r\n<HTML><BODY>",
       {"<U>x</U>", "  <b>bold</B>  ", "<HTML><BODY>"},
       {"</B>", "</U>", "<B>", "<U>"},
       "A--VREP"},
      {"only protected tags",
       "<HTML><BODY>\r\n</BODY>\r\n",
       {"<HTML><BODY>", "</BODY>"},
       {},
       "A--V--P"},
      {"empty page", "", {}, {}, "A--V--P"},
      {"lone LF stays inside the line",
       "<P>a\n<I>b\r\nc",
       {"<P>a\n<I>b", "c"},
       {"<I>", "<P>"},
       "A--VREP"},
      {"0x1A ends the text", "<B>x\x1A<I>", {"<B>x"}, {"<B>"}, "A--VREP"},
      // Every new tag in order, each once, those of the protected list left
      // out ("<A1>" is one: "<A" protects it).
      {"new tags only, protected ones left out",
       "<U>a<a href=x><b></B><u>\r\n<img src=x><b><A1><I>",
       {"<U>a<a href=x><b></B><u>", "<img src=x><b><A1><I>"},
       {"</B>", "<B>", "<I>", "<U>"},
       "A--VREP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new window per row is needed, since an analysis does not switch off what an earlier page
    // switched on: without it the "empty page" row would read "A--VREP", left over from a row with
    // tags.
    Fresh();
    const std::string path = Page(row.page);
    Analyse(path);
    EXPECT_EQ(Doc(), row.lines);
    EXPECT_EQ(Shown(), row.items);
    // The list and the session's inventory are compared with the same items, so the view and the
    // data behind it cannot drift apart unnoticed.
    EXPECT_EQ(window_->session().Inventory().Items(), row.items);
    EXPECT_EQ(Lines(), QString::number(row.lines.size()));
    EXPECT_EQ(Tags(), QString::number(row.items.size()));
    EXPECT_EQ(Enabled(), row.enabled);
    // The page just analysed is open and matches the file.
    EXPECT_TRUE(window_->session().HasPage());
    EXPECT_EQ(window_->session().FileName(), path);
    EXPECT_FALSE(window_->session().IsModified());
    // Exactly one box, the completion box: analysing an unmodified page asks nothing first.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, Kind::Information);
    EXPECT_EQ(Boxes()[0].title, QStringLiteral("Information"));
    EXPECT_EQ(Boxes()[0].text, QStringLiteral("Анализ документа завершен"));
    EXPECT_EQ(Boxes()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }
}

TEST_F(MainWindowControls, SecondAnalysisReplacesEverythingButKeepsButtons) {
  Analyse(Page("<B>x</B>\r\n<I>y\r\n"));
  EXPECT_EQ(Enabled(), "A--VREP");
  const std::string workDir = window_->workDir();

  // A different file name lets the check of the session's file name tell the two pages apart. The
  // page holds one protected tag, so the list ends up empty while the line count is 1.
  const std::string second = Page("<HTML>only\r\n", "second.htm");
  Analyse(second);
  EXPECT_EQ(Doc(), std::vector<std::string>{"<HTML>only"});
  EXPECT_EQ(window_->session().FileName(), second);
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(Tags(), "0");
  EXPECT_EQ(Lines(), "1");
  // A page without tags disables nothing that an earlier page enabled.
  EXPECT_EQ(Enabled(), "A--VREP");
  EXPECT_EQ(window_->workDir(), workDir);
  // Nothing had changed: the second page was opened without a question.
  EXPECT_EQ(Boxes().size(), 2u);
}

// The file name itself begins and ends with a blank. Were the path trimmed, the final blank would
// be lost, the file would not be found and the box recorded would be an error. The commands'
// enabling, by contrast, looks past such blanks.
TEST_F(MainWindowControls, AnalysisOpensTheNameUntrimmed) {
  const std::string path = Page("<B>\r\n", " spaced.htm ");
  Analyse(path);
  EXPECT_EQ(Shown(), std::vector<std::string>{"<B>"});
  EXPECT_EQ(window_->session().FileName(), path);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].kind, Kind::Information);
}

TEST_F(MainWindowControls, AnalysisFailureShowsOneIoErrorBoxAndClosesThePage) {
  // The folder carries a page's name so that the third row fails on something that exists but
  // cannot be read as a file; the other two rows fail because the file or its folder is missing.
  ASSERT_TRUE(QDir(dir_->path()).mkdir(QStringLiteral("folder.htm")));
  const std::string rows[] = {Path("missing.htm"), Path("no/such/dir/page.htm"),
                              Path("folder.htm")};
  for (const std::string& path : rows) {
    SCOPED_TRACE(path);
    // A good page first, so there is something the failure must empty.
    Analyse(Page("<B>x</B>\r\n"));
    // Drops the completion box of the good page, so the one box counted below belongs to the
    // failing analysis.
    MessageService::clear();
    Analyse(path);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, Kind::Error);
    EXPECT_EQ(Boxes()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(Boxes()[0].text, QStringLiteral("Ошибка ввода вывода"));
    EXPECT_EQ(Boxes()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
    EXPECT_TRUE(Doc().empty());
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(Tags(), "0");
    EXPECT_EQ(Lines(), "0");
    // No page is open any more: the commands that change a page are off.
    EXPECT_FALSE(window_->session().HasPage());
    EXPECT_FALSE(window_->session().IsModified());
    // Unlike a page without tags, which leaves the earlier buttons as they were, a failed analysis
    // takes R and E back. A, V and P stay because they follow the name in the box, which is still
    // filled.
    EXPECT_EQ(Enabled(), "A--V--P");
  }
}

TEST_F(MainWindowControls, ListShowsDecodedTextWhileCommandsUseTheBytes) {
  // "<p title=тест>" in windows-1251 bytes, then the same tag in UTF-8.
  const std::string cp1251 = "<p title=\xF2\xE5\xF1\xF2>";
  Analyse(Page(cp1251 + "x\r\n<B>y\r\n"));
  const auto enc = window_->displayEncoding();
  // The test does not name an encoding; it requires the window to display by whatever
  // DetectEncoding finds for the document, and decodes the expected text below with that same
  // value.
  EXPECT_EQ(enc, tarmelin::ui::DetectEncoding(Doc()));
  auto* model = List()->model();
  ASSERT_EQ(model->rowCount(), 2);
  // Only the letters a to z are raised: "<p title=" becomes "<P TITLE=", while the bytes from 0xF2
  // on stay as they are. Raising them under some code page would make an item that no longer
  // matches the page.
  const std::string item = "<P TITLE=\xF2\xE5\xF1\xF2>";
  EXPECT_EQ(Shown(), (std::vector<std::string>{"<B>", item}));
  EXPECT_EQ(model->index(1, 0).data().toString(), tarmelin::ui::DecodeBytes(item, enc));

  // The item's bytes, not its decoded text, are what gets matched, and without regard to the case
  // of a-z: the page has "<p title=..." and the item "<P TITLE=...", yet the tag goes and "x"
  // remains.
  Delete({item});
  EXPECT_EQ(Doc(), (std::vector<std::string>{"x", "<B>y"}));
  EXPECT_EQ(Shown(), std::vector<std::string>{"<B>"});
}

TEST_F(MainWindowControls, ListIsResetOncePerRefillNeverPerItem) {
  std::string page;
  for (int i = 0; i < 500; ++i) page += "<T" + std::to_string(i) + ">\r\n";
  auto* model = List()->model();
  int resets = 0;
  int inserts = 0;
  // The counters are connected before the analysis so that the first fill is counted too. They
  // watch the model that the list has now, so the test also relies on the window refilling that
  // model rather than setting another one.
  QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
  Analyse(Page(page));
  EXPECT_EQ(model->rowCount(), 500);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(inserts, 0);
  // A delete with nothing selected rebuilds the whole list: one reset more.
  window_->deleteSelectedTags();
  EXPECT_EQ(model->rowCount(), 500);
  EXPECT_EQ(resets, 2);
  EXPECT_EQ(inserts, 0);
}

// ---------------------------------------------------------------------------
// The list's selection and the delete button

TEST_F(MainWindowControls, SelectingInTheListEnablesDeleting) {
  Analyse(Page("<B>x</B>\r\n"));
  window_->show();
  // The clicks further down need a list that has been laid out, as visualRect() and the viewport's
  // height give the places to click, so the test waits for the window to be on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  auto* model = List()->model();
  auto* selection = List()->selectionModel();
  QPushButton* del = Button("deleteButton");

  // The page gives two entries, "</B>" in row 0 and "<B>" in row 1. The steps go through one
  // selected, two, one again and none, and the button may go off only at the last.
  selection->select(model->index(0, 0), QItemSelectionModel::Select);
  EXPECT_TRUE(del->isEnabled());
  selection->select(model->index(1, 0), QItemSelectionModel::Select);
  selection->select(model->index(0, 0), QItemSelectionModel::Deselect);
  EXPECT_TRUE(del->isEnabled());
  selection->select(model->index(1, 0), QItemSelectionModel::Deselect);
  EXPECT_FALSE(del->isEnabled());

  // A real click on an entry, then a delete: the refilled list has nothing
  // selected, yet the button keeps its state until the next click into the
  // list.
  const QRect first = List()->visualRect(model->index(0, 0));
  // An item view takes its mouse events in the viewport, and visualRect() is given in the
  // viewport's coordinates, so the click goes there and not to the list widget.
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, first.center());
  EXPECT_TRUE(del->isEnabled());
  del->click();
  EXPECT_FALSE(selection->hasSelection());
  EXPECT_TRUE(del->isEnabled());
  // A click below the last entry selects nothing and disables it.
  const QPoint below(5, List()->viewport()->height() - 3);
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, below);
  EXPECT_FALSE(del->isEnabled());
}

TEST_F(MainWindowControls, DeletingSelectedTagsRewritesAndRebuilds) {
  struct Row {
    const char* name;
    std::string page;
    std::vector<std::string> select;
    bool breaks;
    std::vector<std::string> lines;
    std::vector<std::string> items;
  };
  // With "<B>" selected, "<<B>B>" first loses its inner "<B>"; the halves left over join into a
  // new "<B>", which must go as well, so that line ends up blank and is dropped. In the option row
  // only "</P>" turns into "<BR>", "<P>" is simply deleted, and the new "<BR>" appears in the
  // refilled list.
  const Row rows[] = {
      {"case of a-z ignored", "a<b>c</B>d", {"<B>"}, false, {"ac</B>d"}, {"</B>"}},
      {"</P> becomes <BR> with the option",
       "x</p>y</P><P>",
       {"</P>", "<P>"},
       true,
       {"x<BR>y<BR>"},
       {"<BR>"}},
      {"</P> deleted without the option", "x</p>y</P>", {"</P>"}, false, {"xy"}, {}},
      {"joined halves go too, blank lines removed",
       "<B>\r\n<<B>B>\r\nkeep<I>",
       {"<B>"},
       false,
       {"keep<I>"},
       {"<I>"}},
      {"nothing selected still drops blank lines",
       "<B>\r\nx<I>",
       {},
       false,
       {"<B>", "x<I>"},
       {"<B>", "<I>"}},
      {"every line blank", "<B> \r\n <B>", {"<B>"}, false, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    Analyse(Page(row.page));
    Get<QCheckBox>("paragraphToBreakCheck")->setChecked(row.breaks);
    Select(row.select);
    // The button is disabled while nothing is selected and a click on it would do nothing, so that
    // row calls the slot directly.
    if (row.select.empty())
      window_->deleteSelectedTags();  // a second click, after the list was refilled
    else
      Button("deleteButton")->click();
    EXPECT_EQ(Doc(), row.lines);
    EXPECT_EQ(Shown(), row.items);
    // The counters tell the real numbers after a rebuild, 0 and 0 for an
    // empty document.
    EXPECT_EQ(Tags(), QString::number(row.items.size()));
    EXPECT_EQ(Lines(), QString::number(row.lines.size()));
    // The save button and the session's modified flag are not the same thing: after a delete with
    // nothing selected the button is on, while the session still counts as unmodified.
    EXPECT_TRUE(Button("saveButton")->isEnabled());
    EXPECT_EQ(window_->session().IsModified(), !row.select.empty());
    EXPECT_TRUE(Get<QProgressBar>("progressBar")->isHidden());
  }
}

TEST_F(MainWindowControls, GaugeMovesDuringEachPassAndIsHiddenAfter) {
  std::string page;
  for (int i = 0; i < 300; ++i)
    page += "<T" + std::to_string(i) + "></T" + std::to_string(i) + ">\r\n";
  Analyse(Page(page));
  // A child is visible only when its window is, so without show() the visibility recorded in the
  // handler below would be false however the gauge behaves.
  window_->show();
  auto* gauge = Get<QProgressBar>("progressBar");
  std::vector<int> values;
  bool alwaysVisible = true;
  QObject::connect(gauge, &QProgressBar::valueChanged, [&](int v) {
    values.push_back(v);
    alwaysVisible = alwaysVisible && gauge->isVisible();
  });

  // The order of the two passes matters. Removing empty pairs leaves the list unrefilled, so
  // "<T0>" can still be selected for the delete in the second round although its pair has already
  // gone from the page.
  for (const char* button : {"emptyPairsButton", "deleteButton"}) {
    SCOPED_TRACE(button);
    values.clear();
    Select({"<T0>"});
    Button(button)->click();
    ASSERT_FALSE(values.empty());
    EXPECT_TRUE(alwaysVisible);
    EXPECT_EQ(values.back(), 100);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // Percentages from 0 to 100 make at most 101 different values. With the sorted check this
    // shows that the gauge runs once from start to end and is not moved for each of the 600 tags.
    EXPECT_LE(values.size(), 101u);  // only when the shown share changes
    EXPECT_TRUE(gauge->isHidden());
  }
}

// ---------------------------------------------------------------------------
// Empty pairs

TEST_F(MainWindowControls, EmptyPairsAreRemovedAndReported) {
  struct Row {
    const char* name;
    std::string page;
    std::vector<std::string> lines;
    std::size_t removed;
  };
  // Removing the inner pair of "<B><B></B></B>" brings the outer two together, hence 2 removed.
  // The several-lines row counts 2 + 1 + 2 = 5. Lines emptied this way stay in the document as "",
  // whereas deleting selected tags drops them. A pair may differ in case, as "<B></b>" does.
  const Row rows[] = {
      {"one pair", "a<B></b>b", {"ab"}, 1},
      {"nested pair of one entry", "<B><B></B></B>\r\nx", {"", "x"}, 2},
      {"anything between keeps the pair", "a<B> </B>b", {"a<B> </B>b"}, 0},
      {"pairs on several lines", "<I></I>x<I></I>\r\n<U></U>\r\n<U></U><I></I>", {"x", "", ""}, 5},
      {"only closing tags", "</B></I>", {"</B></I>"}, 0},
      {"no tags at all", "plain", {"plain"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    Analyse(Page(row.page));
    // Taken before the pass, because the list and the counters are expected to show the state of
    // the last rebuild and not that of the changed document.
    const auto items = Shown();
    const QString tags = Tags();
    const QString lines = Lines();
    MessageService::clear();
    // Called directly and not through the button, which is disabled for the row without tags.
    window_->removeEmptyPairs();
    EXPECT_EQ(Doc(), row.lines);
    // The list and the counters are left as they were.
    EXPECT_EQ(Shown(), items);
    EXPECT_EQ(Tags(), tags);
    EXPECT_EQ(Lines(), lines);
    EXPECT_EQ(Button("saveButton")->isEnabled(), row.removed > 0);
    EXPECT_EQ(window_->session().IsModified(), row.removed > 0);
    if (row.removed == 0) {
      // Nothing removed means no report, no change and no save; the box with the count appears
      // from one pair upwards.
      EXPECT_TRUE(Boxes().empty());
    } else {
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0].kind, Kind::Information);
      EXPECT_EQ(Boxes()[0].title, QStringLiteral("Information"));
      EXPECT_EQ(Boxes()[0].text,
                QStringLiteral("Удаление пустых тегов завершено.\nУдалено - %1").arg(row.removed));
      EXPECT_EQ(Boxes()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
    }
  }
}

// ---------------------------------------------------------------------------
// Saving and preview

TEST_F(MainWindowControls, SaveKeepsTheFirstBackupAndThePageOpen) {
  // The page has a blank line and no line end after its last line. The saved file shows what
  // becomes of both: the delete dropped the blank line, and saving ends each line, the last
  // included, with CR LF. The backup must keep the original bytes exactly.
  const std::string original = "<B>x</B>\r\n\r\n<I>y</I>";
  const std::string path = Page(original);
  Analyse(path);
  Delete({"<B>", "</B>"});
  ASSERT_EQ(Enabled(), "ADSVREP");
  const std::vector<std::string> listed = Shown();
  // Clears the completion box, so that an empty record after the click proves that saving to the
  // open page's own name asks nothing.
  MessageService::clear();
  Button("saveButton")->click();

  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ReadBytes(path), "x\r\n<I>y</I>\r\n");
  EXPECT_EQ(ReadBytes(path + "_bak"), original);
  // The saved page stays open: its name, its list and its selection, its
  // counts; only saving is off, there being nothing left to save.
  EXPECT_EQ(Enabled(), "AD-VREP");
  EXPECT_EQ(FileName()->text(), QString::fromStdString(path));
  EXPECT_EQ(Shown(), listed);
  EXPECT_EQ(Tags(), QString::number(listed.size()));
  EXPECT_EQ(Lines(), "2");
  EXPECT_EQ(Doc(), (std::vector<std::string>{"x", "<I>y</I>"}));
  EXPECT_FALSE(window_->session().IsModified());
  EXPECT_EQ(window_->session().FileName(), path);
  EXPECT_EQ(Get<QStatusBar>("statusBar")->currentMessage(),
            QStringLiteral("Сохранено: %1 (строк: 2)").arg(QString::fromStdString(path)));

  // The next step needs no new analysis; the second save overwrites the
  // page and leaves the backup alone.
  Delete({"<I>"});
  Button("saveButton")->click();
  EXPECT_EQ(ReadBytes(path), "x\r\ny</I>\r\n");
  EXPECT_EQ(ReadBytes(path + "_bak"), original);

  // Undo goes back past the saves: the page is modified against the disk.
  window_->undo();
  EXPECT_EQ(Doc(), (std::vector<std::string>{"x", "<I>y</I>"}));
  EXPECT_TRUE(window_->session().IsModified());
  EXPECT_TRUE(Button("saveButton")->isEnabled());
}

// Takes the place of the write call and has its shape: it returns -1 and sets errno to ENOSPC, the
// way a full disk is reported, without writing a byte. It is a plain function because its address
// is handed to SetWriteFunction.
ssize_t DiskFull(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(MainWindowControls, FailedSaveNamesTheFileAndChangesNothing) {
  ASSERT_TRUE(QDir(dir_->path()).mkdir(QStringLiteral("folder.htm")));
  struct Row {
    const char* name;
    std::string target;  // what the box holds when saving
    bool diskFull;
  };
  // The first two targets differ from the open page, so saving asks before it fails; the third is
  // the open page itself and goes straight to the failing write.
  const Row rows[] = {
      {"another file that is a folder", Path("folder.htm"), false},
      {"another file in a missing folder", Path("gone/page.htm"), false},
      {"disk full", Path("page.htm"), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string page = "<B>x</B>\r\n";
    const std::string path = Page(page);
    Analyse(path);
    Delete({"<B>"});
    FileName()->setText(QString::fromStdString(row.target));
    // Doc() returns a reference to the session's document, so a copy is taken; compared with
    // itself, a changed document would go unnoticed.
    const Document lines = Doc();
    const auto items = Shown();
    MessageService::clear();
    // Another file than the open page is written only when the user says so.
    const bool elsewhere = row.target != path;
    if (elsewhere) MessageService::setNextAnswer(QMessageBox::Yes);

    if (row.diskFull) tarmelin::testing::SetWriteFunction(&DiskFull);
    Button("saveButton")->click();
    // Put back before the first ASSERT, which may leave the test early. TearDown puts it back as
    // well, for the cases that do not get this far.
    tarmelin::testing::SetWriteFunction(nullptr);

    // Two boxes for another file, the question and then the error, and the error alone for the
    // open page. The checks below therefore look at the last box.
    ASSERT_EQ(Boxes().size(), elsewhere ? 2u : 1u);
    const auto& error = Boxes().back();
    EXPECT_EQ(error.kind, Kind::Error);
    // The title comes from the running program's file name, so renaming the test program means
    // changing this text here and in the other tests that compare it.
    EXPECT_EQ(error.title, QStringLiteral("main_window_test"));
    EXPECT_TRUE(error.text.contains(QString::fromStdString(row.target)))
        << error.text.toStdString();
    EXPECT_TRUE(error.text.endsWith(QLatin1Char('.')));
    EXPECT_EQ(error.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(Enabled(), "ADSVREP");
    EXPECT_EQ(FileName()->text(), QString::fromStdString(row.target));
    EXPECT_EQ(Shown(), items);
    EXPECT_EQ(Doc(), lines);
    // The open page is still the one analysed, its changes still unsaved.
    EXPECT_EQ(window_->session().FileName(), path);
    EXPECT_TRUE(window_->session().IsModified());
    EXPECT_FALSE(Exists(row.target + "_bak"));
    EXPECT_EQ(ReadBytes(path), page);

    // Leave the page without saving for the next row.
    MessageService::setNextAnswer(QMessageBox::No);
    FileName()->setText(QString::fromStdString(path));
  }
  EXPECT_TRUE(QFileInfo(QString::fromStdString(Path("folder.htm"))).isDir());
  // Hidden files are listed too, so a backup or a temporary file left by one of the failed saves
  // would raise the count.
  EXPECT_EQ(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // page.htm only
}

TEST_F(MainWindowControls, PreviewWritesTheCopyAndAsksTheBrowser) {
  const std::string path = Page("<B>a</B>\r\nb");
  Analyse(path);
  const std::string before = Enabled();
  // The blanks round the path must not reach the copy's name, which is expected to be "~" and the
  // page's file name, in the window's "temp" folder.
  FileName()->setText(QString::fromStdString("  " + path + " "));
  Button("previewButton")->click();
  const std::string copy = window_->workDir() + "/temp/~page.htm";
  ASSERT_EQ(ShellService::requests(), std::vector<std::string>{copy});
  // The copy's base is the page's folder, for its relative images and styles.
  const std::string base = "<base href=\"" + tarmelin::ui::FolderUrl(dir_->path()) + "\">";
  EXPECT_EQ(ReadBytes(copy), base + "<B>a</B>\r\nb\r\n");
  EXPECT_EQ(Enabled(), before);
  EXPECT_EQ(Shown().size(), 2u);
  // The page itself is not touched, and a save gives it no base.
  EXPECT_EQ(ReadBytes(path), "<B>a</B>\r\nb");
  // Puts the plain path back, so that the box names the open page again and the save is not taken
  // for one to another file.
  FileName()->setText(QString::fromStdString(path));
  Delete({"<B>"});
  Button("saveButton")->click();
  EXPECT_EQ(ReadBytes(path), "a</B>\r\nb\r\n");
  // The copies go when the window closes, or is gone.
  EXPECT_TRUE(window_->close());
  EXPECT_FALSE(Exists(copy));
  Button("previewButton")->click();
  ASSERT_TRUE(Exists(copy));
  window_.reset();
  EXPECT_FALSE(Exists(copy));

  // Without its temp folder the preview fails through the error box and the
  // browser is not asked.
  Fresh();
  Analyse(Page("<B>a</B>\r\n"));
  // Removed only after the window is built, since building it creates the folder.
  ASSERT_TRUE(QDir(QString::fromStdString(window_->workDir() + "/temp")).removeRecursively());
  ShellService::clear();
  MessageService::clear();
  Button("previewButton")->click();
  EXPECT_TRUE(ShellService::requests().empty());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].kind, Kind::Error);
  EXPECT_EQ(Boxes()[0].title, QStringLiteral("main_window_test"));
}

// ---------------------------------------------------------------------------
// Closing with unsaved changes

TEST_F(MainWindowControls, ClosingWithUnsavedChangesAsks) {
  struct Row {
    const char* name;
    bool changed;
    QMessageBox::StandardButton answer;
    bool breakSave;
    bool closes;
    bool saved;
  };
  // NoButton means that no answer is prepared, for the row where no question may come up. The
  // failing save is the case to keep in mind: after "yes" the window must stay open, or the
  // changes would be lost.
  const Row rows[] = {
      {"nothing to save", false, QMessageBox::NoButton, false, true, false},
      {"yes saves and closes", true, QMessageBox::Yes, false, true, true},
      {"yes with a failing save stays", true, QMessageBox::Yes, true, false, false},
      {"no closes without saving", true, QMessageBox::No, false, true, false},
      {"cancel stays", true, QMessageBox::Cancel, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    const std::string original = "<B>x\r\n";
    const std::string path = Page(original);
    Analyse(path);
    if (row.changed) Delete({"<B>"});
    window_->show();
    MessageService::clear();
    if (row.answer != QMessageBox::NoButton) MessageService::setNextAnswer(row.answer);

    if (row.breakSave) tarmelin::testing::SetWriteFunction(&DiskFull);
    EXPECT_EQ(window_->close(), row.closes);
    tarmelin::testing::SetWriteFunction(nullptr);

    const auto& boxes = Boxes();
    if (!row.changed) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_GE(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].kind, Kind::Confirm);
      EXPECT_EQ(boxes[0].title, QStringLiteral("Confirm"));
      EXPECT_EQ(boxes[0].text, kLeaveQuestion);
      EXPECT_EQ(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      // The failing save adds its error box after the question; in the other changed rows the
      // question is the only box.
      EXPECT_EQ(boxes.size(), row.breakSave ? 2u : 1u);
      if (row.breakSave) {
        EXPECT_EQ(boxes[1].kind, Kind::Error);
      }
    }
    // A saved page reads "x" with its line end, and the backup exists exactly when the save
    // succeeded.
    EXPECT_EQ(ReadBytes(path), row.saved ? "x\r\n" : original);
    EXPECT_EQ(Exists(path + "_bak"), row.saved);
    if (!row.closes) {
      // Still open, the changes still there.
      EXPECT_EQ(Doc(), (Document{"x"}));
      EXPECT_TRUE(window_->session().IsModified());
    }
  }
}

// ---------------------------------------------------------------------------
// The default handler

TEST(DefaultHandler, TitleFromTheProgramFileName) {
  // The title is the file name without its folder, cut at the first dot, so "my.tool.bin" gives
  // "my" and ".hidden" gives nothing. The first character keeps its case and the rest goes to
  // lower case: "TARMELIN.EXE" becomes "Tarmelin".
  const std::pair<const char*, const char*> rows[] = {
      {"/usr/bin/tarmelin", "tarmelin"}, {"TARMELIN.EXE", "Tarmelin"},
      {"/opt/my.tool.bin", "my"},        {"Main_Window_Test", "Main_window_test"},
      {"/usr/bin/.hidden", ""},
  };
  for (const auto& [file, title] : rows)
    EXPECT_EQ(tarmelin::ui::ApplicationTitle(QString::fromLatin1(file)), QString::fromLatin1(title))
        << file;
}

TEST(DefaultHandler, PeriodAfterALetterOrDigitOnly) {
  // Cyrillic letters count as letters. As the "path/" row shows, a slash at the end gets a period
  // too, while a closing bracket or a period is left alone and an empty message stays empty.
  const std::pair<QString, QString> rows[] = {
      {QStringLiteral("No space left"), QStringLiteral("No space left.")},
      {QStringLiteral("code 28"), QStringLiteral("code 28.")},
      {QStringLiteral("(failed)"), QStringLiteral("(failed)")},
      {QStringLiteral("done."), QStringLiteral("done.")},
      {QStringLiteral("path/"), QStringLiteral("path/.")},
      {QStringLiteral("Ошибка"), QStringLiteral("Ошибка.")},
      {QString(), QString()},
  };
  for (const auto& [message, shown] : rows)
    EXPECT_EQ(tarmelin::ui::WithPeriod(message), shown) << message.toStdString();
}

// An event handler that fails: the application object shows the error and
// the program goes on.
class Failing : public QObject {
 protected:
  // Throws for whatever event arrives, so the error leaves through Qt's event delivery and has to
  // be caught by the application object.
  bool event(QEvent*) override { throw std::runtime_error("disk on fire"); }
};

TEST(DefaultHandler, ErrorEscapingAnEventHandlerIsShownAndTheProgramGoesOn) {
  // These tests do not use the window fixture, whose SetUp clears the seams, so the record is
  // emptied by hand here and again at the end for whichever test runs next.
  MessageService::clear();
  Failing failing;
  QEvent event(QEvent::User);
  // sendEvent() delivers at once, so the box is on record when the call returns. An event whose
  // handler threw counts as not handled, hence false.
  EXPECT_FALSE(QCoreApplication::sendEvent(&failing, &event));
  ASSERT_EQ(MessageService::shown().size(), 1u);
  const auto& box = MessageService::shown()[0];
  EXPECT_EQ(box.kind, Kind::Error);
  EXPECT_EQ(box.title, QStringLiteral("main_window_test"));
  EXPECT_EQ(box.text, QStringLiteral("disk on fire."));
  EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

  MessageService::clear();
  // The guard can also be used without an event: it reports the error in a box and returns false.
  // This message ends in a bracket, so it gets no period, unlike "disk on fire" above.
  EXPECT_FALSE(tarmelin::ui::RunGuarded([] { throw std::runtime_error("stopped (here)"); }));
  ASSERT_EQ(MessageService::shown().size(), 1u);
  EXPECT_EQ(MessageService::shown()[0].text, QStringLiteral("stopped (here)"));
  MessageService::clear();
}

}  // namespace
