// "Применить рецепт к папке…" from the window's side: the questions asked
// first, the run page by page, stopping half-way with every page whole, and
// the report table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/files/files.h"
#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/steps/recipe.h"
#include "core/steps/steps.h"
#include "support/files.h"
#include "support/qt.h"
#include "ui/Dialogs.h"
#include "ui/FileDialogService.h"
#include "ui/FolderCleanDialog.h"
#include "ui/MessageService.h"

namespace tarmelin {
namespace {

using testing::Child;
using testing::Escape;
using testing::Exists;
using testing::ReadBytes;
using testing::TempDir;
using testing::WhenShown;
using testing::WriteBytes;
using ui::FileDialogService;
using ui::FolderCleanDialog;
using ui::FolderCleanSetup;
using ui::MessageService;

// These tests run the folder cleaning dialog over a small site on disk and compare its report
// table with the bytes that the pages then hold. The fixture lays out the site anew for each test.
// The pages before the run and the results wanted come from Bytes and Expected, which both read
// the disk as it is, so they are called before a dialog may write. A dialog first measures, then
// writes page by page; tests either connect measureFinished to write, press the write button, or
// stop after the measure. The last two tests enter through CleanFolder, with file and folder
// answers queued beforehand.
constexpr char kRecipeText[] =
    "# bold becomes strong, fonts go\n"
    "--delete '<FONT*'\n"
    "--delete </FONT>\n"
    "--replace <b> <strong>\n"
    "--empty-pairs\n";

// A small site: pages the recipe changes, one it leaves alone, one that
// cannot be saved, and files that are no pages.
class FolderCleanTest : public ::testing::Test {
 protected:
  // The message and file dialog services keep their state in statics shared by the whole test
  // program, so both are cleared before anything else. An answer left queued by another test would
  // otherwise be taken by this one.
  void SetUp() override {
    MessageService::clear();
    FileDialogService::clear();
    // Makes news and news/2024 in one call. WriteBytes creates no folders and reports no failure,
    // so the pages below would silently be missing without this step.
    std::filesystem::create_directories(site_.path() + "/news/2024");
    // Mixed input on purpose: CR LF and bare LF line ends, a blank line, a <b> that is never
    // closed and an empty <i></i> pair for --empty-pairs.
    Page("a.htm", "<FONT SIZE=2><b>a</FONT>\r\n\r\n<i></i>x\n");
    Page("b.html", "<p>plain</p>\r\n");
    Page("locked.htm", "<b>locked</b>\r\n");
    Page("news/c.htm", "<b>c</b><FONT COLOR=red>!</FONT>\r\n");
    Page("news/2024/d.shtml", "<b><FONT>d</FONT></b>\r\n");
    Page("news/2024/e.htm", "<font face=x><b>e\r\n");
    // Written with WriteBytes and not Page, so the name stays out of names_ and the tables are
    // expected to have no row for it, although its text holds a tag the recipe replaces.
    WriteBytes(site_ / "notes.txt", "<b>not a page</b>\r\n");
    // Done after the page has its content, since mode 0444 takes write permission from the owner
    // too. The "Permission denied" rows in the tests come from this page.
    ASSERT_EQ(::chmod((site_ / "locked.htm").c_str(), 0444), 0);
    // The recipe is kept in two forms: parsed, for tests that build the dialog themselves and for
    // Expected, and as a file, for the test that picks it through CleanFolder. Both come from the
    // same text, so the results can be compared.
    recipe_ = ParseRecipe(kRecipeText, "site.recipe");
    WriteBytes(recipeFile_ / "site.recipe", kRecipeText);
  }

  // A test may leave answers unused, as the one with the bad recipe leaves its folder answer;
  // clearing here keeps them from reaching later tests.
  void TearDown() override {
    MessageService::clear();
    FileDialogService::clear();
  }

  // Records the name as well as writing the bytes. Order, Expected and Bytes work from names_, so
  // a page written without this helper would not be checked by them.
  void Page(const std::string& name, const std::string& bytes) {
    names_.push_back(name);
    WriteBytes(site_ / name, bytes);
  }

