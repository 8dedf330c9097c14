// Saving beside other users: a neighbour who opens the save's temporary
// file, plants a link under a page's name, or shares the page's group. Each
// case is played with real users (the tests run as the superuser, and play
// the users in child processes of their own); the page, the neighbour's file
// and the backup end up as they should.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/files/files.h"
#include "core/files/files_testing.h"
#include "core/page/document.h"
#include "core/run/batch.h"
#include "core/steps/recipe.h"
#include "core/text/errors.h"
#include "reliability_support.h"

namespace tarmelin::reliability {
namespace {

using Names = std::vector<std::string>;
using Args = std::vector<std::string>;

const std::string kCli = TARMELIN_CLI;

// Users and a group nobody on the machine has.
constexpr uid_t kAlice = 54321;    // the one who saves
constexpr uid_t kMallory = 54322;  // the neighbour
constexpr gid_t kTeam = 54330;     // a group both pages' users share

// In a child: become `uid` (its own group of the same number, and `groups`).
bool BecomeUser(uid_t uid, const std::vector<gid_t>& groups = {}) {
  return ::setgroups(groups.size(), groups.data()) == 0 && ::setresgid(uid, uid, uid) == 0 &&
         ::setresuid(uid, uid, uid) == 0;
}

// A folder that other users can reach (a scratch folder is closed to them).
struct SharedScene {
  TempDir root;
  SharedScene() { ::chmod(root.path().c_str(), 0755); }
  // A folder in it owned by `uid` with `mode`.
  std::string Folder(const std::string& name, uid_t uid, mode_t mode) const {
    const std::string dir = root / name;
    fs::create_directory(dir);
    EXPECT_EQ(::chown(dir.c_str(), uid, uid), 0);
    EXPECT_EQ(::chmod(dir.c_str(), mode), 0);
    return dir;
  }
};

class Neighbours : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "playing other users needs the superuser";
  }
  void TearDown() override { tarmelin::testing::SetSaveStepHook(nullptr); }
};

