// The players' avatars on the weekly board: the names rows show, avatar addresses from the operator's
// public profiles, the image bytes fetched on the board thread, and the discs made from them on the UI
// thread. Avatar addresses are chosen by the players, so every answer is treated as hostile.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "app/board_building.h"

// The side of an avatar disc in pixels; images are scaled to it once, when they are built.
constexpr int AVATAR_SIZE = 38;
// An avatar answer is kept only with at least this many bytes...
constexpr std::size_t AVATAR_MIN_BYTES = 33;
// ...and at most this many (real avatars are tens of kilobytes; a larger answer is no avatar).
constexpr std::size_t AVATAR_MAX_BYTES = std::size_t{2} << 20;

// The name a row shows and its avatar's key: a chain row's verified signer; for a local row the handle,
// else the paymail, each cut before its first '@', and when that leaves nothing, the pay_addr whole.
std::string BoardDisplayName(const BoardEntry& row);

// The https address of name's avatar image, from name's public profile at the service: its "avatar"
// when that is an https address, else its "ord" (or "origin") as an https address or as content of
// the ordinals indexer. "" when there is none; an empty name or one beginning with '1' (an address)
// is not asked for. Blocks on the network (board thread).
std::string LookupAvatarUrl(const std::string& name);

// avatars := the image bytes of every distinct display name of rows that has an avatar, fetched in
// row order. Only successes are remembered. Blocks on the network (board thread).
void FetchAvatars(const std::vector<BoardEntry>& rows, std::map<std::string, std::string>& avatars);

// Replaces g_avatarImages: each name's bytes decoded by the layer (which checks the image header
// before it allocates any pixel) and scaled to an AVATAR_SIZE square; a name whose bytes do not
// decode gets no image. UI thread.
void BuildAvatarImages(const std::map<std::string, std::string>& avatars);
// Deletes every image of g_avatarImages and empties it. UI thread.
void FreeAvatarImages();