  // The pages in the order the run takes them.
  std::vector<std::string> Order() const {
    // Sorts a copy by the bytes of the whole relative path, not folder by folder:
    // "news/2024/e.htm" comes before "news/c.htm" because '2' is less than 'c'. Table rows are
    // matched to pages by this order.
    std::vector<std::string> order = names_;
    std::sort(order.begin(), order.end());
    return order;
  }

  // What `tarmelin-cli clean --recipe` gives for each page as it is now.
  std::map<std::string, std::string> Expected() const {
    // Cleans each page in memory and writes nothing back. The line ends must be the ones given to
    // the dialog, here Cr, or the bytes would not be comparable. locked.htm gets a cleaned form
    // too, though saving it fails; ExpectEveryPageWhole uses that form only for rows reported as
    // changed.
    std::map<std::string, std::string> expected;
    for (const std::string& name : names_) {
      Document doc = ReadPageValue(site_ / name, LineEnds::Cr, nullptr, {}, false).lines;
      RunSteps(doc, recipe_.steps, recipe_.paragraphToBreak);
      expected[name] = SerializeDocument(doc, LineEnds::Cr);
    }
    return expected;
  }

  std::map<std::string, std::string> Bytes() const {
    std::map<std::string, std::string> bytes;
    for (const std::string& name : names_) bytes[name] = ReadBytes(site_ / name);
    return bytes;
  }

  // Needs an item in every cell of the column, since QTableWidget::item gives null for a cell that
  // was never set.
  static std::vector<std::string> Column(const QTableWidget& table, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < table.rowCount(); ++row)
      texts.push_back(table.item(row, column)->text().toStdString());
    return texts;
  }

  // Each page is whole: as it was, or cleaned as the command line cleans it
  // with the backup of the page as it was; the pages the report calls
  // changed are exactly those cleaned.
  void ExpectEveryPageWhole(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& expected,
                            const QTableWidget& table) {
    const std::vector<std::string> order = Order();
    // Row numbers index into the order below, so the counts must agree first. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(table.rowCount(), static_cast<int>(order.size()));
    for (int row = 0; row < table.rowCount(); ++row) {
      const std::string& name = order[static_cast<std::size_t>(row)];
      const std::string result =
          table.item(row, FolderCleanDialog::ResultColumn)->text().toStdString();
      const std::string now = ReadBytes(site_ / name);
      // The report decides which check applies, so a wrong report fails as surely as a wrong page:
      // a cleaned page reported otherwise differs from its old bytes, and an untouched one
      // reported as changed differs from the expected bytes.
      if (result == "изменена") {
        EXPECT_EQ(now, expected.at(name)) << name << " " << Escape(now);
        EXPECT_EQ(ReadBytes(BackupName(site_ / name)), before.at(name)) << name;
      } else {
        // Covers pages without changes, failed ones and those never reached. None of them may
        // leave a backup behind, not even the page whose saving failed.
        EXPECT_EQ(now, before.at(name)) << name << " (" << result << ")";
        EXPECT_FALSE(Exists(BackupName(site_ / name))) << name;
      }
    }
  }

