// The whole drawing path against a plain model: random lines drawn through the screen
// back-end on each shipped screen file (its registers, its pages, its write method, the
// emulated adapter and its monitor) must give the picture that the same lines give when
// their pixels are simply set in an array of colour numbers, shown through the adapter's
// colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "driver/backends/screen.h"
#include "driver/backends/screen_settings.h"
#include "driver/device_parameters.h"
#include "platform/video/monitor.h"
#include "platform/video/palette.h"

namespace zv::driver {
namespace {

struct ModelCase {
    const char* file;
    std::vector<video::Rgb> colours;  // what each colour number shows
};

std::vector<video::Rgb> sixteen(bool brown) {
    std::vector<video::Rgb> c;
    for (unsigned i = 0; i < 16; ++i) c.push_back(video::cga_colour(i));
    if (!brown) c[6] = 0xAAAA00;
    return c;
}

// The stepping of the line drawing, setting pixels of the model.
void model_line(std::vector<int>& canvas, int width, int x0, int r0, int x1, int r1, int colour) {
    auto set = [&](int x, int r) { canvas[r * width + x] = colour; };
    const int dx = std::abs(x1 - x0), dy = std::abs(r1 - r0);
    const int sx = x1 >= x0 ? 1 : -1, sy = r1 >= r0 ? 1 : -1;
    if (dy < dx) {
        int e = dx >> 1;
        for (; x0 != x1; x0 += sx) {
            set(x0, r0);
            e += dy;
            if (e > dx) r0 += sy, e -= dx;
        }
    } else {
        int e = dy >> 1;
        for (; r0 != r1; r0 += sy) {
            set(x0, r0);
            e += dx;
            if (e > dy) x0 += sx, e -= dy;
        }
    }
    set(x1, r1);
}

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.file;
}

class ScreenModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ScreenModel, RandomLinesGiveThePictureOfTheModel) {
    reset_settings();
    auto machine = video::make_machine();
    screen_environment.machine = machine.get();
    screen_environment.allow_window = false;
    const std::string path = std::string(ZV_SOURCE_DIR) + "/data/" + GetParam().file;
    const UnitKind kind = read_device_parameters(path.c_str());
    screen_start(kind);
    const int width = screen_state.max_x + 1, height = screen_state.s.VERSCRLEN + 1;
    std::vector<int> canvas(width * height, 0);
    std::mt19937 random(20261222);
    auto coordinate = [&](int limit) { return static_cast<int>(random() % limit); };
    for (int i = 0; i < 400; ++i) {
        screen_select_pen(static_cast<std::uint8_t>(random() % 20));
        const bool erase = random() % 8 == 0;
        int x0 = coordinate(width), y0 = coordinate(height);
        // Mostly short segments, as curves and text give them, some across the screen.
        int x1 =
            random() % 4 ? std::clamp(x0 + coordinate(41) - 20, 0, width - 1) : coordinate(width);
        int y1 =
            random() % 4 ? std::clamp(y0 + coordinate(41) - 20, 0, height - 1) : coordinate(height);
        screen_line(x0, y0, x1, y1, erase ? PenAction::ERASE : PenAction::DRAW);
        const int colour = erase ? 0 : screen_state.current_colour;
        model_line(canvas, width, x0, height - 1 - y0, x1, height - 1 - y1, colour);
    }
    const video::Picture picture = video::render_picture(*machine);
    ASSERT_EQ(picture.width, static_cast<unsigned>(width));
    ASSERT_EQ(picture.height, static_cast<unsigned>(height));
    int wrong = 0;
    for (int r = 0; r < height; ++r) {
        for (int x = 0; x < width; ++x) {
            const video::Rgb want = GetParam().colours.at(canvas[r * width + x]);
            if (picture.at(x, r) != want && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << x << "," << r << " shows " << std::hex
                              << picture.at(x, r) << ", the model " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    screen_environment.machine = nullptr;
    screen_environment.allow_window = true;
}

INSTANTIATE_TEST_SUITE_P(
    ShippedFiles, ScreenModel,
    ::testing::Values(ModelCase{"CGA.CFG", {0x000000, 0xFFFFFF}},
                      ModelCase{"CGA4.CFG", {0x000000, 0x55FF55, 0xFF5555, 0xFFFF55}},
                      ModelCase{"EGA.CFG", sixteen(true)}, ModelCase{"VGA.CFG", sixteen(true)},
                      ModelCase{"VGA256.CFG",
                                [] {
                                    std::vector<video::Rgb> c;
                                    for (unsigned i = 0; i < 256; ++i)
                                        c.push_back(video::cga_colour(i & 15));
                                    return c;
                                }()},
                      ModelCase{"HERC.CFG", {0x000000, 0xFFFFFF}},
                      ModelCase{"HERCCOL.CFG", sixteen(false)}),
    [](const ::testing::TestParamInfo<ModelCase>& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

}  // namespace
}  // namespace zv::driver
