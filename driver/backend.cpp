// The device scale, scale_coord and the back-end table in use (the built-in one unless a test
// put its own back-end in).
#include "driver/backend.h"

namespace zv::driver {

DeviceScale device_scale = {0, 0, 0, 0};

namespace {

const BackendOps* active_table[BACKEND_COUNT] = {};
bool table_set = false;

void ensure_table() {
    if (table_set) return;
    for (int i = 0; i < BACKEND_COUNT; ++i) active_table[i] = builtin_backends[i];
    table_set = true;
}

}  // namespace

std::uint16_t scale_coord(std::uint16_t v, std::uint16_t m, std::uint16_t d) {
    if (d == 0) return 0;
    std::uint32_t product = static_cast<std::uint32_t>(v) * m;
    std::uint32_t high = product >> 16;
    if (high >= d) product = (static_cast<std::uint32_t>(d - 1) << 16) | (product & 0xFFFF);
    return static_cast<std::uint16_t>(product / d);
}

BackendSelector selector_for(UnitKind kind) {
    switch (kind) {
        case UnitKind::SCREEN_HIGH:
            return BackendSelector::SCREEN_HIGH;
        case UnitKind::SCREEN_LOW:
            return BackendSelector::SCREEN_LOW;
        case UnitKind::PEN_PLOTTER:
            return BackendSelector::PEN_PLOTTER;
        default:
            return BackendSelector::RASTER;
    }
}

const BackendOps* backend_for(BackendSelector selector) {
    ensure_table();
    auto i = static_cast<int>(selector);
    return i >= 0 && i < BACKEND_COUNT ? active_table[i] : nullptr;
}

void set_backend(BackendSelector selector, const BackendOps* ops) {
    ensure_table();
    auto i = static_cast<int>(selector);
    if (i >= 0 && i < BACKEND_COUNT) active_table[i] = ops;
}

void reset_backends() {
    table_set = false;
    ensure_table();
}

}  // namespace zv::driver