  TempDir site_;
  // A folder apart from site_, so that the recipe files never lie among the files the run looks
  // through.
  TempDir recipeFile_;
  std::vector<std::string> names_;
  Recipe recipe_;
};

// Stops from inside the handler for row 2, locked.htm, so one run yields a changed page, an
// unchanged one, an error and three pages not reached. The status line must account for all six: 1
// + 1 + 1 + 3.
TEST_F(FolderCleanTest, StoppedHalfWayEveryPageIsWholeAndTheReportSaysWhich) {
  const std::map<std::string, std::string> before = Bytes();
  const std::map<std::string, std::string> expected = Expected();

  FolderCleanDialog dialog(nullptr, recipe_, LineEnds::Cr, QString::fromStdString(site_.path()),
                           QStringLiteral("*.htm;*.html;*.shtml"));
  auto* stop = Child<QPushButton>(dialog, "stopButton");
  auto* close = Child<QPushButton>(dialog, "closeButton");
  std::vector<int> done;
  // Stands in for the user's press of the write button: writing starts as soon as the measure
  // ends.
  QObject::connect(&dialog, &FolderCleanDialog::measureFinished, &dialog,
                   &FolderCleanDialog::write);
  QObject::connect(&dialog, &FolderCleanDialog::pageDone, [&](int row) {
    done.push_back(row);
    EXPECT_FALSE(close->isEnabled());
    // The click happens while the signal for row 2 is being delivered, before row 3 is taken. That
    // is why the list of finished rows must be exactly 0, 1, 2.
    if (row == 2) stop->click();
  });
  dialog.show();
  QTRY_VERIFY(dialog.finished());
  EXPECT_TRUE(dialog.stopped());
  EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));

  auto* table = Child<QTableWidget>(dialog, "reportTable");
  EXPECT_EQ(Column(*table, FolderCleanDialog::PageColumn),
            (std::vector<std::string>{"a.htm", "b.html", "locked.htm", "news/2024/d.shtml",
                                      "news/2024/e.htm", "news/c.htm"}));
  EXPECT_EQ(Column(*table, FolderCleanDialog::ResultColumn),
            (std::vector<std::string>{"изменена", "без изменений", "ошибка: Permission denied",
                                      "не обработана", "не обработана", "не обработана"}));
  ExpectEveryPageWhole(before, expected, *table);
  EXPECT_EQ(Child<QLabel>(dialog, "statusLabel")->text().toStdString(),
            "Изменено: 1, без изменений: 1, ошибок: 1. Остановлено, не обработано: 3");

  EXPECT_TRUE(close->isEnabled());
  EXPECT_FALSE(stop->isEnabled());
  close->click();
  EXPECT_FALSE(dialog.isVisible());
}

// Before anything is written the dialog shows which pages would change and
// by how much, and says that pages are replaced, each with a backup; closing
// it then leaves every page as it was.
TEST_F(FolderCleanTest, TheMeasureComesFirstAndWritesNothing) {
  const std::map<std::string, std::string> before = Bytes();
  const std::map<std::string, std::string> expected = Expected();
  FolderCleanDialog dialog(nullptr, recipe_, LineEnds::Cr, QString::fromStdString(site_.path()),
                           FolderCleanSetup::DefaultPattern());
  std::vector<int> done;
  // Nothing here starts the writing, so the list must stay empty: pageDone belongs to the write
  // run and is not sent for measured pages.
  QObject::connect(&dialog, &FolderCleanDialog::pageDone, [&](int row) { done.push_back(row); });
  dialog.show();
  QTRY_VERIFY(dialog.measured());
  EXPECT_TRUE(Child<QLabel>(dialog, "replaceNote")->text().contains(QStringLiteral("ИМЯ_bak")));
  EXPECT_TRUE(Child<QLabel>(dialog, "jobLabel")
                  ->text()
                  .endsWith(QStringLiteral("концы строк: CR (CR LF), как в главном окне")));
  EXPECT_TRUE(Child<QPushButton>(dialog, "writeButton")->isEnabled());
  std::vector<std::string> shown;
  std::size_t removed = 0;
  std::size_t changing = 0;
  for (const std::string& name : Order()) {
    const std::size_t was = before.at(name).size();
    const std::size_t will = expected.at(name).size();
    // Compares the bytes and not the sizes, so a page that changes but keeps its length still
    // counts as changing and is shown with a difference of 0.
    if (expected.at(name) == before.at(name)) {
      shown.push_back("без изменений");
      continue;
    }
    ++changing;
    // With made-up sizes, a page going from 40 to 31 bytes reads "−9 байт из 40" and one going
    // from 40 to 46 reads "+6 байт к 40". The sign is the typographic minus, not a hyphen, and
    // must match the dialog's. Only shrinking pages add to the total; growth is not subtracted
    // from it.
    if (will <= was) {
      removed += was - will;
      shown.push_back("изменится: −" + std::to_string(was - will) + " байт из " +
                      std::to_string(was));
    } else {
      shown.push_back("изменится: +" + std::to_string(will - was) + " байт к " +
                      std::to_string(was));
    }
  }
  EXPECT_EQ(Column(*Child<QTableWidget>(dialog, "reportTable"), FolderCleanDialog::ResultColumn),
            shown);
  // Checks only the start of the status text, so whatever follows the count and the total may
  // change without failing here.
  EXPECT_TRUE(
      Child<QLabel>(dialog, "statusLabel")
          ->text()
          .startsWith(
              QStringLiteral("Изменятся: %1 (на %2 байт меньше)").arg(changing).arg(removed)))
      << Child<QLabel>(dialog, "statusLabel")->text().toStdString();
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(Bytes(), before);
  for (const std::string& name : Order()) EXPECT_FALSE(Exists(BackupName(site_ / name))) << name;
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  // Compared once more after Escape, as closing the dialog must not start the writing either.
  EXPECT_EQ(Bytes(), before);
}

