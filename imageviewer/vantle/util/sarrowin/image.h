#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace util {

// A decoded picture in packed RGBA rows (width * 4 bytes each, top row first), held by
// shared pointer. ok tells whether the pixels are valid.
struct Image {
    int32_t userValue = 0;
    std::vector<char> pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    QString path;
    int32_t userValue2 = 0;
    bool ok = false;
    int32_t reserved = 0;
    int32_t errorCode = 0;
    int32_t codecError = 0;
};

// In/out record of a thumbnail decode: the box on entry, the decoded size on success.
struct ImagePixelInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
};

// 0: the picture is fitted inside the box; 1: the shorter side fills the box.
enum PicRectType : int32_t { PicRectFit = 0, PicRectFill = 1 };

// A watermark as encoded file bytes (any format the codec reads).
struct WaterMarkData {
    std::string data;
};

}  // namespace util
