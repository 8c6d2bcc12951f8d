#include "base/platform/platform_print.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include <boost/filesystem.hpp>

#include "base/internal_log.h"
#include "base/platform/desktop_backend.h"

namespace base {
namespace platform {

bool choose_landscape(const PaperSetup& paper, double iw, double ih) {
    const double short_side = std::min(paper.width, paper.height);
    const double long_side = std::max(paper.width, paper.height);
    const double portrait =
        std::min((short_side - paper.left - paper.right) / iw, (long_side - paper.top - paper.bottom) / ih);
    const double landscape =
        std::min((long_side - paper.left - paper.right) / iw, (short_side - paper.top - paper.bottom) / ih);
    return landscape > portrait;
}

bool read_image_size(const std::string& path, int& width, int& height) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> head(64 * 1024);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    auto be16 = [&](size_t at) { return (head[at] << 8) | head[at + 1]; };
    auto be32 = [&](size_t at) {
        return static_cast<long>((static_cast<unsigned long>(head[at]) << 24) | (head[at + 1] << 16) |
                                 (head[at + 2] << 8) | head[at + 3]);
    };
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (head.size() >= 24 && std::equal(png, png + 8, head.begin()) && std::equal(head.begin() + 12, head.begin() + 16, "IHDR")) {
        width = static_cast<int>(be32(16));
        height = static_cast<int>(be32(20));
        return true;
    }
    if (head.size() >= 4 && head[0] == 0xFF && head[1] == 0xD8) {
        size_t at = 2;
        while (at + 9 < head.size()) {
            if (head[at] != 0xFF) {
                return false;
            }
            const int marker = head[at + 1];
            const int length = be16(at + 2);
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) {
                height = be16(at + 5);
                width = be16(at + 7);
                return true;
            }
            at += 2 + static_cast<size_t>(length);
        }
    }
    return false;
}

bool print_local_image(const std::string& path) {
    if (path.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "print_local_image file_path is empty");
        return false;
    }
    boost::system::error_code ec;
    if (!boost::filesystem::exists(path, ec)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "print_local_image file not exists: %s", path.c_str());
        return false;
    }
    int width = 0;
    int height = 0;
    if (!read_image_size(path, width, height)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "print_local_image load image failed");
        return false;
    }
    if (width <= 0 || height <= 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "print_local_image invalid image size");
        return false;
    }
    const PaperSetup paper;
    const bool landscape = choose_landscape(paper, width, height);
    const double pw = landscape ? paper.height : paper.width;
    const double ph = landscape ? paper.width : paper.height;
    if (pw - paper.left - paper.right <= 0 || ph - paper.top - paper.bottom <= 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "print_local_image invalid printable size");
        return false;
    }
    const bool queued = desktop_backend()->print_image(path, landscape);
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "print_local_image operation did run success[%d]", queued ? 1 : 0);
    return queued;
}

}  // namespace platform
}  // namespace base
