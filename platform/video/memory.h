// Video memory and its place in the PC's address space. Each adapter keeps four planes of
// 64 KB. The CPU sees them through 32 KB windows of A0000h-BFFFFh; which adapter and which
// way of access answers in each window follows from the modes the adapters are in.
#pragma once

#include <array>
#include <cstdint>

namespace zv::video {

inline constexpr std::uint32_t PLANE_BYTES = 0x10000;

struct PlaneMemory {
    std::array<std::array<std::uint8_t, PLANE_BYTES>, 4> planes{};
};

void clear_planes(PlaneMemory& memory);

// How one 32 KB window of A0000h-BFFFFh is reached.
enum class Window : std::uint8_t {
    NONE,           // nothing answers: writes are lost, reads give FFh
    COLOUR_PLANAR,  // EGA/VGA planes through the graphics controller, offset from A0000h
    COLOUR_LINEAR,  // one byte a pixel in plane 0 (mode 13h), offset from A0000h
    COLOUR_CGA,     // CGA-compatible memory: 16 KB in plane 0, repeated through the window
    MONO,           // the Hercules-type card's planes, offset from B0000h
};

inline constexpr std::uint32_t VIDEO_MEMORY_START = 0xA0000;
inline constexpr std::uint32_t VIDEO_MEMORY_BYTES = 0x20000;
inline constexpr unsigned WINDOW_SHIFT = 15;

struct MemoryMap {
    std::array<Window, 4> windows{};  // A0000h, A8000h, B0000h, B8000h
};

// The 20-bit address of segment:offset, wrapping at 1 MB as the 8086 does.
inline std::uint32_t linear_address(std::uint16_t segment, std::uint16_t offset) {
    return ((static_cast<std::uint32_t>(segment) << 4) + offset) & 0xFFFFF;
}

}  // namespace zv::video
