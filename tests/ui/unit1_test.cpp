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
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/files_testing.h"
#include "ui/Application.h"
#include "ui/FileDialogService.h"
#include "ui/MessageService.h"
#include "ui/ShellService.h"
#include "ui/TagListModel.h"
#include "ui/TextCodec.h"
#include "ui/Unit1.h"
#include "unit1_support.h"

namespace {

using tarmelin::ui::FileDialogService;
using tarmelin::ui::MessageService;
using tarmelin::ui::ShellService;
using tarmelin::ui::TForm1;
using Kind = MessageService::Kind;

using unit1test::Exists;
using unit1test::ReadBytes;
using unit1test::WriteBytes;

// Drives the main window by clicking its named controls and then reading back what changed. A
// typical case writes page bytes to a temporary folder, types the name, runs the analysis, picks
// tags by their bytes and clicks a command, then compares the lines, the list, the labels, the
// files on disk and the recorded message boxes. The box, dialog and shell records are static and
// outlive a window, so a case that counts boxes has to clear them after its analysis, which
// records one of its own. Table cases that must not inherit button states call Fresh() for each
// row. Cases about file filters, titles and error messages call free functions and need no window.
class MainWindow : public unit1test::MainWindowTest {};

// ---------------------------------------------------------------------------

TEST_F(MainWindow, StartsWithItsControlsNamedCaptionedAndDisabled) {
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Тармелин"));
  // The global pointer must already name this window once the constructor has returned.
  EXPECT_EQ(tarmelin::ui::Form1, form_.get());

  const std::map<std::string, QString> captions = {
      {"Button1", QStringLiteral("Анализ тегов в документе")},
      {"Button2", QStringLiteral("Удалить выделенные теги")},
      {"Button3", QStringLiteral("Сохранить изменения")},
      {"Button4", QStringLiteral("Просмотр исходного текста")},
      {"Button5", QStringLiteral("Замена тегов")},
      {"Button6", QStringLiteral("Удалить пустые теги")},
      {"Button7", QStringLiteral("Просмотр результата")},
      {"CheckBox1", QStringLiteral("Замена </p> на <br>")},
      {"Label1", QStringLiteral("Имя файла:")},
      {"Label2", QStringLiteral("Количество строк в документе: ")},
      {"Label3", QStringLiteral("Количество уникальных тегов : ")},
      {"Label4", QStringLiteral("0")},
      {"Label5", QStringLiteral("0")},
      {"Label6",
       QStringLiteral("Все предложения и пожелания по поводу усовершенствования принимаются ")},
  };
  // Buttons, the check box and the labels all expose their caption as the Qt property "text", so
  // one loop can check the three kinds of control.
  for (const auto& [name, caption] : captions) {
    SCOPED_TRACE(name);
    QObject* control = form_->findChild<QObject*>(QString::fromStdString(name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->property("text").toString(), caption);
  }
  for (const char* name : {"Label7", "Label8", "Bevel1", "Bevel2", "Bevel3", "Bevel4",
                           "SpeedButton1", "Gauge", "ListBox1", "EFileName"}) {
    EXPECT_NE(form_->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
  }

  // Seven dashes, one for each disabled button: with no file name there is nothing to analyse,
  // view or preview.
  EXPECT_EQ(Enabled(), "-------");
  EXPECT_TRUE(FileName()->text().isEmpty());
  EXPECT_EQ(List()->model()->rowCount(), 0);
  EXPECT_EQ(List()->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_TRUE(List()->uniformItemSizes());
  EXPECT_FALSE(Get<QCheckBox>("CheckBox1")->isChecked());
  auto* gauge = Get<QProgressBar>("Gauge");
  // isHidden() tells the gauge's own flag. isVisible() would be false here in any case, because
  // the window itself has not been shown.
  EXPECT_TRUE(gauge->isHidden());
  EXPECT_FALSE(gauge->isTextVisible());
  for (const char* name : {"Label6", "Label7"})
    EXPECT_EQ(Get<QLabel>(name)->palette().color(QPalette::WindowText), QColor(128, 0, 255))
        << name;

  // The entries carry no closing bracket because they work as prefixes: "<A" also keeps a tag such
  // as "<A1>" out of the list, as the ScanLine case shows.
  EXPECT_EQ(form_->ProtectedTags.size(), 15u);
  EXPECT_EQ(form_->ProtectedTags.front(), "<META");
  EXPECT_EQ(form_->ProtectedTags.back(), "</MAP");
  EXPECT_EQ(form_->Accepted, 0);
  // Compared with the current path and not with dir_->path(), since the two can be spelled
  // differently where the temporary folder is reached through a symbolic link.
  EXPECT_EQ(form_->WorkDir, QDir::currentPath().toStdString());
  // Fresh() starts in an empty folder, so a "temp" found here was made by the window as it was
  // built. The preview later writes into it.
  EXPECT_TRUE(QFileInfo(QString::fromStdString(form_->WorkDir + "/temp")).isDir());
}

// Walks Qt's focus chain from Button1 and notes the listed controls as they come by. Other widgets
// sit in the same chain and are skipped, so the case pins the relative order and not the exact
// neighbours.
TEST_F(MainWindow, FocusMovesInTheGivenOrder) {
  const std::vector<std::string> order = {"Button1",   "ListBox1", "EFileName", "Button2",
                                          "CheckBox1", "Button3",  "Button4",   "Button5",
                                          "Button6",   "Button7"};
  std::vector<std::string> seen;
  QWidget* w = Get<QWidget>("Button1");
  // The chain is a ring without an end. The guard stops the walk if a name is never met; by then
  // the walk has wrapped round and noted other names again, so the comparison below fails instead
  // of looping.
  for (int guard = 0; guard < 200 && seen.size() < order.size(); ++guard) {
    const std::string name = w->objectName().toStdString();
    if (std::find(order.begin(), order.end(), name) != order.end() &&
        (seen.empty() || seen.back() != name))
      seen.push_back(name);
    w = w->nextInFocusChain();
  }
  EXPECT_EQ(seen, order);
  // Without focus the button cannot be reached by Tab, which is why it is missing from the order
  // above.
  EXPECT_EQ(Get<QToolButton>("SpeedButton1")->focusPolicy(), Qt::NoFocus);
}

// Spaces and tabs alone count as no name. All rows run in one window, so the change back from a
// real name to a blank one is checked too, as is enabling again after an empty box.
TEST_F(MainWindow, FileNameEnablesAnalysisViewAndPreview) {
  struct Row {
    const char* text;
    const char* enabled;
  };
  const Row rows[] = {
      {"a", "1--4--7"}, {"  page.htm ", "1--4--7"}, {"   ", "-------"}, {"\t", "-------"},
      {"", "-------"},  {"x", "1--4--7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    FileName()->setText(QString::fromUtf8(row.text));
    EXPECT_EQ(Enabled(), row.enabled);
  }
}

TEST_F(MainWindow, OpenDialogPutsTheChosenNameIntoTheBox) {
  auto* speed = Get<QToolButton>("SpeedButton1");
  FileName()->setText(QStringLiteral("old.htm"));

  // Cancel: nothing changes.
  FileDialogService::setNextFileName(QString());
  speed->click();
  EXPECT_EQ(FileName()->text(), QStringLiteral("old.htm"));
  // The request is recorded even though the dialog was cancelled, so the filter can be checked
  // here.
  ASSERT_EQ(FileDialogService::requests().size(), 1u);
  EXPECT_EQ(FileDialogService::requests()[0],
            QStringLiteral("Internet Files (*.htm *html *,asp);;All Files (*.*)"));

  // Emptying the box first disables the buttons again, so the last check proves that a name set by
  // the dialog enables them just as typing does.
  FileName()->clear();
  FileDialogService::setNextFileName(QStringLiteral("/site/страница.htm"));
  speed->click();
  EXPECT_EQ(FileName()->text(), QStringLiteral("/site/страница.htm"));
  EXPECT_EQ(Enabled(), "1--4--7");
}

// The input alternates names and pattern lists, parted by "|". Each pair becomes "Name
// (patterns)", pairs are joined with ";;", and a semicolon with or without a space after it
// becomes one space: "Texts|*.txt;*.log" gives "Texts (*.txt *.log)".
TEST(FileDialogFilter, KeepsEveryPatternAsWritten) {
  struct Row {
    const char* pairs;
    const char* qt;
  };
  const Row rows[] = {
      {"Internet Files|*.htm; *html; *,asp|All Files|*.*",
       "Internet Files (*.htm *html *,asp);;All Files (*.*)"},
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

TEST_F(MainWindow, AnalysisShowsLinesTagsAndEnablesTheCommands) {
  struct Row {
    const char* name;
    std::string page;
    std::vector<std::string> lines;
    std::vector<std::string> items;
    const char* enabled;
  };
  // The list holds tags with a-z folded to capitals while the lines keep their bytes, so "<b>" is
  // listed as "<B>". Closing tags come first because "/" sorts before the letters. Button5 and
  // Button6 come on when at least one unprotected tag was found, hence "1--4--7" for a page with
  // nothing but HTML and BODY tags.
  const Row rows[] = {
      {"tags in byte order, blank lines dropped",
       "<U>x</U>\r\n\r\n  <b>bold</B>  \r\n \t \r\n<HTML><BODY>",
       {"<U>x</U>", "  <b>bold</B>  ", "<HTML><BODY>"},
       {"</B>", "</U>", "<B>", "<U>"},
       "1--4567"},
      {"only protected tags",
       "<HTML><BODY>\r\n</BODY>\r\n",
       {"<HTML><BODY>", "</BODY>"},
       {},
       "1--4--7"},
      {"empty page", "", {}, {}, "1--4--7"},
      {"lone LF stays inside the line",
       "<P>a\n<I>b\r\nc",
       {"<P>a\n<I>b", "c"},
       {"<I>", "<P>"},
       "1--4567"},
      {"0x1A ends the text", "<B>x\x1A<I>", {"<B>x"}, {"<B>"}, "1--4567"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A page without tags does not switch off buttons that an earlier page enabled, so rows
    // sharing one window would spoil the expected button states.
    Fresh();
    Analyse(Page(row.page));
    EXPECT_EQ(form_->DocLines, row.lines);
    EXPECT_EQ(Shown(), row.items);
    // The list and the inventory are checked separately: the first goes through the model's bytes
    // role, the second asks the window directly.
    EXPECT_EQ(form_->InventoryItems(), row.items);
    EXPECT_EQ(Text("Label5"), QString::number(row.lines.size()));
    EXPECT_EQ(Text("Label4"), QString::number(row.items.size()));
    EXPECT_EQ(Enabled(), row.enabled);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, Kind::Information);
    EXPECT_EQ(Boxes()[0].title, QStringLiteral("Information"));
    EXPECT_EQ(Boxes()[0].text, QStringLiteral("Анализ документа завершен"));
    EXPECT_EQ(Boxes()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }
}

TEST_F(MainWindow, SecondAnalysisReplacesEverythingButKeepsButtons) {
  Analyse(Page("<B>x</B>\r\n<I>y\r\n"));
  EXPECT_EQ(Enabled(), "1--4567");
  const std::string workDir = form_->WorkDir;

  Analyse(Page("<HTML>only\r\n", "second.htm"));
  EXPECT_EQ(form_->DocLines, std::vector<std::string>{"<HTML>only"});
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(Text("Label4"), "0");
  EXPECT_EQ(Text("Label5"), "1");
  // A page without tags disables nothing that an earlier page enabled.
  EXPECT_EQ(Enabled(), "1--4567");
  EXPECT_EQ(form_->WorkDir, workDir);
}

// The name is trimmed when deciding which buttons to enable, but not when opening. The trailing
// space is what trimming would lose; no file exists under the shorter name, so the analysis would
// then end in an error box.
TEST_F(MainWindow, AnalysisOpensTheNameUntrimmed) {
  const std::string path = Page("<B>\r\n", " spaced.htm ");
  Analyse(path);
  EXPECT_EQ(Shown(), std::vector<std::string>{"<B>"});
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].kind, Kind::Information);
}

TEST_F(MainWindow, AnalysisFailureShowsOneIoErrorBoxAndChangesNoButton) {
  ASSERT_TRUE(QDir(dir_->path()).mkdir(QStringLiteral("folder.htm")));
  // Three ways to fail: no such file, no such folder, and a folder standing where a file is
  // expected. The last can pass a plain existence check and still cannot be read as a page.
  const std::string rows[] = {Path("missing.htm"), Path("no/such/dir/page.htm"),
                              Path("folder.htm")};
  for (const std::string& path : rows) {
    SCOPED_TRACE(path);
    // A good page first, so there is something the failure must empty.
    Analyse(Page("<B>x</B>\r\n"));
    // The good analysis has recorded its own completion box, which would make the count below two.
    MessageService::clear();
    Analyse(path);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, Kind::Error);
    EXPECT_EQ(Boxes()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(Boxes()[0].text, QStringLiteral("Ошибка ввода вывода"));
    EXPECT_EQ(Boxes()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
    EXPECT_TRUE(form_->DocLines.empty());
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(Text("Label4"), "0");
    EXPECT_EQ(Text("Label5"), "0");
    // The lines and the list are emptied, yet Button5 and Button6 stay on, as the good page left
    // them.
    EXPECT_EQ(Enabled(), "1--4567");
  }
}

TEST_F(MainWindow, ListShowsDecodedTextWhileCommandsUseTheBytes) {
  // "<p title=тест>" in windows-1251 bytes, then the same tag in UTF-8.
  const std::string cp1251 = "<p title=\xF2\xE5\xF1\xF2>";
  Analyse(Page(cp1251 + "x\r\n<B>y\r\n"));
  const auto enc = form_->DisplayEncoding();
  EXPECT_EQ(enc, tarmelin::ui::DetectEncoding(form_->DocLines));
  auto* model = List()->model();
  ASSERT_EQ(model->rowCount(), 2);
  // Folding to capitals touches a-z alone, the attribute name included: "title" becomes "TITLE",
  // while the four bytes above ASCII stay as they are.
  const std::string item = "<P TITLE=\xF2\xE5\xF1\xF2>";
  EXPECT_EQ(Shown(), (std::vector<std::string>{"<B>", item}));
  EXPECT_EQ(model->index(1, 0).data().toString(), tarmelin::ui::DecodeBytes(item, enc));

  // Selecting by bytes and deleting shows that the command matches the stored bytes. Matching the
  // decoded text would depend on the encoding having been detected rightly.
  Select({item});
  Button(2)->click();
  EXPECT_EQ(form_->DocLines, (std::vector<std::string>{"x", "<B>y"}));
  EXPECT_EQ(Shown(), std::vector<std::string>{"<B>"});
}

// Counts the model's own signals. One reset per refill keeps the view from laying itself out again
// for each of the 500 entries.
TEST_F(MainWindow, ListIsResetOncePerRefillNeverPerItem) {
  std::string page;
  for (int i = 0; i < 500; ++i) page += "<T" + std::to_string(i) + ">\r\n";
  auto* model = List()->model();
  int resets = 0;
  int inserts = 0;
  // Connected before the analysis, so the case also relies on the list keeping the same model
  // object through a refill.
  QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
  Analyse(Page(page));
  EXPECT_EQ(model->rowCount(), 500);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(inserts, 0);
  // The document has not changed, but a rebuild still refills the list and so gives one more
  // reset.
  form_->RebuildInventory();
  EXPECT_EQ(resets, 2);
  EXPECT_EQ(inserts, 0);
}

// Works on a fresh window with no page loaded. Of the five tags in the line, "<a href=x>" is
// protected and "<u>" repeats "<U>" after folding, which leaves three. Of the four added later
// only "<I>" is new and unprotected, and it is put in its sorted place between "<B>" and "<U>".
TEST_F(MainWindow, ScanLineAddsNewTagsInOrderAndCountsThem) {
  form_->ScanLine("<U>a<a href=x><b></B><u>");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"</B>", "<B>", "<U>"}));
  EXPECT_EQ(Text("Label4"), "3");
  form_->AddTag("<img src=x>");
  form_->AddTag("<b>");
  EXPECT_EQ(Text("Label4"), "3");
  form_->AddTag("<A1>");  // "<A" protects it
  form_->AddTag("<I>");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"</B>", "<B>", "<I>", "<U>"}));
  EXPECT_EQ(Text("Label4"), "4");
}

// ---------------------------------------------------------------------------
// The list's selection and Button2

TEST_F(MainWindow, SelectingInTheListEnablesDeleting) {
  Analyse(Page("<B>x</B>\r\n"));
  // The simulated mouse clicks further down need a shown window with its entries laid out;
  // visualRect() gives the place to click.
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  auto* model = List()->model();
  auto* selection = List()->selectionModel();

  // The button follows whether anything is still selected, not the latest change: with both
  // entries selected, dropping the first leaves it on, and dropping the second turns it off.
  selection->select(model->index(0, 0), QItemSelectionModel::Select);
  EXPECT_TRUE(Button(2)->isEnabled());
  selection->select(model->index(1, 0), QItemSelectionModel::Select);
  selection->select(model->index(0, 0), QItemSelectionModel::Deselect);
  EXPECT_TRUE(Button(2)->isEnabled());
  selection->select(model->index(1, 0), QItemSelectionModel::Deselect);
  EXPECT_FALSE(Button(2)->isEnabled());

  // A real click on an entry, then a delete: the refilled list has nothing
  // selected, yet Button2 keeps its state until the next click into the list.
  const QRect first = List()->visualRect(model->index(0, 0));
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, first.center());
  EXPECT_TRUE(Button(2)->isEnabled());
  Button(2)->click();
  EXPECT_FALSE(selection->hasSelection());
  EXPECT_TRUE(Button(2)->isEnabled());
  // A click below the last entry selects nothing and disables it.
  const QPoint below(5, List()->viewport()->height() - 3);
  // One entry is left after the delete, so a point three pixels above the bottom edge of the
  // viewport lies under it.
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, below);
  EXPECT_FALSE(Button(2)->isEnabled());
}

