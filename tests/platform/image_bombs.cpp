/*
 * Builds hostile or unusual images in memory and returns each as a string of file bytes. JPEGs go
 * through libjpeg, with a scan script from the caller or from the noise generator; PNGs are put
 * together chunk by chunk around data packed by zlib; the GIF is a fixed table. Nothing is shared
 * between calls, and the same arguments give the same image.
 */
#include "tests/platform/image_bombs.h"

#include <cstdio>   // before jpeglib.h, which names FILE without including it

#include <jpeglib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>

#include "tests/platform/image_samples.h"

namespace image_bombs {

namespace {

// compressBound gives the worst case, so the buffer can't run short; compress2 then sets size to
// the length really used.
std::string Deflated(const std::string& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
  out.resize(size);
  return out;
}

}  // namespace

std::string MakeJpeg(int w, int h, int components, const std::vector<unsigned char>& samples,
                     const std::vector<Scan>& scans) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // Set before jpeg_create_compress, which already reports its errors through it.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  // Starting from null makes libjpeg allocate the buffer, which is ours to free once copied.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  // By default libjpeg halves the chroma of RGB input both ways.
  for (int c = 0; c < cinfo.num_components; ++c)
    cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  std::vector<jpeg_scan_info> script;
  for (const Scan& s : scans) {
    jpeg_scan_info info{};
    info.comps_in_scan = s.components;
    for (int i = 0; i < s.components; ++i) info.component_index[i] = s.componentIndex[i];
    info.Ss = s.ss;
    info.Se = s.se;
    info.Ah = s.ah;
    info.Al = s.al;
    script.push_back(info);
  }
  if (script.empty()) {
    jpeg_simple_progression(&cinfo);
  } else {
    // libjpeg keeps only the pointer, so script must outlive jpeg_finish_compress.
    cinfo.scan_info = script.data();
    cinfo.num_scans = int(script.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    auto* row = const_cast<JSAMPROW>(samples.data() + size_t(cinfo.next_scanline) * size_t(w * components));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

std::string ManyScanJpeg(int side, int components, size_t maxScans) {
  std::vector<unsigned char> noise(size_t(side) * size_t(side) * size_t(components));
  uint32_t seed = 12345;
  for (unsigned char& g : noise) {
    seed = seed * 1103515245u + 12345u;
    // The top byte, because the low bits of such a generator repeat after short periods.
    g = (unsigned char)(seed >> 24);
  }
  std::vector<Scan> scans = {{components, {0, 1, 2, 0}, 0, 0, 0, 0}};
  for (int c = 0; c < components; ++c) {
    // Each coefficient takes 1 + 10 scans, so a component takes 63 x 11 = 693.
    for (int k = 1; k < 64; ++k) {
      scans.push_back({1, {c}, k, k, 0, 10});
      for (int bit = 10; bit > 0; --bit) scans.push_back({1, {c}, k, k, bit, bit - 1});
    }
  }
  // Any cut keeps the DC scan and the order of refinements; 0 would leave the script empty and
  // give simple progression.
  if (scans.size() > maxScans) scans.resize(maxScans);
  return MakeJpeg(side, side, components, noise, scans);
}

std::string HugeBlankPng() {
  const uint32_t side = 8192;
  std::string ihdr;
  image_samples::PutBe32(ihdr, side);
  image_samples::PutBe32(ihdr, side);
  ihdr += std::string("\x01\x00\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  image_samples::Chunk(png, "IHDR", ihdr);
  // A row is a filter byte and 8192 / 8 = 1024 bytes of pixels.
  image_samples::Chunk(png, "IDAT", Deflated(std::string(size_t(side) * (1 + side / 8), '\0')));
  image_samples::Chunk(png, "IEND", "");
  return png;
}

std::string TextBombPng(const std::string& png) {
  // The explicit 9 keeps both zeros: the keyword's end and the compression method.
  const std::string text = std::string("Comment\0\0", 9) + Deflated(std::string(256 * 1024, 'A'));
  // 8 bytes of signature and 25 of IHDR; a shorter png makes substr(33) throw.
  std::string out = png.substr(0, 33);   // signature and header
  for (int i = 0; i < 200; ++i) image_samples::Chunk(out, "zTXt", text);
  return out + png.substr(33);
}

std::string WideScreenGif() {
  // Screen 16384 x 4096 with a two-colour map; one 1 x 1 frame; the trailer.
  static const unsigned char kBytes[] = {'G',  'I',  'F',  '8',  '9',  'a',  0x00, 0x40, 0x00, 0x10, 0x80, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00,
                                         0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  return std::string(reinterpret_cast<const char*>(kBytes), sizeof kBytes);
}

}  // namespace image_bombs
