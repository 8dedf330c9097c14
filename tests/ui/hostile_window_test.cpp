// The main window given hostile pages, offscreen: empty files, NUL bytes,
// an end-of-text byte first, nothing but line ends, binary data, very long
// lines, a million tags on one line, FIFOs, devices and folders. Each is
// analysed without a crash or a hang and the window goes on working; a page
// the viewer shows and takes back unedited is unchanged to the byte; an
// error escaping a handler reaches the default handler and the window
// keeps its state.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/files/files_testing.h"
#include "core/page/document.h"
#include "core/page/reading.h"
#include "support/files.h"
#include "support/qt.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"
#include "ui/MessageService.h"
#include "ui/TextViewer.h"

namespace {

using tarmelin::Document;
using tarmelin::testing::Child;
using tarmelin::ui::MainWindow;
using tarmelin::ui::MessageService;
using tarmelin::ui::TextViewer;
using Kind = MessageService::Kind;
using namespace std::string_literals;

using tarmelin::testing::ReadBytes;
using tarmelin::testing::WriteBytes;

using tarmelin::testing::RandomBytes;

struct Hostile {
  const char* what;
  std::string bytes;
};

std::vector<Hostile> HostilePages() {
  std::string millionTags;
  millionTags.reserve(3 * 1000000 + 2);
  for (int i = 0; i < 1000000; ++i)
    millionTags += (i % 3 == 0) ? "<b>" : (i % 3 == 1) ? "<I>" : "<>";
  return {
      {"an empty file", ""},
      {"NUL bytes", "<B>\0x</B>\r\n\0\0\r\n<\0>\r\n<P>\0</P>"s},
      {"0x1A first", "\x1A<B>bold</B>\r\n"},
      {"only CRs", std::string(20000, '\r')},
      {"only LFs", std::string(20000, '\n')},
      {"binary", RandomBytes(128 << 10, 7)},
      {"binary made of markup", RandomBytes(128 << 10, 8, "<>/ \r\nabPB\0\xFF\xD0"s)},
      {"invalid UTF-8 in tags", "<P title=\xC3\x28>\xE2\x82</P>\r\n<B>\xFF\xFE\xF0\x9F</B>\r\n"},
      {"a 20 MB line without a tag", std::string(20 << 20, 'a')},
      {"a million tags on one line", millionTags},
  };
}

class HostileWindow : public ::testing::Test {
 protected:
  void SetUp() override { oldCwd_ = QDir::currentPath(); }
  void TearDown() override {
    window_.reset();
    QDir::setCurrent(oldCwd_);
    MessageService::clear();
    tarmelin::testing::SetWriteFunction(nullptr);
  }

  // A new window in a new, empty working folder.
  void Fresh() {
    window_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    ASSERT_TRUE(QDir::setCurrent(dir_->path()));
    MessageService::clear();
    window_ = std::make_unique<MainWindow>();
    // The pages are checked against the classic reading.
    auto* box = tarmelin::testing::Child<QComboBox>(*window_, "lineEndsBox");
    box->setCurrentIndex(box->findData(static_cast<int>(tarmelin::LineEnds::Cr)));
  }

  std::string Path(const std::string& name) const {
    return dir_->path().toStdString() + "/" + name;
  }

  QPushButton* Button(const char* name) { return Child<QPushButton>(*window_, name); }
  QString Label(const char* name) { return Child<QLabel>(*window_, name)->text(); }
  const Document& Doc() const { return window_->session().Doc(); }
  std::vector<std::string> Items() const { return window_->session().Inventory().Items(); }

  // Types the name, runs the analysis; gives the boxes it showed.
  std::vector<MessageService::Shown> Analyse(const std::string& path) {
    MessageService::clear();
    window_->setFileName(QString::fromLocal8Bit(path.c_str()));
    Button("analyseButton")->click();
    return MessageService::shown();
  }

  // Opens the viewer, takes its text back unedited and closes it.
  void ViewAndAccept() {
    QTimer::singleShot(0, [this] { AcceptViewer(100000); });
    Button("viewTextButton")->click();
  }

