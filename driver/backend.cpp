// The device scale, the unit table in use and the operations of each selector
// (those of the unit table unless a test put its own back-end in).
#include "driver/backend.h"

namespace zv::driver {

DeviceScale device_scale = {0, 0, 0, 0};
UnitKind unit_kind = UnitKind::SCREEN_HIGH;

namespace {

std::span<const UnitEntry> units_in_use;
bool units_set = false;
// Indexed by selector value; null marks a selector without operations. The table only points at
// the records, so they must outlive their use here.
const BackendOps* active_ops[BACKEND_SELECTORS] = {};

// Turns a selector into an index, or -1 past the last slot. The value 16 that selector_for gives
// for an unknown kind ends here as -1, so backend_for answers null.
int slot_of(BackendSelector selector) {
    auto i = static_cast<int>(selector);
    return i < BACKEND_SELECTORS ? i : -1;
}

// Clearing first keeps operations of an earlier table from lingering. Where lines share a
// selector, as unit kinds 3 and 4 do, the last one with a back-end fills the slot.
void fill_ops() {
    for (const BackendOps*& ops : active_ops) ops = nullptr;
    for (const UnitEntry& unit : units_in_use) {
        int i = slot_of(unit.selector);
        if (i >= 0 && unit.backend) active_ops[i] = &unit.backend->ops;
    }
}

void ensure_units() {
    // A flag rather than a test for emptiness, so an empty table passed to set_unit_table stays in
    // use.
    if (units_set) return;
    units_in_use = builtin_units;
    units_set = true;
    fill_ops();
}

}  // namespace

std::span<const UnitEntry> unit_table() {
    ensure_units();
    return units_in_use;
}

void set_unit_table(std::span<const UnitEntry> units) {
    units_in_use = units;
    units_set = true;
    fill_ops();
}

const UnitEntry* unit_entry(UnitKind kind) {
    for (const UnitEntry& unit : unit_table()) {
        if (unit.kind == kind) return &unit;
    }
    return nullptr;
}

void reset_settings() {
    for (const UnitEntry& unit : unit_table()) {
        if (unit.backend && unit.backend->parameters.reset) unit.backend->parameters.reset();
    }
    unit_kind = UnitKind::SCREEN_HIGH;
}

BackendSelector selector_for(UnitKind kind) {
    const UnitEntry* unit = unit_entry(kind);
    return unit ? unit->selector : BackendSelector{BACKEND_SELECTORS};
}

const BackendOps* backend_for(BackendSelector selector) {
    ensure_units();
    int i = slot_of(selector);
    return i >= 0 ? active_ops[i] : nullptr;
}

void set_backend(BackendSelector selector, const BackendOps* ops) {
    // The table must be filled before the slot is written; otherwise the first later lookup would
    // run fill_ops and overwrite the replacement.
    ensure_units();
    int i = slot_of(selector);
    if (i >= 0) active_ops[i] = ops;
}

void reset_backends() {
    set_unit_table(builtin_units);
}

}  // namespace zv::driver
