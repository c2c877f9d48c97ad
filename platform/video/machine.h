// The emulated PC's video hardware as the screen back-end meets it: a colour adapter and a
// Hercules-type card in the monochrome slot, their I/O ports and their memory in A0000h to
// BFFFFh. Port and memory accesses go through the functions here, which route them to the
// adapter blocks. One machine serves the program; tests build their own.
//
// The monitor (monitor.h) shows the adapter whose mode the BIOS set last. An observer may
// watch the machine: it hears of every BIOS mode set and, every few thousand accesses, gets
// a tick in which it may show the picture; that is how a window follows the drawing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/video/colour_card.h"
#include "platform/video/hercules.h"
#include "platform/video/memory.h"

namespace zv::video {

enum class ActiveDisplay : std::uint8_t { COLOUR, MONO };

// One recorded access, for tests that check what a program did to the hardware.
struct BusEvent {
    enum class Kind : std::uint8_t { PORT_OUT, BIOS_SET_MODE, BIOS_GET_MODE };
    Kind kind;
    std::uint16_t port;  // PORT_OUT only
    std::uint8_t value;  // the byte written, or the mode set or returned
    bool operator==(const BusEvent&) const = default;
};

struct VideoMachine;

struct MachineObserver {
    void (*mode_set)(VideoMachine& machine, void* context) = nullptr;
    void (*tick)(VideoMachine& machine, void* context) = nullptr;
    void* context = nullptr;
};

inline constexpr unsigned ACCESSES_PER_TICK = 16384;

struct VideoMachine {
    ColourCard colour;
    HerculesCard mono;
    MemoryMap map;
    ActiveDisplay active = ActiveDisplay::COLOUR;
    std::uint8_t bios_mode = 0x03;
    std::vector<BusEvent>* trace = nullptr;
    MachineObserver observer;
    unsigned accesses_to_tick = ACCESSES_PER_TICK;
    std::uint8_t retrace_toggle = 0;  // status port 3DAh
};

// Power-on state: the colour adapter in text mode 3, the monochrome card in its normal state.
void machine_reset(VideoMachine& machine);
std::unique_ptr<VideoMachine> make_machine();
// The machine the program draws on.
VideoMachine& the_machine();

// Recomputes which adapter answers in each 32 KB window.
void update_memory_map(VideoMachine& machine);

// Called every ACCESSES_PER_TICK accesses: hands the tick to the observer.
void machine_tick(VideoMachine& machine);
inline void count_access(VideoMachine& m) {
    if (--m.accesses_to_tick == 0) machine_tick(m);
}

// The ports that are not written for every pixel (CRTC and mode registers of the colour
// adapter, the DAC, the Hercules-type card's mode and configuration registers).
void port_out_other(VideoMachine& machine, std::uint16_t port, std::uint8_t value);

inline void port_out(VideoMachine& m, std::uint16_t port, std::uint8_t value) {
    if (m.trace) m.trace->push_back({BusEvent::Kind::PORT_OUT, port, value});
    switch (port) {
        case 0x3C4:
            sequencer_select(m.colour.sequencer, value);
            break;
        case 0x3C5:
            sequencer_write(m.colour.sequencer, value);
            break;
        case 0x3CE:
            gc_select(m.colour.gc, value);
            break;
        case 0x3CF:
            gc_write(m.colour.gc, value);
            break;
        case 0x3B4:
            crtc_select(m.mono.crtc, value);
            break;
        case 0x3B5:
            hercules_crtc_write(m.mono, value);
            break;
        default:
            port_out_other(m, port, value);
            break;
    }
}

std::uint8_t port_in(VideoMachine& machine, std::uint16_t port);

inline std::uint8_t memory_read(VideoMachine& m, std::uint16_t segment, std::uint16_t offset) {
    count_access(m);
    const std::uint32_t rel = linear_address(segment, offset) - VIDEO_MEMORY_START;
    if (rel >= VIDEO_MEMORY_BYTES) return 0xFF;
    switch (m.map.windows[rel >> WINDOW_SHIFT]) {
        case Window::COLOUR_PLANAR:
            return planar_read(m.colour.gc, m.colour.memory, static_cast<std::uint16_t>(rel));
        case Window::COLOUR_LINEAR:
            return m.colour.memory.planes[0][rel];
        case Window::COLOUR_CGA:
            return m.colour.memory.planes[0][rel & CGA_MEMORY_MASK];
        case Window::MONO:
            return hercules_read(m.mono, static_cast<std::uint16_t>(rel));
        case Window::NONE:
            break;
    }
    return 0xFF;
}

inline void memory_write(VideoMachine& m, std::uint16_t segment, std::uint16_t offset,
                         std::uint8_t value) {
    count_access(m);
    const std::uint32_t rel = linear_address(segment, offset) - VIDEO_MEMORY_START;
    if (rel >= VIDEO_MEMORY_BYTES) return;
    switch (m.map.windows[rel >> WINDOW_SHIFT]) {
        case Window::COLOUR_PLANAR:
            planar_write(m.colour.gc, m.colour.sequencer, m.colour.memory,
                         static_cast<std::uint16_t>(rel), value);
            break;
        case Window::COLOUR_LINEAR:
            m.colour.memory.planes[0][rel] = value;
            break;
        case Window::COLOUR_CGA:
            m.colour.memory.planes[0][rel & CGA_MEMORY_MASK] = value;
            break;
        case Window::MONO:
            hercules_write(m.mono, static_cast<std::uint16_t>(rel), value);
            break;
        case Window::NONE:
            break;
    }
}

}  // namespace zv::video
