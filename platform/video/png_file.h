// Writing a picture as a PNG file (8-bit RGB), each emulated pixel a block of
// scale_x by scale_y output pixels, and reading one back (for tests and comparisons).
#pragma once

#include <string>

#include "platform/video/monitor.h"

namespace zv::video {

// False when the picture is empty or the file cannot be written completely.
bool write_png(const Picture& picture, const std::string& path);

// An RGB image as stored in a PNG file, one pixel per element, scale 1.
struct RgbImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<Rgb> pixels;
    bool operator==(const RgbImage&) const = default;
};

// The picture as its PNG file holds it (blocks expanded).
RgbImage expand_picture(const Picture& picture);
// False when the file is missing or not a PNG; any PNG colour type is converted to RGB.
bool read_png(const std::string& path, RgbImage& image);

}  // namespace zv::video