// The first dialog writes without being stopped and must leave only locked.htm with an error. It
// lives in a block of its own, so it is destroyed before the second dialog opens on the same
// folder.
TEST_F(FolderCleanTest, RunToTheEndCleansEveryPageOnceAndAgainChangesNothing) {
  const std::map<std::string, std::string> before = Bytes();
  const std::map<std::string, std::string> expected = Expected();
  {
    FolderCleanDialog dialog(nullptr, recipe_, LineEnds::Cr, QString::fromStdString(site_.path()),
                             FolderCleanSetup::DefaultPattern());
    QObject::connect(&dialog, &FolderCleanDialog::measureFinished, &dialog,
                     &FolderCleanDialog::write);
    dialog.show();
    QTRY_VERIFY(dialog.finished());
    EXPECT_FALSE(dialog.stopped());
    auto* table = Child<QTableWidget>(dialog, "reportTable");
    EXPECT_EQ(Column(*table, FolderCleanDialog::ResultColumn),
              (std::vector<std::string>{"изменена", "без изменений", "ошибка: Permission denied",
                                        "изменена", "изменена", "изменена"}));
    ExpectEveryPageWhole(before, expected, *table);
  }
  // The pages cleaned once are what the recipe makes of them: a second run
  // finds nothing to do, offers nothing to write and writes nothing.
  const std::map<std::string, std::string> cleaned = Bytes();
  FolderCleanDialog again(nullptr, recipe_, LineEnds::Cr, QString::fromStdString(site_.path()),
                          FolderCleanSetup::DefaultPattern());
  again.show();
  // No handler calls write this time, so the dialog has to reach its finished state by itself once
  // the measure is over.
  QTRY_VERIFY(again.finished());
  EXPECT_EQ(Column(*Child<QTableWidget>(again, "reportTable"), FolderCleanDialog::ResultColumn),
            (std::vector<std::string>{"без изменений", "без изменений", "ошибка: Permission denied",
                                      "без изменений", "без изменений", "без изменений"}));
  EXPECT_EQ(Bytes(), cleaned);
}

