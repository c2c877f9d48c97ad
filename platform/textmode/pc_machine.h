// The PC services that the text screen layer stands on, as one interface: text video memory at
// B800h (colour adapter) and B000h (monochrome adapter), the BIOS video service (INT 10h
// functions 00h, 02h, 03h, 0Fh and the multitasker's FEh), the equipment word (INT 11h), the
// I/O ports (retrace status 3DAh, timer 42h/43h, speaker 61h), the interrupt flag, DOS console
// input and output (INT 21h functions 08h, 0Bh, 02h) and the exit routine list.
//
// Two machines implement it: the real terminal (platform/terminal/terminal_pc.h) and PREPARO's
// headless page with a scripted key source for tests. Which machine a program works on is
// the business of the layer above (setup/screen/text_screen.h: use_pc()).
#pragma once

#include <array>
#include <cstdint>

namespace zv::textmode {

// A real-mode far address: segment and offset.
struct FarAddress {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    friend bool operator==(const FarAddress&, const FarAddress&) = default;
};

inline constexpr std::uint16_t COLOUR_TEXT_SEGMENT = 0xB800;
inline constexpr std::uint16_t MONO_TEXT_SEGMENT = 0xB000;
inline constexpr std::uint16_t RETRACE_STATUS_PORT = 0x3DA;
inline constexpr std::uint16_t TIMER_CHANNEL_2_PORT = 0x42;
inline constexpr std::uint16_t TIMER_CONTROL_PORT = 0x43;
inline constexpr std::uint16_t SPEAKER_PORT = 0x61;

// Equipment word bits 4-5: initial video mode (01b 40x25 colour, 10b 80x25 colour,
// 11b 80x25 monochrome).
inline constexpr std::uint16_t EQUIPMENT_VIDEO_MASK = 0x0030;
inline constexpr std::uint16_t EQUIPMENT_COLOUR_80 = 0x0020;
inline constexpr std::uint16_t EQUIPMENT_MONO_80 = 0x0030;

// BIOS cursor position of page 0 (0-based; rows 25 and above are off the page).
struct CursorPosition {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
};

class PcMachine {
  public:
    // Sizes of the two text memories: 16 KiB at B800h (four 80x25 pages), 4 KiB at B000h.
    static constexpr std::uint32_t COLOUR_MEMORY_BYTES = 0x4000;
    static constexpr std::uint32_t MONO_MEMORY_BYTES = 0x1000;

    PcMachine();
    virtual ~PcMachine() = default;
    PcMachine(const PcMachine&) = delete;
    PcMachine& operator=(const PcMachine&) = delete;

    // The host byte at a far address inside one of the text memories, or nullptr when the
    // address lies outside both.
    std::uint8_t* memory_at(FarAddress address);

    // INT 10h function 0Fh: the current video mode.
    virtual std::uint8_t video_get_mode();
    // INT 10h function 00h: sets the mode; a text mode clears its memory to blanks in 07h
    // and puts the cursor at (0, 0).
    virtual void video_set_mode(std::uint8_t mode);
    // INT 10h function 02h and 03h, page 0.
    virtual void video_set_cursor(CursorPosition position);
    virtual CursorPosition video_get_cursor();
    // INT 10h function FEh: without a multitasker ES:DI come back unchanged.
    virtual FarAddress video_get_buffer(FarAddress es_di);
    // INT 11h.
    virtual std::uint16_t equipment_word();

    // Port input and output. The retrace status port reports bit 0 set on every second read,
    // so that the retrace waits end; the timer and speaker ports are kept in `ports`.
    virtual std::uint8_t port_in(std::uint16_t port);
    virtual void port_out(std::uint16_t port, std::uint8_t value);
    // CLI and STI.
    virtual void disable_interrupts();
    virtual void enable_interrupts();

    // INT 21h function 08h: one code from the keyboard, no echo; an extended key arrives as
    // 0 and then its scan code.
    virtual std::uint8_t console_read_char() = 0;
    // INT 21h function 0Bh: true when a code is waiting to be read.
    virtual bool console_input_waiting() = 0;
    // Blocks until a code is waiting, without reading it.
    virtual void console_wait_for_key() = 0;
    // INT 21h function 02h: one character through the BIOS teletype at the cursor (CR, LF,
    // backspace and bell act; the page scrolls up at the bottom).
    virtual void console_output(std::uint8_t character);

    // Adds a routine to the list run at program exit (DOS program exit with any status).
    virtual void register_exit_routine(void (*routine)()) = 0;

  protected:
    // Shared BIOS and hardware state; the machines read it to show or check the screen.
    std::array<std::uint8_t, COLOUR_MEMORY_BYTES> colour_memory_{};
    std::array<std::uint8_t, MONO_MEMORY_BYTES> mono_memory_{};
    std::uint8_t video_mode_ = 3;
    std::uint16_t equipment_ = EQUIPMENT_COLOUR_80;
    CursorPosition cursor_{};
    std::uint8_t retrace_reads_ = 0;
    std::array<std::uint8_t, 0x400> ports_{};
    bool interrupts_enabled_ = true;

    // The 4,000 bytes of page 0 of the current mode's text memory.
    std::uint8_t* visible_page();
    void teletype_scroll();
};

}  // namespace zv::textmode
