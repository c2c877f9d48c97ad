// PNG output and input through libpng's simplified API.
#include "platform/video/png_file.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zv::video {

// Turns a picture into RGB pixels and moves them to and from PNG files. write_png enlarges the
// picture with expand_picture, splits each pixel into three bytes and hands them to libpng.
// read_png does the reverse but keeps the file's own size, undoing no scale, so what it reads back
// compares with expand_picture's result.
RgbImage expand_picture(const Picture& picture) {
    RgbImage image;
    image.width = picture.width * picture.scale_x;
    image.height = picture.height * picture.scale_y;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (unsigned y = 0; y < image.height; ++y) {
        // Integer division repeats source rows: with scale_y 2, output rows 0 and 1 read row 0,
        // rows 2 and 3 read row 1.
        const Rgb* src =
            &picture.pixels[static_cast<std::size_t>(y / picture.scale_y) * picture.width];
        Rgb* out = &image.pixels[static_cast<std::size_t>(y) * image.width];
        for (unsigned x = 0; x < image.width; ++x) out[x] = src[x / picture.scale_x];
    }
    return image;
}

bool write_png(const Picture& picture, const std::string& path) {
    // Checked before the file is opened, since "wb" would empty an existing one.
    if (picture.width == 0 || picture.height == 0) return false;
    const RgbImage image = expand_picture(picture);
    std::vector<unsigned char> bytes(image.pixels.size() * 3);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        bytes[3 * i] = static_cast<unsigned char>(image.pixels[i] >> 16);
        bytes[3 * i + 1] = static_cast<unsigned char>(image.pixels[i] >> 8);
        bytes[3 * i + 2] = static_cast<unsigned char>(image.pixels[i]);
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGB;
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    bool ok = png_image_write_to_stdio(&png, fp, 0, bytes.data(), 0, nullptr) != 0;
    png_image_free(&png);
    // libpng flushes without looking at the result, so a full disk shows only here.
    ok = std::fflush(fp) == 0 && !std::ferror(fp) && ok;
    // fclose stands first so that it runs even after a failure.
    ok = (std::fclose(fp) == 0) && ok;
    // A half-written picture is not left behind; a device such as /dev/full stays.
    std::error_code error;
    if (!ok && std::filesystem::is_regular_file(path, error)) std::remove(path.c_str());
    return ok;
}

bool read_png(const std::string& path, RgbImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // Set between the two libpng calls: the first fills in the file's own format, and
    // PNG_IMAGE_SIZE depends on this one.
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(png));
    // With no background given, libpng blends transparent pixels onto the buffer, which the vector
    // has zeroed, so they come out over black.
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    image.width = png.width;
    image.height = png.height;
    image.pixels.resize(static_cast<std::size_t>(png.width) * png.height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] =
            (Rgb{bytes[3 * i]} << 16) | (Rgb{bytes[3 * i + 1]} << 8) | bytes[3 * i + 2];
    }
    return true;
}

}  // namespace zv::video