Names NamesIn(const std::string& dir) {
  Names names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Stat {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
};
Stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

// --- the save's temporary file ------------------------------------------------

std::string gTempFolder;
std::atomic<int> gOpenedByNeighbour{0};
std::atomic<int> gLooks{0};

// After each step of the save, the neighbour tries to open the temporary
// file, for reading and for writing.
void NeighbourTriesTheTemporaryFile(const char* step) {
  const std::string name(step);
  if (name != "temp-created" && name != "written" && name != "synced") return;
  for (const auto& e : fs::directory_iterator(gTempFolder)) {
    const std::string path = e.path().string();
    if (path.find(".tarmelin-") == std::string::npos) continue;
    ++gLooks;
    std::string report;
    const Ending end = InChild(
        [&](int) {
          if (!BecomeUser(kMallory)) return kCannotSetUp;
          int opened = 0;
          for (const int flags : {O_RDONLY, O_WRONLY}) {
            const int fd = ::open(path.c_str(), flags);
            if (fd >= 0) {
              ++opened;
              ::close(fd);
            }
          }
          return opened;
        },
        report);
    if (!end.exited || end.code != 0) ++gOpenedByNeighbour;
  }
}

TEST_F(Neighbours, CannotOpenTheSavesTemporaryFileAtAnyStep) {
  // Created open to all (0666 without a umask) and closed only once the
  // page was in it, the file could be read, or held open for writing into
  // the saved page later.
  SharedScene scene;
  const std::string dir = scene.Folder("site", 0, 0755);
  const std::string page = dir + "/private.htm";
  WriteBytes(page, "<P>old secret</P>\r\n");
  ASSERT_EQ(::chmod(page.c_str(), 0600), 0);
  const mode_t mask = ::umask(0);
  gTempFolder = dir;
  gOpenedByNeighbour = 0;
  gLooks = 0;
  tarmelin::testing::SetSaveStepHook(NeighbourTriesTheTemporaryFile);
  SaveWithBackup({"<P>new secret</P>"}, page, {}, LineEnds::Cr);
  tarmelin::testing::SetSaveStepHook(nullptr);
  ::umask(mask);
  EXPECT_EQ(gLooks.load(), 3);
  EXPECT_EQ(gOpenedByNeighbour.load(), 0) << "the neighbour opened the temporary file";
  EXPECT_EQ(ReadBytes(page), "<P>new secret</P>\r\n");
  EXPECT_EQ(StatOf(page).mode, 0600u);
  EXPECT_EQ(ReadBytes(page + "_bak"), "<P>old secret</P>\r\n");
}

// --- owner and group ------------------------------------------------------------

TEST_F(Neighbours, AGroupPageSavedByAnotherMemberKeepsItsGroup) {
  // Mallory's page, writable by the team; Alice, in the team, saves it. She
  // cannot give the new page Mallory as its owner, but she can keep its
  // group, so the team can still write it.
  SharedScene scene;
  const std::string dir = scene.Folder("team", kAlice, 0775);
  ASSERT_EQ(::chown(dir.c_str(), kAlice, kTeam), 0);
  const std::string page = dir + "/shared.htm";
  WriteBytes(page, "<B>old</B>\r\n");
  ASSERT_EQ(::chown(page.c_str(), kMallory, kTeam), 0);
  ASSERT_EQ(::chmod(page.c_str(), 0664), 0);
  std::string report;
  const Ending end = InChild(
      [&](int out) {
        if (!BecomeUser(kAlice, {kTeam})) return kCannotSetUp;
        try {
          SaveWithBackup({"<B>new</B>"}, page, {}, LineEnds::Cr);
        } catch (const IoError& e) {
          Report(out, e.what());
          return 1;
        }
        return 0;
      },
      report);
  if (end.exited && end.code == kCannotSetUp) GTEST_SKIP() << "cannot become another user";
  ASSERT_TRUE(end.exited && end.code == 0) << report;
  const Stat st = StatOf(page);
  EXPECT_EQ(st.uid, kAlice);
  EXPECT_EQ(st.gid, kTeam) << "the page took the saver's group";
  EXPECT_EQ(st.mode, 0664u);
  EXPECT_EQ(ReadBytes(page), "<B>new</B>\r\n");
  EXPECT_EQ(ReadBytes(page + "_bak"), "<B>old</B>\r\n");
  EXPECT_EQ(StatOf(page + "_bak").gid, kTeam);
}

// --- links under a page's name --------------------------------------------------

TEST_F(Neighbours, ALinkIsFollowedOnlyWhenItsOwnerIsTheUserOrTheFolders) {
  struct Row {
    const char* what;
    uid_t folderOwner;
    mode_t folderMode;
    uid_t linkOwner;
    bool followed;
  };
  const Row rows[] = {
      {"the user's own link", 0, 0777, 0, true},
      {"the folder owner's link", kMallory, 0777, kMallory, true},
      {"a neighbour's link in a shared folder", 0, 0777, kMallory, false},
      {"a neighbour's link in a sticky folder", 0, 01777, kMallory, false},
      {"a neighbour's link in a third user's folder", kAlice, 0777, kMallory, false},
  };
  for (const Row& r : rows) {
    for (const bool replacing : {false, true}) {
      SharedScene scene;
      const std::string home = scene.Folder("home", 0, 0700);
      const std::string profile = home + "/profile";
      WriteBytes(profile, "export PATH=/usr/bin\r\n");
      const std::string dir = scene.Folder("site", r.folderOwner, r.folderMode);
      const std::string link = dir + "/zz.htm";
      ASSERT_EQ(::symlink(profile.c_str(), link.c_str()), 0);
      ASSERT_EQ(::lchown(link.c_str(), r.linkOwner, r.linkOwner), 0);
      const std::string what = std::string(r.what) + (replacing ? ", -o" : ", save");
      try {
        if (replacing) {
          CommitDocument({"<P>cleaned</P>"}, {}, LineEnds::Cr, link, {});
        } else {
          SaveWithBackup({"<P>cleaned</P>"}, link, {}, LineEnds::Cr);
        }
        EXPECT_TRUE(r.followed) << what << ": the link was followed";
      } catch (const IoError& e) {
        EXPECT_FALSE(r.followed) << what << ": " << e.what();
        EXPECT_EQ(e.file(), link) << what;
        EXPECT_NE(e.reason().find("another user"), std::string::npos) << e.what();
      }
      EXPECT_TRUE(fs::is_symlink(link)) << what;
      if (r.followed) {
        EXPECT_EQ(ReadBytes(profile), "<P>cleaned</P>\r\n") << what;
      } else {
        EXPECT_EQ(ReadBytes(profile), "export PATH=/usr/bin\r\n") << what;
        EXPECT_EQ(fs::read_symlink(link).string(), profile) << what;
        EXPECT_EQ(NamesIn(dir), Names{"zz.htm"}) << what << ": a backup or temporary file was made";
        EXPECT_EQ(NamesIn(home), Names{"profile"}) << what;
      }
    }
  }
}

TEST_F(Neighbours, ANeighboursLinkFurtherOnTheWayIsRefusedNamingIt) {
  SharedScene scene;
  const std::string shared = scene.Folder("shared", 0, 01777);
  const std::string mine = scene.Folder("mine", 0, 0755);
  const std::string target = mine + "/target.htm";
  WriteBytes(target, "kept\r\n");
  const std::string planted = shared + "/planted.htm";
  ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
  ASSERT_EQ(::lchown(planted.c_str(), kMallory, kMallory), 0);
  const std::string page = mine + "/page.htm";  // the user's own link to the planted one
  ASSERT_EQ(::symlink(planted.c_str(), page.c_str()), 0);
  try {
    SaveWithBackup({"new"}, page, {}, LineEnds::Cr);
    ADD_FAILURE() << "the planted link was followed";
  } catch (const IoError& e) {
    EXPECT_EQ(e.file(), page);
    EXPECT_NE(e.reason().find(planted), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadBytes(target), "kept\r\n");
  EXPECT_FALSE(Exists(page + "_bak"));
}

TEST_F(Neighbours, CleanSaveOverAFolderSkipsTheLinkANeighbourPlanted) {
  // Alice runs `clean --save *.htm` in a folder she shares with Mallory,
  // who planted zz.htm -> Alice's profile.
  SharedScene scene;
  const std::string home = scene.Folder("alice", kAlice, 0755);
  const std::string profile = home + "/.profile";
  WriteBytes(profile, "<B>export PATH=/usr/bin</B>\r\n");
  ASSERT_EQ(::chown(profile.c_str(), kAlice, kAlice), 0);
  const std::string site = scene.Folder("site", 0, 01777);
  const std::string page = site + "/a.htm";
  WriteBytes(page, "<B>a</B>\r\n");
  ASSERT_EQ(::chown(page.c_str(), kAlice, kAlice), 0);
  const std::string link = site + "/zz.htm";
  ASSERT_EQ(::symlink(profile.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), kMallory, kMallory), 0);

  const CliRun run = RunCli(
      "/usr/bin/setpriv", site,
      {"--reuid=" + std::to_string(kAlice), "--regid=" + std::to_string(kAlice), "--clear-groups",
       kCli, "clean", "--delete", "<B>", "--delete", "</B>", "--save", "a.htm", "zz.htm"});
  if (run.code() == 127) GTEST_SKIP() << "no setpriv here to become another user";
  EXPECT_EQ(run.code(), 1) << run.err;
  EXPECT_NE(run.err.find("zz.htm: a symbolic link of another user"), std::string::npos)
      << Escape(run.err);
  EXPECT_EQ(ReadBytes(profile), "<B>export PATH=/usr/bin</B>\r\n");
  EXPECT_EQ(ReadBytes(page), "a\r\n");
  EXPECT_EQ(ReadBytes(page + "_bak"), "<B>a</B>\r\n");
  EXPECT_FALSE(Exists(link + "_bak"));
  EXPECT_EQ(fs::read_symlink(link).string(), profile);
  EXPECT_EQ(NamesIn(site), (Names{"a.htm", "a.htm_bak", "zz.htm"}));
}

// --- links on the way to a file written -------------------------------------------

// Mallory plants a link to Alice's folder where a folder of the run's
// target would be, in a folder they share: no writer follows it, each
// names the link, and Alice's folder is left as it was.
TEST_F(Neighbours, ANeighboursFolderLinkOnTheWayIsRefusedByEveryWriter) {
  struct Row {
    const char* what;
    Args args;         // run in the shared folder
    std::string link;  // relative to the shared folder
  };
  const Row rows[] = {
      {"-o", {"-o", "planted/out.htm", "page.htm"}, "planted"},
      {"--output-dir", {"--output-dir", "planted", "page.htm"}, "planted"},
      {"a folder of the output tree", {"--output-dir", "tree", "site/page.htm"}, "tree/site"},
      {"--save", {"--save", "planted/page.htm"}, "planted"},
  };
  for (const Row& r : rows) {
    SharedScene scene;
    const std::string shared = scene.Folder("shared", 0, 01777);
    const std::string home = scene.Folder("alice", 0, 0755);
    WriteBytes(home + "/page.htm", "<B>Alice's own</B>\r\n");
    WriteBytes(shared + "/page.htm", "<B>page</B>\r\n");
    fs::create_directories(shared + "/site");
    WriteBytes(shared + "/site/page.htm", "<B>page</B>\r\n");
    fs::create_directories(shared + "/tree");
    ::chmod((shared + "/tree").c_str(), 0777);
    const std::string link = shared + "/" + r.link;
    ASSERT_EQ(::symlink(home.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), kMallory, kMallory), 0);
    Args args{"clean", "--delete", "<B>", "--delete", "</B>"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const CliRun run = RunCli(kCli, shared, args);
    EXPECT_EQ(run.code(), 1) << r.what << ": " << Escape(run.err);
    EXPECT_NE(run.err.find("the symbolic link " + r.link + " of another user"), std::string::npos)
        << r.what << ": " << Escape(run.err);
    EXPECT_EQ(NamesIn(home), Names{"page.htm"}) << r.what;
    EXPECT_EQ(ReadBytes(home + "/page.htm"), "<B>Alice's own</B>\r\n") << r.what;
  }
  // The folder run, given a page through such a link.
  SharedScene scene;
  const std::string shared = scene.Folder("shared", 0, 01777);
  const std::string home = scene.Folder("alice", 0, 0755);
  WriteBytes(home + "/page.htm", "<B>Alice's own</B>\r\n");
  const std::string link = shared + "/planted";
  ASSERT_EQ(::symlink(home.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), kMallory, kMallory), 0);
  const PageResult result =
      CleanPage(link + "/page.htm", ParseRecipe("--delete <B>\n", "r"), LineEnds::Cr);
  EXPECT_EQ(result.outcome, PageOutcome::Failed);
  EXPECT_NE(result.reason.find("the symbolic link " + link + " of another user"), std::string::npos)
      << result.reason;
  EXPECT_EQ(ReadBytes(home + "/page.htm"), "<B>Alice's own</B>\r\n");
  EXPECT_EQ(NamesIn(home), Names{"page.htm"});
}

