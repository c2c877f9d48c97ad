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

inline constexpr unsigned kAccessesPerTick = 16384;

struct VideoMachine {
    ColourCard colour;
    HerculesCard mono;
    MemoryMap map;
    ActiveDisplay active = ActiveDisplay::COLOUR;
    std::uint8_t bios_mode = 0x03;
    std::vector<BusEvent>* trace = nullptr;
    MachineObserver observer;
    unsigned accesses_to_tick = kAccessesPerTick;
    std::uint8_t retrace_toggle = 0;  // status port 3DAh
};

// Power-on state: the colour adapter in text mode 3, the monochrome card in its normal state.
void machine_reset(VideoMachine& machine);
std::unique_ptr<VideoMachine> make_machine();
// The machine the program draws on.
VideoMachine& the_machine();

// Recomputes which adapter answers in each 32 KB window.
void update_memory_map(VideoMachine& machine);

void port_out(VideoMachine& machine, std::uint16_t port, std::uint8_t value);
std::uint8_t port_in(VideoMachine& machine, std::uint16_t port);
std::uint8_t memory_read(VideoMachine& machine, std::uint16_t segment, std::uint16_t offset);
void memory_write(VideoMachine& machine, std::uint16_t segment, std::uint16_t offset,
                  std::uint8_t value);

}  // namespace zv::video
