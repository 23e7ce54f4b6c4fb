// Starting the application's detached threads (workers, music, jingles, the update check).
#pragma once

#include <functional>

// Starts body on a detached thread; false when the system cannot start one. The caller then does
// without the thread: no failed start ends the program. Any thread.
bool StartDetachedThread(std::function<void()> body);

// Tests: while set, every StartDetachedThread fails as when the system has no thread to give.
void FailThreadStartsForTest(bool fail);