TEST_F(MainWindow, DeletingSelectedTagsRewritesAndRebuilds) {
  struct Row {
    const char* name;
    std::string page;
    std::vector<std::string> select;
    bool breaks;
    std::vector<std::string> lines;
    std::vector<std::string> items;
  };
  // Deleting repeats until a line holds no more selected tags: taking "<B>" out of "<<B>B>" leaves
  // another "<B>", which goes too, and the emptied line is dropped. With the option set,
  // "x</p>y</P><P>" gives "x<BR>y<BR>": closing tags are turned into breaks while "<P>" is simply
  // removed. The new "<BR>" then shows up in the rebuilt list.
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
    // Set after the analysis and before the click, so the option has to be taken as it stands when
    // the delete runs.
    Get<QCheckBox>("CheckBox1")->setChecked(row.breaks);
    Select(row.select);
    // With nothing selected Button2 is disabled, and click() on a disabled button does nothing, so
    // the handler is called directly.
    if (row.select.empty())
      form_->Button2Click();  // a second click, after the list was refilled
    else
      Button(2)->click();
    EXPECT_EQ(form_->DocLines, row.lines);
    EXPECT_EQ(Shown(), row.items);
    // The counters tell the real numbers after a rebuild, 0 and 0 for an
    // empty document.
    EXPECT_EQ(Text("Label4"), QString::number(row.items.size()));
    EXPECT_EQ(Text("Label5"), QString::number(row.lines.size()));
    // Saving is enabled after each of these deletes, even in the row whose lines come out
    // unchanged.
    EXPECT_TRUE(Button(3)->isEnabled());
    EXPECT_TRUE(Get<QProgressBar>("Gauge")->isHidden());
  }
}

