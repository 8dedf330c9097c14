// The one open page: leaving it with unsaved changes, where Save writes, a
// page another program changed or removed after the analysis, a failed
// analysis, and when there is anything to save at all. Each test makes the
// user's moves by keys and controls and then reads every page on disk, byte
// for byte, with its backup.
#include <sys/stat.h>
#include <unistd.h>

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "main_window_support.h"
#include "ui/ReplaceDialog.h"
#include "ui/TextViewer.h"

using namespace mainwindowtest;
using tarmelin::ui::FileDialogService;
using tarmelin::ui::ReplaceDialog;
using tarmelin::ui::TextViewer;
using Kind = MessageService::Kind;

namespace {

// Page A, analysed and then edited ("<B>" deleted), and page B, untouched.
const std::string kA = "<B>x</B>\r\n<I>y</I>\r\n";
const Document kEditedA = {"x</B>", "<I>y</I>"};
const std::string kEditedABytes = "x</B>\r\n<I>y</I>\r\n";
// B keeps a blank line: a save it was never meant for would drop it.
const std::string kB = "<U>b</U>\r\n\r\nz\r\n";
const Document kAnalysedB = {"<U>b</U>", "z"};

ssize_t DiskFull(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

QString WriteElsewhereQuestion(const std::string& named, const std::string& open) {
  return QStringLiteral("Записать документ в файл «%1»?\nОткрыта страница «%2».")
      .arg(QString::fromStdString(named), QString::fromStdString(open));
}

QString ChangedQuestion(const std::string& page) {
  return QStringLiteral(
             "Страница «%1» изменена другой программой после анализа.\n"
             "Записать документ поверх этих изменений?")
      .arg(QString::fromStdString(page));
}

QString GoneQuestion(const std::string& page) {
  return QStringLiteral(
             "Страница «%1» удалена или переименована другой программой после анализа.\n"
             "Записать документ заново?")
      .arg(QString::fromStdString(page));
}

class OpenPage : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Show();
  }

  void Show() {
    window_->show();
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }

  void Keys(QWidget* at, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A modal window shown before may have taken the activation with it.
    QApplication::setActiveWindow(window_.get());
    at->setFocus();
    QTest::keyClick(at, static_cast<Qt::Key>(key), modifiers);
  }

  // A and B on disk, A analysed and edited; the boxes so far forgotten.
  void EditA() {
    a_ = Page(kA, "a.htm");
    b_ = Page(kB, "b.htm");
    Analyse(a_);
    Delete({"<B>"});
    ASSERT_EQ(Doc(), kEditedA);
    ASSERT_TRUE(window_->session().IsModified());
    MessageService::clear();
  }

  // A is still open with its changes and their undo; nothing was written.
  void ExpectAKept() {
    EXPECT_EQ(Doc(), kEditedA);
    EXPECT_EQ(window_->session().FileName(), a_);
    EXPECT_TRUE(window_->session().IsModified());
    EXPECT_TRUE(Get<QToolButton>("undoButton")->isEnabled());
    EXPECT_TRUE(Button("saveButton")->isEnabled());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"</B>", "</I>", "<I>"}));
    EXPECT_EQ(ReadBytes(a_), kA);
    EXPECT_FALSE(Exists(a_ + "_bak"));
    EXPECT_EQ(ReadBytes(b_), kB);
    EXPECT_FALSE(Exists(b_ + "_bak"));
  }

  // B is open as analysed, with nothing to save.
  void ExpectBOpen() {
    EXPECT_EQ(Doc(), kAnalysedB);
    EXPECT_EQ(window_->session().FileName(), b_);
    EXPECT_FALSE(window_->session().IsModified());
    EXPECT_FALSE(Get<QToolButton>("undoButton")->isEnabled());
    EXPECT_FALSE(Button("saveButton")->isEnabled());
    EXPECT_EQ(ReadBytes(b_), kB);
    EXPECT_FALSE(Exists(b_ + "_bak"));
  }

  // Another program writes the page: other bytes, another size.
  void ChangeOnDisk(const std::string& path, const std::string& bytes) { WriteBytes(path, bytes); }

  std::string a_, b_;
};

