// PNG files of pictures: blocks of whole pixels, a faithful round trip, and failures that
// are reported.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/video/png_file.h"

namespace zv::video {
namespace {

// Writes a small picture to a PNG file, reads it back and compares each pixel, then checks the
// error results of writer and reader. The 3 x 2 picture has six different colours and unequal
// scales of 2 and 3, so swapped axes or a misplaced block would show.
Picture small_picture() {
    Picture p;
    p.width = 3;
    p.height = 2;
    p.scale_x = 2;
    p.scale_y = 3;
    p.pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000};
    return p;
}

TEST(PngFile, EachEmulatedPixelBecomesABlockAndReadsBackExactly) {
    const std::string path = ::testing::TempDir() + "/zv_png_test.png";
    ASSERT_TRUE(write_png(small_picture(), path));
    RgbImage image;
    ASSERT_TRUE(read_png(path, image));
    ASSERT_EQ(image.width, 6u);
    ASSERT_EQ(image.height, 6u);
    for (unsigned y = 0; y < 6; ++y) {
        for (unsigned x = 0; x < 6; ++x) {
            // The file is 3 x 2 columns by 2 x 3 rows: pixel (5, 2) comes from picture pixel (2,
            // 0).
            EXPECT_EQ(image.pixels[y * 6 + x], small_picture().at(x / 2, y / 3)) << x << "," << y;
        }
    }
    EXPECT_EQ(image, expand_picture(small_picture()));
    std::remove(path.c_str());
}

TEST(PngFile, FailuresAreReportedAndLeaveNoFile) {
    // On Linux this device opens normally and fails when data reaches it, so the writer must
    // notice late errors too.
    EXPECT_FALSE(write_png(small_picture(), "/dev/full"));
    const std::string missing = ::testing::TempDir() + "/no_such_dir_zv/x.png";
    EXPECT_FALSE(write_png(small_picture(), missing));
    EXPECT_FALSE(std::filesystem::exists(missing));
    const std::string empty_path = ::testing::TempDir() + "/zv_png_empty.png";
    EXPECT_FALSE(write_png(Picture{}, empty_path));
    EXPECT_FALSE(std::filesystem::exists(empty_path));
    RgbImage image;
    EXPECT_FALSE(read_png("/dev/null", image));
}

}  // namespace
}  // namespace zv::video