TEST_F(MainWindow, GaugeMovesDuringEachPassAndIsHiddenAfter) {
  std::string page;
  for (int i = 0; i < 300; ++i)
    page += "<T" + std::to_string(i) + "></T" + std::to_string(i) + ">\r\n";
  Analyse(Page(page));
  // Without this the gauge could never report itself visible: isVisible() also needs the parent
  // window to be on screen.
  form_->show();
  auto* gauge = Get<QProgressBar>("Gauge");
  std::vector<int> values;
  bool alwaysVisible = true;
  QObject::connect(gauge, &QProgressBar::valueChanged, [&](int v) {
    values.push_back(v);
    alwaysVisible = alwaysVisible && gauge->isVisible();
  });

  // Button6 goes first and empties all 300 lines, since each holds one empty pair. The delete then
  // passes over blank lines and must still move the gauge through to 100.
  for (int button : {6, 2}) {
    SCOPED_TRACE(button);
    values.clear();
    // The delete needs this selection. The entry is still listed on the second turn because
    // removing empty pairs leaves the list alone.
    Select({"<T0>"});
    Button(button)->click();
    ASSERT_FALSE(values.empty());
    EXPECT_TRUE(alwaysVisible);
    EXPECT_EQ(values.back(), 100);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // Whole percentages from 0 to 100 make 101 values, so 300 lines must not give 300 signals.
    EXPECT_LE(values.size(), 101u);  // only when the shown share changes
    EXPECT_TRUE(gauge->isHidden());
  }
}

