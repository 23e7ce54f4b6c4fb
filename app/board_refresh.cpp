#include "app/board_refresh.h"

#include "app/app_state.h"
#include "platform/ui/image.h"

// A request during a load is remembered for one more load. Reading the board from the chain is not
// part of this build: no load starts.
void RefreshWeeklyBoard() {
  if (g_boardLoading) g_boardReloadPending = true;
}

// Decoding avatars is not part of this build: the old images are freed and none are made.
void BuildAvatarImages(const std::map<std::string, std::string>&) {
  for (auto& entry : g_avatarImages)
    if (entry.second) ui::DeleteImage(entry.second);
  g_avatarImages.clear();
}
