// The monotonic tick count (drivable by tests) and wall-clock time.
#include "platform/os/os.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <iterator>
#include <mutex>
#include <set>

namespace os {

namespace {
// Selects the source of TickCount: the system's monotonic clock while false, g_testTicks while
// true.
std::atomic<bool> g_ticksDriven{false};
std::atomic<uint64_t> g_testTicks{0};

// Sleepers on the driven count wait here; every change of the driven count wakes them.
std::mutex g_sleepMutex;
std::condition_variable g_sleepChanged;
std::multiset<uint64_t> g_sleeperDue;   // the due ticks of the sleepers; guarded by g_sleepMutex

// The empty lock is needed: a sleeper tests its condition under g_sleepMutex, so passing through
// the mutex after the change means the sleeper has either seen the new value or is already
// waiting. Without it the notification could fall between the test and the wait and be lost.
void WakeSleepers() {
  { std::lock_guard<std::mutex> hold(g_sleepMutex); }
  g_sleepChanged.notify_all();
}
}  // namespace

uint64_t TickCount() {
  if (g_ticksDriven.load(std::memory_order_acquire)) return g_testTicks.load(std::memory_order_acquire);
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// The value is stored before the flag, so a reader that sees the flag set also sees this value or
// a later one.
void SetTestTicks(uint64_t ms) {
  g_testTicks.store(ms, std::memory_order_release);
  g_ticksDriven.store(true, std::memory_order_release);
  WakeSleepers();
}

void AdvanceTestTicks(uint64_t ms) {
  // The first advance starts from the real count, so ticks taken earlier stay comparable.
  if (!g_ticksDriven.load(std::memory_order_acquire)) SetTestTicks(TickCount());
  g_testTicks.fetch_add(ms, std::memory_order_acq_rel);
  WakeSleepers();
}

// Sleepers on the driven count return at once, even before their due tick.
void ReleaseTestTicks() {
  g_ticksDriven.store(false, std::memory_order_release);
  WakeSleepers();
}

int64_t UnixTimeSeconds() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

int64_t UnixTimeMillis() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(uint32_t ms) {
  // 1500 ms becomes 1 s and 500000000 ns. On a signal nanosleep writes the remaining time back
  // into req, so the loop sleeps only the rest.
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

void SleepTicks(uint32_t ms) {
  std::unique_lock<std::mutex> hold(g_sleepMutex);
  if (!g_ticksDriven.load(std::memory_order_acquire)) {
    // The mutex is let go before the real sleep, or it would block other sleepers and WakeSleepers
    // for the whole time.
    hold.unlock();
    SleepMs(ms);
    return;
  }
  const uint64_t due = g_testTicks.load(std::memory_order_acquire) + ms;
  const auto entry = g_sleeperDue.insert(due);
  g_sleepChanged.wait(hold, [due] {
    return !g_ticksDriven.load(std::memory_order_acquire) || g_testTicks.load(std::memory_order_acquire) >= due;
  });
  // Erasing by iterator removes just this sleeper's entry; others may share the same due tick.
  g_sleeperDue.erase(entry);
}

size_t TestTickSleepers() {
  std::lock_guard<std::mutex> hold(g_sleepMutex);
  if (!g_ticksDriven.load(std::memory_order_acquire)) return 0;
  const uint64_t now = g_testTicks.load(std::memory_order_acquire);
  // Sleepers already due are about to wake and do not count: at tick 100, due ticks 100, 150 and
  // 150 give 2.
  return size_t(std::distance(g_sleeperDue.upper_bound(now), g_sleeperDue.end()));
}

}  // namespace os
