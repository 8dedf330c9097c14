#include "core/files/tempfiles.h"

#include <pthread.h>
#include <unistd.h>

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
  char path[PATH_MAX] = {};
};

constexpr int kSlots = 1024;
// Constant-initialised: the slots lie in zeroed memory that no page of the
// program touches before a temporary file is written.
constinit std::array<Slot, kSlots> slots{};
std::atomic<bool> dying{false};
std::atomic<bool> installed{false};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveSlot(Slot& slot) noexcept {
  if (!slot.live.load()) return;
  const unsigned before = slot.sequence.load();
  if (before % 2 != 0) return;
  char copy[PATH_MAX];
  std::memcpy(copy, slot.path, sizeof copy);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (slot.sequence.load() != before || !slot.live.load()) return;
  copy[PATH_MAX - 1] = '\0';
  ::unlink(copy);
}

void OnSignal(int signal) {
  const int savedErrno = errno;
  dying.store(true);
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

TemporaryFileMark::TemporaryFileMark(const std::string& path) noexcept {
  if (path.size() >= PATH_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!slots[i].taken.compare_exchange_strong(expected, true)) continue;
    Slot& slot = slots[i];
    slot.sequence.fetch_add(1);
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.sequence.fetch_add(1);
    slot.live.store(true);
    slot_ = i;
    // A handler already running on another thread may have passed this
    // slot: then the file is removed here, the process is ending anyway.
    if (dying.load()) ::unlink(path.c_str());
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

}  // namespace tarmelin