  void AcceptViewer(int polls) {
    auto* viewer = dynamic_cast<TextViewer*>(QApplication::activeModalWidget());
    if (viewer == nullptr || !viewer->isVisible()) {
      if (polls > 0) {
        QTimer::singleShot(0, [this, polls] { AcceptViewer(polls - 1); });
      } else {
        ADD_FAILURE() << "the viewer was never shown";
      }
      return;
    }
    Child<QPushButton>(*viewer, "acceptButton")->click();
    viewer->close();
    if (viewer->isVisible()) {
      ADD_FAILURE() << "the viewer refused its own unedited text";
      // Leave it without taking anything, so the test goes on.
      viewer->reject();
    }
  }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<MainWindow> window_;
  QString oldCwd_;
};

TEST_F(HostileWindow, EveryHostilePageIsAnalysedCleanedAndSaved) {
  for (const Hostile& h : HostilePages()) {
    Fresh();
    const std::string page = Path("page.htm");
    WriteBytes(page, h.bytes);
    Document want;
    tarmelin::TagInventory wantInventory;
    tarmelin::AnalysePage(page, want, wantInventory);

    const auto boxes = Analyse(page);
    ASSERT_EQ(boxes.size(), 1u) << h.what;
    EXPECT_EQ(boxes[0].kind, Kind::Information) << h.what;
    EXPECT_EQ(boxes[0].text, QStringLiteral("Анализ документа завершен")) << h.what;
    EXPECT_TRUE(Doc() == want) << h.what;
    EXPECT_EQ(Items(), wantInventory.Items()) << h.what;
    EXPECT_EQ(Label("lineCountLabel"), QString::number(want.size())) << h.what;

    // Shown in the viewer and taken back unedited: not a byte changes. (A
    // line of many megabytes takes the viewer long to lay out; those pages
    // skip it here.)
    std::size_t longest = 0;
    for (const std::string_view line : want) longest = std::max(longest, line.size());
    if (Button("viewTextButton")->isEnabled() && longest <= (4u << 20)) {
      ViewAndAccept();
      EXPECT_TRUE(Doc() == want) << h.what << ": the viewer changed the page";
      EXPECT_FALSE(window_->session().IsModified()) << h.what;
    }

    // Every entry deleted, empty pairs removed, a preview written, saved.
    if (!Items().empty()) {
      window_->selectAllShown();
      Button("deleteButton")->click();
      Button("emptyPairsButton")->click();
      Button("previewButton")->click();
    }
    const Document rewritten = Doc();
    MessageService::clear();
    if (Button("saveButton")->isEnabled()) {
      Button("saveButton")->click();
      for (const auto& box : MessageService::shown())
        EXPECT_NE(box.kind, Kind::Error) << h.what << ": " << box.text.toStdString();
      EXPECT_TRUE(ReadBytes(page) == tarmelin::SerializeDocument(rewritten)) << h.what;
      EXPECT_TRUE(ReadBytes(page + "_bak") == h.bytes) << h.what;
    }
  }
}

TEST_F(HostileWindow, FifosDevicesAndFoldersAreRefusedWithTheInputOutputError) {
  Fresh();
  const std::string fifo = Path("fifo.htm");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = Path("folder.htm");
  ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder)));
  const std::string good = Path("good.htm");
  WriteBytes(good, "<B>x</B>\r\n");
  for (const std::string& name :
       {fifo, folder, "/dev/zero"s, "/dev/null"s, "/dev/urandom"s, Path("missing.htm")}) {
    // A good page first, so that a refused one must empty what it left.
    Analyse(good);
    ASSERT_FALSE(Doc().empty());
    const auto boxes = Analyse(name);
    ASSERT_EQ(boxes.size(), 1u) << name;
    EXPECT_EQ(boxes[0].kind, Kind::Error) << name;
    EXPECT_EQ(boxes[0].text, QStringLiteral("Ошибка ввода вывода")) << name;
    EXPECT_TRUE(Doc().empty()) << name;
    EXPECT_TRUE(Items().empty()) << name;
    EXPECT_EQ(Label("tagCountLabel"), QStringLiteral("0")) << name;
    // Nothing is open that a save could write over a page.
    EXPECT_FALSE(window_->session().HasPage()) << name;
    EXPECT_FALSE(Button("saveButton")->isEnabled()) << name;
  }
  // The window goes on.
  const auto boxes = Analyse(good);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, Kind::Information);
  EXPECT_EQ(Doc(), (Document{"<B>x</B>"}));
}

ssize_t DiskFull(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

ssize_t Breaks(int, const void*, std::size_t) { throw std::runtime_error("the disk broke down"); }

TEST_F(HostileWindow, AnErrorEscapingAHandlerIsShownAndTheWindowGoesOn) {
  Fresh();
  const std::string page = Path("page.htm");
  const std::string old = "<P><FONT SIZE=2>text</FONT></P>\r\n";
  WriteBytes(page, old);
  Analyse(page);
  window_->selectAllShown();
  Button("deleteButton")->click();
  ASSERT_TRUE(Button("saveButton")->isEnabled());
  const Document rewritten = Doc();

  struct Fault {
    tarmelin::testing::WriteFn write;
    std::string message;  // what the error box must say
  };
  for (const Fault& fault : {Fault{DiskFull, page + ": " + std::strerror(ENOSPC) + "."},
                             Fault{Breaks, "the disk broke down."}}) {
    MessageService::clear();
    tarmelin::testing::SetWriteFunction(fault.write);
    Button("saveButton")->click();
    tarmelin::testing::SetWriteFunction(nullptr);
    const auto& boxes = MessageService::shown();
    ASSERT_EQ(boxes.size(), 1u) << fault.message;
    EXPECT_EQ(boxes[0].kind, Kind::Error);
    EXPECT_EQ(boxes[0].title, tarmelin::ui::ApplicationTitle());
    EXPECT_EQ(boxes[0].text.toStdString(), fault.message);
    // The save stopped where it failed: the page, the document, the list
    // and the commands are as they were.
    EXPECT_EQ(ReadBytes(page), old);
    EXPECT_TRUE(Doc() == rewritten);
    EXPECT_TRUE(Button("saveButton")->isEnabled());
    EXPECT_TRUE(window_->session().IsModified());
    EXPECT_EQ(window_->fileNameBytes(), page);
  }

  // Once the disk works again, the same save goes through.
  MessageService::clear();
  Button("saveButton")->click();
  EXPECT_TRUE(MessageService::shown().empty());
  EXPECT_EQ(ReadBytes(page), tarmelin::SerializeDocument(rewritten));
  EXPECT_EQ(ReadBytes(page + "_bak"), old);
  EXPECT_FALSE(Button("saveButton")->isEnabled());
}

}  // namespace
