// The headless PC: the text page itself is the screen, keys come from a script. Tests of the
// layer and of the screens built on it run on it without a terminal.
//
// Use:
//   HeadlessPc machine;                 // colour adapter in mode 3 (or Adapter::MONO)
//   use_pc(machine);                    // the layer now works on this machine
//   reset_text_screen();                // fresh layer state for the test
//   machine.push_keys({'D', HeadlessPc::DOWN, HeadlessPc::F4});   // scripted keys
//   init_attributes(); init_video(); ...   // run the code under test
//   EXPECT_EQ(machine.text(1, 0, 80), ...);           // inspect the page
//   EXPECT_EQ(machine.attribute(5, 21), 0x17);
//   use_default_pc();                   // before `machine` goes away
//
// Page inspection takes the application's coordinates: columns 0-79, rows 1-25, and reads
// the page at `screen_base` (where init_video put it; the colour page before that).
// Keys: push_keys takes codes 0-255 for ordinary keys and the constants below (an extended
// key as 0x100 + its scan code), which reach function 08h as 0 followed by the scan code.
// When a read finds the script empty, KeysExhausted is thrown, so that a test can run a key
// loop until its keys are used up and then look at the screen; function 0Bh answers false on
// an empty script (and throws after a million polls in a row, so a wait never hangs a test).
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/textmode/pc_machine.h"

namespace zv::textscreen {

using namespace zv::textmode;

struct KeysExhausted : std::runtime_error {
    KeysExhausted() : std::runtime_error("the scripted key source has no more keys") {}
};

class HeadlessPc : public PcMachine {
  public:
    // Extended keys: 0x100 + PC scan code.
    static constexpr int EXTENDED = 0x100;
    static constexpr int F1 = EXTENDED + 0x3B, F2 = EXTENDED + 0x3C, F3 = EXTENDED + 0x3D,
                         F4 = EXTENDED + 0x3E, F5 = EXTENDED + 0x3F, F6 = EXTENDED + 0x40,
                         F7 = EXTENDED + 0x41, F8 = EXTENDED + 0x42, F9 = EXTENDED + 0x43,
                         F10 = EXTENDED + 0x44, HOME = EXTENDED + 0x47, UP = EXTENDED + 0x48,
                         PGUP = EXTENDED + 0x49, LEFT = EXTENDED + 0x4B, RIGHT = EXTENDED + 0x4D,
                         END = EXTENDED + 0x4F, DOWN = EXTENDED + 0x50, PGDN = EXTENDED + 0x51,
                         INS = EXTENDED + 0x52, DEL = EXTENDED + 0x53;
    static constexpr int ENTER = 0x0D, ESC = 0x1B, SPACE = 0x20;

    enum class Adapter { COLOUR, MONO };
    // COLOUR: equipment word 80x25 colour, video mode 3; MONO: 80x25 monochrome, mode 7.
    // The page starts blank (spaces in 07h), the cursor at (0, 0).
    explicit HeadlessPc(Adapter adapter = Adapter::COLOUR);

    // Machine set-up before start-up.
    void set_equipment_word(std::uint16_t word) { equipment_ = word; }
    void set_video_mode_value(std::uint8_t mode) { video_mode_ = mode; }  // no clearing
    // Makes function FEh return this address (a multitasker's shadow buffer).
    void set_multitasker_buffer(FarAddress address);

    // The scripted key source.
    void push_keys(std::initializer_list<int> keys);
    void push_key(int key);
    void push_text(const std::string& text);  // each byte as an ordinary key
    std::size_t keys_left() const { return codes_.size(); }

    // Page inspection (rows 1-25).
    std::uint8_t character(int column, int row) const;
    std::uint8_t attribute(int column, int row) const;
    // `width` characters of a row from `column`, as CP437 bytes.
    std::string text(int row, int column = 0, int width = 80) const;
    // The attribute bytes of those cells.
    std::vector<std::uint8_t> attributes_of(int row, int column = 0, int width = 80) const;
    // The 4,000 bytes of the page.
    std::vector<std::uint8_t> page() const;
    // Writes 4,000 bytes into the page (to set up "whatever the screen showed").
    void set_page(const std::vector<std::uint8_t>& bytes);
    // The page as 25 lines of UTF-8 text, and as 25 lines of hex attribute bytes, for
    // failure messages.
    std::string dump_text() const;
    std::string dump_attributes() const;

    // What happened at the hardware and BIOS level.
    CursorPosition cursor() const { return cursor_; }
    std::uint8_t video_mode() const { return video_mode_; }
    int mode_sets() const { return mode_sets_; }
    int beeps() const { return beeps_; }
    std::uint16_t last_tone_divisor() const { return tone_divisor_; }
    std::uint8_t speaker_port() const { return ports_[SPEAKER_PORT]; }
    // Video memory accesses made with interrupts disabled right at the start of a retrace
    // (the status read before them was the first with bit 0 set after one without). The
    // status port here is in retrace for three reads, then out of it for three.
    long synchronised_accesses() const { return synchronised_accesses_; }
    bool interrupts_enabled() const { return interrupts_enabled_; }
    const std::vector<void (*)()>& exit_routines() const { return exit_routines_; }
    // Runs the registered exit routines, last registered first, as program exit does.
    void run_exit_routines();

    std::uint8_t console_read_char() override;
    bool console_input_waiting() override;
    void console_wait_for_key() override;
    void register_exit_routine(void (*routine)()) override;
    void video_set_mode(std::uint8_t mode) override;
    FarAddress video_get_buffer(FarAddress es_di) override;
    std::uint8_t port_in(std::uint16_t port) override;
    void port_out(std::uint16_t port, std::uint8_t value) override;
    void enable_interrupts() override;

  private:
    const std::uint8_t* page_bytes() const;

    std::deque<std::uint8_t> codes_;
    bool has_multitasker_ = false;
    FarAddress multitasker_buffer_{};
    int mode_sets_ = 0;
    int beeps_ = 0;
    std::uint16_t tone_divisor_ = 0;
    int divisor_bytes_ = 0;
    bool retrace_seen_ = false;
    int retrace_phase_ = 0;
    bool last_status_in_retrace_ = false;
    long synchronised_accesses_ = 0;
    long idle_polls_ = 0;
    std::vector<void (*)()> exit_routines_;
};

}  // namespace zv::textscreen