// ---------------------------------------------------------------------------
// Empty pairs

TEST_F(MainWindow, EmptyPairsAreRemovedAndReported) {
  struct Row {
    const char* name;
    std::string page;
    std::vector<std::string> lines;
    std::size_t removed;
  };
  // Removing an inner pair can make the outer one empty, and both are counted: "<B><B></B></B>"
  // gives 2. The page with several lines gives 2 + 1 + 2 = 5. Lines emptied this way stay in the
  // document as blank lines, unlike after a delete, and even one space between the tags keeps a
  // pair.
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
    const auto items = Shown();
    const QString label4 = Text("Label4");
    const QString label5 = Text("Label5");
    MessageService::clear();
    // For the page without tags the analysis leaves Button6 disabled, so this click does nothing
    // and no box appears.
    Button(6)->click();
    EXPECT_EQ(form_->DocLines, row.lines);
    // The list and the counters are left as they were.
    EXPECT_EQ(Shown(), items);
    EXPECT_EQ(Text("Label4"), label4);
    EXPECT_EQ(Text("Label5"), label5);
    // Unlike the delete, this command enables saving only if it removed something.
    EXPECT_EQ(Button(3)->isEnabled(), row.removed > 0);
    if (row.removed == 0) {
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

TEST_F(MainWindow, SaveKeepsTheFirstBackupAndResetsTheWindow) {
  const std::string original = "<B>x</B>\r\n\r\n<I>y</I>";
  const std::string path = Page(original);
  Analyse(path);
  Select({"<B>", "</B>"});
  Button(2)->click();
  ASSERT_EQ(Enabled(), "1234567");
  Button(3)->click();

  // Each line is written with CRLF after it. The blank line went with the delete, and the last
  // line gains an ending that the original page did not have.
  EXPECT_EQ(ReadBytes(path), "x\r\n<I>y</I>\r\n");
  // The backup holds the file's bytes from before the save, with the blank line and without a
  // final CRLF, so it cannot have been built from the window's lines.
  EXPECT_EQ(ReadBytes(path + "_bak"), original);
  // Emptying the name box turns off Button1, Button4 and Button7. Button5 and Button6 stay on
  // because the lines are kept and can still be worked on.
  EXPECT_EQ(Enabled(), "----56-");
  EXPECT_EQ(Text("Label4"), "0");
  EXPECT_EQ(Text("Label5"), "0");
  EXPECT_TRUE(FileName()->text().isEmpty());
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(form_->DocLines, (std::vector<std::string>{"x", "<I>y</I>"}));

  // The second save overwrites the page and leaves the backup alone.
  Analyse(path);
  Select({"<I>"});
  Button(2)->click();
  Button(3)->click();
  EXPECT_EQ(ReadBytes(path), "x\r\ny</I>\r\n");
  EXPECT_EQ(ReadBytes(path + "_bak"), original);
}

// Takes the place of the system's write(): it stores nothing and returns -1 with errno set, which
// is how a full disk reports itself.
ssize_t DiskFull(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(MainWindow, FailedSaveNamesTheFileAndChangesNothing) {
  ASSERT_TRUE(QDir(dir_->path()).mkdir(QStringLiteral("folder.htm")));
  struct Row {
    const char* name;
    std::string target;  // what the box holds when saving
    bool diskFull;
  };
  const Row rows[] = {
      {"page replaced by a folder", Path("folder.htm"), false},
      {"folder missing", Path("gone/page.htm"), false},
      {"disk full", Path("page.htm"), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All rows share one window and one folder, so the page is written afresh each time and the
    // file count after the loop covers the leftovers of all three.
    const std::string page = "<B>x</B>\r\n";
    Analyse(Page(page));
    Select({"<B>"});
    Button(2)->click();
    // The save goes to the name in the box at that moment, not to the page that was analysed, so
    // changing the name now is enough to redirect it.
    FileName()->setText(QString::fromStdString(row.target));
    const std::vector<std::string> lines = form_->DocLines;
    const auto items = Shown();
    MessageService::clear();

    // The failing writer is in place for this one click. It is taken out before the checks, since
    // a failed ASSERT leaves the test at once and would hand the writer on to later cases.
    if (row.diskFull) tarmelin::testing::SetWriteFunction(&DiskFull);
    Button(3)->click();
    tarmelin::testing::SetWriteFunction(nullptr);

    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, Kind::Error);
    EXPECT_EQ(Boxes()[0].title, QStringLiteral("unit1_test"));
    EXPECT_TRUE(Boxes()[0].text.contains(QString::fromStdString(row.target)))
        << Boxes()[0].text.toStdString();
    // The box text has passed through the default handler, which closes a message with a period
    // where it needs one.
    EXPECT_TRUE(Boxes()[0].text.endsWith(QLatin1Char('.')));
    EXPECT_EQ(Boxes()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(Enabled(), "1234567");
    EXPECT_EQ(FileName()->text(), QString::fromStdString(row.target));
    EXPECT_EQ(Shown(), items);
    EXPECT_EQ(form_->DocLines, lines);
    EXPECT_FALSE(Exists(row.target + "_bak"));
    EXPECT_EQ(ReadBytes(Path("page.htm")), page);
  }
  EXPECT_TRUE(QFileInfo(QString::fromStdString(Path("folder.htm"))).isDir());
  // Hidden files are listed too, so a temporary file with a leading dot would also be noticed.
  EXPECT_EQ(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // page.htm only
}

TEST_F(MainWindow, PreviewWritesTheCopyAndAsksTheShell) {
  const std::string path = Page("<B>a</B>\r\nb");
  Analyse(path);
  const std::string before = Enabled();
  // Spaces round the name are put up with here: the copy is still called "~page.htm", without the
  // folder and without the trailing space.
  FileName()->setText(QString::fromStdString("  " + path + " "));
  Button(7)->click();
  const std::string copy = form_->WorkDir + "/temp/~page.htm";
  ASSERT_EQ(ShellService::requests(), std::vector<std::string>{copy});
  // The page ended without CRLF and the copy ends with one, so the copy is written line by line
  // and is not a plain file copy.
  EXPECT_EQ(ReadBytes(copy), "<B>a</B>\r\nb\r\n");
  EXPECT_EQ(Enabled(), before);
  EXPECT_EQ(Shown().size(), 2u);

  // Without its temp folder the preview fails through the error box and the
  // shell is not asked.
  ASSERT_TRUE(QDir(QString::fromStdString(form_->WorkDir + "/temp")).removeRecursively());
  ShellService::clear();
  MessageService::clear();
  Button(7)->click();
  EXPECT_TRUE(ShellService::requests().empty());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].kind, Kind::Error);
  EXPECT_EQ(Boxes()[0].title, QStringLiteral("unit1_test"));
}

// ---------------------------------------------------------------------------
// Closing with unsaved changes

TEST_F(MainWindow, ClosingWithUnsavedChangesAsks) {
  struct Row {
    const char* name;
    bool changed;
    QMessageBox::StandardButton answer;
    bool breakSave;
    bool closes;
    bool saved;
  };
  // NoButton means that no answer is prepared, since an unchanged page must not ask. Breaking the
  // save points the name box at a missing folder, and a "yes" whose save fails must keep the
  // window open, or the changes would be lost.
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
    if (row.changed) {
      Select({"<B>"});
      Button(2)->click();
    }
    if (row.breakSave) FileName()->setText(QString::fromStdString(Path("gone/page.htm")));
    form_->show();
    MessageService::clear();
    if (row.answer != QMessageBox::NoButton) MessageService::setNextAnswer(row.answer);

    // QWidget::close() returns false when the window refuses its close event, which is how staying
    // open is seen here.
    EXPECT_EQ(form_->close(), row.closes);

    const auto& boxes = Boxes();
    if (!row.changed) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_GE(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].kind, Kind::Confirm);
      EXPECT_EQ(boxes[0].title, QStringLiteral("Confirm"));
      EXPECT_EQ(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      // The failed save adds its own error box after the question.
      EXPECT_EQ(boxes.size(), row.breakSave ? 2u : 1u);
      if (row.breakSave) {
        EXPECT_EQ(boxes[1].kind, Kind::Error);
      }
    }
    EXPECT_EQ(ReadBytes(path), row.saved ? "x\r\n" : original);
    EXPECT_EQ(Exists(path + "_bak"), row.saved);
  }
}

// ---------------------------------------------------------------------------
// The default handler

TEST(DefaultHandler, TitleFromTheProgramFileName) {
  // The folder goes, and so does everything from the first dot, so "my.tool.bin" gives "my" and
  // ".hidden" gives nothing. The first character is kept as it is and the rest become small
  // letters: "TARMELIN.EXE" gives "Tarmelin", while "tarmelin" keeps its small t.
  const std::pair<const char*, const char*> rows[] = {
      {"/usr/bin/tarmelin", "tarmelin"}, {"TARMELIN.EXE", "Tarmelin"}, {"/opt/my.tool.bin", "my"},
      {"Unit1_Test", "Unit1_test"},      {"/usr/bin/.hidden", ""},
  };
  for (const auto& [file, title] : rows)
    EXPECT_EQ(tarmelin::ui::ApplicationTitle(QString::fromLatin1(file)), QString::fromLatin1(title))
        << file;
}

TEST(DefaultHandler, PeriodAfterALetterOrDigitOnly) {
  // A letter, Cyrillic included, a digit or a slash at the end gets a period; a closing bracket or
  // a period does not. An empty message stays empty, so a lone period is not shown.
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
  // Throws for whatever event arrives, so the exception leaves through Qt's event delivery and not
  // through a call made by the test.
  bool event(QEvent*) override { throw std::runtime_error("disk on fire"); }
};

TEST(DefaultHandler, ErrorEscapingAnEventHandlerIsShownAndTheProgramGoesOn) {
  // These cases have no fixture to clear the static record, so boxes left by an earlier case are
  // dropped here, and this case's own at its end.
  MessageService::clear();
  Failing failing;
  QEvent event(QEvent::User);
  // sendEvent() goes through the application object's notify(), where the exception has to be
  // caught. The event then counts as not handled, hence false.
  EXPECT_FALSE(QCoreApplication::sendEvent(&failing, &event));
  ASSERT_EQ(MessageService::shown().size(), 1u);
  const auto& box = MessageService::shown()[0];
  EXPECT_EQ(box.kind, Kind::Error);
  EXPECT_EQ(box.title, QStringLiteral("unit1_test"));
  EXPECT_EQ(box.text, QStringLiteral("disk on fire."));
  EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

  MessageService::clear();
  // The same handling for a plain callable: the exception is turned into a box and a false result.
  // The message ends in a bracket, so it is shown without a period.
  EXPECT_FALSE(tarmelin::ui::RunGuarded([] { throw std::runtime_error("stopped (here)"); }));
  ASSERT_EQ(MessageService::shown().size(), 1u);
  EXPECT_EQ(MessageService::shown()[0].text, QStringLiteral("stopped (here)"));
  MessageService::clear();
}

}  // namespace