// Mallory plants page.htm_bak -> a file of hers before Alice's first save:
// the save is made, the link is not taken for a backup, and Alice is told.
TEST_F(Neighbours, ABackupNamePlantedAsALinkIsReportedNotFollowed) {
  SharedScene scene;
  const std::string shared = scene.Folder("shared", 0, 01777);
  const std::string page = shared + "/page.htm";
  WriteBytes(page, "<B>a</B>\r\n");
  ASSERT_EQ(::chown(page.c_str(), kAlice, kAlice), 0);
  const std::string bait = shared + "/bait";
  WriteBytes(bait, "Mallory's");
  ASSERT_EQ(::chown(bait.c_str(), kMallory, kMallory), 0);
  ASSERT_EQ(::symlink(bait.c_str(), (page + "_bak").c_str()), 0);
  ASSERT_EQ(::lchown((page + "_bak").c_str(), kMallory, kMallory), 0);
  const CliRun run = RunCli(
      "/usr/bin/setpriv", shared,
      {"--reuid=" + std::to_string(kAlice), "--regid=" + std::to_string(kAlice), "--clear-groups",
       kCli, "clean", "--delete", "<B>", "--delete", "</B>", "--save", "page.htm"});
  if (run.code() == 127) GTEST_SKIP() << "no setpriv here to become another user";
  EXPECT_EQ(run.code(), 0) << run.err;  // saved, as with any other name taken
  EXPECT_EQ(run.err,
            "tarmelin-cli: page.htm: saved without a backup: page.htm_bak is a symbolic link, "
            "not followed\n");
  EXPECT_EQ(ReadBytes(page), "a\r\n");
  EXPECT_EQ(ReadBytes(bait), "Mallory's");
  EXPECT_EQ(fs::read_symlink(page + "_bak").string(), bait);
  EXPECT_EQ(NamesIn(shared), (Names{"bait", "page.htm", "page.htm_bak"}));
}

