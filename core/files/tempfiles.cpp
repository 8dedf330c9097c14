#include "core/files/tempfiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <ctime>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace tarmelin {

namespace {

// One slot per temporary file being written (every worker of a run writes
// one at a time). The path is published seqlock-style: the handler copies it
// and uses the copy only if the sequence did not move meanwhile, so it never
// acts on a half-written name.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<bool> live{false};
  std::atomic<unsigned> sequence{0};
  std::atomic<int> folder{-1};
  char name[NAME_MAX + 1] = {};
};

constexpr int kSlots = 1024;
// Constant-initialised: the slots lie in zeroed memory that no page of the
// program touches before a temporary file is written.
constinit std::array<Slot, kSlots> slots{};
std::atomic<bool> dying{false};
std::atomic<bool> installed{false};
// Threads between making a temporary file and marking it. The handler waits
// for them: a signal delivered to another thread than the one making a file
// would otherwise pass its slot before the file is marked.
std::atomic<int> creating{0};
std::atomic<testing::CreationHookFn> creationHook{nullptr};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveSlot(Slot& slot) noexcept {
  if (!slot.live.load()) return;
  const unsigned before = slot.sequence.load();
  if (before % 2 != 0) return;
  char copy[NAME_MAX + 1];
  std::memcpy(copy, slot.name, sizeof copy);
  const int folder = slot.folder.load();
  std::atomic_thread_fence(std::memory_order_acquire);
  if (slot.sequence.load() != before || !slot.live.load()) return;
  copy[NAME_MAX] = '\0';
  ::unlinkat(folder, copy, 0);
}

void OnSignal(int signal) {
  const int savedErrno = errno;
  dying.store(true);
  // The threads making a file hold the signals back, so none of them is this
  // one; each goes on to mark its file. Ten seconds at most: a file system
  // that hangs must not keep the process from ending.
  for (int waited = 0; creating.load() > 0 && waited < 10000; ++waited) {
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  for (Slot& slot : slots) RemoveSlot(slot);
  // The handler was installed to run once: with the default action back,
  // the signal raised again ends the process as it would have.
  errno = savedErrno;
  ::raise(signal);
}

}  // namespace

void RemoveTemporaryFilesOnSignals() noexcept {
  if (installed.exchange(true)) return;
  for (const int signal : kSignals) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : kSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
}

SignalsHeld::SignalsHeld() noexcept {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : kSignals) sigaddset(&held, signal);
  ::pthread_sigmask(SIG_BLOCK, &held, &old_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

TemporaryFileMark::TemporaryFileMark(int folder, const std::string& name) noexcept {
  if (name.size() > NAME_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!slots[i].taken.compare_exchange_strong(expected, true)) continue;
    Slot& slot = slots[i];
    slot.sequence.fetch_add(1);
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.folder.store(folder);
    slot.sequence.fetch_add(1);
    slot.live.store(true);
    slot_ = i;
    return;
  }
}

TemporaryFileMark& TemporaryFileMark::operator=(TemporaryFileMark&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

TemporaryFileMark::~TemporaryFileMark() { Release(); }

void TemporaryFileMark::Release() noexcept {
  if (slot_ < 0) return;
  Slot& slot = slots[static_cast<std::size_t>(slot_)];
  slot.live.store(false);
  slot.taken.store(false);
  slot_ = -1;
}

int CreateMarkedFile(int folder, const std::string& name, TemporaryFileMark& mark) noexcept {
  const SignalsHeld held;  // a handler never runs on this thread meanwhile
  creating.fetch_add(1);
  if (dying.load()) {
    // A handler has started and may have passed the slots already: make
    // nothing, the process is ending.
    creating.fetch_sub(1);
    errno = EINTR;
    return -1;
  }
  const int fd =
      ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    if (testing::CreationHookFn hook = creationHook.load()) hook();
    mark = TemporaryFileMark(folder, name);
  }
  const int err = errno;
  creating.fetch_sub(1);
  errno = err;
  return fd;
}

namespace testing {
void SetCreationHook(CreationHookFn fn) noexcept { creationHook.store(fn); }
bool SignalBeingHandled() noexcept { return dying.load(); }
}  // namespace testing

}  // namespace tarmelin
