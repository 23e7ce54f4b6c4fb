// The monotonic tick count (drivable by tests) and wall-clock time.
#include "platform/os/os.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace os {

namespace {
std::atomic<bool> g_ticksDriven{false};
std::atomic<uint64_t> g_testTicks{0};
}  // namespace

uint64_t TickCount() {
  if (g_ticksDriven.load(std::memory_order_acquire)) return g_testTicks.load(std::memory_order_acquire);
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void SetTestTicks(uint64_t ms) {
  g_testTicks.store(ms, std::memory_order_release);
  g_ticksDriven.store(true, std::memory_order_release);
}

void AdvanceTestTicks(uint64_t ms) {
  if (!g_ticksDriven.load(std::memory_order_acquire)) SetTestTicks(TickCount());
  g_testTicks.fetch_add(ms, std::memory_order_acq_rel);
}

void ReleaseTestTicks() { g_ticksDriven.store(false, std::memory_order_release); }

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
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

}  // namespace os
