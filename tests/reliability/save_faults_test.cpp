// Saving under faults: the disk fills, the folder cannot be written, the
// page turned into a folder or a dangling link, a backup exists already, the
// page vanished, the process dies half-way. Whatever happens, the page holds
// its old bytes or its new bytes, whole; a backup that existed is never
// changed; a failure names the file and leaves no temporary file behind.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/files/files.h"
#include "core/files/files_testing.h"
#include "core/files/tempfiles.h"
#include "core/page/document.h"
#include "core/text/errors.h"
#include "reliability_support.h"

namespace tarmelin::reliability {
namespace {

using Names = std::vector<std::string>;

const char* const kSteps[] = {"temp-created", "written", "synced", "backup-kept", "replaced"};

// A document whose bytes take several write batches (1 MiB each).
Document BigDocument() {
  Document doc;
  for (int i = 0; i < 40000; ++i)
    doc.push_back("<P><FONT SIZE=2>line " + std::to_string(i) + " of the new page</FONT></P>");
  return doc;
}

const Document& NewDoc() {
  static const Document doc = BigDocument();
  return doc;
}

const std::string& NewBytes() {
  static const std::string bytes = SerializeDocument(NewDoc(), LineEnds::Cr);
  return bytes;
}

const std::string kOldBytes = "<HTML><BODY>\r\n<P><FONT SIZE=2>the page as it was</FONT></P>\r\n";
const std::string kEarlierBackup = "a backup kept by an earlier save\r\n";

// The folder with a page (or none) and a backup (or none), and what must
// hold of them after any save, finished, failed or cut short.
struct Scene {
  TempDir dir;
  std::string page = dir / "index.htm";
  std::string backup = page + "_bak";
  bool pageExisted;
  bool backupExisted;

  Scene(bool withPage, bool withBackup) : pageExisted(withPage), backupExisted(withBackup) {
    if (withPage) WriteBytes(page, kOldBytes);
    if (withBackup) WriteBytes(backup, kEarlierBackup);
  }

  Names NamesBefore() const {
    Names names;
    if (pageExisted) names.push_back("index.htm");
    if (backupExisted) names.push_back("index.htm_bak");
    return names;
  }

  // The page is whole: old or new bytes (or, if there was none, none or
  // the new bytes). A backup that existed is unchanged; one made now holds
  // the old page.
  void ExpectNothingLost(const std::string& when) const {
    const std::string bytes = ReadBytes(page);
    if (pageExisted) {
      EXPECT_TRUE(bytes == kOldBytes || bytes == NewBytes())
          << when << ": the page holds " << Escape(bytes);
    } else {
      EXPECT_TRUE(bytes == "<missing>" || bytes == NewBytes())
          << when << ": the page holds " << Escape(bytes);
    }
    const std::string kept = ReadBytes(backup);
    if (backupExisted) {
      EXPECT_EQ(kept, kEarlierBackup) << when << ": the earlier backup was changed";
    } else if (pageExisted) {
      EXPECT_TRUE(kept == "<missing>" || kept == kOldBytes)
          << when << ": the backup holds " << Escape(kept);
    } else {
      EXPECT_EQ(kept, "<missing>") << when << ": a backup of no page";
    }
  }

