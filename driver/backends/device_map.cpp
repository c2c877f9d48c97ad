// DOS device names and the map to this machine's devices. See device_map.h.
#include "driver/backends/device_map.h"

#include <cstdlib>
#include <cstring>

#include "driver/data_file.h"
#include "driver/device_parameters.h"

namespace zv::driver {

namespace {

struct NameEntry {
    const char* name;
    DosDevice device;
};

// Serves both the lookup of a DEVICE name and the keys of the map file. AUX and PRN carry the
// device they stand for, so no later step has to know the aliases.
constexpr NameEntry NAMES[] = {
    {"COM1", DosDevice::COM1}, {"COM2", DosDevice::COM2}, {"COM3", DosDevice::COM3},
    {"COM4", DosDevice::COM4}, {"AUX", DosDevice::COM1},  {"LPT1", DosDevice::LPT1},
    {"LPT2", DosDevice::LPT2}, {"LPT3", DosDevice::LPT3}, {"PRN", DosDevice::LPT1},
    {"NUL", DosDevice::NUL},
};

// Compares exactly n characters and does not stop at a terminator, so the caller must first know
// that both strings have that many. Only a to z are folded, whatever the locale.
bool equal_case_blind(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// The entry for NONE stays an empty string, since no line here sets it.
DeviceMap default_device_map() {
    DeviceMap map;
    map.paths[static_cast<int>(DosDevice::COM1)] = "/dev/ttyS0";
    map.paths[static_cast<int>(DosDevice::COM2)] = "/dev/ttyS1";
    map.paths[static_cast<int>(DosDevice::COM3)] = "/dev/ttyS2";
    map.paths[static_cast<int>(DosDevice::COM4)] = "/dev/ttyS3";
    map.paths[static_cast<int>(DosDevice::LPT1)] = "/dev/lp0";
    map.paths[static_cast<int>(DosDevice::LPT2)] = "/dev/lp1";
    map.paths[static_cast<int>(DosDevice::LPT3)] = "/dev/lp2";
    map.paths[static_cast<int>(DosDevice::NUL)] = "/dev/null";
    map.timeout_seconds = DEFAULT_DEVICE_TIMEOUT_SECONDS;
    map.call_seconds = DEFAULT_MODULE_CALL_SECONDS;
    return map;
}

DosDevice dos_device_of(const char* name) {
    if (!name) return DosDevice::NONE;
    std::size_t n = std::strlen(name);
    // DOS compares device names blank-padded, so blanks after the name do not count.
    while (n > 0 && name[n - 1] == ' ') --n;
    // One colon goes, and only after the blanks: "com1: " shrinks from 6 characters to 5, then 4,
    // and matches COM1. In "COM1 :" the blank before the colon remains, so the name counts as a
    // path.
    if (n > 0 && name[n - 1] == ':') --n;
    for (const NameEntry& e : NAMES) {
        // Equal length is required first, which keeps the comparison within both strings and stops
        // "COM10" from matching COM1.
        if (std::strlen(e.name) == n && equal_case_blind(name, e.name, n)) return e.device;
    }
    return DosDevice::NONE;
}

const char* dos_device_name(DosDevice device) {
    switch (device) {
        case DosDevice::NONE:
            return "";
        case DosDevice::COM1:
            return "COM1";
        case DosDevice::COM2:
            return "COM2";
        case DosDevice::COM3:
            return "COM3";
        case DosDevice::COM4:
            return "COM4";
        case DosDevice::LPT1:
            return "LPT1";
        case DosDevice::LPT2:
            return "LPT2";
        case DosDevice::LPT3:
            return "LPT3";
        case DosDevice::NUL:
            return "NUL";
    }
    return "";
}

// PRN needs no case of its own because dos_device_of has already turned it into LPT1.
bool is_printer(DosDevice device) {
    return device == DosDevice::LPT1 || device == DosDevice::LPT2 || device == DosDevice::LPT3;
}

// Keys are compared case-sensitively, so they must arrive in upper case. A refused line leaves the
// map as it was.
bool apply_device_map_line(DeviceMap& map, const char* key, const char* value) {
    const bool timeout = std::strcmp(key, "TIMEOUT") == 0;
    if (timeout || std::strcmp(key, "CALLTIME") == 0) {
        char* end = nullptr;
        long seconds = std::strtol(value, &end, 10);
        // The first test catches a value without leading digits. Text after the number is ignored,
        // so "45 s" gives 45, while 0 and 3601 are refused; a number too large for long comes back
        // as its limit and fails the range too.
        if (end == value || seconds < 1 || seconds > 3600) return false;
        (timeout ? map.timeout_seconds : map.call_seconds) = static_cast<int>(seconds);
        return true;
    }
    // Only the DOS names themselves are keys; the aliases AUX and PRN follow COM1 and LPT1.
    for (const NameEntry& e : NAMES) {
        if (std::strcmp(key, e.name) == 0) {
            // Without the alias check, a line for AUX would silently replace the path of COM1,
            // whose entry it shares. An empty value keeps the path already set.
            if (*value == '\0' || std::strcmp(key, "AUX") == 0 || std::strcmp(key, "PRN") == 0)
                return false;
            std::string path = value;
            while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.pop_back();
            map.paths[static_cast<int>(e.device)] = path;
            return true;
        }
    }
    return false;
}

DeviceMap load_device_map() {
    // Starting from the built-in map means the file needs to list only what differs, and a file
    // that cannot be opened simply leaves the defaults.
    DeviceMap map = default_device_map();
    ScopedFile file;
    if (!open_data_file(file.file, DEVICE_MAP_FILE, dos::FileMode::TEXT)) return map;
    char line[80];
    while (next_parameter_line(line, file.file)) {
        char* key = nullptr;
        char* value = nullptr;
        split_parameter(line, key, value);
        // The result is dropped on purpose of tolerance: a line that means nothing is skipped and
        // reading goes on. When a key is repeated, the last accepted line wins.
        apply_device_map_line(map, key, value);
    }
    return map;
}

}  // namespace zv::driver
