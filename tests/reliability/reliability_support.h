// What the reliability tests share beside the common file helpers: raw file
// bytes that tell a missing file from an empty one, a readable spelling of
// long byte strings, a child process that may get mount points of its own,
// and the real tarmelin-cli run with a deadline.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/files.h"

namespace tarmelin::reliability {

namespace fs = std::filesystem;

using tarmelin::testing::TempDir;
using tarmelin::testing::WriteBytes;

/// The file's bytes; "<missing>" when it cannot be opened (so that a missing
/// page never passes for an empty one).
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// True when anything of that name is there, a dangling link too.
inline bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

using tarmelin::testing::Escape;

/// How a child process ended.
struct Ending {
  bool exited = false;  ///< ended by exit(); otherwise by a signal (or hung)
  int code = -1;        ///< exit code, or the signal
  bool hung = false;    ///< still running at the deadline, then killed
};

/// Waits for the child until the deadline, then kills it.
inline Ending WaitFor(pid_t pid, std::chrono::milliseconds deadline) {
  Ending end;
  const auto until = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) return end;
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      end.hung = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  end.exited = WIFEXITED(status);
  end.code = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return end;
}

/// Exit code of a child that could not set up what it needs (a mount point
/// of its own): the test is then skipped.
inline constexpr int kCannotSetUp = 77;

/// Runs `body` in a child process and gives its ending; what the child
/// writes to `report` (a pipe) comes back in `reportText`.
inline Ending InChild(const std::function<int(int report)>& body, std::string& reportText,
                      std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(fds[0]);
    const int code = body(fds[1]);
    ::_exit(code);
  }
  ::close(fds[1]);
  // Read the report while waiting, so that a child never blocks on a full pipe.
  std::string text;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
      if (n > 0) text.append(buf, static_cast<std::size_t>(n));
  });
  const Ending end = WaitFor(pid, deadline);
  reader.join();
  ::close(fds[0]);
  reportText = text;
  return end;
}

/// Writes a line to the child's report.
inline void Report(int fd, const std::string& line) {
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) < 0) {
    // Nothing else to tell it with.
  }
}

/// In a child: gives this process mount points of its own, so that what it
/// mounts goes away with it. False when the system does not allow it.
inline bool OwnMountPoints() {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

/// In a child with its own mount points: a memory file system of `bytes`
/// over the folder.
inline bool MountSmallDisk(const std::string& dir, std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  return ::mount("tarmelin-small", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

/// In a child with its own mount points: the folder, read-only, over itself.
inline bool MakeReadOnly(const std::string& dir) {
  if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  return ::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

/// What a run of the command-line program gave.
struct CliRun {
  Ending end;
  std::string out;
  std::string err;
  int code() const { return end.exited ? end.code : 128 + end.code; }
};

/// Runs tarmelin-cli with `args` in the folder `cwd`, with no input, its
/// output caught in files; `setUp` runs in the child before the program
/// starts (give false to skip the test: the run then ends with
/// kCannotSetUp). A run still going at the deadline is killed and marked
/// as hung.
inline CliRun RunCli(const std::string& program, const std::string& cwd,
                     const std::vector<std::string>& args, const std::function<bool()>& setUp = {},
                     std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
  TempDir capture;
  const std::string outPath = capture / "stdout";
  const std::string errPath = capture / "stderr";
  std::vector<std::string> argvText = {program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    if (setUp && !setUp()) ::_exit(kCannotSetUp);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  CliRun run;
  run.end = WaitFor(pid, deadline);
  run.out = ReadBytes(outPath);
  run.err = ReadBytes(errPath);
  return run;
}

}  // namespace tarmelin::reliability
