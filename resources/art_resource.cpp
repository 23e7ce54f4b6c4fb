/*
 * Embeds the art file in read-only data at build time and hands out its start and length, measured
 * between two labels; built without a path, it gives null and 0.
 */
#include "resources/art_resource.h"

#ifdef BRIKFALL_ART_PATH
asm(".section .rodata\n"
    ".balign 16\n"
    ".global brikfall_art_begin\n.hidden brikfall_art_begin\n"
    ".global brikfall_art_end\n.hidden brikfall_art_end\n"
    "brikfall_art_begin:\n"
    ".incbin \"" BRIKFALL_ART_PATH "\"\n"
    "brikfall_art_end:\n"
    ".previous\n");
extern "C" const unsigned char brikfall_art_begin[];
extern "C" const unsigned char brikfall_art_end[];
const unsigned char* AppArtData() { return brikfall_art_begin; }
std::size_t AppArtSize() { return std::size_t(brikfall_art_end - brikfall_art_begin); }
#else
const unsigned char* AppArtData() { return nullptr; }
std::size_t AppArtSize() { return 0; }
#endif
