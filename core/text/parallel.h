// Splitting work on the lines of a document across the cores.
//
// Internal to the core. Lines are independent for every rewriting rule, so
// blocks of consecutive lines can be handled at the same time; results that
// depend on order (inventories) are joined in block order by the caller.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tarmelin::detail {

/// The number of cores, asked of the system once: glibc reads it from /sys
/// on every call, which costs more than cleaning a small page.
inline unsigned Cores() {
  static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return cores;
}

/// Threads beyond the callers' own that work started from several threads
/// at once may hold, taken from one count for the whole program: pages
/// cleaned side by side each take what is left rather than a full set.
class WorkerLease {
 public:
  /// Takes up to `wanted` threads of what is free (maybe none).
  explicit WorkerLease(unsigned wanted) noexcept {
    unsigned free = InUse().load();
    do {
      const unsigned room = Cores() - 1 > free ? Cores() - 1 - free : 0;
      count_ = std::min(wanted, room);
    } while (count_ > 0 && !InUse().compare_exchange_weak(free, free + count_));
  }
  WorkerLease(const WorkerLease&) = delete;
  WorkerLease& operator=(const WorkerLease&) = delete;
  ~WorkerLease() {
    if (count_ > 0) InUse().fetch_sub(count_);
  }
  unsigned count() const noexcept { return count_; }

 private:
  static std::atomic<unsigned>& InUse() noexcept {
    static std::atomic<unsigned> inUse{0};
    return inUse;
  }
  unsigned count_ = 0;
};

/// How many workers to use for `items` of work, at least `perWorker` each.
inline unsigned WorkersForItems(std::size_t items, std::size_t perWorker) {
  const std::size_t bySize = std::max<std::size_t>(1, items / std::max<std::size_t>(1, perWorker));
  if (bySize == 1) return 1;
  return static_cast<unsigned>(std::min<std::size_t>({Cores(), bySize, 16}));
}

/// Calls job(i) for every i in [0, count): job 0 on the calling thread, each
/// other on a thread of its own, or on the calling thread when the system
/// has no room for another thread, so a page is still done (one after the
/// other) when memory runs short. `job` must not throw.
template <typename Job>
void RunJobs(unsigned count, const Job& job) {
  std::vector<std::thread> threads;
  try {
    threads.reserve(count);
  } catch (const std::bad_alloc&) {
    // emplace_back below tries again, one at a time
  }
  // The threads start their jobs once all of them are there: a job that
  // faults in fresh memory holds up the making of the next thread's stack,
  // and the last threads of a big page started only when the first were
  // nearly done.
  std::atomic<bool> started{false};
  const auto waitThenRun = [&started, &job](unsigned i) {
    started.wait(false);
    job(i);
  };
  for (unsigned i = 1; i < count; ++i) {
    try {
      threads.emplace_back(waitThenRun, i);
    } catch (const std::system_error&) {
      job(i);
    } catch (const std::bad_alloc&) {
      job(i);
    }
  }
  started.store(true);
  started.notify_all();
  if (count > 0) job(0);
  for (std::thread& t : threads) t.join();
}

/// Calls fn(worker, begin, end) for `workers` consecutive blocks of [0, n),
/// each on its own thread (the first on the calling one); rethrows the first
/// exception of a block once all have finished.
template <typename Fn>
void ForEachBlock(std::size_t n, unsigned workers, Fn&& fn) {
  if (workers <= 1 || n < 2) {
    fn(0u, std::size_t{0}, n);
    return;
  }
  std::vector<std::exception_ptr> errors(workers);
  auto run = [&](unsigned w) {
    try {
      fn(w, n / workers * w, w + 1 == workers ? n : n / workers * (w + 1));
    } catch (...) {
      errors[w] = std::current_exception();
    }
  };
  RunJobs(workers, run);
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace tarmelin::detail