// ---------------------------------------------------------------------------
// 1. Leaving a page with unsaved changes: a new analysis, a picked page, a
// dropped page.

// How the user moves from A to B.
struct Move {
  const char* name;
  std::function<void()> go;
  bool typed;  // the user typed B's name into the box first
};

class Leaving : public OpenPage {
 public:
  void TypeB() { FileName()->setText(QString::fromStdString(b_)); }
  void Drop(const std::string& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const QPoint at = window_->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &drop);
    // The window answers the drop once it is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Boxes().empty(); }));
  }
  // The moves, each as the user makes it.
  std::vector<Move> Moves() {
    return {
        {"name typed, the analysis button",
         [this] {
           TypeB();
           Button("analyseButton")->click();
         },
         true},
        {"name typed, F5",
         [this] {
           TypeB();
           Keys(List(), Qt::Key_F5);
         },
         true},
        {"name typed, Enter in the box",
         [this] {
           TypeB();
           Keys(FileName(), Qt::Key_Return);
         },
         true},
        {"picked in the file dialog (Ctrl+O), then F5",
         [this] {
           FileDialogService::setNextFileName(QString::fromStdString(b_));
           Keys(List(), Qt::Key_O, Qt::ControlModifier);
           // Analysed only when the pick went through.
           if (FileName()->text() == QString::fromStdString(b_)) Keys(List(), Qt::Key_F5);
         },
         false},
        {"dropped onto the window", [this] { Drop(b_); }, false},
    };
  }
};

TEST_F(Leaving, CancelKeepsEverything) {
  for (const Move& move : Moves()) {
    SCOPED_TRACE(move.name);
    Fresh();
    Show();
    EditA();
    MessageService::setNextAnswer(QMessageBox::Cancel);
    move.go();
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes()[0].kind, Kind::Confirm);
    EXPECT_EQ(Boxes()[0].title, QStringLiteral("Confirm"));
    EXPECT_EQ(Boxes()[0].text, kLeaveQuestion);
    EXPECT_EQ(Boxes()[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(Boxes().size(), 1u);
    ExpectAKept();
    // The name box holds what the user typed there, or A's name.
    EXPECT_EQ(FileName()->text(), QString::fromStdString(move.typed ? b_ : a_));
    // Undo still takes the change back.
    Get<QToolButton>("undoButton")->click();
    EXPECT_EQ(Doc(), (Document{"<B>x</B>", "<I>y</I>"}));
  }
}

TEST_F(Leaving, NoDropsTheChangesAndOpensTheNextPage) {
  for (const Move& move : Moves()) {
    SCOPED_TRACE(move.name);
    Fresh();
    Show();
    EditA();
    MessageService::setNextAnswer(QMessageBox::No);
    move.go();
    ASSERT_EQ(BoxTexts(),
              (std::vector<QString>{kLeaveQuestion, QStringLiteral("Анализ документа завершен")}));
    ExpectBOpen();
    EXPECT_EQ(FileName()->text(), QString::fromStdString(b_));
    // A was left as it is on disk.
    EXPECT_EQ(ReadBytes(a_), kA);
    EXPECT_FALSE(Exists(a_ + "_bak"));
    // Nothing is left to ask about when the window closes.
    MessageService::clear();
    EXPECT_TRUE(window_->close());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadBytes(b_), kB);
  }
}

TEST_F(Leaving, YesSavesFirstThenOpensTheNextPage) {
  for (const bool byDefault : {false, true}) {
    for (const Move& move : Moves()) {
      SCOPED_TRACE(move.name);
      SCOPED_TRACE(byDefault ? "the default answer" : "yes");
      Fresh();
      Show();
      EditA();
      // Enter on the question takes its default button, Yes.
      if (!byDefault) MessageService::setNextAnswer(QMessageBox::Yes);
      move.go();
      ASSERT_EQ(BoxTexts(), (std::vector<QString>{kLeaveQuestion,
                                                  QStringLiteral("Анализ документа завершен")}));
      EXPECT_EQ(ReadBytes(a_), kEditedABytes);
      EXPECT_EQ(ReadBytes(a_ + "_bak"), kA);
      ExpectBOpen();
    }
  }
}

