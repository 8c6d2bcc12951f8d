#pragma once

#include <string>

namespace base {
namespace platform {

// Paper and margins in points, as the shared print settings give them.
struct PaperSetup {
    double width = 595;   // A4
    double height = 842;
    double left = 72;
    double right = 72;
    double top = 90;
    double bottom = 90;
};

// Landscape when it shows the image strictly larger than portrait.
bool choose_landscape(const PaperSetup& paper, double image_width, double image_height);
// Pixel size of a PNG or JPEG file; false when it is neither or is damaged.
bool read_image_size(const std::string& path, int& width, int& height);
// Prints one local image, turned to the orientation that shows it larger.
bool print_local_image(const std::string& path);

}  // namespace platform
}  // namespace base
