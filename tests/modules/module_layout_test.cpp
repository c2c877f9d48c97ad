// The layout of every device module the build makes: each entry offset holds a jump into the
// image, the kind byte is in its place, and the image fits one segment with its spare bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/modules/nasm_fixture.h"

namespace {

namespace fs = std::filesystem;

// The target of the jump at `offset`, or -1 when no jump is there.
long jump_target(const std::vector<std::uint8_t>& image, std::size_t offset) {
    if (offset + 3 > image.size()) return -1;
    if (image[offset] == 0xE9) {
        auto rel = static_cast<std::int16_t>(image[offset + 1] | image[offset + 2] << 8);
        return static_cast<long>((offset + 3 + rel) & 0xFFFF);
    }
    if (image[offset] == 0xEB) {
        auto rel = static_cast<std::int8_t>(image[offset + 1]);
        return static_cast<long>(offset + 2 + rel);
    }
    return -1;
}

void check_module(const fs::path& path, int entries, std::size_t kind_offset, int kind) {
    auto image = zv::test::read_bytes(path);
    SCOPED_TRACE(path.filename().string());
    ASSERT_GT(image.size(), kind_offset);
    EXPECT_LE(image.size() + 16, 0xFFFFu);
    EXPECT_EQ(image[kind_offset], kind);
    for (int e = 0; e < entries; ++e) {
        long target = jump_target(image, 3 * e);
        EXPECT_GE(target, static_cast<long>(kind_offset) + 1) << "entry " << e;
        EXPECT_LT(target, static_cast<long>(image.size())) << "entry " << e;
    }
}

TEST(ModuleLayout, EveryBuiltModuleHasItsEntriesAndKindByte) {
    int vectors = 0;
    for (const auto& entry : fs::directory_iterator(ZV_STAGE_DIR)) {
        std::string ext = entry.path().extension().string();
        if (ext == ".VEC") {
            check_module(entry.path(), 2, 6, 2);
            ++vectors;
        } else if (ext == ".RAS") {
            check_module(entry.path(), 4, 12, 3);
        }
    }
    EXPECT_TRUE(fs::exists(fs::path(ZV_STAGE_DIR) / "PENPLOT.VEC"));
    EXPECT_GE(vectors, 1);
}

TEST(ModuleLayout, ModuleFilesAreNamedInUpperCaseAfterTheirSource) {
    for (const auto& entry : fs::directory_iterator(fs::path(ZV_SOURCE_DIR) / "modules")) {
        std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".asm") continue;
        std::string image = name.substr(0, name.size() - 4);
        for (char& c : image) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(fs::exists(fs::path(ZV_STAGE_DIR) / image)) << image;
    }
}

}  // namespace
