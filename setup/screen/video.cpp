// Adapter detection and the video state: where the page lies (`screen_base`), whether video
// memory must be reached inside the display retrace (`snow_check`), the hardware cursor, the
// retrace-synchronised accesses and the exit routine that leaves a blank screen.
#include "setup/screen/text_screen.h"

namespace zv::textscreen {

ScreenState screen{};

void reset_text_screen() {
    attributes = AttributeSet{};
    screen = ScreenState{};
}

std::uint8_t* cell_address(int column, int row0) {
    std::uint8_t* base = pc().memory_at(screen.screen_base);
    return base + row0 * ROW_BYTES + column * 2;
}

bool is_mono() {
    return (pc().equipment_word() & EQUIPMENT_VIDEO_MASK) == EQUIPMENT_MONO_80;
}

void init_video() {
    PcMachine& machine = pc();
    bool mono = is_mono();
    screen.snow_check = mono ? 0 : 1;
    FarAddress base{MONO_TEXT_SEGMENT, 0};
    if (!mono) {
        machine.video_set_mode(3);
        base = {COLOUR_TEXT_SEGMENT, 0};
    }
    screen.screen_base = machine.video_get_buffer(base);
    machine.register_exit_routine(restore_screen_at_exit);
}

void restore_screen_at_exit() {
    clear_screen();
    pc().video_set_cursor({0, 0});
}

void hide_cursor() {
    pc().video_set_cursor({HIDDEN_CURSOR_ROW, 0});
}

void show_cursor() {
    pc().video_set_cursor({static_cast<std::uint8_t>(screen.output_row),
                           static_cast<std::uint8_t>(screen.output_column)});
}

bool cursor_visible() {
    return pc().video_get_cursor().row < SCREEN_ROWS;
}

namespace {
// Waits for the start of a fresh retrace (bit 0 of the status port) and leaves interrupts
// disabled, so that the one access that follows falls inside it.
void enter_retrace(PcMachine& machine) {
    while (machine.port_in(RETRACE_STATUS_PORT) & 1) {
    }
    machine.disable_interrupts();
    while (!(machine.port_in(RETRACE_STATUS_PORT) & 1)) {
    }
}

std::uint16_t load_word(const std::uint8_t* address) {
    return static_cast<std::uint16_t>(address[0] | (address[1] << 8));
}

void store_word(std::uint8_t* address, std::uint16_t word) {
    address[0] = static_cast<std::uint8_t>(word);
    address[1] = static_cast<std::uint8_t>(word >> 8);
}
}  // namespace

void sync_put_cell(std::uint8_t* address, std::uint16_t cell) {
    PcMachine& machine = pc();
    enter_retrace(machine);
    store_word(address, cell);
    machine.enable_interrupts();
}

void sync_copy_cells(std::uint8_t* destination, const std::uint8_t* source, int count) {
    PcMachine& machine = pc();
    for (int i = 0; i < count; ++i) {
        enter_retrace(machine);
        std::uint16_t cell = load_word(source + i * 2);
        machine.enable_interrupts();
        enter_retrace(machine);
        store_word(destination + i * 2, cell);
        machine.enable_interrupts();
    }
}

void sync_invert_cells(std::uint8_t* address, int count) {
    PcMachine& machine = pc();
    for (int i = 0; i < count; ++i) {
        std::uint8_t* attribute = address + i * 2;
        enter_retrace(machine);
        std::uint8_t value = *attribute;
        machine.enable_interrupts();
        value = static_cast<std::uint8_t>((value << 4) | (value >> 4));
        enter_retrace(machine);
        *attribute = value;
        machine.enable_interrupts();
    }
}

}  // namespace zv::textscreen
