// Images built with the codecs' own encoders, for the image tests and benchmarks: valid JPEGs of any
// scan script, and small files that ask a decoder for seconds of work or hundreds of megabytes.
#pragma once

#include <string>
#include <vector>

namespace image_bombs {

// One scan of a progressive JPEG, as libjpeg's scan scripts give it.
struct Scan {
  int components;          // in this scan
  int componentIndex[4];   // which ones
  int ss, se, ah, al;      // spectral selection and successive approximation
};

// A JPEG of w x h samples of components (1 grey, 3 RGB), quality 100, no subsampling; progressive along
// scans, or along libjpeg's simple progression when scans is empty.
std::string MakeJpeg(int w, int h, int components, const std::vector<unsigned char>& samples,
                     const std::vector<Scan>& scans);

// Noise of side x side in valid scans: the DC scan, then for each component each of the 63 AC
// coefficients alone, first to the tenth bit and then refined bit by bit; every scan is a pass over the
// whole picture. Grey has 694 scans, colour 2080; maxScans cuts the script short.
std::string ManyScanJpeg(int side, int components, size_t maxScans = 100000);

// 8192 x 8192 of one-bit grey, every row blank: a few kilobytes that inflate to 8 MB of rows, and to
// 256 MB for a decoder that makes ARGB pixels of them.
std::string HugeBlankPng();

// png with 200 compressed text chunks of 256 KB each behind its header.
std::string TextBombPng(const std::string& png);

// 35 bytes: a 1 x 1 frame on a screen of 16384 x 4096.
std::string WideScreenGif();

}  // namespace image_bombs
