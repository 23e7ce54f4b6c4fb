/*
 * Starts detached threads, reporting a failed start as false instead of an exception, and waits on
 * condition variables in short slices.
 */
#include "app/common/threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/os/os.h"

namespace {
std::atomic<bool> g_threadStartsFail{false};
}  // namespace

bool StartDetachedThread(std::function<void()> body) {
  if (g_threadStartsFail.load()) return false;
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool WaitSliceUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, uint64_t untilTick) {
  const uint64_t now = os::TickCount();
  if (now >= untilTick) return false;
  // The test above keeps this subtraction from wrapping. With 30 ms left the wait is 30 ms, with
  // 200 ms left it is 50.
  changed.wait_for(lock, std::chrono::milliseconds(std::min<uint64_t>(untilTick - now, 50)));
  return true;
}

void FailThreadStartsForTest(bool fail) { g_threadStartsFail.store(fail); }
