// Routing of port and memory accesses to the adapter blocks.
#include "platform/video/machine.h"

#include "platform/video/bios.h"

namespace zv::video {

// Decodes port reads and writes onto the adapters' register blocks, decides which adapter answers
// in each memory window, and sets the power-on state. The inline paths in the header come here for
// ports they do not handle themselves and when the access countdown reaches zero. The tick reloads
// that countdown before calling the observer, because memory accesses the observer makes are
// counted too, and a counter left at 0 would wrap on the next decrement.
void machine_tick(VideoMachine& m) {
    m.accesses_to_tick = ACCESSES_PER_TICK;
    if (m.observer.tick) m.observer.tick(m, m.observer.context);
}

void machine_reset(VideoMachine& m) {
    // Trace and observer are detached before the mode set below, so the reset is not reported to
    // them; attach them after a reset, not before.
    m.trace = nullptr;
    m.observer = {};
    m.accesses_to_tick = ACCESSES_PER_TICK;
    m.mono.configuration = 0;
    hercules_reset(m.mono, true);
    bios_set_mode(m, 0x03);
}

std::unique_ptr<VideoMachine> make_machine() {
    auto machine = std::make_unique<VideoMachine>();
    machine_reset(*machine);
    return machine;
}

VideoMachine& the_machine() {
    static std::unique_ptr<VideoMachine> machine = make_machine();
    return *machine;
}

void update_memory_map(VideoMachine& m) {
    // Starts with NONE in all four windows and replaces the old map whole, so no window of an
    // earlier layout lingers.
    MemoryMap map;
    switch (m.colour.layout) {
        case ColourLayout::TEXT:
        case ColourLayout::CGA_GRAPHICS:
            map.windows[3] = Window::COLOUR_CGA;
            break;
        case ColourLayout::PLANAR:
            map.windows[0] = map.windows[1] = Window::COLOUR_PLANAR;
            break;
        case ColourLayout::LINEAR_256:
            map.windows[0] = map.windows[1] = Window::COLOUR_LINEAR;
            break;
    }
    // The monochrome card always answers at B0000h; its upper half, when enabled, takes
    // B8000h from the colour adapter.
    map.windows[2] = Window::MONO;
    if (m.mono.configuration & HERC_UPPER_HALF) map.windows[3] = Window::MONO;
    m.map = map;
}

void port_out_other(VideoMachine& m, std::uint16_t port, std::uint8_t value) {
    ColourCard& c = m.colour;
    switch (port) {
        case 0x3D4:
            crtc_select(c.crtc, value);
            break;
        case 0x3D5:
            crtc_write(c.crtc, value);
            break;
        case 0x3D8:
            c.cga.mode_control = value;
            break;
        case 0x3D9:
            c.cga.colour_select = value;
            break;
        case 0x3C6:
            c.dac.pel_mask = value;
            break;
        case 0x3C7:
            dac_set_read_index(c.dac, value);
            break;
        case 0x3C8:
            dac_set_write_index(c.dac, value);
            break;
        case 0x3C9:
            dac_write_data(c.dac, value);
            break;
        case 0x3B8:
            m.mono.mode_control = value;
            break;
        case 0x3BF:
            m.mono.configuration = value;
            // The upper-half bit decides who owns B8000h, so the map is rebuilt at once; otherwise
            // accesses there would keep reaching the previous owner.
            update_memory_map(m);
            break;
        default:
            break;  // no device answers there
    }
}

std::uint8_t port_in(VideoMachine& m, std::uint16_t port) {
    ColourCard& c = m.colour;
    switch (port) {
        case 0x3D5:
            return crtc_read(c.crtc);
        case 0x3D8:
            return c.cga.mode_control;
        case 0x3DA: {
            // Retrace bits that change on every read, so that a wait for them never hangs.
            m.retrace_toggle ^= 0x09;
            // Bits 0 and 3 flip together: starting from 0, reads give 09h, 00h, 09h, so a loop
            // waiting for either level ends within two reads.
            return m.retrace_toggle;
        }
        case 0x3C5:
            return sequencer_read(c.sequencer);
        case 0x3CF:
            return gc_read(c.gc);
        case 0x3C6:
            return c.dac.pel_mask;
        case 0x3C9:
            return dac_read_data(c.dac);
        case 0x3B5:
            return hercules_crtc_read(m.mono);
        case 0x3BA:
            return hercules_status(m.mono);
        default:
            return 0xFF;
    }
}

}  // namespace zv::video
