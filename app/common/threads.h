// Starting the application's detached threads (workers, music, jingles, the update check).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// Starts body on a detached thread; false when the system cannot start one. The caller then does
// without the thread: no failed start ends the program. Any thread.
bool StartDetachedThread(std::function<void()> body);

// Waits on changed (lock held) for at most 50 ms and at most until untilTick (os::TickCount); false, without
// waiting, once the tick count has reached untilTick. Callers look at their condition again after each slice,
// so a tick count that tests drive is seen too.
bool WaitSliceUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, uint64_t untilTick);

// Tests: while set, every StartDetachedThread fails as when the system has no thread to give.
void FailThreadStartsForTest(bool fail);
