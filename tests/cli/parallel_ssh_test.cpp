// The README's GNU parallel run over ssh, for real: an sshd of our own on
// 127.0.0.1 with throwaway keys stands for the hosts, the command is taken
// from the README as it stands there, and the pages that come back must be
// the cleaned pages byte for byte.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

extern char** environ;

namespace tarmelin::cli {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

const std::string kSite = TARMELIN_TEST_DATA "/cli/site";
const std::string kSiteCleaned = TARMELIN_TEST_DATA "/cli/site-cleaned";
const std::string kSiteRecipe = TARMELIN_TEST_DATA "/cli/site.recipe";

// Starts `argv` with `env` (none: ours), its output to `log`; gives its pid.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log,
            const std::vector<std::string>& env = {}, const std::string& dir = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopy = env;
  std::vector<char*> envp;
  for (std::string& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, copy[0].c_str(), &actions, nullptr, argv.data(),
                  env.empty() ? environ : envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunToEnd(const std::vector<std::string>& args, const std::string& log) {
  const pid_t pid = Spawn(args, log);
  return pid < 0 ? -1 : Wait(pid);
}

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::string UserName() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw != nullptr ? pw->pw_name : "root";
}

bool Executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// An sshd in the foreground, ended (and waited for) with the object.
class Sshd {
 public:
  // Tries a few random high ports; false with the reason in `why` when no
  // sshd would start.
  // `host` names its files in `dir` and its home, dir/host.
  bool Start(const TempDir& dir, const std::string& host, const std::string& binDir,
             std::string& why) {
    const std::string config = dir / (host + ".sshd_config");
    std::mt19937 rng(
        static_cast<unsigned>(::getpid()) ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 8; ++attempt) {
      port_ = 20000 + static_cast<int>(rng() % 40000);
      if (Accepts(port_)) continue;  // taken
      WriteBytes(config,
                 "ListenAddress 127.0.0.1\n"
                 "Port " +
                     std::to_string(port_) + "\n" + "HostKey " + dir / "host_key" + "\n" +
                     "AuthorizedKeysFile " + dir / "authorized_keys" + "\n" + "PidFile " +
                     dir / (host + ".sshd.pid") +
                     "\n"
                     "PubkeyAuthentication yes\n"
                     "PasswordAuthentication no\n"
                     "KbdInteractiveAuthentication no\n"
                     "PermitRootLogin prohibit-password\n"
                     "StrictModes no\n"
                     "UsePAM no\n"
                     "X11Forwarding no\n"
                     // the hosts' home and the program found there
                     "SetEnv HOME=" +
                     dir / host + " PATH=" + binDir + ":/usr/bin:/bin\n" +
                     // sshd starts a login in the account's home, which every
                     // host and every run of this test would share: each
                     // command runs in the host's own folder instead
                     "ForceCommand cd '" + dir / host + "' && eval \"$SSH_ORIGINAL_COMMAND\"\n");
      const std::string log = dir / (host + ".sshd.log");
      pid_ = Spawn({"/usr/sbin/sshd", "-D", "-e", "-f", config}, log);
      if (pid_ < 0) {
        why = "sshd could not be run";
        return false;
      }
      // a loaded machine may take long to start it: the bound only stops a hang
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (std::chrono::steady_clock::now() < until) {
        if (Accepts(port_)) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      Stop();
      why = "sshd did not start: " + ReadBytes(log);
    }
    return false;
  }

  int port() const { return port_; }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    Wait(pid_);
    pid_ = -1;
  }

