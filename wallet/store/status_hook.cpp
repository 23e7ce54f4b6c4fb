#include "wallet/store/status_hook.h"

EventHook g_statusLineHook = nullptr;
std::mutex g_hookMutex;

void EmitStatusLine(const std::string& line) {
  EventHook hook = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_hookMutex);
    hook = g_statusLineHook;
  }
  // Called outside the mutex: the hook may post to a window or take other locks.
  if (hook) hook(line);
}
