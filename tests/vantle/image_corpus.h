#pragma once

#include <string>

namespace vantle_test {

// A small corpus of pictures made by the test itself (libvips), in a folder removed at exit.
// The marked pictures are 40 x 20 as stored, red in their top-left 10 x 10 square and green
// elsewhere; rotated ones carry an EXIF orientation.
struct ImageCorpus {
    std::string folder;
    std::string jpeg;          // marked, orientation 1, 300 dpi, Make "CorpusCam", sRGB profile
    std::string rotated6;      // marked, orientation 6
    std::string rotated3;      // marked, orientation 3
    std::string rotated8;      // marked, orientation 8
    std::string odd;           // 37 x 23 grey gradient JPEG (rows not a multiple of 8 pixels)
    std::string wide;          // 1000 x 500 JPEG
    std::string small;         // 100 x 100 JPEG
    std::string cmyk;          // 40 x 20 red as a CMYK JPEG
    std::string png_alpha;     // 8 x 8 PNG, left half transparent, right half opaque blue
    std::string bmp;           // marked, as BMP
    std::string truncated;     // the marked JPEG cut in half
    std::string text;          // a text file
    std::string empty;         // zero bytes
    std::string watermark;     // 4 x 4 PNG, opaque red
    std::string with_preview;  // 280 x 210 grey JPEG whose EXIF carries a 256 x 192 blue preview
    std::string preview;       // the bytes of that preview
};

const ImageCorpus& corpus();

}  // namespace vantle_test