TEST_F(Leaving, TheMoveGoesOnOnlyWhenTheSaveSucceeded) {
  struct Row {
    const char* name;
    std::function<void()> before;  // what happens to A before the move
    std::vector<QMessageBox::StandardButton> answers;
    std::size_t boxes;
    bool saved;
  };
  const Row rows[] = {
      {"the disk is full",
       [] { tarmelin::testing::SetWriteFunction(&DiskFull); },
       {QMessageBox::Yes},
       2,
       false},
      {"A changed by another program, not overwritten",
       [this] { ChangeOnDisk(a_, "<P>theirs</P>\r\n"); },
       {QMessageBox::Yes, QMessageBox::Cancel},
       2,
       false},
      {"A changed by another program, overwritten",
       [this] { ChangeOnDisk(a_, "<P>theirs</P>\r\n"); },
       {QMessageBox::Yes, QMessageBox::Yes},
       3,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    Show();
    EditA();
    row.before();
    const std::string onDisk = ReadBytes(a_);
    for (auto answer : row.answers) MessageService::setNextAnswer(answer);
    TypeB();
    Keys(List(), Qt::Key_F5);
    tarmelin::testing::SetWriteFunction(nullptr);
    ASSERT_EQ(Boxes().size(), row.boxes);
    EXPECT_EQ(Boxes()[0].text, kLeaveQuestion);
    if (row.saved) {
      EXPECT_EQ(ReadBytes(a_), kEditedABytes);
      ExpectBOpen();
    } else {
      EXPECT_EQ(Boxes()[1].kind, row.answers.size() == 1 ? Kind::Error : Kind::Confirm);
      // A stays open with its changes; nothing was written over it.
      EXPECT_EQ(Doc(), kEditedA);
      EXPECT_EQ(window_->session().FileName(), a_);
      EXPECT_TRUE(window_->session().IsModified());
      EXPECT_EQ(ReadBytes(a_), onDisk);
      EXPECT_FALSE(Exists(a_ + "_bak"));
      EXPECT_EQ(ReadBytes(b_), kB);
    }
  }
}

TEST_F(Leaving, TypingANameAsksNothing) {
  EditA();
  QTest::keyClicks(FileName(), QStringLiteral("x"));
  FileName()->setText(QString::fromStdString(b_));
  FileName()->clear();
  FileName()->setText(QStringLiteral("   "));
  EXPECT_TRUE(Boxes().empty());
  ExpectAKept();
}

TEST_F(Leaving, ADialogCancelledAsksNothing) {
  EditA();
  FileDialogService::setNextFileName(QString());
  Keys(List(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(FileName()->text(), QString::fromStdString(a_));
  ExpectAKept();
}

// An unchanged page, one whose changes were undone, or one the save button
// is on for without a change (a delete that changed nothing) is left
// without a question, and the page left is not written; the next page, read
// or not, leaves nothing to save.
TEST_F(Leaving, NothingToSaveNothingAsked) {
  enum class Before { NoChange, ChangeUndone, SaveOnUnchanged };
  for (const Before before : {Before::NoChange, Before::ChangeUndone, Before::SaveOnUnchanged}) {
    for (const bool readable : {true, false}) {
      SCOPED_TRACE(before == Before::NoChange       ? "no change"
                   : before == Before::ChangeUndone ? "a change undone"
                                                    : "the save button on, nothing changed");
      SCOPED_TRACE(readable ? "the next page is read" : "the next page cannot be read");
      Fresh();
      Show();
      a_ = Page(kA, "a.htm");
      b_ = Page(kB, "b.htm");
      Analyse(a_);
      if (before == Before::ChangeUndone) {
        Delete({"<B>"});
        Get<QToolButton>("undoButton")->click();
      }
      if (before == Before::SaveOnUnchanged) {
        window_->deleteSelectedTags();
        ASSERT_TRUE(Button("saveButton")->isEnabled());
      }
      ASSERT_FALSE(window_->session().IsModified());
      MessageService::clear();
      if (readable)
        TypeB();
      else
        FileName()->setText(QString::fromStdString(Path("missing.htm")));
      Keys(List(), Qt::Key_F5);
      EXPECT_EQ(BoxTexts(),
                std::vector<QString>{readable ? QStringLiteral("Анализ документа завершен")
                                              : QStringLiteral("Ошибка ввода вывода")});
      if (readable) {
        ExpectBOpen();
      } else {
        EXPECT_FALSE(window_->session().HasPage());
        EXPECT_FALSE(Button("saveButton")->isEnabled());
      }
      EXPECT_EQ(ReadBytes(a_), kA);
      EXPECT_FALSE(Exists(a_ + "_bak"));
      EXPECT_EQ(ReadBytes(b_), kB);
    }
  }
}

// ---------------------------------------------------------------------------
// 2. Save writes the open page; another file only when the user says so.

TEST_F(OpenPage, SaveWritesTheOpenPageUnderAnyNameOfIt) {
  struct Row {
    const char* name;
    std::function<std::string()> named;  // what the name box holds
  };
  const Row rows[] = {
      {"the page's own name", [this] { return a_; }},
      {"another spelling of it", [this] { return dir_->path().toStdString() + "/./a.htm"; }},
      {"a link to it",
       [this] {
         const std::string link = Path("link.htm");
         EXPECT_EQ(::symlink(a_.c_str(), link.c_str()), 0);
         return link;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    Show();
    EditA();
    const std::string named = row.named();
    FileName()->setText(QString::fromStdString(named));
    Keys(List(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadBytes(a_), kEditedABytes);
    EXPECT_EQ(ReadBytes(a_ + "_bak"), kA);
    EXPECT_EQ(ReadBytes(b_), kB);
    EXPECT_FALSE(window_->session().IsModified());
    EXPECT_EQ(window_->session().FileName(), a_);
    EXPECT_EQ(FileName()->text(), QString::fromStdString(named));
  }
  // Through the link the page is written, and the link stays a link.
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.htm")));
}

TEST_F(OpenPage, AnotherFileIsWrittenOnlyWhenTheUserSaysSo) {
  struct Row {
    const char* name;
    std::function<std::string()> named;  // the other file the box names
    bool existed;
  };
  const Row rows[] = {
      {"another page", [this] { return b_; }, true},
      {"another page that has a backup already",
       [this] {
         WriteBytes(b_ + "_bak", "B's first backup\r\n");
         return b_;
       },
       true},
      {"a new file", [this] { return Path("new.htm"); }, false},
      {"the page's name with a trailing blank", [this] { return a_ + " "; }, false},
  };
  for (const Row& row : rows) {
    for (const QMessageBox::StandardButton answer :
         {QMessageBox::No, QMessageBox::NoButton, QMessageBox::Yes}) {
      SCOPED_TRACE(row.name);
      SCOPED_TRACE(answer == QMessageBox::Yes  ? "yes"
                   : answer == QMessageBox::No ? "no (or Escape)"
                                               : "the default answer");
      Fresh();
      Show();
      EditA();
      const std::string other = row.named();
      const std::string otherBefore = row.existed ? ReadBytes(other) : std::string();
      const bool hadBackup = Exists(other + "_bak");
      const std::string backupBefore = hadBackup ? ReadBytes(other + "_bak") : std::string();
      FileName()->setText(QString::fromLocal8Bit(other.c_str()));
      if (answer != QMessageBox::NoButton) MessageService::setNextAnswer(answer);

      Keys(List(), Qt::Key_S, Qt::ControlModifier);

      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0].kind, Kind::Confirm);
      EXPECT_EQ(Boxes()[0].text, WriteElsewhereQuestion(other, a_));
      EXPECT_EQ(Boxes()[0].buttons, QMessageBox::Yes | QMessageBox::No);
      // The open page itself is never written here.
      EXPECT_EQ(ReadBytes(a_), kA);
      EXPECT_FALSE(Exists(a_ + "_bak"));
      if (answer == QMessageBox::Yes) {
        EXPECT_EQ(ReadBytes(other), kEditedABytes);
        // The first backup of that file is kept; a file without one gets
        // its old bytes as backup.
        if (hadBackup)
          EXPECT_EQ(ReadBytes(other + "_bak"), backupBefore);
        else if (row.existed)
          EXPECT_EQ(ReadBytes(other + "_bak"), otherBefore);
        else
          EXPECT_FALSE(Exists(other + "_bak"));
        // That file is the open page now, still named in the box.
        EXPECT_EQ(window_->session().FileName(), other);
        EXPECT_FALSE(window_->session().IsModified());
        EXPECT_EQ(FileName()->text(), QString::fromStdString(other));
        EXPECT_FALSE(Button("saveButton")->isEnabled());
      } else {
        // Nothing written, nothing changed: the same save can still be made.
        EXPECT_EQ(Exists(other), row.existed);
        if (row.existed) {
          EXPECT_EQ(ReadBytes(other), otherBefore);
        }
        EXPECT_EQ(Exists(other + "_bak"), hadBackup);
        if (hadBackup) {
          EXPECT_EQ(ReadBytes(other + "_bak"), backupBefore);
        }
        EXPECT_EQ(FileName()->text(), QString::fromLocal8Bit(other.c_str()));
        EXPECT_EQ(Doc(), kEditedA);
        EXPECT_EQ(window_->session().FileName(), a_);
        EXPECT_TRUE(window_->session().IsModified());
        EXPECT_TRUE(Get<QToolButton>("undoButton")->isEnabled());
        EXPECT_TRUE(Button("saveButton")->isEnabled());
      }
      if (other != b_) {
        EXPECT_EQ(ReadBytes(b_), kB);
      }
    }
  }
}

TEST_F(OpenPage, AfterASaveAnEmptyNameBoxWritesTheOpenPage) {
  EditA();
  Keys(List(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(ReadBytes(a_), kEditedABytes);
  // The saved page stays named; the user empties the box.
  ASSERT_EQ(FileName()->text(), QString::fromStdString(a_));
  FileName()->clear();

  // A further change in the replacement dialog, saved with the box empty.
  WhenShown<ReplaceDialog>([](ReplaceDialog& w) {
    Child<QRadioButton>(w, "freeMode")->click();
    Child<QLineEdit>(w, "searchEdit")->setText(QStringLiteral("x</B>"));
    Child<QLineEdit>(w, "replaceEdit")->setText(QStringLiteral("z"));
    Child<QPushButton>(w, "performButton")->click();
    Child<QPushButton>(w, "acceptButton")->click();
  });
  Keys(List(), Qt::Key_R, Qt::ControlModifier);
  ASSERT_EQ(Doc(), (Document{"z", "<I>y</I>"}));
  ASSERT_TRUE(Button("saveButton")->isEnabled());
  MessageService::clear();
  Keys(List(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ReadBytes(a_), "z\r\n<I>y</I>\r\n");
  // The backup is still the page as it was before the first save.
  EXPECT_EQ(ReadBytes(a_ + "_bak"), kA);
  EXPECT_EQ(ReadBytes(b_), kB);
}

TEST_F(OpenPage, WithNoPageOpenNothingIsSaved) {
  a_ = Page(kA, "a.htm");
  FileName()->setText(QString::fromStdString(a_));
  // Nothing analysed: the save button is off, and the command itself says
  // why instead of writing an empty document over the named file.
  Keys(List(), Qt::Key_S, Qt::ControlModifier);
  window_->save();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Get<QStatusBar>("statusBar")->currentMessage(),
            QStringLiteral("Нет открытой страницы: сначала проанализируйте её (F5)"));
  EXPECT_EQ(ReadBytes(a_), kA);
  EXPECT_FALSE(Exists(a_ + "_bak"));
}

// ---------------------------------------------------------------------------
// 3. The page changed or removed by another program after the analysis.

TEST_F(OpenPage, APageChangedByAnotherProgramIsNotOverwrittenUnasked) {
  struct Row {
    const char* name;
    std::function<void()> change;
    bool gone;
  };
  const Row rows[] = {
      {"other bytes", [this] { ChangeOnDisk(a_, "<P>theirs</P>\r\n"); }, false},
      {"the same size, a later time",
       [this] {
         WriteBytes(a_, "<B>X</B>\r\n<I>Y</I>\r\n");
         std::filesystem::last_write_time(
             a_, std::filesystem::last_write_time(a_) + std::chrono::seconds(5));
       },
       false},
      {"replaced by another file of the same bytes",
       [this] {
         const std::string fresh = Path("fresh.htm");
         WriteBytes(fresh, kA);
         std::filesystem::rename(fresh, a_);
       },
       false},
      {"removed", [this] { std::filesystem::remove(a_); }, true},
      {"renamed", [this] { std::filesystem::rename(a_, Path("moved.htm")); }, true},
  };
  for (const Row& row : rows) {
    for (const QMessageBox::StandardButton answer :
         {QMessageBox::Cancel, QMessageBox::NoButton, QMessageBox::Yes}) {
      SCOPED_TRACE(row.name);
      SCOPED_TRACE(answer == QMessageBox::Yes      ? "yes"
                   : answer == QMessageBox::Cancel ? "cancel"
                                                   : "the default answer");
      Fresh();
      Show();
      EditA();
      row.change();
      const bool there = Exists(a_);
      const std::string theirs = there ? ReadBytes(a_) : std::string();
      if (answer != QMessageBox::NoButton) MessageService::setNextAnswer(answer);

      Keys(List(), Qt::Key_S, Qt::ControlModifier);

      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0].kind, Kind::Confirm);
      EXPECT_EQ(Boxes()[0].text, row.gone ? GoneQuestion(a_) : ChangedQuestion(a_));
      EXPECT_EQ(Boxes()[0].buttons, QMessageBox::Yes | QMessageBox::Cancel);
      if (answer == QMessageBox::Yes) {
        EXPECT_EQ(ReadBytes(a_), kEditedABytes);
        // What the other program left is the backup.
        if (there) {
          EXPECT_EQ(ReadBytes(a_ + "_bak"), theirs);
        }
        EXPECT_FALSE(window_->session().IsModified());
        // Saved: the page's identity is the one just written, so the next
        // save asks nothing.
        EXPECT_EQ(window_->session().CheckPage(), tarmelin::Session::PageState::Same);
      } else {
        EXPECT_EQ(Exists(a_), there);
        if (there) {
          EXPECT_EQ(ReadBytes(a_), theirs);
        }
        EXPECT_FALSE(Exists(a_ + "_bak"));
        EXPECT_EQ(Doc(), kEditedA);
        EXPECT_TRUE(window_->session().IsModified());
        EXPECT_TRUE(Button("saveButton")->isEnabled());
        EXPECT_EQ(FileName()->text(), QString::fromStdString(a_));
      }
      if (row.gone && !there) {
        EXPECT_FALSE(Exists(Path("moved.htm")) && ReadBytes(Path("moved.htm")) != kA);
      }
      EXPECT_EQ(ReadBytes(b_), kB);
    }
  }
}

TEST_F(OpenPage, ClosingAsksAboutAnotherProgramsChangeToo) {
  EditA();
  ChangeOnDisk(a_, "<P>theirs</P>\r\n");
  MessageService::setNextAnswer(QMessageBox::Yes);     // save the changes
  MessageService::setNextAnswer(QMessageBox::Cancel);  // but not over theirs
  EXPECT_FALSE(window_->close());
  EXPECT_EQ(BoxTexts(), (std::vector<QString>{kLeaveQuestion, ChangedQuestion(a_)}));
  EXPECT_EQ(ReadBytes(a_), "<P>theirs</P>\r\n");
  EXPECT_FALSE(Exists(a_ + "_bak"));
  EXPECT_TRUE(window_->session().IsModified());
}

TEST_F(OpenPage, ASavedPageIsTheOneComparedWithNext) {
  EditA();
  Keys(List(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(Boxes().empty());
  // Opened again and changed: the page on disk is the one just saved.
  Analyse(a_);
  Delete({"</B>"});
  MessageService::clear();
  Keys(List(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ReadBytes(a_), "x\r\n<I>y</I>\r\n");
  EXPECT_EQ(ReadBytes(a_ + "_bak"), kA);
}

// ---------------------------------------------------------------------------
// 4. A failed analysis leaves nothing that can be saved over a page.

TEST_F(OpenPage, AFailedAnalysisLeavesNothingToSave) {
  for (const QMessageBox::StandardButton leave : {QMessageBox::No, QMessageBox::Yes}) {
    SCOPED_TRACE(leave == QMessageBox::Yes ? "A saved first" : "A's changes dropped");
    Fresh();
    Show();
    EditA();
    const std::string aOnDisk = leave == QMessageBox::Yes ? kEditedABytes : kA;
    // A wrong name typed and analysed.
    MessageService::setNextAnswer(leave);
    FileName()->setText(QString::fromStdString(Path("no such page.htm")));
    Keys(List(), Qt::Key_F5);
    ASSERT_EQ(BoxTexts(),
              (std::vector<QString>{kLeaveQuestion, QStringLiteral("Ошибка ввода вывода")}));
    EXPECT_TRUE(Doc().empty());
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(Tags(), "0");
    EXPECT_EQ(Lines(), "0");
    EXPECT_FALSE(window_->session().HasPage());
    EXPECT_FALSE(window_->session().IsModified());
    EXPECT_FALSE(Button("saveButton")->isEnabled());
    EXPECT_FALSE(Get<QToolButton>("undoButton")->isEnabled());

    // A's name put back, Ctrl+S: nothing is written over A.
    MessageService::clear();
    FileName()->setText(QString::fromStdString(a_));
    Keys(List(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadBytes(a_), aOnDisk);
    // Nor does the command itself, and it asks nothing.
    window_->save();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadBytes(a_), aOnDisk);
    EXPECT_EQ(Exists(a_ + "_bak"), leave == QMessageBox::Yes);
    // Closing finds nothing to ask about.
    MessageService::clear();
    EXPECT_TRUE(window_->close());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadBytes(a_), aOnDisk);
    EXPECT_EQ(ReadBytes(b_), kB);
  }
}

// The replacement dialog's result once turned Save on whatever the window
// held: after a failed analysis, an accepted dialog and Ctrl+S with Yes wrote
// an empty document over the name in the box.
TEST_F(OpenPage, AfterAFailedAnalysisNoCommandLeadsToAWrite) {
  for (const std::string name : {"missing.htm", "folder.htm"}) {
    SCOPED_TRACE(name);
    Fresh();
    Show();
    ASSERT_TRUE(QDir(dir_->path()).mkdir(QStringLiteral("folder.htm")));
    a_ = Page(kA, "a.htm");
    Analyse(a_);
    FileName()->setText(QString::fromStdString(Path(name)));
    Keys(List(), Qt::Key_F5);
    ASSERT_FALSE(window_->session().HasPage());
    MessageService::clear();

    // Whatever opens is left with its changes taken, as the user did.
    bool opened = false;
    auto acceptWhatOpens = [&opened] {
      QTimer::singleShot(0, [&opened] {
        if (auto* dialog = qobject_cast<ReplaceDialog*>(QApplication::activeModalWidget())) {
          opened = true;
          Child<QPushButton>(*dialog, "acceptButton")->click();
        } else if (auto* viewer = qobject_cast<TextViewer*>(QApplication::activeModalWidget())) {
          opened = true;
          Child<QPushButton>(*viewer, "acceptButton")->click();
          viewer->close();
        }
      });
    };
    for (const std::function<void()>& command : std::initializer_list<std::function<void()>>{
             [&] { Keys(List(), Qt::Key_R, Qt::ControlModifier); },
             [&] { window_->replaceTags(); },
             [&] { Keys(List(), Qt::Key_F4); },
             [&] { window_->viewText(); },
             [&] { Keys(List(), Qt::Key_F6); },
             [&] { window_->removeEmptyPairs(); },
             [&] { window_->deleteSelectedTags(); },
         }) {
      acceptWhatOpens();
      command();
      QApplication::processEvents();
    }
    EXPECT_FALSE(opened) << "a window opened on no page";
    EXPECT_FALSE(Button("saveButton")->isEnabled());
    EXPECT_FALSE(Button("replaceButton")->isEnabled());
    EXPECT_FALSE(Button("emptyPairsButton")->isEnabled());

    MessageService::setNextAnswer(QMessageBox::Yes);
    Keys(List(), Qt::Key_S, Qt::ControlModifier);
    window_->save();
    EXPECT_EQ(std::filesystem::exists(Path("missing.htm")), false);
    EXPECT_TRUE(std::filesystem::is_directory(Path("folder.htm")));
    EXPECT_EQ(ReadBytes(a_), kA);
    EXPECT_FALSE(Exists(a_ + "_bak"));
    EXPECT_EQ(Get<QStatusBar>("statusBar")->currentMessage(),
              QStringLiteral("Нет открытой страницы: сначала проанализируйте её (F5)"));
  }
}

// ---------------------------------------------------------------------------
// 5. A page just analysed has nothing to save; the close question comes
// only when the document differs from the page.

TEST_F(OpenPage, TheCloseQuestionComesOnlyWithChanges) {
  struct Row {
    const char* name;
    std::function<void()> act;
    bool modified;
  };
  const Row rows[] = {
      {"just analysed", [] {}, false},
      {"the text viewed and accepted unchanged",
       [this] {
         WhenShown<TextViewer>([](TextViewer& w) {
           Child<QPushButton>(w, "acceptButton")->click();
           Child<QPushButton>(w, "closeButton")->click();
         });
         Keys(List(), Qt::Key_F4);
       },
       false},
      {"a delete of nothing", [this] { window_->deleteSelectedTags(); }, false},
      {"no empty pair to remove", [this] { Keys(List(), Qt::Key_F6); }, false},
      {"a change undone",
       [this] {
         Delete({"<B>"});
         Keys(List(), Qt::Key_Z, Qt::ControlModifier);
       },
       false},
      {"a change undone and redone",
       [this] {
         Delete({"<B>"});
         Keys(List(), Qt::Key_Z, Qt::ControlModifier);
         Keys(List(), Qt::Key_Y, Qt::ControlModifier);
       },
       true},
      {"a change", [this] { Delete({"<B>"}); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    Show();
    a_ = Page(kA, "a.htm");
    Analyse(a_);
    EXPECT_FALSE(window_->session().IsModified());
    EXPECT_FALSE(Button("saveButton")->isEnabled());
    row.act();
    EXPECT_EQ(window_->session().IsModified(), row.modified);
    MessageService::clear();
    MessageService::setNextAnswer(QMessageBox::No);
    EXPECT_TRUE(window_->close());
    EXPECT_EQ(BoxTexts(),
              row.modified ? std::vector<QString>{kLeaveQuestion} : std::vector<QString>{});
    // No answer writes a page here.
    EXPECT_EQ(ReadBytes(a_), kA);
    EXPECT_FALSE(Exists(a_ + "_bak"));
  }
}

// Page A edited, B opened dropping A's changes: B is untouched, so closing
// asks nothing and B keeps its blank line and has no backup.
TEST_F(OpenPage, ANewlyOpenedPageIsNeverRewrittenUnasked) {
  EditA();
  MessageService::setNextAnswer(QMessageBox::No);
  FileName()->setText(QString::fromStdString(b_));
  Keys(FileName(), Qt::Key_Return);
  ASSERT_EQ(Doc(), kAnalysedB);
  EXPECT_FALSE(Button("saveButton")->isEnabled());
  Keys(List(), Qt::Key_S, Qt::ControlModifier);
  MessageService::clear();
  MessageService::setNextAnswer(QMessageBox::Yes);
  EXPECT_TRUE(window_->close());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ReadBytes(b_), kB);
  EXPECT_FALSE(Exists(b_ + "_bak"));
  EXPECT_EQ(ReadBytes(a_), kA);
  EXPECT_FALSE(Exists(a_ + "_bak"));
}

}  // namespace