  ~Sshd() { Stop(); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The command of the README's "Many machines" section.
std::string ReadmeCommand() {
  const std::string readme = ReadBytes(TARMELIN_README);
  const std::size_t section = readme.find("### Many machines");
  if (section == std::string::npos) return {};
  const std::size_t start = readme.find("```sh\n", section);
  if (start == std::string::npos) return {};
  const std::size_t end = readme.find("```", start + 6);
  return readme.substr(start + 6, end - start - 6);
}

TEST(ParallelOverSsh, TheReadmeRunCleansASiteOnTwoHosts) {
  const std::string command = ReadmeCommand();
  ASSERT_NE(command.find("parallel --sshlogin 8/web1,8/web2"), std::string::npos) << command;
  ASSERT_NE(command.find("--transferfile {} --return clean/{}"), std::string::npos) << command;
  if (!Executable("/usr/sbin/sshd")) GTEST_SKIP() << "sshd cannot start: /usr/sbin/sshd is missing";
  // The rest is set up with the project (scripts/install-deps.sh): missing, it
  // is a fault of the set-up, not a reason to skip.
  for (const char* tool :
       {"/usr/bin/parallel", "/usr/bin/ssh", "/usr/bin/ssh-keygen", "/usr/bin/rsync"})
    ASSERT_TRUE(Executable(tool)) << tool << " is missing; scripts/install-deps.sh installs it";
  TempDir dir;
  const std::string log = dir / "setup.log";
  for (const char* key : {"host_key", "user_key"}) {
    ASSERT_EQ(
        RunToEnd({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir / key}, log), 0)
        << ReadBytes(log);
  }
  fs::copy_file(dir / "user_key.pub", dir / "authorized_keys");
  // Each host has a home of its own: hosts that shared one would remove
  // each other's files as they clean up after their pages.
  const std::vector<std::string> hosts = {"tarmelin-a", "tarmelin-b"};
  for (const char* home : {"tarmelin-a", "tarmelin-b", "local"}) {
    fs::create_directories(dir / (std::string(home) + "/.parallel"));
    WriteBytes(dir / (std::string(home) + "/.parallel/will-cite"), "");
  }
  // sshd keeps its unprivileged child in this folder; a system without a
  // running sshd has none
  if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);

  const std::string cli = TARMELIN_CLI;
  // One sshd a host, each on a port of its own: the run spreads over two
  // hosts.
  Sshd sshds[2];
  std::string why;
  std::string sshConfig;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (!sshds[i].Start(dir, hosts[i], cli.substr(0, cli.rfind('/')), why)) GTEST_SKIP() << why;
    sshConfig += "Host " + hosts[i] + "\n" + "  HostName 127.0.0.1\n" + "  Port " +
                 std::to_string(sshds[i].port()) + "\n" + "  User " + UserName() + "\n" +
                 "  IdentityFile " + dir / "user_key" + "\n" + "  IdentitiesOnly yes\n" +
                 "  UserKnownHostsFile " + dir / "known_hosts" + "\n" +
                 "  StrictHostKeyChecking no\n" + "  BatchMode yes\n" + "  LogLevel ERROR\n";
  }
  WriteBytes(dir / "ssh_config", sshConfig);

  // The site, with a page in a subfolder, and the recipe beside it.
  const std::string work = dir / "work";
  fs::create_directories(work + "/site/sub");
  const std::vector<std::string> pages = {"index.htm", "news.htm", "plain.htm"};
  for (const std::string& page : pages) {
    fs::copy_file(kSite + "/" + page, work + "/site/" + page);
    fs::copy_file(kSite + "/" + page, work + "/site/sub/" + page);
  }
  fs::copy_file(kSiteRecipe, work + "/site.recipe");

  std::string script = command;
  script.replace(script.find("8/web1,8/web2"), 13, "2/tarmelin-a,2/tarmelin-b");
  const std::string runLog = dir / "parallel.log";
  const pid_t pid = Spawn(
      {"/bin/sh", "-c", script}, runLog,
      {"HOME=" + dir / "local", "PATH=/usr/bin:/bin", "PARALLEL_SSH=ssh -F " + dir / "ssh_config"},
      work);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Wait(pid), 0) << ReadBytes(runLog) << ReadBytes(dir / "tarmelin-a.sshd.log")
                          << ReadBytes(dir / "tarmelin-b.sshd.log");
  for (Sshd& sshd : sshds) sshd.Stop();

  for (const std::string& page : pages) {
    const std::string cleaned = ReadBytes(kSiteCleaned + "/" + page);
    EXPECT_TRUE(ReadBytes(work + "/clean/site/" + page) == cleaned) << page;
    EXPECT_TRUE(ReadBytes(work + "/clean/site/sub/" + page) == cleaned) << "sub/" << page;
    EXPECT_TRUE(ReadBytes(work + "/site/" + page) == ReadBytes(kSite + "/" + page)) << page;
  }
  // --cleanup left nothing of the run on the hosts
  for (const std::string& host : hosts) {
    EXPECT_FALSE(fs::exists(dir / (host + "/site"))) << host;
    EXPECT_FALSE(fs::exists(dir / (host + "/clean/site/index.htm"))) << host;
  }
}

}  // namespace
}  // namespace tarmelin::cli
