// The device error state: what the output channel records when a byte cannot be written (as
// DOS's critical-error handler recorded it), read after every byte and reported as error 0.
#pragma once

#include <cstdint>

namespace zv::driver {

struct DeviceErrorState {
    bool pending;
    std::uint8_t code;    // DOS critical-error code 0 to 12 (above 12 shows "General failure")
    char device_name[9];  // 8 characters, blank-padded, and a zero byte
};

extern DeviceErrorState device_error_state;

// Records a pending device error; `name` is blank-padded or cut to 8 characters.
void record_device_error(std::uint8_t code, const char* name);
void clear_device_error();
// The device error text of a critical-error code.
const char* device_error_text(std::uint8_t code);

}  // namespace zv::driver