// --- previews beside a neighbour ---------------------------------------------------

TEST_F(Neighbours, PreviewsInAFolderTheNeighbourWritesNeverTouchTheLinkedFile) {
  // Alice works in a shared folder whose temp folder is Mallory's: her
  // previews go to her private folder; Mallory's planted link stays unused.
  SharedScene scene;
  const std::string work = scene.Folder("work", 0, 01777);
  const std::string temp = scene.Folder("work/temp", kMallory, 0777);
  const std::string home = scene.Folder("alice", kAlice, 0700);
  const std::string precious = home + "/precious.htm";
  WriteBytes(precious, "mine\r\n");
  ASSERT_EQ(::chown(precious.c_str(), kAlice, kAlice), 0);
  ASSERT_EQ(::symlink(precious.c_str(), (temp + "/~page.htm").c_str()), 0);
  ASSERT_EQ(::lchown((temp + "/~page.htm").c_str(), kMallory, kMallory), 0);
  const std::string runtime = scene.Folder("run-alice", kAlice, 0700);
  const std::string closed = scene.Folder("closed", 0, 0755);
  std::string report;
  const Ending end = InChild(
      [&](int out) {
        if (!BecomeUser(kAlice)) return kCannotSetUp;
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        try {
          const std::string copy = WritePreview({"<I>preview</I>"}, work, "page.htm");
          if (copy != runtime + "/tarmelin-preview/~page.htm") Report(out, "copy at " + copy);
          if (ReadBytes(copy) != "<I>preview</I>\r\n") Report(out, "copy holds the wrong bytes");
          // Started in a folder she cannot write, which has no temp folder.
          const std::string other = WritePreview({"x"}, closed, "page.htm");
          if (other != copy) Report(out, "from a closed folder, copy at " + other);
        } catch (const IoError& e) {
          Report(out, e.what());
        }
        return 0;
      },
      report);
  if (end.exited && end.code == kCannotSetUp) GTEST_SKIP() << "cannot become another user";
  EXPECT_TRUE(end.exited && end.code == 0);
  EXPECT_EQ(report, "");
  EXPECT_EQ(ReadBytes(precious), "mine\r\n");
  EXPECT_TRUE(fs::is_symlink(temp + "/~page.htm"));
  EXPECT_TRUE(fs::is_empty(closed));
}

