// The most threads of this process alive at once while a piece of work runs, from the kernel's count.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace thread_watch {

// The threads of this process now; 0 when the kernel's count cannot be read.
inline int ProcessThreads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

// Samples the count from a thread of its own until Stop: the most threads alive at once beside those alive when it
// was made (its own not counted). A sample can miss a short peak, never add to one.
class ThreadWatch {
 public:
  ThreadWatch() : base_(ProcessThreads() + 1), watcher_([this] {
    while (!stop_) {
      const int now = ProcessThreads() - base_;
      if (now > most_) most_ = now;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }) {}
  ~ThreadWatch() { Stop(); }
  ThreadWatch(const ThreadWatch&) = delete;
  ThreadWatch& operator=(const ThreadWatch&) = delete;

  int Stop() {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    return most_;
  }

 private:
  const int base_;
  std::atomic<bool> stop_{false};
  std::atomic<int> most_{0};
  std::thread watcher_;
};

}  // namespace thread_watch
