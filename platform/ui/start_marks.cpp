/*
 * Keeps a set of the texts already written, so a repeated mark returns early; one mutex covers
 * both the set and the write, and the environment is read only on the first call.
 */
#include "platform/ui/start_marks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace ui::internal {

void NoteStartMark(const char* what) {
  static const bool enabled = [] {
    const char* v = std::getenv("BRIKFALL_START_MARKS");
    return v && std::strcmp(v, "1") == 0;
  }();
  if (!enabled || !what) return;
  static std::mutex mutex;
  static std::set<std::string> noted;
  std::lock_guard<std::mutex> hold(mutex);
  if (!noted.insert(what).second) return;
  std::fprintf(stderr, "mark: %s\n", what);
  std::fflush(stderr);
}

}  // namespace ui::internal
