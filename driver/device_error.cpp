// The device error state and the texts of the DOS critical-error codes.
#include "driver/device_error.h"

namespace zv::driver {

namespace {

const char* const device_error_texts[13] = {
    "Write protect error", "Unknown unit",         "Drive not ready", "Unknown command",
    "Data error",          "Bad request",          "Seek error",      "Unknown media type",
    "Sector not found",    "Printer out of paper", "Write fault",     "Read fault",
    "General failure",
};

}  // namespace

DeviceErrorState device_error_state = {false, 0, "        "};

void record_device_error(std::uint8_t code, const char* name) {
    device_error_state.pending = true;
    device_error_state.code = code;
    std::size_t i = 0;
    for (; name && name[i] && i < 8; ++i) device_error_state.device_name[i] = name[i];
    for (; i < 8; ++i) device_error_state.device_name[i] = ' ';
    device_error_state.device_name[8] = '\0';
}

void clear_device_error() {
    device_error_state.pending = false;
}

const char* device_error_text(std::uint8_t code) {
    // DOS knows codes above 12 too (from version 3 on); they have no text of their own here.
    return device_error_texts[code <= 12 ? code : 12];
}

}  // namespace zv::driver
