// DOS device names on this machine. A DEVICE setting of COM1 to COM4, AUX, LPT1 to LPT3, PRN
// or NUL (any case, with or without a trailing colon, blanks after it ignored) names a device
// of this machine through the device map; every other name is a path. The built-in map is
// COM1-COM4 = /dev/ttyS0-3, AUX = COM1, LPT1-LPT3 = /dev/lp0-2, PRN = LPT1, NUL = /dev/null.
// The text file PORTS.MAP (current directory first, then the program directory) changes it
// with lines such as "COM1 = /dev/ttyUSB0"; its TIMEOUT line sets how many seconds a
// character device may refuse a byte before the write counts as "Drive not ready", its
// CALLTIME line how many seconds one device module call may take.
#pragma once

#include <string>

namespace zv::driver {

inline constexpr const char* DEVICE_MAP_FILE = "PORTS.MAP";
inline constexpr int DEFAULT_DEVICE_TIMEOUT_SECONDS = 30;
inline constexpr int DEFAULT_MODULE_CALL_SECONDS = 300;

enum class DosDevice { NONE, COM1, COM2, COM3, COM4, LPT1, LPT2, LPT3, NUL };

struct DeviceMap {
    std::string paths[9];  // indexed by DosDevice; NONE unused
    int timeout_seconds;
    int call_seconds;
};

// The built-in map.
DeviceMap default_device_map();
// The built-in map changed by the lines of PORTS.MAP where one is found.
DeviceMap load_device_map();
// Applies one "NAME = path", "TIMEOUT = seconds" or "CALLTIME = seconds" line; false when the line
// means nothing.
bool apply_device_map_line(DeviceMap& map, const char* key, const char* value);

// The DOS device that `name` stands for (aliases resolved: AUX is COM1, PRN is LPT1), or
// NONE for an ordinary path.
DosDevice dos_device_of(const char* name);
// The DOS name of a device ("COM1", "LPT1", "NUL").
const char* dos_device_name(DosDevice device);
bool is_printer(DosDevice device);

}  // namespace zv::driver
