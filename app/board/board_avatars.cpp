#include "app/board/board_avatars.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/common/app_state.h"
#include "app/common/http_helpers.h"
#include "platform/os/os.h"
#include "platform/ui/image.h"
#include "wallet/chain/service_api.h"
#include "wallet/store/json_parse.h"
#include "wallet/wallet_settings.h"

namespace {

bool StartsWithHttps(const std::string& text) { return text.compare(0, 8, "https://") == 0; }

// The indexer's host (with its port, when the setting names one), from ORDINALS_API_BASE.
std::string OrdinalsHost() {
  std::string base = ORDINALS_API_BASE;
  const size_t scheme = base.find("://");
  if (scheme != std::string::npos) base.erase(0, scheme + 3);
  return base.substr(0, base.find('/'));
}

// A request's time-out: its own, cut to the time left before deadlineTick; 0 when none is left.
long TimeoutWithin(long ownMs, uint64_t deadlineTick) {
  const uint64_t now = os::TickCount();
  if (now >= deadlineTick) return 0;
  return long(std::min<uint64_t>(uint64_t(ownMs), deadlineTick - now));
}

// The avatar bytes of one name, or "".
std::string FetchAvatarBody(const std::string& name, uint64_t deadlineTick) {
  const std::string url = LookupAvatarUrl(name, deadlineTick);
  if (url.empty()) return "";
  const long timeout = TimeoutWithin(AVATAR_IMAGE_TIMEOUT_MS, deadlineTick);
  std::string body;
  if (timeout <= 0 || !HttpGetPlayerText(url, body, AVATAR_MAX_BYTES, timeout) || body.size() < AVATAR_MIN_BYTES)
    return "";
  return body;
}

// The distinct display names of rows, in row order.
std::vector<std::string> DistinctNames(const std::vector<BoardEntry>& rows) {
  std::vector<std::string> names;
  for (const BoardEntry& row : rows) {
    std::string name = BoardDisplayName(row);
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

// Fetches the avatar of every distinct display name of rows, all at once on threads of their own (at
// most 21 names: every request ends by the deadline, so joining them all does too); arrived(name, body)
// runs on the name's thread for each avatar that came, one call at a time.
void FetchEachAvatar(const std::vector<BoardEntry>& rows, uint64_t deadlineTick,
                     const std::function<void(const std::string& name, std::string& body)>& arrived) {
  const std::vector<std::string> names = DistinctNames(rows);
  std::mutex oneAtATime;
  const auto fetch = [&](size_t i) {
    std::string body = FetchAvatarBody(names[i], deadlineTick);
    if (body.empty()) return;
    std::lock_guard<std::mutex> hold(oneAtATime);
    arrived(names[i], body);
  };
  std::vector<std::thread> threads;
  for (size_t i = 0; i < names.size(); ++i) {
    try {
      threads.emplace_back(fetch, i);
    } catch (const std::system_error&) {
      fetch(i);   // no thread to be had: this name on the caller's
    }
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace

void AvatarImageDeleter::operator()(ui::Image* image) const { ui::DeleteImage(image); }

std::string BoardDisplayName(const BoardEntry& row) {
  // A chain row is its verified signer's: the record's free texts could name anyone.
  if (!row.signer.empty()) return row.signer;
  std::string name = row.handle.empty() ? row.paymail : row.handle;
  name = name.substr(0, name.find('@'));
  return name.empty() ? row.pay_addr : name;
}

std::string LookupAvatarUrl(const std::string& name, uint64_t deadlineTick) {
  if (name.empty() || name[0] == '1') return "";
  const long timeout = TimeoutWithin(AVATAR_PROFILE_TIMEOUT_MS, deadlineTick);
  if (timeout <= 0) return "";
  nlohmann::json profile;
  // The name goes into the address as one path segment, so it cannot change what is asked.
  if (!HttpGetPlayerJson(PublicProfileUrl(name), profile, timeout) || !profile.is_object()) return "";
  const std::string avatar = JsonStringMember(profile, "avatar");
  if (avatar.size() >= 8 && StartsWithHttps(avatar)) return avatar;
  std::string ord = JsonStringMember(profile, "ord");
  if (ord.empty()) ord = JsonStringMember(profile, "origin");
  if (ord.empty()) return "";
  if (StartsWithHttps(ord)) return ord;
  // Content lives directly under the indexer's host, not under its API path.
  return "https://" + OrdinalsHost() + "/content/" + ServicePathSegment(ord);
}

void FetchAvatars(const std::vector<BoardEntry>& rows, std::map<std::string, std::string>& avatars,
                  uint64_t deadlineTick) {
  avatars.clear();
  FetchEachAvatar(rows, deadlineTick,
                  [&](const std::string& name, std::string& body) { avatars[name] = std::move(body); });
}

AvatarImage MakeAvatarDisc(const std::string& bytes) {
  if (bytes.empty()) return nullptr;
  AvatarImage decoded(ui::DecodeImage(bytes, AVATAR_MAX_SIDE));
  if (!decoded) return nullptr;
  // Scaled to the disc here, once, so that painting the board only copies pixels.
  return AvatarImage(ui::ScaleImage(decoded.get(), AVATAR_SIZE, AVATAR_SIZE));
}

AvatarImages FetchAvatarDiscs(const std::vector<BoardEntry>& rows, uint64_t deadlineTick) {
  AvatarImages discs;
  // Decoded as each arrives, one at a time: the load never holds more than one picture's pixels.
  FetchEachAvatar(rows, deadlineTick, [&](const std::string& name, std::string& body) {
    if (os::TickCount() >= deadlineTick) return;
    if (AvatarImage disc = MakeAvatarDisc(body)) discs[name] = std::move(disc);
  });
  return discs;
}

void FreeAvatarImages() {
  for (auto& entry : g_avatarImages)
    if (entry.second) ui::DeleteImage(entry.second);
  g_avatarImages.clear();
}

void InstallAvatarImages(AvatarImages discs) {
  FreeAvatarImages();
  for (auto& [name, disc] : discs)
    if (disc) g_avatarImages[name] = disc.release();
}
