// Temporary files that must not outlive an interrupted run.
//
// Saving and writing an output tree first write each page to a temporary
// file beside its target. A SIGINT or SIGTERM ends the process without any
// destructor running, so the names of the files being written are kept where
// a signal handler can reach them: once RemoveTemporaryFilesOnSignals() has
// run, SIGINT, SIGTERM and SIGHUP remove every marked file and then end the
// process the way the signal would have. The target itself is only ever
// replaced by a rename, so it stays whole: old or new.
#pragma once

#include <csignal>
#include <string>

namespace tarmelin {

/// Makes SIGINT, SIGTERM and SIGHUP remove the marked temporary files before
/// they end the process (a signal that is ignored stays ignored). Safe to
/// call more than once.
void RemoveTemporaryFilesOnSignals() noexcept;

/// Holds SIGINT, SIGTERM and SIGHUP back on this thread while alive.
class SignalsHeld {
 public:
  SignalsHeld() noexcept;
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

/// A temporary file marked for removal by a signal while the mark lives: the
/// file `name` in the open folder `folder`, which must stay open as long.
/// Mark a file only once it has been created by us: the handler removes
/// whatever stands under the name. CreateMarkedFile makes and marks one.
class TemporaryFileMark {
 public:
  TemporaryFileMark() noexcept = default;
  TemporaryFileMark(int folder, const std::string& name) noexcept;
  TemporaryFileMark(TemporaryFileMark&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  TemporaryFileMark& operator=(TemporaryFileMark&& other) noexcept;
  ~TemporaryFileMark();

 private:
  void Release() noexcept;
  int slot_ = -1;
};

/// Creates the new file `name` (mode 0600, not there before, no link
/// followed) in the open folder `folder` for writing, and marks it in
/// `mark`; gives its descriptor, or -1 with errno set. A signal arriving on
/// any thread meanwhile waits until the file is marked, so it never leaves
/// the file behind.
int CreateMarkedFile(int folder, const std::string& name, TemporaryFileMark& mark) noexcept;

namespace testing {
/// Called by CreateMarkedFile between making the file and marking it (only
/// tests set it).
using CreationHookFn = void (*)();
void SetCreationHook(CreationHookFn fn) noexcept;
/// True once a signal handler that removes the marked files has started.
bool SignalBeingHandled() noexcept;
}  // namespace testing

}  // namespace tarmelin