  // After a clean failure: as it was, nothing added.
  void ExpectAsBefore(const std::string& when) const {
    EXPECT_EQ(ReadBytes(page), pageExisted ? kOldBytes : "<missing>") << when;
    EXPECT_EQ(ReadBytes(backup), backupExisted ? kEarlierBackup : "<missing>") << when;
    EXPECT_EQ(dir.Names(), NamesBefore()) << when << ": a temporary file was left behind";
  }
};

// Saves and expects an IoError about `file`; gives its reason.
std::string SaveFails(const Document& doc, const std::string& page, const std::string& file) {
  try {
    SaveWithBackup(doc, page, {}, LineEnds::Cr);
  } catch (const IoError& e) {
    EXPECT_EQ(e.file(), file) << e.what();
    EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    return e.reason();
  }
  ADD_FAILURE() << "the save of " << Escape(page) << " reported no failure";
  return "";
}

// The seams are process-wide: every test leaves them as it found them.
class SaveFaults : public ::testing::Test {
 protected:
  void TearDown() override {
    tarmelin::testing::SetWriteFunction(nullptr);
    tarmelin::testing::SetSaveStepHook(nullptr);
  }
};

// --- the disk fills --------------------------------------------------------

std::atomic<std::size_t> gBytesLeft{0};

// The disk takes this many more bytes, then says it is full.
ssize_t FillingDisk(int fd, const void* data, std::size_t size) {
  const std::size_t left = gBytesLeft.load();
  if (left == 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t done = ::write(fd, data, std::min(size, left));
  if (done > 0) gBytesLeft -= static_cast<std::size_t>(done);
  return done;
}

TEST_F(SaveFaults, DiskFullWhileWritingLeavesThePageAsItWas) {
  const std::size_t mib = 1 << 20;
  const std::size_t size = NewBytes().size();
  ASSERT_GT(size, 2 * mib);
  for (const std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, mib - 1, mib,
                                 mib + 1, size - 2, size - 1}) {
    for (const bool withBackup : {false, true}) {
      for (const bool withPage : {true, false}) {
        const std::string when = "room for " + std::to_string(room) + " bytes, backup " +
                                 (withBackup ? "present" : "absent") + ", page " +
                                 (withPage ? "present" : "absent");
        Scene scene(withPage, withBackup);
        gBytesLeft = room;
        tarmelin::testing::SetWriteFunction(FillingDisk);
        const std::string reason = SaveFails(NewDoc(), scene.page, scene.page);
        tarmelin::testing::SetWriteFunction(nullptr);
        EXPECT_EQ(reason, std::strerror(ENOSPC)) << when;
        scene.ExpectAsBefore(when);

        // Once there is room again, the save goes through and keeps the
        // first backup.
        SaveWithBackup(NewDoc(), scene.page, {}, LineEnds::Cr);
        EXPECT_TRUE(ReadBytes(scene.page) == NewBytes()) << when;
        if (withBackup) {
          EXPECT_EQ(ReadBytes(scene.backup), kEarlierBackup) << when;
        } else if (withPage) {
          EXPECT_EQ(ReadBytes(scene.backup), kOldBytes) << when;
        }
      }
    }
  }
}

// A real disk that is full: a small memory file system of this process's
// own, in a child. The page's folder holds the page; the new page does not
// fit. Then the page is a link to a roomy disk while its backup must be
// copied onto the full one.
TEST_F(SaveFaults, RealFullDiskLeavesThePageAndNoTemporaryFile) {
  TempDir small, roomy;
  std::string report;
  const Ending end = InChild(
      [&](int out) {
        if (!OwnMountPoints() || !MountSmallDisk(small.path(), 256 * 1024) ||
            !MountSmallDisk(roomy.path(), 64 << 20))
          return kCannotSetUp;
        int failures = 0;
        auto check = [&](bool ok, const std::string& what) {
          if (!ok) {
            Report(out, what);
            ++failures;
          }
        };
        const std::string page = small.path() + "/index.htm";
        WriteBytes(page, kOldBytes);
        try {
          SaveWithBackup(NewDoc(), page, {}, LineEnds::Cr);
          check(false, "saving onto the full disk reported no failure");
        } catch (const IoError& e) {
          check(e.file() == page, std::string("the error names ") + e.what());
          check(e.reason() == std::strerror(ENOSPC), std::string("the reason is ") + e.what());
        }
        check(ReadBytes(page) == kOldBytes, "the page changed: " + Escape(ReadBytes(page)));
        check(
            small.Names() == Names{"index.htm"}, "left in the folder: " + [&] {
              std::string all;
              for (const std::string& n : small.Names()) all += Escape(n) + " ";
              return all;
            }());

        // The page lives on the roomy disk; the link to it and so its
        // backup are on the full one, where the old page cannot be copied.
        const std::string real = roomy.path() + "/real.htm";
        const std::string link = small.path() + "/link.htm";
        const std::string filler(300 * 1024, 'x');  // more than the small disk holds
        WriteBytes(real, filler);
        if (::symlink(real.c_str(), link.c_str()) != 0) return kCannotSetUp;
        try {
          SaveWithBackup({"new"}, link, {}, LineEnds::Cr);
          check(false, "keeping the backup on the full disk reported no failure");
        } catch (const IoError& e) {
          check(e.file() == link + "_bak", std::string("the error names ") + e.what());
        }
        check(ReadBytes(real) == filler, "the linked page changed");
        check(roomy.Names() == Names{"real.htm"}, "a temporary file was left by the page");
        check(small.Names() == (Names{"index.htm", "link.htm"}), "a partial backup was left");
        return failures == 0 ? 0 : 1;
      },
      report);
  if (end.exited && end.code == kCannotSetUp) GTEST_SKIP() << "no mount points of our own here";
  EXPECT_TRUE(end.exited && end.code == 0) << report;
}

// --- the folder cannot be written ---------------------------------------------

TEST_F(SaveFaults, ReadOnlyFolderFailsNamingThePageAndChangesNothing) {
  Scene scene(true, false);
  std::string report;
  const Ending end = InChild(
      [&](int out) {
        // Permission bits do not bind the superuser; a read-only mount does.
        if (::geteuid() == 0) {
          if (!OwnMountPoints() || !MakeReadOnly(scene.dir.path())) return kCannotSetUp;
        } else if (::chmod(scene.dir.path().c_str(), 0555) != 0) {
          return kCannotSetUp;
        }
        int code = 0;
        try {
          SaveWithBackup({"<P>new</P>"}, scene.page, {}, LineEnds::Cr);
          Report(out, "saving into a read-only folder reported no failure");
          code = 1;
        } catch (const IoError& e) {
          if (e.file() != scene.page) {
            Report(out, std::string("the error names ") + e.what());
            code = 1;
          }
        }
        ::chmod(scene.dir.path().c_str(), 0755);
        return code;
      },
      report);
  if (end.exited && end.code == kCannotSetUp) GTEST_SKIP() << "cannot make a read-only folder";
  EXPECT_TRUE(end.exited && end.code == 0) << report;
  scene.ExpectAsBefore("read-only folder");
}

// --- the page is no longer a file -------------------------------------------

TEST_F(SaveFaults, PageTurnedIntoAFolderIsLeftAlone) {
  TempDir dir;
  const std::string page = dir / "index.htm";
  fs::create_directory(page);
  WriteBytes(page + "/inside.htm", "x");
  SaveFails({"new"}, page, page);
  EXPECT_EQ(ReadBytes(page + "/inside.htm"), "x");
  EXPECT_EQ(dir.Names(), Names{"index.htm"});
  std::vector<std::string> inside;
  for (const auto& e : fs::directory_iterator(page)) inside.push_back(e.path().filename().string());
  EXPECT_EQ(inside, Names{"inside.htm"});
}

TEST_F(SaveFaults, DanglingLinkIsLeftDangling) {
  TempDir dir;
  const std::string page = dir / "index.htm";
  const std::string gone = dir / "gone.htm";
  ASSERT_EQ(::symlink(gone.c_str(), page.c_str()), 0);
  SaveFails({"new"}, page, page);
  EXPECT_EQ(fs::read_symlink(page).string(), gone);
  EXPECT_FALSE(Exists(gone)) << "the save created the link's target";
  EXPECT_EQ(dir.Names(), Names{"index.htm"});
}

TEST_F(SaveFaults, LinkToAFolderFailsAndLeavesTheFolder) {
  TempDir dir;
  const std::string folder = dir / "folder";
  const std::string page = dir / "index.htm";
  fs::create_directory(folder);
  ASSERT_EQ(::symlink(folder.c_str(), page.c_str()), 0);
  SaveFails({"new"}, page, page);
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(dir.Names(), (Names{"folder", "index.htm"}));
}

// --- an existing backup, a page that vanished -------------------------------------

TEST_F(SaveFaults, AnExistingBackupOfAnyKindIsNeverChanged) {
  // A file, a folder and a link of the backup's name all stay as they are;
  // the page is saved all the same.
  for (const char* kind : {"file", "folder", "link"}) {
    TempDir dir;
    const std::string page = dir / "index.htm";
    const std::string backup = page + "_bak";
    const std::string elsewhere = dir / "elsewhere.htm";
    WriteBytes(page, kOldBytes);
    WriteBytes(elsewhere, kEarlierBackup);
    if (std::string(kind) == "file") WriteBytes(backup, kEarlierBackup);
    if (std::string(kind) == "folder") fs::create_directory(backup);
    if (std::string(kind) == "link") {
      ASSERT_EQ(::symlink(elsewhere.c_str(), backup.c_str()), 0);
    }
    SaveWithBackup({"new"}, page, {}, LineEnds::Cr);
    EXPECT_EQ(ReadBytes(page), "new\r\n") << kind;
    if (std::string(kind) == "file") {
      EXPECT_EQ(ReadBytes(backup), kEarlierBackup);
    }
    if (std::string(kind) == "folder") {
      EXPECT_TRUE(fs::is_directory(backup) && fs::is_empty(backup));
    }
    if (std::string(kind) == "link") {
      EXPECT_TRUE(fs::is_symlink(backup));
      EXPECT_EQ(ReadBytes(elsewhere), kEarlierBackup);
    }
  }
}

TEST_F(SaveFaults, PageRemovedBeforeTheSaveIsWrittenNew) {
  Scene scene(true, false);
  fs::remove(scene.page);
  SaveWithBackup(NewDoc(), scene.page, {}, LineEnds::Cr);
  EXPECT_TRUE(ReadBytes(scene.page) == NewBytes());
  EXPECT_EQ(scene.dir.Names(), Names{"index.htm"});
}

std::string gVanishing;  // the page removed by the hook below

void RemoveThePageAfter(const char* step, const char* when) {
  if (std::string(step) == when) ::unlink(gVanishing.c_str());
}

TEST_F(SaveFaults, PageRemovedDuringTheSaveLosesNothingAndLeavesNoTemporary) {
  // Whichever step it vanishes after, the save either writes the new page
  // whole or fails cleanly; what someone else removed is not brought back
  // half-made.
  static const char* vanishAfter = nullptr;
  for (const char* step : {"temp-created", "written", "synced", "backup-kept"}) {
    Scene scene(true, false);
    gVanishing = scene.page;
    vanishAfter = step;
    tarmelin::testing::SetSaveStepHook([](const char* s) { RemoveThePageAfter(s, vanishAfter); });
    bool failed = false;
    try {
      SaveWithBackup(NewDoc(), scene.page, {}, LineEnds::Cr);
    } catch (const IoError& e) {
      failed = true;
      EXPECT_TRUE(e.file() == scene.page || e.file() == scene.backup) << e.what();
    }
    tarmelin::testing::SetSaveStepHook(nullptr);
    const std::string bytes = ReadBytes(scene.page);
    EXPECT_TRUE(bytes == "<missing>" || bytes == NewBytes())
        << "vanished after " << step << ": " << Escape(bytes);
    if (!failed) {
      EXPECT_TRUE(bytes == NewBytes()) << "vanished after " << step;
    }
    for (const std::string& name : scene.dir.Names())
      EXPECT_TRUE(name == "index.htm" || name == "index.htm_bak")
          << "vanished after " << step << ": left " << Escape(name);
    const std::string kept = ReadBytes(scene.backup);
    EXPECT_TRUE(kept == "<missing>" || kept == kOldBytes) << "vanished after " << step;
  }
}

// --- the process dies half-way ---------------------------------------------------

const char* gKillAfterStep = nullptr;
std::atomic<std::size_t> gKillAfterBytes{0};

void KillAtStep(const char* step) {
  if (gKillAfterStep != nullptr && std::string(step) == gKillAfterStep) ::kill(::getpid(), SIGKILL);
}

// Writes up to the given number of bytes in all, then the process dies.
ssize_t KillAfterBytes(int fd, const void* data, std::size_t size) {
  const std::size_t left = gKillAfterBytes.load();
  if (left == 0) ::kill(::getpid(), SIGKILL);
  const ssize_t done = ::write(fd, data, std::min(size, left));
  if (done > 0) gKillAfterBytes -= static_cast<std::size_t>(done);
  return done;
}

// Saves in a child that dies where `arm` says; gives whether it died.
bool SaveInDyingChild(const Scene& scene, const std::function<void()>& arm) {
  std::string report;
  const Ending end = InChild(
      [&](int) {
        arm();
        SaveWithBackup(NewDoc(), scene.page, {}, LineEnds::Cr);
        return 0;
      },
      report);
  EXPECT_FALSE(end.hung);
  EXPECT_TRUE((!end.exited && end.code == SIGKILL) || (end.exited && end.code == 0))
      << "the child ended with " << end.code << ": " << report;
  return !end.exited;
}

void ExpectALaterSaveKeepsTheFirstBackup(const Scene& scene, const std::string& when) {
  SaveWithBackup({"<P>later</P>"}, scene.page, {}, LineEnds::Cr);
  EXPECT_EQ(ReadBytes(scene.page), "<P>later</P>\r\n") << when;
  if (scene.backupExisted) {
    EXPECT_EQ(ReadBytes(scene.backup), kEarlierBackup) << when;
  } else if (scene.pageExisted) {
    EXPECT_EQ(ReadBytes(scene.backup), kOldBytes) << when;
  }
  for (const std::string& name : scene.dir.Names()) {
    if (name != "index.htm" && name != "index.htm_bak") {
      EXPECT_EQ(name.front(), '.') << when << ": a visible file was left: " << Escape(name);
    }
  }
}

TEST_F(SaveFaults, KilledAfterAnyStepLosesNothing) {
  for (const char* step : kSteps) {
    for (const bool withBackup : {false, true}) {
      for (const bool withPage : {true, false}) {
        const std::string when = std::string("killed after ") + step + ", backup " +
                                 (withBackup ? "present" : "absent") + ", page " +
                                 (withPage ? "present" : "absent");
        Scene scene(withPage, withBackup);
        const bool died = SaveInDyingChild(scene, [&] {
          gKillAfterStep = step;
          tarmelin::testing::SetSaveStepHook(KillAtStep);
        });
        EXPECT_TRUE(died) << when << ": the save never reached that step";
        scene.ExpectNothingLost(when);
        if (std::string(step) == "replaced") {
          EXPECT_TRUE(ReadBytes(scene.page) == NewBytes()) << when;
        } else if (withPage) {
          EXPECT_EQ(ReadBytes(scene.page), kOldBytes) << when;
        }
        ExpectALaterSaveKeepsTheFirstBackup(scene, when);
      }
    }
  }
}

TEST_F(SaveFaults, KilledAfterAnyNumberOfBytesLosesNothing) {
  const std::size_t mib = 1 << 20;
  const std::size_t size = NewBytes().size();
  for (const std::size_t written :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{511}, mib - 1, mib, mib + 1,
        2 * mib, size / 2, size - 2, size - 1}) {
    for (const bool withBackup : {false, true}) {
      const std::string when = "killed after " + std::to_string(written) + " bytes, backup " +
                               (withBackup ? "present" : "absent");
      Scene scene(true, withBackup);
      const bool died = SaveInDyingChild(scene, [&] {
        gKillAfterBytes = written;
        tarmelin::testing::SetWriteFunction(KillAfterBytes);
      });
      EXPECT_TRUE(died) << when;
      scene.ExpectNothingLost(when);
      EXPECT_EQ(ReadBytes(scene.page), kOldBytes) << when;
      ExpectALaterSaveKeepsTheFirstBackup(scene, when);
    }
  }
}

// --- a signal that ends the run ---------------------------------------------------

// A signal for another thread, sent while this one has just made its
// temporary file and not yet marked it; then this thread goes no further
// than its temporary file, so whatever is left is what the signal left.
pthread_t gOtherThread;

void SignalTheOtherThread() {
  ::pthread_kill(gOtherThread, SIGTERM);
  while (!tarmelin::testing::SignalBeingHandled()) ::sched_yield();
}

void StopAtTheTemporaryFile(const char* step) {
  if (std::string_view(step) == "temp-created")
    for (;;) ::pause();
}

TEST_F(SaveFaults, ASignalOnAnotherThreadWhileATemporaryFileIsMadeLeavesNothing) {
  for (const bool saving : {true, false}) {
    Scene scene(true, false);
    std::string report;
    const Ending end = InChild(
        [&](int) {
          RemoveTemporaryFilesOnSignals();
          std::thread other([] {
            for (;;) ::pause();
          });
          gOtherThread = other.native_handle();
          tarmelin::testing::SetCreationHook(SignalTheOtherThread);
          tarmelin::testing::SetSaveStepHook(StopAtTheTemporaryFile);
          if (saving) {
            SaveWithBackup(NewDoc(), scene.page, {}, LineEnds::Cr);
          } else {
            CommitDocument(NewDoc(), {}, LineEnds::Cr, scene.page, {});
          }
          other.join();
          return 0;
        },
        report);
    EXPECT_TRUE(!end.exited && end.code == SIGTERM)
        << saving << ": the child ended with " << end.code << ": " << report;
    EXPECT_EQ(scene.dir.Names(), Names{"index.htm"}) << saving << ": a temporary file was left";
    EXPECT_EQ(ReadBytes(scene.page), kOldBytes);
  }
}

// Ctrl-C while the backup of a hard-linked page is being copied.
ssize_t InterruptAfterSomeBytes(int fd, const void* data, std::size_t size) {
  const ssize_t done = ::write(fd, data, std::min<std::size_t>(size, 100));
  ::raise(SIGINT);
  return done;
}

void InterruptTheBackupCopy(const char* step) {
  // The page's new bytes are whole; the next bytes written are the copy's.
  if (std::string_view(step) == "synced")
    tarmelin::testing::SetWriteFunction(InterruptAfterSomeBytes);
}

TEST_F(SaveFaults, InterruptedWhileCopyingTheBackupLeavesNoShortBackup) {
  Scene scene(true, false);
  const std::string other = scene.dir / "other.htm";
  ASSERT_EQ(::link(scene.page.c_str(), other.c_str()), 0);
  std::string report;
  const Ending end = InChild(
      [&](int) {
        RemoveTemporaryFilesOnSignals();
        tarmelin::testing::SetSaveStepHook(InterruptTheBackupCopy);
        SaveWithBackup(NewDoc(), scene.page, {}, LineEnds::Cr);
        return 0;
      },
      report);
  EXPECT_TRUE(!end.exited && end.code == SIGINT) << "the child ended with " << end.code;
  EXPECT_EQ(scene.dir.Names(), (Names{"index.htm", "other.htm"}));
  EXPECT_EQ(ReadBytes(scene.page), kOldBytes);
  // The next save makes the backup, whole.
  const SaveResult saved = SaveWithBackup({"<P>later</P>"}, scene.page, {}, LineEnds::Cr);
  EXPECT_TRUE(saved.backupMade) << saved.noBackupReason;
  EXPECT_EQ(ReadBytes(scene.backup), kOldBytes);
  EXPECT_EQ(ReadBytes(other), kOldBytes);
}

// --- the same through tarmelin-cli clean --save --------------------------------

const std::string kCli = TARMELIN_CLI;
const std::vector<std::string> kCleanSteps = {"clean", "--delete", "<FONT*", "--delete", "</FONT>"};

std::vector<std::string> SaveArgs(const std::string& page) {
  std::vector<std::string> args = kCleanSteps;
  args.push_back("--save");
  args.push_back("--");
  args.push_back(page);
  return args;
}

const std::string kCleaned = "<HTML><BODY>\r\n<P>the page as it was</P>\r\n";

TEST_F(SaveFaults, CliSaveOnAFullDiskFailsNamingThePage) {
  TempDir small;
  std::string report;
  const Ending end = InChild(
      [&](int out) {
        if (!OwnMountPoints() || !MountSmallDisk(small.path(), 64 * 1024)) return kCannotSetUp;
        // The old page takes most of the disk; its rewrite does not fit beside it.
        const std::string page = small.path() + "/index.htm";
        std::string old;
        while (old.size() < 40 * 1024) old += "<P><FONT SIZE=2>text</FONT> and more text</P>\r\n";
        WriteBytes(page, old);
        const CliRun run = RunCli(kCli, small.path(), SaveArgs(page));
        int failures = 0;
        auto check = [&](bool ok, const std::string& what) {
          if (!ok) {
            Report(out, what);
            ++failures;
          }
        };
        check(run.code() == 1,
              "exit code " + std::to_string(run.code()) + ", stderr " + Escape(run.err));
        check(run.err.find(page) != std::string::npos,
              "stderr does not name the page: " + Escape(run.err));
        check(ReadBytes(page) == old, "the page changed");
        check(small.Names() == Names{"index.htm"}, "something was left beside the page");
        return failures == 0 ? 0 : 1;
      },
      report);
  if (end.exited && end.code == kCannotSetUp) GTEST_SKIP() << "no mount points of our own here";
  EXPECT_TRUE(end.exited && end.code == 0) << report;
}

TEST_F(SaveFaults, CliOutputOnAFullDiskLeavesTheOldOutputWhole) {
  // Truncated in place, OUT was left empty when the new text did not fit.
  TempDir small, roomy;
  std::string report;
  const Ending end = InChild(
      [&](int out) {
        if (!OwnMountPoints() || !MountSmallDisk(small.path(), 64 * 1024)) return kCannotSetUp;
        const std::string page = roomy / "index.htm";
        std::string bytes;
        while (bytes.size() < 48 * 1024) bytes += "<P><FONT SIZE=2>text</FONT> and more</P>\r\n";
        WriteBytes(page, bytes);
        // The cleaned page (some 25 KiB) fits neither beside the old output
        // nor in its place.
        const std::string output = small.path() + "/out.htm";
        const std::string old(8 * 1024, 'o');
        WriteBytes(output, old);
        WriteBytes(small.path() + "/other", std::string(40 * 1024, 'f'));
        std::vector<std::string> args = kCleanSteps;
        args.insert(args.end(), {"-o", output, "--", page});
        const CliRun run = RunCli(kCli, roomy.path(), args);
        int failures = 0;
        auto check = [&](bool ok, const std::string& what) {
          if (!ok) {
            Report(out, what);
            ++failures;
          }
        };
        check(run.code() == 1,
              "exit code " + std::to_string(run.code()) + ", stderr " + Escape(run.err));
        check(run.err.find(output) != std::string::npos,
              "stderr does not name the output: " + Escape(run.err));
        check(ReadBytes(output) == old, "the old output was not kept whole");
        check(ReadBytes(page) == bytes, "the page changed");
        check(small.Names() == (Names{"other", "out.htm"}),
              "a temporary file was left beside the output");
        return failures == 0 ? 0 : 1;
      },
      report);
  if (end.exited && end.code == kCannotSetUp) GTEST_SKIP() << "no mount points of our own here";
  EXPECT_TRUE(end.exited && end.code == 0) << report;
}

TEST_F(SaveFaults, CliSaveIntoAReadOnlyFolderFailsNamingThePage) {
  TempDir dir;
  const std::string page = dir / "index.htm";
  WriteBytes(page, kOldBytes);
  std::string report;
  const Ending end = InChild(
      [&](int out) {
        if (::geteuid() == 0) {
          if (!OwnMountPoints() || !MakeReadOnly(dir.path())) return kCannotSetUp;
        } else if (::chmod(dir.path().c_str(), 0555) != 0) {
          return kCannotSetUp;
        }
        const CliRun run = RunCli(kCli, "/", SaveArgs(page));
        ::chmod(dir.path().c_str(), 0755);
        if (run.code() != 1 || run.err.find(page) == std::string::npos) {
          Report(out, "exit code " + std::to_string(run.code()) + ", stderr " + Escape(run.err));
          return 1;
        }
        return 0;
      },
      report);
  if (end.exited && end.code == kCannotSetUp) GTEST_SKIP() << "cannot make a read-only folder";
  EXPECT_TRUE(end.exited && end.code == 0) << report;
  EXPECT_EQ(ReadBytes(page), kOldBytes);
  EXPECT_EQ(dir.Names(), Names{"index.htm"});
}

TEST_F(SaveFaults, CliSaveOfWhatIsNoPageFailsAndCreatesNothing) {
  TempDir dir;
  fs::create_directory(dir / "folder.htm");
  ASSERT_EQ(::symlink((dir / "gone.htm").c_str(), (dir / "dangling.htm").c_str()), 0);
  for (const char* name : {"folder.htm", "dangling.htm", "missing.htm"}) {
    const std::string page = dir / name;
    const CliRun run = RunCli(kCli, dir.path(), SaveArgs(page));
    EXPECT_EQ(run.code(), 1) << name << ": " << run.err;
    EXPECT_NE(run.err.find(page), std::string::npos) << name << ": " << run.err;
    EXPECT_EQ(dir.Names(), (Names{"dangling.htm", "folder.htm"})) << name;
  }
  EXPECT_TRUE(fs::is_empty(dir / "folder.htm"));
}

TEST_F(SaveFaults, CliSaveKeepsAnExistingBackup) {
  TempDir dir;
  const std::string page = dir / "index.htm";
  WriteBytes(page, kOldBytes);
  WriteBytes(page + "_bak", kEarlierBackup);
  const CliRun run = RunCli(kCli, dir.path(), SaveArgs(page));
  EXPECT_EQ(run.code(), 0) << run.err;
  EXPECT_EQ(ReadBytes(page), kCleaned);
  EXPECT_EQ(ReadBytes(page + "_bak"), kEarlierBackup);
  EXPECT_EQ(dir.Names(), (Names{"index.htm", "index.htm_bak"}));
}

TEST_F(SaveFaults, CliKilledAtAnyMomentOfASaveLosesNothing) {
  // A page big enough for the save to take a while, cleaned by the real
  // program and killed after various delays, from at once to never.
  std::string old;
  for (int i = 0; old.size() < (24u << 20); ++i)
    old += "<P><FONT SIZE=2>line " + std::to_string(i) + "</FONT> of an old page</P>\r\n";
  TempDir dir;
  const std::string page = dir / "index.htm";
  WriteBytes(page, old);
  const CliRun whole =
      RunCli(kCli, dir.path(), {"clean", "--delete", "<FONT*", "--delete", "</FONT>", "--", page});
  ASSERT_EQ(whole.code(), 0) << whole.err;
  const std::string cleaned = whole.out;
  ASSERT_NE(cleaned, old);

  int killedMidway = 0;
  for (const int delayMs : {0, 1, 3, 10, 30, 60, 100, 150, 250, 400, 700}) {
    const std::string when = "killed after " + std::to_string(delayMs) + " ms";
    WriteBytes(page, old);
    fs::remove(page + "_bak");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<std::string> args = SaveArgs(page);
      args.insert(args.begin(), kCli);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(kCli.c_str(), argv.data());
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(pid, SIGKILL);
    const Ending end = WaitFor(pid, std::chrono::seconds(60));
    if (!end.exited) ++killedMidway;
    const std::string bytes = ReadBytes(page);
    EXPECT_TRUE(bytes == old || bytes == cleaned) << when << ": the page holds " << Escape(bytes);
    const std::string kept = ReadBytes(page + "_bak");
    EXPECT_TRUE(kept == "<missing>" || kept == old)
        << when << ": the backup holds " << Escape(kept);
    if (bytes == cleaned) {
      EXPECT_EQ(kept, old) << when << ": the page was replaced without backup";
    }
    for (const std::string& name : dir.Names())
      if (name != "index.htm" && name != "index.htm_bak") fs::remove(dir / name);
  }
  EXPECT_GT(killedMidway, 0) << "every run ended before it was killed";
}

}  // namespace
}  // namespace tarmelin::reliability
