#include "app/board_avatars.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "app/app_state.h"
#include "app/http_helpers.h"
#include "platform/ui/image.h"
#include "wallet/json_parse.h"
#include "wallet/service_api.h"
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

}  // namespace

std::string BoardDisplayName(const BoardEntry& row) {
  // A chain row is its verified signer's: the record's free texts could name anyone.
  if (!row.signer.empty()) return row.signer;
  std::string name = row.handle.empty() ? row.paymail : row.handle;
  name = name.substr(0, name.find('@'));
  return name.empty() ? row.pay_addr : name;
}

std::string LookupAvatarUrl(const std::string& name) {
  if (name.empty() || name[0] == '1') return "";
  nlohmann::json profile;
  // The name goes into the address as one path segment, so it cannot change what is asked.
  if (!HttpGetJson(PublicProfileUrl(name), profile) || !profile.is_object()) return "";
  const std::string avatar = JsonStringMember(profile, "avatar");
  if (avatar.size() >= 8 && StartsWithHttps(avatar)) return avatar;
  std::string ord = JsonStringMember(profile, "ord");
  if (ord.empty()) ord = JsonStringMember(profile, "origin");
  if (ord.empty()) return "";
  if (StartsWithHttps(ord)) return ord;
  // Content lives directly under the indexer's host, not under its API path.
  return "https://" + OrdinalsHost() + "/content/" + ServicePathSegment(ord);
}

void FetchAvatars(const std::vector<BoardEntry>& rows, std::map<std::string, std::string>& avatars) {
  avatars.clear();
  for (const BoardEntry& row : rows) {
    const std::string name = BoardDisplayName(row);
    if (name.empty() || avatars.count(name)) continue;
    const std::string url = LookupAvatarUrl(name);
    if (url.empty()) continue;
    std::string body;
    if (HttpGetText(url, body, AVATAR_MAX_BYTES) && body.size() >= AVATAR_MIN_BYTES) avatars[name] = std::move(body);
  }
}

void FreeAvatarImages() {
  for (auto& entry : g_avatarImages)
    if (entry.second) ui::DeleteImage(entry.second);
  g_avatarImages.clear();
}

void BuildAvatarImages(const std::map<std::string, std::string>& avatars) {
  FreeAvatarImages();
  for (const auto& [name, bytes] : avatars) {
    if (bytes.empty()) continue;
    ui::Image* decoded = ui::DecodeImage(bytes);
    if (!decoded) continue;
    // Scaled to the disc here, once, so that painting the board only copies pixels.
    ui::Image* disc = ui::ScaleImage(decoded, AVATAR_SIZE, AVATAR_SIZE);
    ui::DeleteImage(decoded);
    if (disc) g_avatarImages[name] = disc;
  }
}
