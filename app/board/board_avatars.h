// The players' avatars on the weekly board: the names rows show, avatar addresses from the operator's
// public profiles, the image bytes fetched and the discs made from them, all on the board thread; the UI
// thread only installs the ready discs. Avatar addresses are chosen by the players, so every answer is
// treated as hostile: only public addresses are connected to, each request has a short time-out and ends
// with the load's deadline, and only small pictures are decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/board/board_building.h"

namespace ui {
struct Image;
}

// The side of an avatar disc in pixels; images are scaled to it once, when they are built.
constexpr int AVATAR_SIZE = 38;
// An avatar answer is kept only with at least this many bytes...
constexpr std::size_t AVATAR_MIN_BYTES = 33;
// ...and at most this many (real avatars are tens of kilobytes; a larger answer is no avatar).
constexpr std::size_t AVATAR_MAX_BYTES = std::size_t{2} << 20;
// The largest side an avatar may declare to be decoded: the disc shows 38 pixels, so larger pictures only
// cost memory (4 MB of pixels at this size) and decoding time.
constexpr int AVATAR_MAX_SIDE = 1024;
// Time-outs of one profile lookup and one image fetch; either also ends at the load's deadline.
constexpr long AVATAR_PROFILE_TIMEOUT_MS = 3000;
constexpr long AVATAR_IMAGE_TIMEOUT_MS = 4000;

// A ready avatar disc (AVATAR_SIZE square), owned; and the discs of a load by display name.
struct AvatarImageDeleter {
  void operator()(ui::Image* image) const;
};
using AvatarImage = std::unique_ptr<ui::Image, AvatarImageDeleter>;
using AvatarImages = std::map<std::string, AvatarImage>;

// The name a row shows and its avatar's key: a chain row's verified signer; for a local row the handle,
// else the paymail, each cut before its first '@', and when that leaves nothing, the pay_addr whole.
std::string BoardDisplayName(const BoardEntry& row);

// The https address of name's avatar image, from name's public profile at the service: its "avatar"
// when that is an https address, else its "ord" (or "origin") as an https address or as content of
// the ordinals indexer. "" when there is none; an empty name or one beginning with '1' (an address)
// is not asked for, nor is anything once the tick count (os::TickCount) reached deadlineTick. Blocks on
// the network (board thread).
std::string LookupAvatarUrl(const std::string& name, uint64_t deadlineTick = UINT64_MAX);

// avatars := the image bytes of every distinct display name of rows that has an avatar. The names are
// looked up and fetched all at once, each within its time-outs, and this returns by deadlineTick: a name
// whose avatar has not arrived by then has none. Blocks on the network (board thread).
void FetchAvatars(const std::vector<BoardEntry>& rows, std::map<std::string, std::string>& avatars,
                  uint64_t deadlineTick);

// The disc of an avatar's bytes: decoded by the layer (within AVATAR_MAX_SIDE, checked from the header
// before any pixel is allocated) and scaled to an AVATAR_SIZE square; null when they do not decode. Any
// thread.
AvatarImage MakeAvatarDisc(const std::string& bytes);
// FetchAvatars, each name's bytes made into its disc (MakeAvatarDisc) as soon as they arrive, one picture
// at a time, before deadlineTick; names without a disc are left out. Board thread.
AvatarImages FetchAvatarDiscs(const std::vector<BoardEntry>& rows, uint64_t deadlineTick);

// Replaces g_avatarImages with the ready discs of a load, which it takes over. UI thread.
void InstallAvatarImages(AvatarImages discs);
// Deletes every image of g_avatarImages and empties it. UI thread.
void FreeAvatarImages();