// The way the window goes: recipe, folder, pattern, then the run, stopped
// with Escape (which stops, and closes only once the run is over).
TEST_F(FolderCleanTest, FromTheWindowRecipeFolderPatternThenStopWithEscape) {
  const std::map<std::string, std::string> before = Bytes();
  const std::map<std::string, std::string> expected = Expected();
  FileDialogService::setNextFileName(QString::fromStdString(recipeFile_ / "site.recipe"));
  FileDialogService::setNextFolder(QString::fromStdString(site_.path()));

  bool asked = false;
  // Both handlers are set up before CleanFolder, which returns only after its windows have closed.
  // Each polls until a modal window of its own class is active, so the second simply waits while
  // the setup window is open.
  WhenShown<FolderCleanSetup>([&](FolderCleanSetup& setup) {
    asked = true;
    auto* pattern = Child<QLineEdit>(setup, "patternEdit");
    EXPECT_EQ(pattern->text(), FolderCleanSetup::DefaultPattern());
    auto* start = Child<QPushButton>(setup, "startButton");
    // Only a separator and blanks, so the pattern names no files and the start button must be off.
    pattern->setText(QStringLiteral(" ; "));
    EXPECT_FALSE(start->isEnabled());
    pattern->setText(QStringLiteral("*.htm"));
    start->click();
  });
  std::vector<std::string> results;
  WhenShown<FolderCleanDialog>([&](FolderCleanDialog& dialog) {
    QObject::connect(&dialog, &FolderCleanDialog::measureFinished,
                     [&dialog] { Child<QPushButton>(dialog, "writeButton")->click(); });
    QObject::connect(&dialog, &FolderCleanDialog::pageDone, [&dialog](int row) {
      // With *.htm alone, row 1 is locked.htm, since b.html no longer has a row. This first Escape
      // only asks for the stop; the one sent from runFinished closes the dialog and lets
      // CleanFolder return.
      if (row == 1) QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QObject::connect(&dialog, &FolderCleanDialog::runFinished, [&] {
      EXPECT_TRUE(dialog.isVisible());
      auto* table = Child<QTableWidget>(dialog, "reportTable");
      // Copied out while the dialog still exists; the table is not available to the test after
      // CleanFolder returns.
      results = Column(*table, FolderCleanDialog::ResultColumn);
      QTest::keyClick(&dialog, Qt::Key_Escape);
    });
  });
  ui::CleanFolder(nullptr, LineEnds::Cr);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(MessageService::shown().empty());
  // *.htm: a.htm, locked.htm, news/2024/e.htm, news/c.htm.
  EXPECT_EQ(results, (std::vector<std::string>{"изменена", "ошибка: Permission denied",
                                               "не обработана", "не обработана"}));
  EXPECT_EQ(ReadBytes(site_ / "a.htm"), expected.at("a.htm"));
  for (const char* untouched : {"b.html", "news/c.htm", "news/2024/d.shtml", "news/2024/e.htm"})
    EXPECT_EQ(ReadBytes(site_ / untouched), before.at(untouched)) << untouched;
}

// The unknown step stands on the second line of the file, and the message must name the file and
// that line. No WhenShown handler is set up, because no window may open after a recipe that fails
// to parse.
TEST_F(FolderCleanTest, ARecipeThatCannotBeUsedIsShownAndNothingElseAsked) {
  WriteBytes(recipeFile_ / "bad.recipe", "--delete <B>\n--frobnicate\n");
  FileDialogService::setNextFileName(QString::fromStdString(recipeFile_ / "bad.recipe"));
  FileDialogService::setNextFolder(QString::fromStdString(site_.path()));
  const std::map<std::string, std::string> before = Bytes();
  ui::CleanFolder(nullptr, LineEnds::Cr);
  ASSERT_EQ(MessageService::shown().size(), 1u);
  EXPECT_EQ(MessageService::shown()[0].kind, MessageService::Kind::Error);
  EXPECT_TRUE(MessageService::shown()[0].text.contains(
      QStringLiteral("bad.recipe:2: unknown step '--frobnicate'")))
      << MessageService::shown()[0].text.toStdString();
  EXPECT_EQ(Bytes(), before);

  // The folder answer was never asked for; a cancelled recipe pick ends it.
  MessageService::clear();
  // The first call used up the recipe answer, and clearing MessageService leaves the file dialog's
  // answers alone, so only the folder answer is still queued. Cancelling the recipe must end the
  // call without a message.
  ui::CleanFolder(nullptr, LineEnds::Cr);  // no recipe answer left: cancelled
  EXPECT_TRUE(MessageService::shown().empty());
  EXPECT_EQ(Bytes(), before);
}

}  // namespace
}  // namespace tarmelin
