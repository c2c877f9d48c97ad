// The attribute set: colour values when the BIOS reports video mode 3 at start-up,
// monochrome values for every other mode (so a colour adapter found in mode 2 keeps the
// monochrome set even though init_video then switches it to mode 3).
#include "setup/screen/text_screen.h"

namespace zv::textscreen {

AttributeSet attributes{};

std::uint8_t get_video_mode() {
    return pc().video_get_mode();
}

void init_attributes() {
    attributes = get_video_mode() == 3 ? COLOUR_ATTRIBUTES : MONO_ATTRIBUTES;
}

}  // namespace zv::textscreen
