/*
 * Runs a function on a detached std::thread and turns a refused start, real or simulated through
 * an atomic test switch, into false.
 */
#include "app/threads.h"

#include <atomic>
#include <system_error>
#include <thread>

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

void FailThreadStartsForTest(bool fail) { g_threadStartsFail.store(fail); }
