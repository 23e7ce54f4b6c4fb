// The embedded app art: a 1024 x 1024 RGBA PNG.
#pragma once
#include <cstddef>

const unsigned char* AppArtData();
std::size_t AppArtSize();  // 0 when the program was built without art
