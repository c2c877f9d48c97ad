// The video BIOS: mode table, register loading and memory clearing of a mode set.
#include "platform/video/bios.h"

#include "platform/video/palette.h"

namespace zv::video {

namespace {

// Serves interrupt 10h requests on the emulated adapters. A set request looks the mode up in a
// table and programs the colour card's registers, CRTC, palette and memory from the entry, or
// resets the monochrome card for mode 7. It then records the mode, updates the memory map and
// calls the observer, in that order. A get request answers from the recorded mode and the same
// table.
constexpr std::array<std::uint8_t, 16> CGA_GRAPHICS_CRTC = {
    0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70, 0x02, 0x01, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 16> CGA_TEXT80_CRTC = {
    0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 16> CGA_TEXT40_CRTC = {
    0x38, 0x28, 0x2D, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00};

struct ModeEntry {
    std::uint8_t mode;
    ColourLayout layout;
    unsigned width, height, bytes_per_row;
    std::uint8_t mode_control, colour_select;
    std::uint8_t columns;
};

// Mode 7 has no row, since bios_set_mode handles it apart. Text rows carry zero sizes because they
// have no graphics picture.
constexpr ModeEntry MODES[] = {
    {0x00, ColourLayout::TEXT, 0, 0, 0, 0x2C, 0x30, 40},
    {0x01, ColourLayout::TEXT, 0, 0, 0, 0x28, 0x30, 40},
    {0x02, ColourLayout::TEXT, 0, 0, 0, 0x2D, 0x30, 80},
    {0x03, ColourLayout::TEXT, 0, 0, 0, 0x29, 0x30, 80},
    {0x04, ColourLayout::CGA_GRAPHICS, 320, 200, 80, 0x2A, 0x30, 40},
    {0x05, ColourLayout::CGA_GRAPHICS, 320, 200, 80, 0x2E, 0x30, 40},
    {0x06, ColourLayout::CGA_GRAPHICS, 640, 200, 80, 0x1E, 0x3F, 80},
    {0x0D, ColourLayout::PLANAR, 320, 200, 40, 0x29, 0x30, 40},
    {0x0E, ColourLayout::PLANAR, 640, 200, 80, 0x29, 0x30, 80},
    {0x10, ColourLayout::PLANAR, 640, 350, 80, 0x29, 0x30, 80},
    {0x12, ColourLayout::PLANAR, 640, 480, 80, 0x29, 0x30, 80},
    {0x13, ColourLayout::LINEAR_256, 320, 200, 320, 0x29, 0x30, 40},
};

const ModeEntry* find_mode(std::uint8_t mode) {
    for (const auto& entry : MODES) {
        if (entry.mode == mode) return &entry;
    }
    return nullptr;
}

void set_colour_mode(VideoMachine& m, const ModeEntry& e, bool clear) {
    ColourCard& c = m.colour;
    c.layout = e.layout;
    c.width = e.width;
    c.height = e.height;
    c.bytes_per_row = e.bytes_per_row;
    c.rgbi_monitor = e.layout == ColourLayout::PLANAR && e.height == 200;
    c.cga.mode_control = e.mode_control;
    c.cga.colour_select = e.colour_select;
    if (e.layout == ColourLayout::CGA_GRAPHICS) {
        crtc_load(c.crtc, CGA_GRAPHICS_CRTC);
    } else {
        // Planar and 256-colour modes take a text table too, chosen by columns: mode 13h has 40
        // and gets CGA_TEXT40_CRTC. Their picture size comes from width and height, not from these
        // registers.
        crtc_load(c.crtc, e.columns == 40 ? CGA_TEXT40_CRTC : CGA_TEXT80_CRTC);
    }
    sequencer_reset(c.sequencer);
    // Miscellaneous register: memory map A0000h for the EGA/VGA modes, B8000h otherwise.
    bool at_a000 = e.layout == ColourLayout::PLANAR || e.layout == ColourLayout::LINEAR_256;
    gc_reset(c.gc, at_a000 ? 0x05 : 0x0E);
    dac_reset(c.dac);
    if (c.rgbi_monitor) {
        for (unsigned i = 0; i < 16; ++i) {
            // Colours 8 to 15 become 10h to 17h, with bit 4 as intensity: colour 9 gives 9 + 8 =
            // 17 = 11h.
            c.attributes[i] = static_cast<std::uint8_t>(i < 8 ? i : i + 8);
        }
    } else {
        c.attributes = EGA_DEFAULT_ATTRIBUTES;
    }
    if (clear) clear_planes(c.memory);
    m.active = ActiveDisplay::COLOUR;
}

}  // namespace

void bios_set_mode(VideoMachine& m, std::uint8_t al) {
    if (m.trace) m.trace->push_back({BusEvent::Kind::BIOS_SET_MODE, 0, al});
    // Bit 7 is a flag, not part of the mode: 8Dh sets mode 0Dh and keeps the memory.
    const std::uint8_t mode = al & 0x7F;
    const bool clear = (al & 0x80) == 0;
    if (mode == 0x07) {
        hercules_reset(m.mono, clear);
        m.active = ActiveDisplay::MONO;
    } else if (const ModeEntry* entry = find_mode(mode)) {
        set_colour_mode(m, *entry, clear);
    } else {
        // Leaves both cards and bios_mode untouched, though the trace, if there is one, already
        // holds the request.
        return;
    }
    m.bios_mode = mode;
    update_memory_map(m);
    // Called last, so the observer sees the finished mode; the live view draws from the machine
    // inside this call.
    if (m.observer.mode_set) m.observer.mode_set(m, m.observer.context);
}

std::uint8_t bios_get_mode(VideoMachine& m) {
    if (m.trace) m.trace->push_back({BusEvent::Kind::BIOS_GET_MODE, 0, m.bios_mode});
    return m.bios_mode;
}

void bios_video_service(VideoMachine& m, Int10Registers& regs) {
    switch (regs.ah) {
        case 0x00:
            bios_set_mode(m, regs.al);
            break;
        case 0x0F: {
            regs.al = bios_get_mode(m);
            const ModeEntry* entry = find_mode(m.bios_mode);
            // Mode 7 is not in the table, so it gets the fallback of 80 columns.
            regs.ah = entry ? entry->columns : 80;
            regs.bh = 0;
            break;
        }
        default:
            break;
    }
}

}  // namespace zv::video