// --- running out of memory ------------------------------------------------------------

TEST(OutOfMemory, EveryCommandEndsWithExitOneAndAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address space limit";
#else
  TempDir dir;
  const std::string page = dir / "big.htm";
  {
    // One tag of 64 MB: whether a command holds the page or streams it, and
    // however many workers it starts, it must hold that tag and its entry in
    // the list of tags, which do not fit under the limit together. (A long
    // line of small tags would fit when streamed, and then only the number
    // of workers' buffers and stacks would decide.)
    std::string bytes = "<B ";
    bytes.append(64 << 20, 'x');
    bytes += ">\r\n";
    WriteBytes(page, bytes);
  }
  const std::string before = ReadBytes(page);
  auto limited = [] {
    const rlimit limit{100u << 20, 100u << 20};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
  };
  for (const Args& args : {Args{"tags", "big.htm"}, Args{"clean", "--delete", "<B>", "big.htm"},
                           Args{"clean", "--delete", "<B>", "--save", "big.htm"},
                           Args{"clean", "--delete", "<B>", "--diff", "big.htm"},
                           Args{"clean", "--delete", "<B>", "-o", "out.htm", "big.htm"}}) {
    const CliRun run = RunCli(kCli, dir.path(), args, limited);
    const std::string what = args[0] + " " + args[args.size() - 2];
    EXPECT_TRUE(run.end.exited) << what << ": ended by signal " << run.end.code;
    if (args[0] == "tags" && run.code() == 0) {
      // tags reads the page through small buffers and keeps no line: it may
      // fit under the limit, and then it must have listed the page whole.
      EXPECT_EQ(run.out, "</B>\n<B>\n") << Escape(run.err);
    } else {
      EXPECT_EQ(run.code(), 1) << what << ": " << Escape(run.err);
      EXPECT_NE(run.err.find("out of memory"), std::string::npos) << Escape(run.err);
    }
    EXPECT_TRUE(ReadBytes(page) == before);
    EXPECT_EQ(dir.Names(), Names{"big.htm"}) << "a backup or temporary file was left";
  }
#endif
}

}  // namespace
}  // namespace tarmelin::reliability
