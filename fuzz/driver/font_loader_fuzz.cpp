// The font loader on arbitrary font files, then every character code drawn at a few sizes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/errors.h"
#include "driver/heap.h"
#include "driver/plot_space.h"
#include "driver/stroke_font.h"
#include "fuzz/driver/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zv;
    fuzz::reset_for_fuzz();
    fuzz::write_scratch("draft.fnt", data, size);
    try {
        auto* record = static_cast<driver::FontRecord*>(
            driver::allocate_or_fail(sizeof(driver::FontRecord), "allocating font"));
        std::string name = fuzz::scratch_dir() + "draft.fnt";
        std::strncpy(record->name, name.c_str(), sizeof record->name - 1);
        // strncpy writes no terminator when the path fills all 59 bytes it may copy.
        record->name[sizeof record->name - 1] = '\0';
        record->data = nullptr;
        record->word_count = 0;
        // With created already true, load_default_font loads this record from the scratch path
        // instead of building one named after DEFAULT_FONT_NAME; the null data above is what lets
        // load_font read the file.
        driver::font_state = {true, record};
        driver::start_plotting(driver::UnitKind::SCREEN_HIGH, 0);
        std::uint8_t text[256];
        for (int i = 0; i < 255; ++i) text[i] = static_cast<std::uint8_t>(i + 1);
        text[255] = 0;
        // Size 3 gives a grid step of 9; -9 gives 27 and erases; 0 is raised to a step of 3 and
        // also erases; 127 is cut to 27.
        for (std::int8_t s : {3, -9, 0, 127}) {
            driver::plot_space.current = {5000, 3500};
            driver::draw_text(text, s);
        }
    } catch (const fuzz::DriverExit&) {
    }
    return 0;
}
